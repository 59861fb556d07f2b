/*
 * Tests Startup, which decides where data lives from a program folder, a per-user data folder, a
 * version and the command line. It creates the folders, converts old Shift-JIS files, and reports
 * problems as warnings without stopping. Folders gives each test two empty temporary folders and a
 * start helper that fills Startup::Options. locateFiles computes the same paths without creating
 * anything, so tests can place old files before the first start. The version table read by
 * readVersionString is checked here too.
 */
#include "AppTestFiles.h"

#include "settings/SettingsFile.h"
#include "app/Startup.h"
#include "app/VersionInfo.h"
#include "support/FileLock.h"
#include "support/IniFile.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using apptest::readAll;
using apptest::tree;
using apptest::writeAll;

namespace {

// Both folders live as long as the struct. start can be called several times on the same folders,
// as later launches would be.
struct Folders
{
    QTemporaryDir program;
    QTemporaryDir appData;

    // An empty version makes Startup use the compiled-in one, as PerUserFolders shows.
    Startup::Result start(const QString& version = "1.55.0.0", QStringList arguments = {"kestrin"})
    {
        Startup::Options options;
        options.programFolder = program.path();
        options.appDataFolder = appData.path();
        options.productVersion = version;
        options.arguments = std::move(arguments);
        return Startup::run(options);
    }
};

} // namespace

TEST(Startup, VersionTableCarriesTheBuildVersion)
{
    // Lookups use the exact key name: a lowercase spelling and an unknown index both give empty
    // text, as does a key with no value.
    EXPECT_EQ(readVersionString(VersionInfo::ProductVersion), "1.55.0.0");
    EXPECT_EQ(readVersionString(VersionInfo::FileVersion), "1.55.0.0");
    EXPECT_EQ(readVersionString("ProductName"), "ケストリン 64bit for Linux");
    EXPECT_EQ(readVersionString(VersionInfo::FileDescription), "ケストリン 64bit for Linux");
    EXPECT_EQ(readVersionString(VersionInfo::LegalCopyright), "");
    EXPECT_EQ(readVersionString(12), "");
    EXPECT_EQ(readVersionString("productversion"), "");
    EXPECT_EQ(VersionInfo::keyName(10), "ProductVersion");
}

TEST(Startup, PerUserFolders)
{
    Folders f;
    const Startup::Result r = f.start(QString()); // the compiled-in version
    const QString data = f.appData.path() + "/Orvane Software/Kestrin64/";
    EXPECT_FALSE(r.portable);
    EXPECT_EQ(r.portableSuffix, "");
    EXPECT_EQ(r.productVersion, "1.55.0.0");
    EXPECT_EQ(r.paths.dataFolder, data);
    EXPECT_EQ(r.paths.versionFolder, data + "Ver 1.55.0.0/");
    EXPECT_EQ(r.paths.settingsFile, data + "Kestrin.ini");
    // The settings and URL files sit in the data folder shared by all versions; only the history
    // file is inside the version folder.
    EXPECT_EQ(r.paths.urlFile, data + "URL.DAT");
    EXPECT_EQ(r.paths.historyFile, data + "Ver 1.55.0.0/Kestrin.hist");
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.size();

    // Only the folders: no data file is created, and with nothing to convert no lock file either.
    EXPECT_EQ(tree(f.appData.path()),
              QStringList({"Orvane Software", "Orvane Software/Kestrin64", "Orvane Software/Kestrin64/Ver 1.55.0.0",
                           "Orvane Software/Kestrin64/temp"}));
    EXPECT_TRUE(tree(f.program.path()).isEmpty());
}

// Only a regular file named portable turns on portable mode. A directory with that name is ignored
// and left in place.
TEST(Startup, PortableOnlyWithAMarkerFile)
{
    {
        SCOPED_TRACE("a folder named portable");
        Folders f;
        ASSERT_TRUE(QDir(f.program.path()).mkdir("portable"));
        const Startup::Result r = f.start();
        EXPECT_FALSE(r.portable);
        EXPECT_TRUE(r.paths.dataFolder.startsWith(f.appData.path() + "/"));
        EXPECT_EQ(tree(f.program.path()), QStringList({"portable"}));
    }
    {
        SCOPED_TRACE("a file named portable");
        Folders f;
        ASSERT_TRUE(writeAll(f.program.filePath("portable"), ""));
        const Startup::Result r = f.start();
        EXPECT_TRUE(r.portable);
        EXPECT_EQ(r.portableSuffix, " Portable");
        // In portable mode the data folder is the program folder plus the same subfolder path used
        // in the per-user case.
        EXPECT_EQ(r.paths.dataFolder, f.program.path() + "/Orvane Software/Kestrin64/");
        EXPECT_EQ(r.paths.versionFolder, f.program.path() + "/Orvane Software/Kestrin64/Ver 1.55.0.0/");

        // Settings are written beside the program; the user's data folder stays empty.
        SettingsFile settings(r.paths.settingsFile, r.paths.lockFile);
        Settings values;
        values.url = "http://127.0.0.1/a.jpg";
        ASSERT_TRUE(settings.save(values));
        EXPECT_TRUE(QFileInfo::exists(f.program.filePath("Orvane Software/Kestrin64/Kestrin.ini")));
        EXPECT_TRUE(tree(f.appData.path()).isEmpty());
    }
}

// A new version gets a fresh, empty version folder, while settings and the URL file in the shared
// data folder carry over. The old history file is neither moved nor deleted.
TEST(Startup, NewVersionStartsWithEmptyVersionFolderButKeepsSettings)
{
    Folders f;
    const Startup::Result old = f.start("1.54.0.0");
    ASSERT_TRUE(writeAll(old.paths.historyFile, "old history"));
    Settings values;
    values.best.dateText = "2022/07/07 (木) 14:05:09";
    values.best.maxKbps = 87500;
    ASSERT_TRUE(SettingsFile(old.paths.settingsFile, old.paths.lockFile).save(values));
    ASSERT_TRUE(writeAll(old.paths.urlFile, "http://127.0.0.1/a.jpg\r\n"));

    const Startup::Result next = f.start("1.55.0.0");
    EXPECT_EQ(next.paths.dataFolder, old.paths.dataFolder);
    EXPECT_NE(next.paths.versionFolder, old.paths.versionFolder);
    EXPECT_TRUE(tree(next.paths.versionFolder).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(old.paths.historyFile));

    Settings loaded;
    ASSERT_TRUE(SettingsFile(next.paths.settingsFile).load(loaded));
    EXPECT_EQ(loaded.best.dateText, values.best.dateText);
    EXPECT_EQ(loaded.best.maxKbps, 87500);
    EXPECT_EQ(readAll(next.paths.urlFile), "http://127.0.0.1/a.jpg\r\n");
}

// Only the last argument counts. It is trimmed of ASCII blanks, then compared exactly and
// case-sensitively. The first element is the program name and is never checked.
TEST(Startup, HighResolutionSwitchIsTheLastArgumentOnly)
{
    const struct
    {
        QStringList arguments;
        bool expected;
    } cases[] = {
        {{"kestrin"}, false},
        {{}, false},
        {{"kestrin", "/time1"}, true},
        {{"kestrin", "  /time1\t"}, true},
        {{"kestrin", "/TIME1"}, false},
        {{"kestrin", "/time1", "x"}, false},
        {{"kestrin", "x", "/time1"}, true},
        {{"kestrin", "/time10"}, false},
        {{"kestrin", "\u3000/time1"}, false}, // the ideographic space is not a blank
        {{"/time1"}, false},                  // the program name is not an argument
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Startup::highResolutionTimingRequested(c.arguments), c.expected)
            << c.arguments.join('|').toStdString();
    }
    Folders f;
    // The same check sets the start result's highResolutionTiming flag.
    EXPECT_TRUE(f.start("1.55.0.0", {"kestrin", "/time1"}).highResolutionTiming);
}

// A settings file of an older Windows version: Shift-JIS, the SPEED group encrypted
// independently of this program's cipher. Converted at the first start, read correctly,
// and left alone at the next.
TEST(Startup, ShiftJisSettingsAreConvertedOnceAndRead)
{
    Folders f;
    // locateFiles only computes paths, so the data folder is made by hand before the old files are
    // written into it.
    const AppPaths paths = Startup::locateFiles(f.program.path(), f.appData.path(), "1.55.0.0");
    ASSERT_TRUE(QDir().mkpath(paths.dataFolder));
    // A settings file in Shift-JIS with no byte-order mark. Its SPEED values are the same Windows
    // ciphertexts used in the settings tests.
    const QByteArray sjis =
        QByteArray("[COMMON]\r\nURL=http://127.0.0.1:8080/ksts/a.jpg\r\nLOG=300\r\n") +
        "GRFEDIT=C:\\\x89\xe6\x91\x9c\\edit.exe\r\n\r\n[SPEED]\r\nLASTDATETIME=" + apptest::kWinLastDateTime +
        "\r\nMAXKBPS=" + apptest::kWinMaxKbps + "\r\nMAXMBPS=" + apptest::kWinMaxMbps +
        "\r\nLIST=" + apptest::kWinList + "\r\n\r\n[TOUKOU]\r\nNAME=\x8e\x52\x93\x63\r\n";
    ASSERT_TRUE(writeAll(paths.settingsFile, sjis));
    // Lists fetched from the server are never converted.
    ASSERT_TRUE(writeAll(paths.providerFile, "\x8e\x52\x93\x63\r\n"));
    ASSERT_TRUE(writeAll(paths.urlFile, "http://127.0.0.1/\x89\xe6\x91\x9c.jpg\r\n"));

    const Startup::Result r = f.start();
    ASSERT_TRUE(r.warnings.isEmpty()) << r.warnings.size();
    const QByteArray converted = readAll(paths.settingsFile);
    // Converted files start with the UTF-8 byte-order mark. The provider file stays byte for byte
    // as it was.
    EXPECT_TRUE(converted.startsWith("\xEF\xBB\xBF[COMMON]\r\n"));
    EXPECT_EQ(readAll(paths.providerFile), "\x8e\x52\x93\x63\r\n");
    EXPECT_EQ(readAll(paths.urlFile), "\xEF\xBB\xBFhttp://127.0.0.1/画像.jpg\r\n");

    Settings s;
    ASSERT_TRUE(SettingsFile(paths.settingsFile).load(s));
    EXPECT_EQ(s.url, "http://127.0.0.1:8080/ksts/a.jpg");
    EXPECT_EQ(s.historyLimit, 300);
    EXPECT_EQ(s.imageEditor, "C:\\画像\\edit.exe");
    EXPECT_EQ(s.best.dateText, "2022/07/07 (木) 14:05:09");
    EXPECT_EQ(s.best.maxKbps, 87500.0);
    EXPECT_EQ(s.best.maxMbps, 85.44921875);
    EXPECT_EQ(s.best.lineIndex, 12);
    // The foreign TOUKOU section is converted along with the rest of the file.
    IniFile ini(paths.settingsFile);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readString(u"TOUKOU", u"NAME"), "山田");

    // A second start must warn nothing and leave the converted file byte for byte.
    const Startup::Result again = f.start();
    EXPECT_TRUE(again.warnings.isEmpty());
    EXPECT_EQ(readAll(paths.settingsFile), converted);
}

// While another process holds the data folder's lock, an old file is left exactly as it is (a conversion
// is a read-modify-write and must not race that process's save); the start says why and goes on, and
// the next start converts it.
TEST(Startup, OldFilesWaitForTheLockBeforeTheyAreConverted)
{
    Folders f;
    const AppPaths paths = Startup::locateFiles(f.program.path(), f.appData.path(), "1.55.0.0");
    ASSERT_TRUE(QDir().mkpath(paths.dataFolder));
    const QByteArray sjis = "http://127.0.0.1/\x89\xe6\x91\x9c.jpg\r\n";
    ASSERT_TRUE(writeAll(paths.urlFile, sjis));

    {
        // The lock is held only inside this block. The start after the block is expected to
        // convert the file.
        FileLock held;
        ASSERT_TRUE(held.lock(paths.lockFile));
        const Startup::Result busy = f.start();
        // Exactly one warning with a non-empty message, and the URL file untouched.
        ASSERT_EQ(busy.warnings.size(), 1);
        EXPECT_FALSE(busy.warnings.constFirst().message.isEmpty());
        EXPECT_EQ(readAll(paths.urlFile), sjis);
    }

    const Startup::Result free = f.start();
    EXPECT_TRUE(free.warnings.isEmpty()) << free.warnings.size();
    EXPECT_EQ(readAll(paths.urlFile), "\xEF\xBB\xBFhttp://127.0.0.1/画像.jpg\r\n");
}
