/*
 * Takes a picture of a window while its URL box shows a notice instead of the URL, encodes it as
 * JPEG or BMP and writes it under the data folder; a second command opens a saved picture. The two
 * public save overloads wrap a combo box or a line edit in a UrlText of callbacks, so the private
 * save swaps and restores the text one way for both. Grabbing, starting programs, opening URLs and
 * reading the clock all go through members set in the constructor, which the setters can replace.
 */
#include "gui/ScreenCapture.h"

#include "support/JpegWriter.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWidget>

namespace {

// Quality handed to JpegWriter for every JPEG; BMP output does not use it.
constexpr int JpegQuality = 90;

} // namespace

// Defaults: grabFrame for the picture, a detached process for the editor, the desktop services for
// files, and the current local time for the file name.
ScreenCapture::ScreenCapture()
    : m_grab(&ScreenCapture::grabFrame),
      m_startProgram([](const QString& program, const QStringList& arguments, const QString& workingFolder) {
          return QProcess::startDetached(program, arguments, workingFolder);
      }),
      m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      m_now([] { return QDateTime::currentDateTime(); })
{
}

Result<QString> ScreenCapture::save(QWidget* window, QComboBox* urlBox, const QString& dataFolder,
                                    ScreenshotFile::Format format)
{
    UrlText text;
    text.widget = urlBox;
    text.text = [urlBox] { return urlBox->currentText(); };
    // Only an editable combo box has edit text to replace; a non-editable one keeps showing its
    // item during the grab.
    text.setText = [urlBox](const QString& shown) {
        if (urlBox->isEditable())
            urlBox->setEditText(shown);
    };
    // A non-editable combo box has no line edit, so nothing is selected then.
    text.selectAll = [urlBox] {
        if (QLineEdit* edit = urlBox->lineEdit())
            edit->selectAll();
    };
    return save(window, text, dataFolder, format);
}

Result<QString> ScreenCapture::save(QWidget* window, QLineEdit* urlBox, const QString& dataFolder,
                                    ScreenshotFile::Format format)
{
    UrlText text;
    text.widget = urlBox;
    text.text = [urlBox] { return urlBox->text(); };
    text.setText = [urlBox](const QString& shown) { urlBox->setText(shown); };
    text.selectAll = [urlBox] { urlBox->selectAll(); };
    return save(window, text, dataFolder, format);
}

Result<QString> ScreenCapture::save(QWidget* window, const UrlText& urlBox, const QString& dataFolder,
                                    ScreenshotFile::Format format)
{
    // The folder is made before the URL is touched, so a failure here leaves the box as it was.
    if (Status folder = ScreenshotFile::ensureFolder(dataFolder); !folder)
        return folder.error();
    const QString path = ScreenshotFile::filePath(dataFolder, m_now(), format);

    const QString url = urlBox.text();
    urlBox.setText(ScreenshotFile::kUrlNotice);
    // The notice must be on screen, not only in the widget, when the screen is read.
    urlBox.widget->repaint();
    QCoreApplication::processEvents();

    const QImage picture = m_grab(window);

    // The URL is put back before any result is checked, so a failed grab, encoding or write still
    // restores it.
    urlBox.setText(url);
    urlBox.selectAll();

    if (picture.isNull())
        return Error{ScreenshotFile::kCaptureFailedMessage, QStringLiteral("the window system gave no picture of the window")};
    Result<QByteArray> encoded = encode(picture, format);
    if (!encoded)
        return encoded.error();
    if (Status written = ScreenshotFile::write(path, *encoded); !written)
        return written.error();
    return path;
}

void ScreenCapture::open(const QString& picturePath, const QString& editorSetting)
{
    const ScreenshotFile::OpenCommand command = ScreenshotFile::openCommand(editorSetting, picturePath);
    if (command.kind == ScreenshotFile::OpenCommand::Kind::Editor)
        m_startProgram(command.program, command.arguments, QCoreApplication::applicationDirPath());
    else
        m_openUrl(QUrl::fromLocalFile(command.file));
}

// grabWindow takes coordinates relative to the screen, so the cut is shifted by the screen's
// origin: a screen at (1920, 0) and a frame at (2000, 100, 800, 600) give a grab from (80, 100) of
// 800 by 600. A frame off the primary screen, no screen, or an empty screen picture falls through
// to the widget's own rendering.
QImage ScreenCapture::grabFrame(QWidget* window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect screenArea = screen->geometry();
        const QRect cut = window->frameGeometry() & screenArea;
        if (!cut.isEmpty()) {
            const QPixmap shot = screen->grabWindow(0, cut.x() - screenArea.x(), cut.y() - screenArea.y(),
                                                    cut.width(), cut.height());
            if (!shot.isNull())
                return shot.toImage();
        }
    }
    return window->grab().toImage();
}

Result<QByteArray> ScreenCapture::encode(const QImage& picture, ScreenshotFile::Format format)
{
    if (format == ScreenshotFile::Format::Jpeg) {
        // RGB888 is three bytes a pixel; rows may be padded, so bytesPerLine goes to the encoder
        // as the row stride.
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
        return JpegWriter::encode(rgb.constBits(), rgb.width(), rgb.height(), std::size_t(rgb.bytesPerLine()), JpegQuality);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // BMP is written into a byte array in memory through a buffer, and the writer's own error text
    // is returned on failure.
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32)))
        return Error{ScreenshotFile::kSaveFailedMessage, writer.errorString()};
    return bytes;
}
