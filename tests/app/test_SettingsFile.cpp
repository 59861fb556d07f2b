/*
 * Tests SettingsFile, which loads and saves the program's settings INI. It covers defaults when
 * the file is missing, clamping and parsing of COMMON values, and reading and writing the
 * encrypted SPEED group so the bytes match files from a Windows program. It also covers partial
 * writers that change only their own keys, the keeping of foreign sections, error reports, and
 * locking between processes. Writes are guarded by a lock file beside the INI. update takes a
 * callback that edits the loaded IniFile, and the result is written back; the two child processes
 * in the last test save through it concurrently.
 */
#include "AppTestFiles.h"

#include "../testsupport/ChildTests.h"

#include "settings/SettingsFile.h"
#include "support/FileLock.h"
#include "support/IniFile.h"
#include "support/PassphraseCipher.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

using apptest::readAll;
using apptest::writeAll;

namespace {

// The child reads "folder|section" from this variable.
constexpr char kSaverEnv[] = "KESTRIN_TEST_SETTINGS_SAVER";
// Each child makes this many saves, and the parent checks one key for each save.
constexpr int kSavesPerProcess = 150;

// Both processes build their paths from the same folder, so they share one INI and one lock file.
QString iniIn(const QString& folder)
{
    return QDir(folder).filePath("Kestrin.ini");
}

QString lockIn(const QString& folder)
{
    return QDir(folder).filePath(".lock");
}

// Prepends the UTF-8 byte-order mark, the same prefix that saved files start with.
QByteArray iniText(const QByteArray& body)
{
    return "\xEF\xBB\xBF" + body;
}

// Decrypts the SPEED group of a file the way an independent reader would: one fresh
// context, the non-empty values in order.
QStringList decryptSpeedGroup(const QString& path)
{
    // Returns an empty list when the file cannot be loaded or the cipher cannot start. A
    // comparison with four expected values then fails instead of crashing.
    IniFile ini(path);
    if (!ini.load())
        return {};
    PassphraseCipher cipher;
    if (!cipher.init(PassphraseCipher::kSettingsPassphrase))
        return {};
    QStringList plain;
    // The four keys are decrypted in this fixed order by one cipher, so each result depends on the
    // values before it. An empty value stays an empty string and does not go through the cipher; a
    // failed decryption shows as "<error>".
    for (QStringView key : {u"LASTDATETIME", u"MAXKBPS", u"MAXMBPS", u"LIST"}) {
        const QString stored = ini.readString(u"SPEED", key);
        plain << (stored.isEmpty() ? QString() : cipher.decryptString(stored).valueOr("<error>"));
    }
    return plain;
}

// Each test gets its own temporary folder. path and file are initialized from dir in declaration
// order, so dir must stay declared first.
struct SettingsFixture : ::testing::Test
{
    QTemporaryDir dir;
    QString path = dir.filePath("Kestrin.ini");
    SettingsFile file{path, dir.filePath(".lock")};

    Settings load()
    {
        Settings s;
        // A failed load is recorded as a test failure, but the Settings are still returned so the
        // test can go on checking.
        EXPECT_TRUE(file.load(s));
        return s;
    }
};

} // namespace

TEST_F(SettingsFixture, MissingFileGivesDefaults)
{
    const Settings s = load();
    EXPECT_EQ(s.url, "");
    EXPECT_EQ(s.historyLimit, 1000);
    EXPECT_EQ(s.imageEditor, "");
    EXPECT_TRUE(s.progressBar);
    EXPECT_FALSE(s.bytesInProgress);
    EXPECT_FALSE(s.receiveToDisk);
    EXPECT_FALSE(s.stopButton);
    EXPECT_EQ(s.best.dateText, "");
    EXPECT_EQ(s.best.maxKbps, 0.0);
    // -9999 is the line index that load reports when no best is stored.
    EXPECT_EQ(s.best.lineIndex, -9999);
    EXPECT_EQ(s.servers.listHost, "https://list.kestrin.jp");
    EXPECT_EQ(s.servers.boardHost, "https://bbs.kestrin.jp");
    EXPECT_EQ(s.servers.testFileHost, "http://speed.kestrin.jp");
    EXPECT_EQ(s.servers.caFile, "");
    // Loading must never create the file.
    EXPECT_FALSE(QFile::exists(path));
}

// A stored LOG that is outside 1..1000, not a number, or empty falls back to 1000, while values in
// range are kept. For example, 0 and 1001 both give 1000, and 1 and 250 stay as they are.
TEST_F(SettingsFixture, HistoryLimitIsClampedToOneThousand)
{
    const struct
    {
        const char* stored;
        int expected;
    } cases[] = {{"0", 1000}, {"-5", 1000}, {"5000", 1000}, {"1001", 1000}, {"abc", 1000},
                 {"", 1000},  {"1", 1},     {"1000", 1000}, {"250", 250}};
    for (const auto& c : cases) {
        // Each case rewrites the whole file, so one fixture covers every case.
        ASSERT_TRUE(writeAll(path, iniText(QByteArray("[COMMON]\r\nLOG=") + c.stored + "\r\n")));
        EXPECT_EQ(load().historyLimit, c.expected) << c.stored;
    }
}

// HDDSAVE=1 is read as off and is saved back as "0", while the other COMMON flags keep their
// stored values.
TEST_F(SettingsFixture, ReceiveToDiskIsReadButAlwaysOff)
{
    ASSERT_TRUE(
        writeAll(path, iniText("[COMMON]\r\nHDDSAVE=1\r\nPROGRESSBAR=0\r\nBYTES=1\r\nSTOPBTN=1\r\n")));
    const Settings s = load();
    EXPECT_FALSE(s.receiveToDisk);
    EXPECT_FALSE(s.progressBar);
    EXPECT_TRUE(s.bytesInProgress);
    EXPECT_TRUE(s.stopButton);
    ASSERT_TRUE(file.save(s));
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readString(u"COMMON", u"HDDSAVE"), "0");
    EXPECT_EQ(ini.readString(u"COMMON", u"STOPBTN"), "1");
}

// Files of the Windows program, with values encrypted by openssl, not by our cipher.
TEST_F(SettingsFixture, ReadsSpeedGroupsWrittenByTheWindowsProgram)
{
    using namespace apptest;
    const struct
    {
        const char* name;
        QByteArray speed;
        PersonalBest expected;
    } cases[] = {
        {"full group",
         QByteArray("LASTDATETIME=") + kWinLastDateTime + "\r\nMAXKBPS=" + kWinMaxKbps +
             "\r\nMAXMBPS=" + kWinMaxMbps + "\r\nLIST=" + kWinList + "\r\n",
         {"2022/07/07 (木) 14:05:09", 87500, 85.44921875, 12}},
        {"empty date, decimal comma: the empty value does not advance the chain",
         QByteArray("LASTDATETIME=\r\nMAXKBPS=") + kWinCommaMaxKbps + "\r\nMAXMBPS=" + kWinCommaMaxMbps +
             "\r\nLIST=" + kWinCommaList + "\r\n",
         {"", 87500, 85.44921875, -9999}},
        {"all empty (after the clear command)",
         "LASTDATETIME=\r\nMAXKBPS=\r\nMAXMBPS=\r\nLIST=\r\n",
         {"", 0, 0, -9999}},
        {"lower-case names, padded values",
         QByteArray("lastdatetime = ") + kWinLastDateTime + " \r\nmaxkbps=" + kWinMaxKbps +
             "\r\nmaxmbps=" + kWinMaxMbps + "\r\nlist=" + kWinList + "\r\n",
         {"2022/07/07 (木) 14:05:09", 87500, 85.44921875, 12}},
    };
    // The fourth case shows that key names match case-insensitively and that spaces around values
    // are trimmed before decryption.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A COMMON section comes before SPEED, so the reader must find the group after other
        // sections.
        ASSERT_TRUE(writeAll(path, iniText("[COMMON]\r\nLOG=100\r\n\r\n[SPEED]\r\n" + c.speed)));
        const PersonalBest best = load().best;
        EXPECT_EQ(best.dateText, c.expected.dateText);
        EXPECT_EQ(best.maxKbps, c.expected.maxKbps);
        EXPECT_EQ(best.maxMbps, c.expected.maxMbps);
        EXPECT_EQ(best.lineIndex, c.expected.lineIndex);
    }
}

// Editing one value by hand changes what it and the values after it decrypt to; as
// soon as a number does not come out, the whole best is dropped.
TEST_F(SettingsFixture, HandEditedSpeedValueResetsTheBest)
{
    using namespace apptest;
    const struct
    {
        const char* name;
        QByteArray lastDateTime, maxKbps, maxMbps, list;
    } cases[] = {
        {"MAXMBPS replaced", kWinLastDateTime, kWinMaxKbps, "84Srd//dRUsY22M5jSjKu6a8NzFBcA==", kWinList},
        // CFB-8 recovers 16 bytes after a change, so only an edit near the end of a
        // value reaches the values after it.
        {"end of LASTDATETIME altered", "AvA10n5BrBScMcSQehfVdXBqfG46kfo6zfzRRuLbg2jXoENsoPyn2Y8Tj34MkA==",
         kWinMaxKbps, kWinMaxMbps, kWinList},
        {"a value of another group", kWinLastDateTime, kWinCommaMaxKbps, kWinMaxMbps, kWinList},
        {"MAXKBPS emptied shifts the chain", kWinLastDateTime, "", kWinMaxMbps, kWinList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            writeAll(path, iniText("[SPEED]\r\nLASTDATETIME=" + c.lastDateTime + "\r\nMAXKBPS=" + c.maxKbps +
                                   "\r\nMAXMBPS=" + c.maxMbps + "\r\nLIST=" + c.list + "\r\n")));
        // Whichever value is broken, all four fields go back to their empty defaults, not only the
        // broken one.
        const PersonalBest best = load().best;
        EXPECT_EQ(best.dateText, "");
        EXPECT_EQ(best.maxKbps, 0.0);
        EXPECT_EQ(best.maxMbps, 0.0);
        EXPECT_EQ(best.lineIndex, -9999);
    }
}

// Our writer produces what the Windows program produces, whatever the locale: numbers
// with '.', shortest text, one chain for the group.
TEST_F(SettingsFixture, SavedSpeedGroupMatchesTheWindowsBytes)
{
    // The German locale writes a decimal comma, so matching bytes prove the writer ignores the
    // locale. The earlier default is restored straight after the save so later tests run under it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Settings s;
    s.best = {"2022/07/07 (木) 14:05:09", 87500, 85.44921875, 12};
    ASSERT_TRUE(file.save(s));
    QLocale::setDefault(previous);

    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    // Each stored value must equal the Windows program's ciphertext exactly. That needs the same
    // plaintext digits and the same chain order across the four keys.
    EXPECT_EQ(ini.readString(u"SPEED", u"LASTDATETIME"), apptest::kWinLastDateTime);
    EXPECT_EQ(ini.readString(u"SPEED", u"MAXKBPS"), apptest::kWinMaxKbps);
    EXPECT_EQ(ini.readString(u"SPEED", u"MAXMBPS"), apptest::kWinMaxMbps);
    EXPECT_EQ(ini.readString(u"SPEED", u"LIST"), apptest::kWinList);

    // Values whose decimal forms are long, tiny or large. Index 1 of the decrypted group is the
    // MAXKBPS plaintext.
    const double awkward[] = {0.1, 1.0 / 3.0, 123456.789012345, 1e-7, 98765432109876.5};
    for (double value : awkward) {
        s.best.maxKbps = value;
        ASSERT_TRUE(file.save(s));
        const QString text = decryptSpeedGroup(path).value(1);
        EXPECT_FALSE(text.contains(u',')) << text.toStdString();
        // 15 significant digits, as the Windows program writes: close, not always exact.
        EXPECT_NEAR(load().best.maxKbps, value, std::abs(value) * 1e-14) << text.toStdString();
    }
}

TEST_F(SettingsFixture, SaveAndReloadRestoresEverything)
{
    Settings s;
    s.url = "http://127.0.0.1:8080/ksts/10MB.jpg";
    s.historyLimit = 42;
    s.imageEditor = "/usr/bin/gimp";
    s.progressBar = false;
    s.bytesInProgress = true;
    s.stopButton = true;
    s.best = {"", 1234.5, 1.2, -9999};
    ASSERT_TRUE(file.save(s));
    // An empty date is stored as an empty value. The numbers are written in their shortest form
    // ("1234.5", "1.2"), and the line index as "-9999".
    EXPECT_EQ(decryptSpeedGroup(path), QStringList({"", "1234.5", "1.2", "-9999"}));

    const Settings back = load();
    EXPECT_EQ(back.url, s.url);
    EXPECT_EQ(back.historyLimit, 42);
    EXPECT_EQ(back.imageEditor, s.imageEditor);
    EXPECT_FALSE(back.progressBar);
    EXPECT_TRUE(back.bytesInProgress);
    EXPECT_TRUE(back.stopButton);
    EXPECT_EQ(back.best.dateText, "");
    EXPECT_EQ(back.best.maxKbps, 1234.5);
    EXPECT_EQ(back.best.maxMbps, 1.2);
    EXPECT_EQ(back.best.lineIndex, -9999);
}

TEST_F(SettingsFixture, PersonalBestClearAndOptionsWriteOnlyTheirKeys)
{
    ASSERT_TRUE(
        writeAll(path, iniText("[COMMON]\r\nURL=u\r\nLOG=10\r\nSTOPBTN=1\r\nHDDSAVE=1\r\nBYTES=0\r\n")));

    // The file starts with COMMON keys only. savePersonalBest adds the SPEED group and leaves LOG
    // at its old value.
    ASSERT_TRUE(file.savePersonalBest({"2022/07/07 (木) 14:05:09", 87500, 85.44921875, 12}));
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readString(u"SPEED", u"MAXKBPS"), apptest::kWinMaxKbps);
    EXPECT_EQ(ini.readString(u"COMMON", u"LOG"), "10");

    OptionSettings options;
    options.historyLimit = 500;
    options.imageEditor = "/usr/bin/editor";
    options.progressBar = false;
    // saveOptions writes its own COMMON keys. STOPBTN, HDDSAVE and the SPEED group written just
    // before keep their values.
    ASSERT_TRUE(file.saveOptions(options));
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readString(u"COMMON", u"LOG"), "500");
    EXPECT_EQ(ini.readString(u"COMMON", u"GRFEDIT"), "/usr/bin/editor");
    EXPECT_EQ(ini.readString(u"COMMON", u"PROGRESSBAR"), "0");
    EXPECT_EQ(ini.readString(u"COMMON", u"BYTES"), "1");
    EXPECT_EQ(ini.readString(u"COMMON", u"HDSAVE"), "0");
    EXPECT_EQ(ini.readString(u"COMMON", u"HDDSAVE"), "1"); // written at the next save on close
    EXPECT_EQ(ini.readString(u"COMMON", u"STOPBTN"), "1");
    EXPECT_EQ(ini.readString(u"SPEED", u"MAXKBPS"), apptest::kWinMaxKbps);

    // clearPersonalBest keeps all four keys with empty values rather than removing them, which is
    // the same shape as the all-empty Windows case above.
    ASSERT_TRUE(file.clearPersonalBest());
    ASSERT_TRUE(ini.load());
    for (QStringView key : {u"LASTDATETIME", u"MAXKBPS", u"MAXMBPS", u"LIST"}) {
        EXPECT_TRUE(ini.hasKey(u"SPEED", key));
        EXPECT_EQ(ini.readString(u"SPEED", key), "");
    }
    EXPECT_TRUE(load().best.isEmpty());
    EXPECT_EQ(load().best.lineIndex, -9999);
}

TEST_F(SettingsFixture, OtherSectionsSurviveEveryWrite)
{
    // The foreign block holds non-ASCII text and a second section, so every writer must copy both
    // through unchanged.
    const QByteArray foreign =
        "[TOUKOU]\r\nNAME=山田\r\nKENMEI=東京都\r\nPASSWORD=abcdEFGH\r\n\r\n"
        "[SERVER]\r\nLISTHOST=https://127.0.0.1:8443/\r\nBOARDHOST=https://127.0.0.1:8444\r\n"
        "TESTFILEHOST=http://127.0.0.1:8080\r\nCAFILE=/tmp/ca.pem\r\n";
    const std::function<Status()> writes[] = {
        [&] { return file.save(Settings{}); },
        [&] {
            return file.update([](IniFile& ini) {
                ini.writeString(u"COMMON", u"CPUINFO", QStringLiteral("cpu"));
                return true;
            });
        },
        [&] {
            return file.savePersonalBest({"d", 1, 2, 3});
        },
        [&] { return file.clearPersonalBest(); },
        [&] { return file.saveOptions(OptionSettings{}); },
    };
    for (size_t i = 0; i < std::size(writes); ++i) {
        SCOPED_TRACE(i);
        // Each writer starts from a fresh copy of the file, so one writer's output cannot hide
        // another writer's damage.
        ASSERT_TRUE(writeAll(path, iniText("[COMMON]\r\nURL=x\r\n\r\n" + foreign)));
        ASSERT_TRUE(writes[i]());
        const QByteArray after = readAll(path);
        EXPECT_TRUE(after.contains(foreign)) << after.toStdString();
    }
    // load drops the trailing slash of a server host: LISTHOST ends in "/" in the file and has no
    // slash in the settings.
    const Settings s = load();
    EXPECT_EQ(s.servers.listHost, "https://127.0.0.1:8443");
    EXPECT_EQ(s.servers.boardHost, "https://127.0.0.1:8444");
    EXPECT_EQ(s.servers.testFileHost, "http://127.0.0.1:8080");
    EXPECT_EQ(s.servers.caFile, "/tmp/ca.pem");
}

// Every failure is the settings file's message, with the file and the system's cause as detail; a lock
// that another process holds is one of them.
TEST_F(SettingsFixture, FailuresCarryTheFileAndTheCause)
{
    // The INI's folder does not exist, so the write fails and the detail carries the system's text
    // for ENOENT.
    const SettingsFile nowhere(dir.filePath("missing/Kestrin.ini"));
    const Status written = nowhere.saveOptions({});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, SettingsFile::kWriteFailed);
    EXPECT_TRUE(written.error().detail.contains("Kestrin.ini")) << written.error().detail.toStdString();
    EXPECT_TRUE(written.error().detail.contains(QString::fromLocal8Bit(std::strerror(ENOENT))));

    // A directory at the INI's path makes reading fail. It is removed afterwards so the lock case
    // can check that no file is created.
    ASSERT_TRUE(QDir().mkpath(path));
    Settings ignored;
    const Status read = file.load(ignored);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, SettingsFile::kReadFailed);
    EXPECT_TRUE(read.error().detail.contains("Kestrin.ini")) << read.error().detail.toStdString();
    ASSERT_TRUE(QDir().rmdir(path));

    // Another FileLock holds the lock file. With a zero wait the clear gives up at once, reports
    // the lock file in the detail, and creates no INI.
    FileLock held;
    ASSERT_TRUE(held.lock(dir.filePath(".lock")));
    SettingsFile waiting(path, dir.filePath(".lock"));
    waiting.setLockWait(lockWaitUpTo(std::chrono::milliseconds(0)));
    const Status locked = waiting.clearPersonalBest();
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message, SettingsFile::kWriteFailed);
    EXPECT_TRUE(locked.error().detail.contains(".lock")) << locked.error().detail.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// parseNumber accepts a point or a comma, surrounding spaces, signs and exponents. It rejects
// empty text, trailing text, two separators, inf and nan. The value is compared only when parsing
// succeeds.
TEST(SettingsNumbers, ParseAcceptsPointOrCommaAndRejectsText)
{
    const struct
    {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"87500", 87500},
        {"85.44921875", 85.44921875},
        {"85,44921875", 85.44921875},
        {" 1.5 ", 1.5},
        {"-0.25", -0.25},
        {"1E15", 1e15},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"12 km", std::nullopt},
    };
    for (const auto& c : cases) {
        double value = -1;
        const bool ok = SettingsFile::parseNumber(c.text, &value);
        EXPECT_EQ(ok, c.expected.has_value()) << c.text;
        if (ok && c.expected) {
            EXPECT_EQ(value, *c.expected) << c.text;
        }
    }
    // formatNumber writes the shortest text, with no trailing ".0" or zeros.
    EXPECT_EQ(SettingsFile::formatNumber(87500), "87500");
    EXPECT_EQ(SettingsFile::formatNumber(85.44921875), "85.44921875");
    EXPECT_EQ(SettingsFile::formatNumber(0), "0");
    EXPECT_EQ(SettingsFile::formatNumber(0.1), "0.1");
}

// Only runs as a child of the test below: every save adds one key of its own section, so a
// save that started from a file read before the other process's save shows as a missing key.
TEST(SettingsSaverChild, DISABLED_SaveOwnKeysInALoop)
{
    // The variable holds the folder and the section, split at '|'. In its own section, each
    // process writes keys "0" to "149", each holding its own number.
    const QStringList args = QString::fromLocal8Bit(std::getenv(kSaverEnv)).split('|');
    ASSERT_EQ(args.size(), 2);
    const SettingsFile file(iniIn(args[0]), lockIn(args[0]));
    for (int n = 0; n < kSavesPerProcess; ++n) {
        // Each update must be one locked read-modify-write. If a save wrote back a file read
        // before the other process's save, that process's latest key would be lost.
        const Status saved = file.update([&](IniFile& ini) {
            ini.writeString(args[1], QString::number(n), QString::number(n));
            return true;
        });
        if (!saved)
            std::_Exit(3);
    }
}

// The window and a scheduled command-line run save at the same moment: neither loses the
// other's keys.
TEST(SettingsFilePromise, TwoProcessesSavingDifferentKeysLoseNoUpdate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sections[] = {"WINDOW", "CLI"};
    ASSERT_NO_FATAL_FAILURE(runChildTests("SettingsSaverChild.DISABLED_SaveOwnKeysInALoop", kSaverEnv,
                                          {dir.path() + "|" + sections[0], dir.path() + "|" + sections[1]}, 120000));

    // read returns the parsed IniFile, or an error whose message is printed on failure.
    const Result<IniFile> ini = SettingsFile(iniIn(dir.path())).read();
    ASSERT_TRUE(ini.ok()) << ini.error().message.toStdString();
    for (const QString& section : sections) {
        QStringList missing;
        for (int n = 0; n < kSavesPerProcess; ++n) {
            // Every missing key number is collected, so a failure lists all the lost saves at
            // once.
            if (ini.value().readString(section, QString::number(n)) != QString::number(n))
                missing << QString::number(n);
        }
        EXPECT_TRUE(missing.isEmpty()) << section.toStdString() << " lost: " << missing.join(' ').toStdString();
    }
}
