/*
 * Tests ScreenCapture with an injected clock, program starter, URL opener and grabber, so file
 * names, launches and pictures are predictable. save puts a notice into the URL box while the
 * screen is read, then restores the URL with all of it selected, writing into a ScreenShot
 * subfolder named kestrin_ plus the clock's time to the second. Failure cases check the message
 * chosen and that the URL comes back anyway. ScreenCapture::encode and JpegWriter are checked on
 * bit depth, colours, quality and refused input, and open is checked on choosing a set editor or
 * the default program.
 */
#include "app/ScreenshotFile.h"
#include "gui/ScreenCapture.h"
#include "support/JpegWriter.h"

#include "../testsupport/TestFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "GuiTestApp.h"

#include <gtest/gtest.h>

#include <vector>

using ScreenshotFile::Format;

namespace {

const QString Url = QStringLiteral("https://speed.example.jp/ksts/28MB.jpg");

// A solid picture, 64 by 48 unless given, whose size the saved file must keep.
QImage filled(const QColor& colour, int width = 64, int height = 48)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Also reports the format QImageReader detected, so tests can tell a JPEG file from a BMP one.
QImage readPicture(const QString& path, QByteArray* format = nullptr)
{
    QImageReader reader(path);
    if (format)
        *format = reader.format();
    return reader.read();
}

// The window the commands run on: a URL box in a plain window.
struct Window
{
    QWidget window;
    // Both boxes are children of window, which deletes them with itself.
    QComboBox* combo = new QComboBox(&window);
    QLineEdit* line = new QLineEdit(&window);
    bool exposed = false;

    Window()
    {
        combo->setEditable(true);
        combo->addItem(QStringLiteral("Suite  28MB"));
        combo->setEditText(Url);
        line->setText(Url);
        line->setMinimumWidth(420);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(combo);
        layout->addWidget(line);
        window.setGeometry(40, 40, 480, 120);
        window.show();
        // Tests that need real painting assert this before going on.
        exposed = QTest::qWaitForWindowExposed(&window);
    }
};

class ScreenCaptureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { guiApplication(); }

    void SetUp() override
    {
        // The clock returns the member now, so a test moves time by changing now; its value fixes
        // the digits in the expected file names.
        capture.setClock([this] { return now; });
        // Launches are recorded and reported as started, so no program runs.
        capture.setProgramStarter([this](const QString& program, const QStringList& arguments, const QString& folder) {
            started.push_back({program, arguments, folder});
            return true;
        });
        capture.setUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }

    // A grabber that notes what the URL box showed when the screen was read.
    void grabNoting(std::function<QString()> urlText, QImage picture = filled(Qt::darkCyan))
    {
        // Each grab counts itself and reads the URL box at that moment, which is how the tests see
        // the notice that was on screen during capture.
        capture.setGrabber([this, urlText, picture](QWidget*) {
            ++grabs;
            textAtCapture = urlText();
            return picture;
        });
    }

    struct Start
    {
        QString program;
        QStringList arguments;
        QString folder;
    };

    QTemporaryDir data;
    QDateTime now{QDate(2022, 7, 7), QTime(12, 34, 56)};
    ScreenCapture capture;
    int grabs = 0;
    QString textAtCapture;
    std::vector<Start> started;
    std::vector<QUrl> opened;
};

} // namespace

TEST_F(ScreenCaptureTest, SavesWhileTheBoxShowsTheNoticeAndGivesTheUrlBackSelected)
{
    for (const bool useCombo : {true, false}) {
        for (const Format format : {Format::Jpeg, Format::Bmp}) {
            // Four passes: a combo box or a line edit as the URL box, each saved as JPEG and as
            // BMP.
            SCOPED_TRACE(std::string(useCombo ? "combo box" : "line edit") + (format == Format::Jpeg ? " jpeg" : " bmp"));
            Window window;
            ASSERT_TRUE(window.exposed);
            QLineEdit* edit = useCombo ? window.combo->lineEdit() : window.line;
            grabNoting([edit] { return edit->text(); });

            Result<QString> saved = useCombo ? capture.save(&window.window, window.combo, data.path(), format)
                                             : capture.save(&window.window, window.line, data.path(), format);
            ASSERT_TRUE(saved.ok()) << saved.error().text().toStdString();
            EXPECT_EQ(*saved, data.filePath(format == Format::Jpeg ? "ScreenShot/kestrin_20220707123456.jpg"
                                                                   : "ScreenShot/kestrin_20220707123456.bmp"));
            EXPECT_EQ(textAtCapture, "スクリーンショット機能利用の為URLは非表示です。");
            EXPECT_EQ(edit->text(), Url);
            EXPECT_EQ(edit->selectedText(), Url);
            if (useCombo) {
                // Writing the notice into an editable combo must not add it to the item list,
                // which stays at its one entry.
                EXPECT_EQ(window.combo->count(), 1) << "the notice must not become an item";
            }

            QByteArray written;
            const QImage back = readPicture(*saved, &written);
            EXPECT_EQ(written, format == Format::Jpeg ? "jpeg" : "bmp");
            EXPECT_EQ(back.size(), QSize(64, 48));
        }
    }
}

TEST_F(ScreenCaptureTest, FailuresAreReportedAndTheUrlComesBackAllTheSame)
{
    {
        SCOPED_TRACE("the window system gives no picture");
        Window window;
        // A null QImage stands for a failed grab; the notice must still have been shown and the
        // URL put back selected.
        grabNoting([&] { return window.line->text(); }, QImage());
        Result<QString> saved = capture.save(&window.window, window.line, data.path(), Format::Jpeg);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, ScreenshotFile::kCaptureFailedMessage);
        EXPECT_EQ(textAtCapture, ScreenshotFile::kUrlNotice);
        EXPECT_EQ(window.line->text(), Url);
        EXPECT_EQ(window.line->selectedText(), Url);
        EXPECT_TRUE(QDir(data.filePath("ScreenShot")).isEmpty());
    }
    {
        SCOPED_TRACE("the file cannot be written");
        Window window;
        grabNoting([&] { return window.combo->currentText(); });
        // A directory at the exact path the file would get makes the write fail, so the error
        // carries a detail.
        ASSERT_TRUE(QDir().mkpath(data.filePath("ScreenShot/kestrin_20220707123456.bmp")));
        Result<QString> saved = capture.save(&window.window, window.combo, data.path(), Format::Bmp);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, ScreenshotFile::kSaveFailedMessage);
        EXPECT_FALSE(saved.error().detail.isEmpty());
        EXPECT_EQ(window.combo->currentText(), Url);
        EXPECT_EQ(window.combo->lineEdit()->selectedText(), Url);
    }
    {
        SCOPED_TRACE("the folder cannot be made");
        Window window;
        grabs = 0;
        grabNoting([&] { return window.line->text(); });
        // The base folder does not exist; save reports it rather than creating it, and grabs stays
        // 0, so the folder is checked before the screen is read.
        Result<QString> saved = capture.save(&window.window, window.line, data.filePath("missing"), Format::Jpeg);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().message, ScreenshotFile::kFolderFailedMessage);
        EXPECT_TRUE(saved.error().detail.contains("missing/ScreenShot"));
        EXPECT_EQ(grabs, 0);
        EXPECT_EQ(window.line->text(), Url);
    }
}

TEST_F(ScreenCaptureTest, SecondScreenshotInTheSameSecondReplacesTheFirst)
{
    Window window;
    grabNoting([] { return QString(); }, filled(Qt::red));
    Result<QString> first = capture.save(&window.window, window.line, data.path(), Format::Bmp);
    // 900 ms later is still the same second, so both saves get the same name and the second, blue
    // picture replaces the red one.
    now = now.addMSecs(900);
    grabNoting([] { return QString(); }, filled(Qt::blue));
    Result<QString> second = capture.save(&window.window, window.line, data.path(), Format::Bmp);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(QDir(data.filePath("ScreenShot")).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(readPicture(*second).pixelColor(10, 10), QColor(Qt::blue));
}

// The real grab: the saved picture holds the window with the notice where the URL was.
TEST_F(ScreenCaptureTest, SavedPictureShowsTheNoticeInTheUrlBox)
{
    // At left -100 part of the frame lies off the screen's left edge, testing the cropped case
    // next to the plain one.
    for (const int left : {40, -100}) {
        SCOPED_TRACE(left);
        Window window;
        window.window.move(left, 40);
        // Gives the window system time to apply the move before frameGeometry is read.
        QTest::qWait(20);
        const QRect frame = window.window.frameGeometry();
        ASSERT_EQ(frame.left() < 0, left < 0);
        // Pixels of frame left of the screen, e.g. frame.left() = -100 gives 100; zero when the
        // frame is fully on screen.
        const int dropped = std::max(0, -frame.left());
        // Where the URL box sits in the picture: the part of the frame left of the screen is dropped.
        const QPoint boxInFrame = window.line->mapTo(&window.window, QPoint(0, 0))
            + (window.window.geometry().topLeft() - frame.topLeft()) - QPoint(dropped, 0);

        Result<QString> saved = capture.save(&window.window, window.line, data.path(), Format::Bmp);
        ASSERT_TRUE(saved.ok()) << saved.error().text().toStdString();
        const QImage picture = readPicture(*saved).convertToFormat(QImage::Format_RGB32);
        // The picture is the frame minus the dropped columns, at full height.
        EXPECT_EQ(picture.width(), frame.width() - dropped);
        EXPECT_EQ(picture.height(), frame.height());

        // The box as it looks with the notice in it, drawn again now.
        window.line->setText(ScreenshotFile::kUrlNotice);
        // Deselected so the reference drawing has no selection highlight that the captured notice
        // lacked.
        window.line->deselect();
        const QImage notice = window.line->grab().toImage().convertToFormat(QImage::Format_RGB32);
        window.line->setText(Url);
        // Off the screen's left edge only the visible part of the box is in the picture.
        const QRect visible = QRect(boxInFrame, notice.size()) & picture.rect();
        ASSERT_GT(visible.width(), notice.width() / 2);
        EXPECT_EQ(picture.copy(visible), notice.copy(visible.translated(-boxInFrame)));
        // A new second per pass gives each pass its own file.
        now = now.addSecs(1);
    }
}

TEST_F(ScreenCaptureTest, JpegIsTwentyFourBitWithTheColoursInPlace)
{
    // Four coloured quarters: red first in each pixel, rows in order.
    QImage source(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            source.setPixelColor(x, y, y < 32 ? (x < 32 ? QColor(220, 20, 20) : QColor(20, 200, 20))
                                              : (x < 32 ? QColor(20, 20, 220) : QColor(240, 240, 240)));
    Result<QByteArray> encoded = ScreenCapture::encode(source, Format::Jpeg);
    ASSERT_TRUE(encoded.ok()) << encoded.error().text().toStdString();
    // Start-of-frame: precision 8, then height, width and three components.
    const qsizetype frame = encoded->indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GE(frame, 0);
    EXPECT_EQ(encoded->at(frame + 4), 8);
    EXPECT_EQ(encoded->at(frame + 9), 3);

    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(*encoded, "JPEG"));
    ASSERT_EQ(decoded.size(), source.size());
    // One point deep inside each quarter, away from edges where JPEG blurs colours; 12 levels of
    // difference are allowed.
    for (const QPoint& at : {QPoint(8, 8), QPoint(56, 8), QPoint(8, 56), QPoint(56, 56)}) {
        const QColor want = source.pixelColor(at);
        const QColor got = decoded.pixelColor(at);
        EXPECT_NEAR(got.red(), want.red(), 12) << at.x() << "," << at.y();
        EXPECT_NEAR(got.green(), want.green(), 12) << at.x() << "," << at.y();
        EXPECT_NEAR(got.blue(), want.blue(), 12) << at.x() << "," << at.y();
    }

    // Quality 90 sits between the coarse and the finest setting.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    const auto sizeAt = [&](int quality) {
        Result<QByteArray> bytes = JpegWriter::encode(rgb.constBits(), rgb.width(), rgb.height(), std::size_t(rgb.bytesPerLine()), quality);
        // -1 marks a failed encode, which would break the comparisons below.
        return bytes.ok() ? bytes->size() : -1;
    };
    EXPECT_LT(sizeAt(30), encoded->size());
    EXPECT_GT(sizeAt(100), encoded->size());
    // The same bytes at quality 90 show encode uses that quality.
    EXPECT_EQ(sizeAt(90), encoded->size());
}

TEST_F(ScreenCaptureTest, JpegWriterRefusesWhatItCannotEncode)
{
    const unsigned char pixel[3] = {1, 2, 3};
    struct Case
    {
        const unsigned char* rgb;
        int width;
        int height;
        std::size_t stride;
        int quality;
    };
    // Refused cases: no pixel data, zero width, zero height, a stride of 2 bytes for a 3-byte row,
    // and qualities 0 and 101 outside 1 to 100.
    const Case cases[] = {
        {nullptr, 1, 1, 3, 90}, {pixel, 0, 1, 3, 90}, {pixel, 1, 0, 3, 90},
        {pixel, 1, 1, 2, 90},   {pixel, 1, 1, 3, 0},  {pixel, 1, 1, 3, 101},
    };
    for (const Case& c : cases) {
        Result<QByteArray> encoded = JpegWriter::encode(c.rgb, c.width, c.height, c.stride, c.quality);
        ASSERT_FALSE(encoded.ok());
        EXPECT_EQ(encoded.error().message, JpegWriter::kEncodeFailedMessage);
    }
    // Larger than JPEG can describe: libjpeg's own refusal comes back as the cause.
    std::vector<unsigned char> row(70000 * 3);
    // 70000 pixels is beyond the 65535 a JPEG frame header can hold, so the refusal comes from
    // libjpeg and its text fills the detail.
    Result<QByteArray> tooWide = JpegWriter::encode(row.data(), 70000, 1, row.size(), 90);
    ASSERT_FALSE(tooWide.ok());
    EXPECT_FALSE(tooWide.error().detail.isEmpty());
}

TEST_F(ScreenCaptureTest, EditorGetsThePictureAsItsOneArgumentElseTheDefaultProgramOpensIt)
{
    const QString picture = data.filePath("ScreenShot/kestrin_20220707123456.jpg");
    struct Case
    {
        QString setting;
        bool editor;
    };
    // Non-blank settings, even with spaces around the path or inside it, start an editor; empty or
    // blank ones fall back to the URL opener.
    const Case cases[] = {
        {"/usr/bin/gimp", true},
        {" /opt/my editor/edit ", true},
        {"", false},
        {"  \t ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        started.clear();
        opened.clear();
        capture.open(picture, c.setting);
        if (c.editor) {
            ASSERT_EQ(started.size(), 1u);
            EXPECT_TRUE(opened.empty());
            // The program is passed exactly as the setting reads, spaces included.
            EXPECT_EQ(started[0].program, c.setting);
            EXPECT_EQ(started[0].arguments, QStringList{picture});
            // The editor starts in the application's own folder.
            EXPECT_EQ(started[0].folder, QCoreApplication::applicationDirPath());
        } else {
            EXPECT_TRUE(started.empty());
            ASSERT_EQ(opened.size(), 1u);
            // The default program gets the picture as a local file URL.
            EXPECT_EQ(opened[0], QUrl::fromLocalFile(picture));
        }
    }
}
