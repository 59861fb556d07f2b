/*
 * Tests TextFileCodec. detectCodePage judges the leading bytes of text, up to a given count, and
 * names an encoding by number; it also leaves that number for lastDetectedCodePage. loadTextFile
 * detects, decodes and turns every line break into CR LF, and saveTextFile encodes text in a given
 * code page. The upgrade calls rewrite Shift-JIS content as UTF-8 with a mark. The case names tie
 * the numbers to encodings: 932 Shift-JIS, 20932 EUC-JP, 50220 escape sequences, 65001 UTF-8 with
 * a mark and 65002 without, 1200 and 1201 UTF-16 little and big endian, 1252 western, and 0 for
 * empty or binary input.
 */
#include "support/TextFileCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// テスト日本語です in the three Japanese encodings.
const QByteArray kSjis("\x83\x65\x83\x58\x83\x67\x93\xfa\x96\x7b\x8c\xea\x82\xc5\x82\xb7");
const QByteArray kEuc("\xa5\xc6\xa5\xb9\xa5\xc8\xc6\xfc\xcb\xdc\xb8\xec\xa4\xc7\xa4\xb9");
const QByteArray kUtf8("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xa7\xe3\x81\x99");
const QString kJapanese = QString::fromUtf8(kUtf8);

// Builds the array byte by byte from ints, each cut to a char, so that no hex escape can swallow a
// following letter.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

struct DetectCase
{
    const char* name;
    QByteArray input;
    int expected;
};

class DetectCodePageTest : public testing::TestWithParam<DetectCase>
{
};

TEST_P(DetectCodePageTest, GivesTheCodePageOfTheFirstBytes)
{
    const DetectCase& c = GetParam();
    EXPECT_EQ(TextFileCodec::detectCodePage(c.input), c.expected) << c.name;
    // Detection leaves its answer behind as shared state, which lastDetectedCodePage must report
    // unchanged.
    EXPECT_EQ(TextFileCodec::lastDetectedCodePage(), c.expected) << c.name;
}

// 600 ASCII bytes push anything that follows beyond the 512 bytes examined by default.
const QByteArray kAscii600(600, 'a');

// A mark counts only when at least one byte follows it. A control byte or 0xFF gives 0 only before
// a decision is made. A pair whose second byte is the last one examined is not judged: "\x82\xa0"
// at offsets 510 and 511 of 512 gives 1252, while at 509 and 510 it settles on 932.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectCodePageTest,
    testing::Values(
        DetectCase{"empty", {}, 0},
        DetectCase{"utf16le mark", bytes({0xFF, 0xFE, 0x41, 0x00}), 1200},
        DetectCase{"utf16le mark, 3 bytes", bytes({0xFF, 0xFE, 0x41}), 1200},
        DetectCase{"utf16le mark alone is too short", bytes({0xFF, 0xFE}), 1252},
        DetectCase{"utf16be mark", bytes({0xFE, 0xFF, 0x00, 0x41}), 1201},
        DetectCase{"utf8 mark and a byte", bytes({0xEF, 0xBB, 0xBF, 0x41}), 65001},
        // Three bytes are too short for the mark; EF BB is then read as a double-byte pair.
        DetectCase{"utf8 mark alone", bytes({0xEF, 0xBB, 0xBF}), 2},
        DetectCase{"esc $ B", QByteArray("\x1b$B%F%9%H\x1b(B"), 50220},
        DetectCase{"esc $ @", QByteArray("ab\x1b$@%F"), 50220},
        DetectCase{"esc ( B is not a kanji-in", QByteArray("\x1b(Babc"), 1252},
        DetectCase{"esc $ followed by other", QByteArray("\x1b$Aabc"), 1252},
        DetectCase{"control byte before a decision", QByteArray("ab\x01" "cdef"), 0},
        DetectCase{"ff before a decision", QByteArray("abc\xff" "def"), 0},
        DetectCase{"control byte after a decision", kSjis + QByteArray("\x01xyz"), 932},
        DetectCase{"shift-jis", kSjis, 932},
        DetectCase{"euc-jp", kEuc, 20932},
        DetectCase{"utf-8 without mark", kUtf8, 65002},
        DetectCase{"euc-jp katakana alone", bytes({0xA5, 0xC6, 0xA5, 0xB9, 0xA5, 0xC8}), 2},
        DetectCase{"euc-jp half-width katakana", bytes({0x8E, 0xB1, 0x8E, 0xB2, 0x8E, 0xB3, 0x8E, 0xB4}), 2},
        DetectCase{"shift-jis after 8E", bytes({0x8E, 0x40, 0x41, 0x41}), 932},
        DetectCase{"western utf-8", QByteArray("caf\xc3\xa9 "), 2},
        DetectCase{"western windows-1252", QByteArray("caf\xe9 "), 1252},
        DetectCase{"windows-1252 with a later byte", QByteArray("caf\xe9 au lait"), 1252},
        DetectCase{"80 and A0 change nothing", QByteArray("a\x80" "b\xa0" "cdef"), 1252},
        DetectCase{"A1 then A0 changes nothing", QByteArray("\xa1\xa0" "abcd"), 1252},
        DetectCase{"F0 to FE is euc-jp", QByteArray("ab\xf5" "cdef"), 20932},
        DetectCase{"E0-EF then FD is euc-jp", bytes({0xE5, 0xFD, 0x41, 0x41}), 20932},
        // Only the first non-ASCII byte is judged for UTF-8.
        DetectCase{"utf-8 with a western letter first", QByteArray("caf\xc3\xa9 ") + kUtf8, 932},
        DetectCase{"utf-8 whose first lead byte is too late", QByteArray("ab\xe3\x83\x86"), 932},
        DetectCase{"utf-8 with E0 lead", QByteArray("\xe0\xa4\x85xxxx"), 65002},
        DetectCase{"beyond the examination limit", kAscii600 + kSjis, 1252},
        DetectCase{"pair in the last two examined bytes", QByteArray("abc\x82\xa0"), 1252},
        DetectCase{"pair in the last two of 512", QByteArray(510, 'a') + QByteArray("\x82\xa0") + kSjis, 1252},
        DetectCase{"pair just before the last two of 512", QByteArray(509, 'a') + QByteArray("\x82\xa0") + kSjis, 932}),
    [](const testing::TestParamInfo<DetectCase>& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_'. The cast to unsigned char keeps isalnum defined for bytes above
        // 0x7F.
        std::string name;
        for (const char ch : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(detectCodePage, ExaminesNoMoreThanTheCountItIsGiven)
{
    const QByteArray text = QByteArray("abcdefgh") + kSjis;
    // A count of 8 covers only the ASCII prefix, which gives 1252. A count of 11 reaches one whole
    // Shift-JIS pair plus a byte, enough for 932. A count of 0 examines nothing and gives 0, as
    // empty input does.
    EXPECT_EQ(TextFileCodec::detectCodePage(text, 8), 1252);
    EXPECT_EQ(TextFileCodec::detectCodePage(text, 11), 932);
    EXPECT_EQ(TextFileCodec::detectCodePage(text, 1000), 932);
    EXPECT_EQ(TextFileCodec::detectCodePage(text, 0), 0);
}

class TextFileTest : public testing::Test
{
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Writes raw bytes, so the file content does not depend on the codec under test.
    void write(const QString& file, const QByteArray& content) const
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }

    static QByteArray read(const QString& file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir dir;
};

TEST_F(TextFileTest, LoadNormalisesEveryLineBreakAndEndsTheLastLine)
{
    // The breaks are LF, CR, CR LF and CR LF followed by an unended line; every break comes back
    // as CR LF, and "d" gains one.
    write(path("lines.txt"), QByteArray("\xef\xbb\xbf" "a\nb\rc\r\n\r\nd"));
    const Result<QString> text = TextFileCodec::loadTextFile(path("lines.txt"));
    ASSERT_TRUE(text);
    EXPECT_EQ(TextFileCodec::lastDetectedCodePage(), 65001);
    EXPECT_EQ(*text, QStringLiteral("a\r\nb\r\nc\r\n\r\nd\r\n"));
}

// Only the file's own mark is dropped; a second one is a character of the text.
TEST_F(TextFileTest, LoadKeepsAMarkThatFollowsTheFileMark)
{
    // Each content carries its mark twice. Only the first mark is removed, so the text starts with
    // U+FEFF.
    const struct
    {
        QByteArray content;
        int codePage;
    } cases[] = {
        {QByteArray("\xef\xbb\xbf\xef\xbb\xbf" "a"), 65001},
        {QByteArray("\xff\xfe\xff\xfe" "a\0", 6), 1200},
        {QByteArray("\xfe\xff\xfe\xff\0a", 6), 1201},
    };
    for (const auto& c : cases) {
        write(path("marks.txt"), c.content);
        const Result<QString> text = TextFileCodec::loadTextFile(path("marks.txt"));
        ASSERT_TRUE(text);
        EXPECT_EQ(TextFileCodec::lastDetectedCodePage(), c.codePage);
        EXPECT_EQ(*text, QStringLiteral(u"\ufeffa\r\n")) << c.codePage;
    }
}

TEST_F(TextFileTest, LoadOfEmptyOrBinaryContentGivesNoText)
{
    // The second content holds control and NUL bytes, so its length is given explicitly. Both it
    // and empty content load successfully, with empty text and code page 0.
    for (const QByteArray& content : {QByteArray(), QByteArray("PK\x03\x04\x14\x00rest", 10)}) {
        write(path("f"), content);
        const Result<QString> text = TextFileCodec::loadTextFile(path("f"));
        ASSERT_TRUE(text);
        EXPECT_EQ(TextFileCodec::lastDetectedCodePage(), 0);
        EXPECT_TRUE(text->isEmpty());
    }
}

TEST_F(TextFileTest, LoadOfMissingFileFailsWithTheFileName)
{
    (void)TextFileCodec::detectCodePage(kSjis);
    const Result<QString> text = TextFileCodec::loadTextFile(path("missing.dat"));
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().message.contains(QStringLiteral("missing.dat"))) << text.error().text().toStdString();
    EXPECT_FALSE(text.error().detail.isEmpty());
    EXPECT_EQ(TextFileCodec::lastDetectedCodePage(), 0);
}

// A broken character must not cost the lines after it.
TEST_F(TextFileTest, LoadKeepsTheRestOfAFileWithInvalidBytes)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        int codePage;
        QString expected;
    };
    const QString tail = QStringLiteral("\r\nlast line\r\n");
    const QString fffd(QChar::ReplacementCharacter);
    // Each broken sequence turns into a single U+FFFD, and decoding picks up again at the next
    // byte, so the following text and lines survive. In the UTF-16 case, a lone final byte becomes
    // U+FFFD and gains a line break.
    const Case cases[] = {
        {"shift-jis broken pair", kSjis + QByteArray("\x82 x\r\nlast line"), 932,
         kJapanese + fffd + QStringLiteral(" x") + tail},
        {"shift-jis cut at the end", kSjis + QByteArray("\r\nlast line\r\n\x82"), 932, kJapanese + tail + fffd + "\r\n"},
        {"utf-8 invalid byte", kUtf8 + QByteArray("\xc3(\r\nlast line"), 65002, kJapanese + fffd + "(" + tail},
        {"euc-jp broken pair", kEuc + QByteArray("\xa4!\r\nlast line"), 20932, kJapanese + fffd + "!" + tail},
        {"utf-16 odd length", QByteArray("\xff\xfe" "a\0\r\0\n\0b", 9), 1200, QStringLiteral("a\r\n") + fffd + "\r\n"},
    };
    for (const Case& c : cases) {
        write(path("bad.txt"), c.content);
        const Result<QString> text = TextFileCodec::loadTextFile(path("bad.txt"));
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(TextFileCodec::lastDetectedCodePage(), c.codePage) << c.name;
        EXPECT_EQ(*text, c.expected) << c.name;
    }
}

TEST_F(TextFileTest, SaveWritesMarkEncodingAndLineBreaks)
{
    struct Case
    {
        int codePage;
        QString text;
        QByteArray bytes;
    };
    const QString kana = QStringLiteral(u"テスト");
    // Every non-empty text ends in exactly one CR LF, whatever break it had. Only 65001, 1200 and
    // 1201 write a mark, so empty text writes nothing except the mark for 65001.
    const Case cases[] = {
        {932, kana, QByteArray("\x83\x65\x83\x58\x83\x67\r\n")},
        {20932, kana, QByteArray("\xa5\xc6\xa5\xb9\xa5\xc8\r\n")},
        {50220, kana, QByteArray("\x1b$B%F%9%H\x1b(B\r\n")},
        {65001, kana, QByteArray("\xef\xbb\xbf\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\r\n")},
        {65002, kana, QByteArray("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\r\n")},
        {1200, QStringLiteral("ab"), QByteArray("\xff\xfe" "a\0b\0\r\0\n\0", 10)},
        {1201, QStringLiteral("ab"), QByteArray("\xfe\xff\0a\0b\0\r\0\n", 10)},
        {1252, QStringLiteral(u"café"), QByteArray("caf\xe9\r\n")},
        {65002, QStringLiteral("a\r\nb"), QByteArray("a\r\nb\r\n")},
        {65002, QStringLiteral("a\nb\n"), QByteArray("a\r\nb\r\n")},
        {65002, QStringLiteral("a\r\n\r\n"), QByteArray("a\r\n\r\n")},
        {65002, QString(), QByteArray()},
        {65001, QString(), QByteArray("\xef\xbb\xbf")},
        // Not representable in CP932: one '?' per character, a surrogate pair included.
        {932, QStringLiteral(u"a😀한"), QByteArray("a??\r\n")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(TextFileCodec::saveTextFile(path("out.txt"), c.text, c.codePage));
        EXPECT_EQ(read(path("out.txt")).toHex(' '), c.bytes.toHex(' ')) << c.codePage << " " << c.text.toStdString();
    }
}

TEST_F(TextFileTest, SaveUsesTheGivenLineBreak)
{
    // The given break replaces both CR LF and a lone CR, and the last line is still ended with it.
    ASSERT_TRUE(TextFileCodec::saveTextFile(path("lf.txt"), QStringLiteral("a\r\nb\rc"), 65002, u"\n"));
    EXPECT_EQ(read(path("lf.txt")), QByteArray("a\nb\nc\n"));
}

TEST_F(TextFileTest, SaveIntoAMissingFolderFails)
{
    const Status saved = TextFileCodec::saveTextFile(path("no/such/folder/x.txt"), QStringLiteral("a"), 65001);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().detail.isEmpty());
}

TEST_F(TextFileTest, SavedTextLoadsBackInEveryCodePage)
{
    // Adds a second line with half-width katakana and ASCII to the Japanese text, so detection has
    // to handle mixed content.
    const QString japanese = kJapanese + QStringLiteral("\r\n2行目 ｶﾀｶﾅ ABC\r\n");
    const struct
    {
        int codePage;
        QString text;
    } cases[] = {
        {932, japanese},   {20932, japanese}, {50220, kJapanese + QStringLiteral("\r\n2行目\r\n")},
        {1200, japanese},  {1201, japanese},  {65001, japanese},
        {65002, japanese}, {1252, QStringLiteral(u"café au lait\r\nvoilà\r\n")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(TextFileCodec::saveTextFile(path("rt.txt"), c.text, c.codePage));
        const Result<QString> loaded = TextFileCodec::loadTextFile(path("rt.txt"));
        ASSERT_TRUE(loaded);
        // Each saved file must be detected as the code page it was saved in, or the loaded text
        // could decode differently.
        EXPECT_EQ(TextFileCodec::lastDetectedCodePage(), c.codePage);
        EXPECT_EQ(*loaded, c.text) << c.codePage;
    }
}

TEST_F(TextFileTest, ShiftJisFileIsUpgradedOnceToUtf8WithMark)
{
    const QString file = path("URL.DAT");
    write(file, kSjis + QByteArray("\nhttp://example.test/a.jpg\n"));

    // True means the file was rewritten: the Shift-JIS text becomes UTF-8 after a mark, and LF
    // breaks become CR LF.
    Result<bool> upgraded = TextFileCodec::upgradeLegacyTextFile(file);
    ASSERT_TRUE(upgraded);
    EXPECT_TRUE(*upgraded);
    const QByteArray expected = QByteArray("\xef\xbb\xbf") + kUtf8 + QByteArray("\r\nhttp://example.test/a.jpg\r\n");
    EXPECT_EQ(read(file), expected);

    // The file now starts with a UTF-8 mark, so a second call gives false and leaves it byte for
    // byte.
    upgraded = TextFileCodec::upgradeLegacyTextFile(file);
    ASSERT_TRUE(upgraded);
    EXPECT_FALSE(*upgraded);
    EXPECT_EQ(read(file), expected);
}

TEST_F(TextFileTest, UpgradeLeavesEverythingButShiftJisAlone)
{
    // None of these contents is Shift-JIS, so each call must give false and leave the file exactly
    // as it was.
    const QByteArray contents[] = {
        QByteArray("\xef\xbb\xbf") + kUtf8,  kUtf8, kEuc, QByteArray("plain ascii\n"),
        QByteArray("\x00\x01\x02", 3),       QByteArray(),
    };
    for (const QByteArray& content : contents) {
        write(path("keep.dat"), content);
        const Result<bool> upgraded = TextFileCodec::upgradeLegacyTextFile(path("keep.dat"));
        ASSERT_TRUE(upgraded);
        EXPECT_FALSE(*upgraded);
        EXPECT_EQ(read(path("keep.dat")), content);
    }

    // A missing file is a success with false, and the call does not create the file.
    const Result<bool> upgraded = TextFileCodec::upgradeLegacyTextFile(path("absent.dat"));
    ASSERT_TRUE(upgraded);
    EXPECT_FALSE(*upgraded);
    EXPECT_FALSE(QFile::exists(path("absent.dat")));
}

TEST(TextFileCodecInMemory, UpgradeOfDecryptedHistoryBytes)
{
    QByteArray history = kSjis + QByteArray("\r\n");
    // Rewrites the array in place and says whether it did; a second call finds the mark and gives
    // false.
    EXPECT_TRUE(TextFileCodec::upgradeLegacyText(history));
    EXPECT_EQ(history, QByteArray("\xef\xbb\xbf") + kUtf8 + "\r\n");
    EXPECT_FALSE(TextFileCodec::upgradeLegacyText(history));
}

}  // namespace
