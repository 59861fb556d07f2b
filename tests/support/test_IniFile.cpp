/*
 * Tests IniFile, which reads an INI file, looks entries up by section and key without regard to
 * case, and writes edits back while keeping every untouched line. Each test either builds an
 * IniFile on a path and calls load and save, or feeds bytes to parse and reads back toBytes.
 * Between those calls, readString, readInteger, writeString, writeInteger and deleteKey act on the
 * parsed lines. The helpers readAll and writeAll use QFile directly, so the expected bytes never
 * pass through IniFile. Failures come back as a Status whose error carries a message and a detail.
 */
#include "support/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// UTF-8 byte order mark: saved files are expected to start with it, and parse accepts it even when
// it is repeated.
const QByteArray kBom("\xEF\xBB\xBF");

// Gives an empty array when the file cannot be opened, so a missing file never equals expected
// content, which always has at least the mark.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// True only when the open succeeds and every byte is written, so a short write fails the ASSERT
// that sets up a test file.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(IniFile, MissingFileReadsEmptyAndFirstWriteCreatesBomCrLf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    IniFile ini(dir.filePath("Kestrin.ini"));
    // Loading a path that does not exist still succeeds with no sections, so the reads below
    // return their defaults.
    ASSERT_TRUE(ini.load());
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_EQ(ini.readString(u"COMMON", u"URL", "fallback"), "fallback");
    EXPECT_EQ(ini.readInteger(u"COMMON", u"LOG", 1000), 1000);

    ini.writeString(u"COMMON", u"URL", "http://127.0.0.1/a.jpg");
    ini.writeInteger(u"COMMON", u"LOG", 500);
    // An empty value is still written, as "LIST=", and the second section follows the first after
    // one blank line.
    ini.writeString(u"SPEED", u"LIST", "");
    ASSERT_TRUE(ini.save());
    // Sections and keys come out in the order they were first written, with every line ending in
    // CR LF.
    EXPECT_EQ(readAll(ini.path()),
              kBom + "[COMMON]\r\nURL=http://127.0.0.1/a.jpg\r\nLOG=500\r\n\r\n[SPEED]\r\nLIST=\r\n");
}

// Everything the access does not touch stays byte for byte: other sections, comments,
// lines that are not entries, lines before the first section, blank lines, the spelling
// of existing names; new keys go to the end of their section, before its blank lines.
TEST(IniFile, RewriteKeepsUntouchedLinesInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Kestrin.ini");
    // The file has a line before any header, padding around '=', header names spelt two ways and a
    // second [COMMON]. The first matching section wins, so "URL=shadowed" is never read.
    const QByteArray before = kBom + "; written by hand\r\n"
                                     "orphan=1\r\n"
                                     "[Common]\r\n"
                                     "Url = http://127.0.0.1/old.jpg \r\n"
                                     "# a note\r\n"
                                     "not an entry\r\n"
                                     "LOG=300\r\n"
                                     "\r\n"
                                     "[TOUKOU]\r\n"
                                     "NAME=山田\r\n"
                                     "PASSWORD=abcd==\r\n"
                                     "\r\n"
                                     "[COMMON]\r\n"
                                     "URL=shadowed\r\n";
    ASSERT_TRUE(writeAll(path, before));

    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    // The blanks around " Url = ... " are trimmed on read, on both the name and the value.
    EXPECT_EQ(ini.readString(u"COMMON", u"URL"), "http://127.0.0.1/old.jpg");
    EXPECT_EQ(ini.readString(u"toukou", u"name"), "山田");
    // "orphan=1" comes before the first header, so it belongs to no section and is not found under
    // COMMON.
    EXPECT_FALSE(ini.hasKey(u"COMMON", u"orphan"));
    // Writing through lowercase "url" replaces the value on the existing "Url" line. The line
    // keeps its spelling but loses the padding around '='.
    ini.writeString(u"COMMON", u"url", "http://127.0.0.1/new.jpg");
    // STOPBTN is new, so it goes after LOG=300 and before the blank line that closes [Common], not
    // at the end of the file.
    ini.writeInteger(u"COMMON", u"STOPBTN", 1);
    ASSERT_TRUE(ini.save());

    EXPECT_EQ(readAll(path), kBom + "; written by hand\r\n"
                                    "orphan=1\r\n"
                                    "[Common]\r\n"
                                    "Url=http://127.0.0.1/new.jpg\r\n"
                                    "# a note\r\n"
                                    "not an entry\r\n"
                                    "LOG=300\r\n"
                                    "STOPBTN=1\r\n"
                                    "\r\n"
                                    "[TOUKOU]\r\n"
                                    "NAME=山田\r\n"
                                    "PASSWORD=abcd==\r\n"
                                    "\r\n"
                                    "[COMMON]\r\n"
                                    "URL=shadowed\r\n");
}

TEST(IniFile, ReadsAnyLineBreakWithOrWithoutBomAndTrimsOnlyBlanks)
{
    // Each variant holds the same two entries with a different line break, mark count or padding.
    // " two" checks that a value's leading blanks go, and the fourth variant checks lowercase,
    // padded header and key names.
    const QByteArray variants[] = {
        "[A]\nK1=one\nK2= two\n",
        "[A]\rK1=one\rK2= two",
        kBom + "[A]\r\nK1=one\r\n\r\nK2= two\r\n",
        "  [ a ]  \r\nk1   =one\t\r\nk2 =  two",
        kBom + kBom + kBom + "[A]\r\nK1=one\r\nK2=two\r\n", // marks piled up by editors
    };
    for (const QByteArray& bytes : variants) {
        IniFile ini;
        ini.parse(bytes);
        EXPECT_EQ(ini.readString(u"A", u"K1"), "one") << bytes.toStdString();
        EXPECT_EQ(ini.readString(u"A", u"K2"), "two") << bytes.toStdString();
        // keys accepts the section name in any case and counts only entries, so the blank line in
        // the third variant adds nothing.
        EXPECT_EQ(ini.keys(u"a").size(), 2) << bytes.toStdString();
        // What is written reads back as the same file: nothing drifts from one save to the next.
        IniFile again;
        // Serialising, reparsing and serialising again must give the same bytes; otherwise marks
        // or breaks would change with every save.
        again.parse(ini.toBytes());
        EXPECT_EQ(again.toBytes(), ini.toBytes()) << bytes.toStdString();
    }

    // The ideographic space is text, not a blank.
    IniFile ini;
    // Only ASCII blanks around a value are trimmed: U+3000 stays on both sides, while the trailing
    // space goes.
    ini.parse("[A]\r\nK=\u3000値\u3000 \r\n");
    EXPECT_EQ(ini.readString(u"A", u"K"), QString::fromUtf8("\u3000値\u3000"));
}

TEST(IniFile, IntegerValues)
{
    // Each text is stored as N under [A] and read with a default of -1, so -1 marks a rejected
    // text: empty, letters, a fraction, trailing letters, or a number too large for int.
    // Surrounding spaces and a minus sign are accepted.
    const struct
    {
        const char* stored;
        int expected;
    } cases[] = {
        {"12", 12},  {" 7 ", 7},    {"-5", -5},          {"0", 0}, {"", -1}, {"abc", -1},
        {"1.5", -1}, {"12abc", -1}, {"99999999999", -1},
    };
    for (const auto& c : cases) {
        IniFile ini;
        ini.parse(QByteArray("[A]\r\nN=") + c.stored + "\r\n");
        EXPECT_EQ(ini.readInteger(u"A", u"N", -1), c.expected) << c.stored;
    }
}

TEST(IniFile, ValuesCannotBreakTheLineStructure)
{
    IniFile ini;
    // The value holds CR LF, a header and a bare LF. After a round trip, section B does not exist
    // and L still reads "x", so breaks inside a value never start new lines.
    ini.writeString(u"A", u"K", "first\r\n[B]\nX=1");
    ini.writeString(u"A", u"L", "x");
    IniFile back;
    back.parse(ini.toBytes());
    EXPECT_FALSE(back.hasSection(u"B"));
    EXPECT_EQ(back.readString(u"A", u"L"), "x");
}

TEST(IniFile, DeleteKeyAndFailures)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("a.ini"));
    ini.parse("[A]\r\nK=1\r\nL=2\r\n");
    // Lowercase names delete "K" and leave its neighbour L as it was.
    ini.deleteKey(u"a", u"k");
    EXPECT_FALSE(ini.hasKey(u"A", u"K"));
    EXPECT_EQ(ini.readString(u"A", u"L"), "2");

    // Both failures name the file and give the cause.
    IniFile nowhere(dir.filePath("missing/folder/a.ini"));
    nowhere.writeString(u"A", u"K", "1");
    // The parent folder does not exist, so save fails, and the Status converts to false.
    const Status saved = nowhere.save();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.contains("a.ini")) << saved.error().text().toStdString();
    EXPECT_FALSE(saved.error().detail.isEmpty());

    // A folder where the file should be cannot be read.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    IniFile folder(dir.filePath("folder.ini"));
    const Status loaded = folder.load();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.contains("folder.ini")) << loaded.error().text().toStdString();
    EXPECT_FALSE(loaded.error().detail.isEmpty());
}
