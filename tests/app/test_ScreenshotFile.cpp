/*
 * Tests the helpers that name, place and write screenshot files, and that choose how to open one.
 * A capture time and a format give a file name. folderPath and filePath put that name under a
 * ScreenShot folder inside the data folder. ensureFolder creates that folder and must have
 * succeeded before write is called, since every write here goes into an existing folder.
 * openCommand chooses between the system's default program and a configured editor. Filesystem
 * failures come back as a Status whose message is a fixed constant and whose detail holds the
 * specific path or cause.
 */
#include "AppTestFiles.h"

#include "app/ScreenshotFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using apptest::readAll;
using apptest::writeAll;
using ScreenshotFile::Format;

namespace {

// Builds a QDateTime from plain fields so the tables below read as numbers. A QDateTime made from
// a date and a time alone is in local time, which is the "local second" the name test checks.
QDateTime at(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

} // namespace

// The table covers both formats, single-digit fields that must be zero-padded to two digits (month
// 1 and second 5 become 01 and 05), and a midnight time whose zeros must be written rather than
// dropped.
TEST(ScreenshotFile, NamesCarryTheLocalSecondOfTheCapture)
{
    struct Case
    {
        QDateTime time;
        Format format;
        const char* name;
    };
    const Case cases[] = {
        {at(2022, 7, 7, 12, 34, 56), Format::Jpeg, "kestrin_20220707123456.jpg"},
        {at(2022, 7, 7, 12, 34, 56), Format::Bmp, "kestrin_20220707123456.bmp"},
        {at(2026, 1, 2, 3, 4, 5), Format::Jpeg, "kestrin_20260102030405.jpg"},
        {at(1999, 12, 31, 23, 59, 59), Format::Bmp, "kestrin_19991231235959.bmp"},
        {at(2030, 6, 1, 0, 0, 0), Format::Jpeg, "kestrin_20300601000000.jpg"},
    };
    // Expected names are compared as Latin-1 text, so the names are plain ASCII with a lowercase
    // extension.
    for (const Case& c : cases)
        EXPECT_EQ(ScreenshotFile::fileName(c.time, c.format), QString::fromLatin1(c.name));

    // Milliseconds do not reach the name: two captures in one second share it.
    QDateTime first = at(2022, 7, 7, 12, 34, 56);
    // Captures 10 ms and 990 ms into the same second give one name. A second capture in that
    // second therefore reuses the path, and the write test below expects it to replace the first
    // picture.
    EXPECT_EQ(ScreenshotFile::fileName(first.addMSecs(10), Format::Jpeg),
              ScreenshotFile::fileName(first.addMSecs(990), Format::Jpeg));
}

TEST(ScreenshotFile, FolderSitsInTheDataFolderWithOrWithoutItsTrailingSlash)
{
    // Both spellings of the data folder must give one path with a single separator before
    // ScreenShot, so callers can pass either form.
    EXPECT_EQ(ScreenshotFile::folderPath("/data/Orvane Software/Kestrin64/"), "/data/Orvane Software/Kestrin64/ScreenShot");
    EXPECT_EQ(ScreenshotFile::folderPath("/data/Orvane Software/Kestrin64"), "/data/Orvane Software/Kestrin64/ScreenShot");
    // filePath is folderPath followed by fileName, joined by exactly one slash.
    EXPECT_EQ(ScreenshotFile::filePath("/data/K/", at(2022, 7, 7, 12, 34, 56), Format::Bmp),
              "/data/K/ScreenShot/kestrin_20220707123456.bmp");
}

TEST(ScreenshotFile, FirstScreenshotCreatesTheFolderAndLaterOnesKeepIt)
{
    QTemporaryDir data;
    const QString folder = data.filePath("ScreenShot");
    // A fresh QTemporaryDir is empty, so this proves that ensureFolder, and not a leftover, makes
    // the folder.
    ASSERT_FALSE(QFileInfo::exists(folder));

    // The first call passes a trailing slash and the second does not, so both forms are exercised
    // against the real filesystem.
    ASSERT_TRUE(ScreenshotFile::ensureFolder(data.path() + "/").ok());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // A file placed in the folder between the two calls shows that a second ensureFolder on an
    // existing folder neither fails nor empties it.
    ASSERT_TRUE(writeAll(folder + "/kept.jpg", "kept"));
    EXPECT_TRUE(ScreenshotFile::ensureFolder(data.path()).ok());
    EXPECT_EQ(readAll(folder + "/kept.jpg"), "kept");
}

TEST(ScreenshotFile, FolderThatCannotBeMadeIsAnErrorNamingIt)
{
    QTemporaryDir data;
    // Only one level is created: a missing data folder stays missing.
    const QString missingData = data.filePath("gone");
    // ensureFolder makes only the last level, so a missing parent makes it fail. The detail must
    // hold the full folder path so the user can see which folder could not be made.
    Status missing = ScreenshotFile::ensureFolder(missingData);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, ScreenshotFile::kFolderFailedMessage);
    EXPECT_TRUE(missing.error().detail.contains(missingData + "/ScreenShot")) << missing.error().detail.toStdString();
    // The failed call must not have created the parent as a side effect.
    EXPECT_FALSE(QFileInfo::exists(missingData));

    // A file where the folder belongs.
    ASSERT_TRUE(writeAll(data.filePath("ScreenShot"), "not a folder"));
    // A regular file at the folder's path is a failure, and that file keeps its content.
    Status blocked = ScreenshotFile::ensureFolder(data.path());
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().message, ScreenshotFile::kFolderFailedMessage);
    EXPECT_FALSE(blocked.error().detail.isEmpty());
    EXPECT_EQ(readAll(data.filePath("ScreenShot")), "not a folder");
}

TEST(ScreenshotFile, WriteReplacesASameSecondPictureAndReportsWhatFails)
{
    QTemporaryDir data;
    ASSERT_TRUE(ScreenshotFile::ensureFolder(data.path()).ok());
    const QString path = ScreenshotFile::filePath(data.path(), at(2022, 7, 7, 12, 34, 56), Format::Jpeg);

    // The second payload is shorter than the first. A write that did not truncate would leave the
    // tail of "first picture" in the file, so the read would not equal "second".
    ASSERT_TRUE(ScreenshotFile::write(path, "first picture").ok());
    ASSERT_TRUE(ScreenshotFile::write(path, "second").ok());
    EXPECT_EQ(readAll(path), "second");
    // Only the picture remains in the folder, so write leaves no temporary or backup file beside
    // it.
    EXPECT_EQ(QDir(data.filePath("ScreenShot")).entryList(QDir::Files), QStringList{"kestrin_20220707123456.jpg"});

    // A folder in the picture's place cannot be replaced.
    const QString occupied = ScreenshotFile::filePath(data.path(), at(2022, 7, 7, 12, 34, 57), Format::Bmp);
    // A directory made at the exact path of the next second's picture is what makes this write
    // fail.
    ASSERT_TRUE(QDir().mkdir(occupied));
    Status written = ScreenshotFile::write(occupied, "picture");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, ScreenshotFile::kSaveFailedMessage);
    EXPECT_FALSE(written.error().detail.isEmpty());
}

// Settings that hold only spaces, tabs, CR or LF count as blank and select the default program.
// Anything else selects the editor.
TEST(ScreenshotFile, BlankEditorOpensThePictureWithTheDefaultProgramOtherwiseTheEditorAsStored)
{
    using Kind = ScreenshotFile::OpenCommand::Kind;
    const QString picture = "/data/ScreenShot/kestrin_20220707123456.jpg";
    struct Case
    {
        QString setting;
        Kind kind;
    };
    const Case cases[] = {
        {"", Kind::DefaultProgram},
        {"   ", Kind::DefaultProgram},
        {"\t\r\n ", Kind::DefaultProgram},
        {"/usr/bin/gimp", Kind::Editor},
        {" /opt/my editor/bin/edit ", Kind::Editor},
        // The ideographic space is not trimmed: such a path is a name, not a blank.
        {QString(QChar(0x3000)), Kind::Editor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        const ScreenshotFile::OpenCommand command = ScreenshotFile::openCommand(c.setting, picture);
        EXPECT_EQ(command.kind, c.kind);
        // The file is always the picture, whichever kind is chosen.
        EXPECT_EQ(command.file, picture);
        if (c.kind == Kind::Editor) {
            // The program is the setting unchanged, including the outer spaces of " /opt/my
            // editor/bin/edit ". A path with inner spaces is therefore passed whole, and the
            // picture is the only argument.
            EXPECT_EQ(command.program, c.setting);
            EXPECT_EQ(command.arguments, QStringList{picture});
        }
    }
}
