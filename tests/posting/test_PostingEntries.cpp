/*
 * Checks PostingEntries validation, prefecture lookup, and the TOUKOU section that PostingSettings
 * saves and loads. Validation rows start from complete() and apply one or two changes, so each row
 * isolates one rule and the pair test fixes which rule reports first. The settings fixture gives
 * each test a fresh temporary directory, writes raw INI bytes with testfiles, and reads results
 * back through IniFile and PassphraseCipher.
 */
#include "posting/PostingEntries.h"
#include "posting/PostingMessages.h"

#include "support/IniFile.h"
#include "support/PassphraseCipher.h"

#include "../testsupport/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

namespace {

// Entries that pass every rule; prefecture 7 is the index prefectureName() maps to 東京, and
// lineSupplier stays empty because the supplier is optional.
PostingEntries complete()
{
    PostingEntries entries;
    entries.name = QStringLiteral("名前");
    entries.prefecture = 7;
    entries.lineKind = QStringLiteral("FTTH(1G) (光ファイバー)");
    entries.speedPlan = QStringLiteral("1G");
    entries.provider = QStringLiteral("@nifty");
    entries.password = QStringLiteral("pw");
    return entries;
}

TEST(PostingEntries, ValidationOrderAndBlanks)
{
    // One row per rule: a label for the failure output, the change to apply, and the expected
    // message, where nullopt means validate() accepts the entries.
    struct Case
    {
        const char* label;
        std::function<void(PostingEntries&)> change;
        std::optional<QString> message;
    };
    // Blanks made of spaces, tabs, CR and LF count as empty, yet a lone ideographic space is
    // accepted as a name; prefecture -1 and 47 both fail; with provider and password both missing
    // only the provider message appears, because its rule comes first.
    const Case cases[] = {
        {"complete", [](PostingEntries&) {}, std::nullopt},
        {"everything empty", [](PostingEntries& e) { e = PostingEntries(); }, PostingMessages::kNoName},
        {"blanks-only name", [](PostingEntries& e) { e.name = QStringLiteral(" \t\r\n"); }, PostingMessages::kNoName},
        {"ideographic-space name", [](PostingEntries& e) { e.name = QStringLiteral("　"); }, std::nullopt},
        {"no prefecture", [](PostingEntries& e) { e.prefecture = -1; }, PostingMessages::kNoPrefecture},
        {"prefecture 47", [](PostingEntries& e) { e.prefecture = 47; }, PostingMessages::kNoPrefecture},
        {"blank line kind", [](PostingEntries& e) { e.lineKind = QStringLiteral("  "); }, PostingMessages::kNoLineKind},
        {"no speed plan", [](PostingEntries& e) { e.speedPlan.clear(); }, PostingMessages::kNoSpeedPlan},
        {"no provider", [](PostingEntries& e) { e.provider.clear(); }, PostingMessages::kNoProvider},
        {"no password", [](PostingEntries& e) { e.password = QStringLiteral(" "); }, PostingMessages::kNoPassword},
        {"provider and password missing",
         [](PostingEntries& e) {
             e.provider.clear();
             e.password.clear();
         },
         PostingMessages::kNoProvider},
        {"supplier may be empty", [](PostingEntries& e) { e.lineSupplier.clear(); }, std::nullopt},
    };
    // Each row changes its own fresh copy, so no change leaks into the next row.
    for (const Case& c : cases) {
        PostingEntries entries = complete();
        c.change(entries);
        EXPECT_EQ(entries.validate(), c.message) << c.label;
    }
}

// Several gaps at once: the message is always the one of the earliest rule in the users' order.
TEST(PostingEntries, EveryPairOfGapsReportsTheEarlierRule)
{
    struct Gap
    {
        const char* what;
        std::function<void(PostingEntries&)> open;
        QString message;
    };
    // In the order the window checks them.
    const Gap gaps[] = {
        {"name", [](PostingEntries& e) { e.name = QStringLiteral(" "); }, PostingMessages::kNoName},
        {"prefecture", [](PostingEntries& e) { e.prefecture = -1; }, PostingMessages::kNoPrefecture},
        {"line kind", [](PostingEntries& e) { e.lineKind.clear(); }, PostingMessages::kNoLineKind},
        {"speed plan", [](PostingEntries& e) { e.speedPlan = QStringLiteral("\t"); }, PostingMessages::kNoSpeedPlan},
        {"provider", [](PostingEntries& e) { e.provider.clear(); }, PostingMessages::kNoProvider},
        {"password", [](PostingEntries& e) { e.password.clear(); }, PostingMessages::kNoPassword},
    };
    // Six gaps give 15 pairs (first, later) with first < later.
    for (std::size_t first = 0; first < std::size(gaps); ++first) {
        for (std::size_t later = first + 1; later < std::size(gaps); ++later) {
            PostingEntries entries = complete();
            // The later gap is opened first, so a pass shows the message follows the rule order
            // and not the order in which the fields were changed.
            gaps[later].open(entries);
            gaps[first].open(entries);
            EXPECT_EQ(entries.validate(), gaps[first].message) << gaps[first].what << " and " << gaps[later].what;
        }
    }
}

// Empty for default entries and for 47, one past the last of the 47 names; index 7 gives 東京.
TEST(PostingEntries, PrefectureName)
{
    PostingEntries entries;
    EXPECT_EQ(entries.prefectureName(), QString());
    entries.prefecture = 7;
    EXPECT_EQ(entries.prefectureName(), u"東京");
    entries.prefecture = 47;
    EXPECT_EQ(entries.prefectureName(), QString());
}

class ToukouSection : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // dir is declared above ini, so it is already constructed when filePath() builds this path.
    QString ini = dir.filePath(QStringLiteral("Kestrin.ini"));
};

// load() succeeds with default entries both without a file and without a TOUKOU section, and
// cpuInfo is still taken from COMMON's CPUINFO.
TEST_F(ToukouSection, MissingFileOrSectionGivesEmptyEntries)
{
    Result<PostingSettings::Loaded> loaded = PostingSettings::load(ini);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->entries, PostingEntries());
    ASSERT_TRUE(testfiles::writeAll(ini, "[COMMON]\r\nCPUINFO=1\r\n"));
    loaded = PostingSettings::load(ini);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->entries, PostingEntries());
    EXPECT_EQ(loaded->cpuInfo, 1);
}

TEST_F(ToukouSection, SavedEntriesComeBackAndTheRestOfTheFileStays)
{
    // MAXKBPS holds a non-number that must come back unchanged after save() rewrites the file.
    ASSERT_TRUE(testfiles::writeAll(ini, "[COMMON]\r\nURL=http://x/\r\n[SPEED]\r\nMAXKBPS=abc\r\n"));
    PostingEntries entries = complete();
    entries.lineSupplier = QStringLiteral("QTNet");
    // The ampersand and equals sign must survive both the cipher and the INI format.
    entries.password = QStringLiteral("p&ss=1");
    ASSERT_TRUE(PostingSettings::save(ini, dir.filePath(QStringLiteral(".lock")), entries).ok());

    const QByteArray bytes = testfiles::readAll(ini);
    EXPECT_FALSE(bytes.contains("p&ss=1")) << "the password is stored encrypted";
    Result<PostingSettings::Loaded> loaded = PostingSettings::load(ini);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->entries, entries);

    IniFile file(ini);
    ASSERT_TRUE(file.load());
    EXPECT_EQ(file.readString(u"COMMON", u"URL"), u"http://x/");
    EXPECT_EQ(file.readString(u"SPEED", u"MAXKBPS"), u"abc");
    EXPECT_EQ(file.readInteger(u"TOUKOU", u"KENMEI", 0), 7);
    // The stored value reads back with a fresh context under the settings passphrase.
    PassphraseCipher cipher;
    // init() must succeed before decryptString(); a failed decrypt becomes an empty string through
    // valueOr and fails the comparison.
    ASSERT_TRUE(cipher.init(PassphraseCipher::kSettingsPassphrase));
    EXPECT_EQ(cipher.decryptString(file.readString(u"TOUKOU", u"PASSWORD")).valueOr({}), QString("p&ss=1"));
}

TEST_F(ToukouSection, EmptyPasswordIsAnEmptyValueAndPrefectureOutOfRangeIsNone)
{
    PostingEntries entries = complete();
    entries.password.clear();
    entries.prefecture = -1;
    // An empty lock path is passed; the empty password still yields a present but empty PASSWORD
    // key, and prefecture -1 is written as it is.
    ASSERT_TRUE(PostingSettings::save(ini, {}, entries).ok());
    IniFile file(ini);
    ASSERT_TRUE(file.load());
    EXPECT_TRUE(file.hasKey(u"TOUKOU", u"PASSWORD"));
    EXPECT_EQ(file.readString(u"TOUKOU", u"PASSWORD"), QString());
    EXPECT_EQ(file.readInteger(u"TOUKOU", u"KENMEI", 0), -1);

    // Above-range, below-range and non-numeric KENMEI values all load as -1, the value for no
    // prefecture.
    for (const char* stored : {"47", "-5", "x"}) {
        ASSERT_TRUE(testfiles::writeAll(ini, QByteArray("[TOUKOU]\r\nKENMEI=") + stored + "\r\n"));
        Result<PostingSettings::Loaded> loaded = PostingSettings::load(ini);
        ASSERT_TRUE(loaded.ok());
        EXPECT_EQ(loaded->entries.prefecture, -1) << stored;
    }
}

TEST_F(ToukouSection, UnwritableFileIsReportedWithItsCause)
{
    // The folder "missing" does not exist, so the write fails with kSettingsWriteFailed and a
    // non-empty detail holding the cause.
    const Status saved = PostingSettings::save(dir.filePath(QStringLiteral("missing/Kestrin.ini")), {}, complete());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, PostingMessages::kSettingsWriteFailed);
    EXPECT_FALSE(saved.error().detail.isEmpty());
}

} // namespace
