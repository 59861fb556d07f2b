#pragma once

#include "app/ScreenshotFile.h"
#include "support/Result.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QComboBox;
class QLineEdit;
class QWidget;

// The screenshot commands: the window's picture, saved with the URL hidden, then opened on request.
// Grabbing, starting programs and the clock are seams the tests replace.
class ScreenCapture
{
public:
    using Grabber = std::function<QImage(QWidget* window)>;
    using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments, const QString& workingFolder)>;
    using UrlOpener = std::function<bool(const QUrl& url)>;
    using Clock = std::function<QDateTime()>;

    ScreenCapture();

    void setGrabber(Grabber grabber) { m_grab = std::move(grabber); }
    void setProgramStarter(ProgramStarter starter) { m_startProgram = std::move(starter); }
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    void setClock(Clock clock) { m_now = std::move(clock); }

    // Saves a picture of `window` in the screenshot folder of `dataFolder` while `urlBox` shows the
    // notice instead of the URL; the URL comes back, fully selected, whatever happens. Returns the
    // picture's path.
    Result<QString> save(QWidget* window, QComboBox* urlBox, const QString& dataFolder, ScreenshotFile::Format format);
    Result<QString> save(QWidget* window, QLineEdit* urlBox, const QString& dataFolder, ScreenshotFile::Format format);

    // Opens a saved picture in the editor of the settings, or with the desktop's default program when
    // the setting is blank. Whether the program starts is not checked.
    void open(const QString& picturePath, const QString& editorSetting);

    // The window's frame rectangle cut to the primary screen, from the screen; the window's own
    // rendering where the window system gives no screen pictures.
    static QImage grabFrame(QWidget* window);
    // JPEG at quality 90 with 24-bit colour, or BMP.
    static Result<QByteArray> encode(const QImage& picture, ScreenshotFile::Format format);

private:
    struct UrlText
    {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
        std::function<void()> selectAll;
        QWidget* widget = nullptr;
    };
    Result<QString> save(QWidget* window, const UrlText& urlBox, const QString& dataFolder, ScreenshotFile::Format format);

    Grabber m_grab;
    ProgramStarter m_startProgram;
    UrlOpener m_openUrl;
    Clock m_now;
};
