/*
 * Tests the screenshot commands with a fixed clock and with the program starter and URL opener
 * replaced by recorders. Plain JPEG and BMP commands only write files into the ScreenShot folder
 * under the data folder. The edit commands open the saved file with the configured editor, or
 * through the URL opener when no editor is set. When a file stands where the folder should be, the
 * command fails with one error box and non-empty details.
 */
#include "gui/ScreenCapture.h"
#include "measure/MeasureMessages.h"

#include "MainWindowFixture.h"
#include "../testsupport/TestFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

using MainWindowScreenshotsTest = MainWindowFixture;

TEST_F(MainWindowScreenshotsTest, ScreenshotCommandsSaveAndOpenInTheEditor)
{
    QStringList started;
    // The fixed date and time appear as yyyyMMddhhmmss in every saved file name, so both formats
    // share one base name.
    window->screenCapture().setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
    window->screenCapture().setProgramStarter([&](const QString& program, const QStringList& arguments, const QString&) {
        started << program << arguments;
        return true;
    });
    QStringList viewed;
    window->screenCapture().setUrlOpener([&](const QUrl& url) {
        viewed << url.toLocalFile();
        return true;
    });
    const QString shots = QDir(dataFolder()).filePath("ScreenShot");

    action("jpegAction")->trigger();
    action("bmpAction")->trigger();
    EXPECT_TRUE(QFileInfo::exists(shots + "/kestrin_20240102030405.jpg"));
    EXPECT_TRUE(QFileInfo::exists(shots + "/kestrin_20240102030405.bmp"));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(viewed.isEmpty());

    // The editor setting is passed to the starter as it stands, spaces included, with the saved
    // file's path as its only argument.
    start->session.settings().imageEditor = " /opt/paint ";
    action("jpegEditAction")->trigger();
    EXPECT_EQ(started, (QStringList{" /opt/paint ", shots + "/kestrin_20240102030405.jpg"}));
    // With no editor set, the edit command hands the file to the URL opener instead.
    start->session.settings().imageEditor.clear();
    action("bmpEditAction")->trigger();
    EXPECT_EQ(viewed, QStringList{shots + "/kestrin_20240102030405.bmp"});
    EXPECT_TRUE(MessageBox::shownMessages().isEmpty()) << MessageBox::shownMessages().join('\n').toStdString();

    // A file where the folder belongs: the error and its cause.
    QDir(shots).removeRecursively();
    // Writes an empty file at the folder's path, so the folder cannot be created.
    ASSERT_TRUE(testfiles::writeAll(shots, {}));
    action("jpegAction")->trigger();
    ASSERT_EQ(MessageBox::shownMessages().size(), 1);
    EXPECT_EQ(MessageBox::shownMessages().first(),
              MeasureMessages::kCaptionError + ": " + ScreenshotFile::kFolderFailedMessage);
    EXPECT_FALSE(MessageBox::shownDetails().first().isEmpty());
}

} // namespace
