#pragma once

#include "support/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Where screenshots go, what they are called, how they are written and how they are opened
// afterwards. The capture itself belongs to the window.
namespace ScreenshotFile {

enum class Format { Jpeg, Bmp };

inline const QString kUrlNotice = QStringLiteral("スクリーンショット機能利用の為URLは非表示です。");
inline const QString kFolderFailedMessage = QStringLiteral("スクリーンショットの保存先フォルダを作成できません。");
inline const QString kSaveFailedMessage = QStringLiteral("スクリーンショットを保存できません。");
inline const QString kCaptureFailedMessage = QStringLiteral("ウィンドウを取り込めません。");

// The data folder followed by "ScreenShot".
QString folderPath(const QString& dataFolder);
// "kestrin_YYYYMMDDHHNNSS.jpg" or ".bmp" for the local time of the capture: two captures in the
// same second share a name, and the second replaces the first.
QString fileName(const QDateTime& localTime, Format format);
QString filePath(const QString& dataFolder, const QDateTime& localTime, Format format);

// Creates the screenshot folder when it is missing (one level: the data folder exists already).
Status ensureFolder(const QString& dataFolder);
// Writes an encoded picture, replacing a file of the same name.
Status write(const QString& path, const QByteArray& encoded);

// How a saved picture is opened: the configured editor with the picture as its one argument, or,
// when the editor setting is blank, the desktop's default program for the file.
struct OpenCommand
{
    enum class Kind { Editor, DefaultProgram };
    Kind kind = Kind::DefaultProgram;
    QString program;      // the editor setting as stored: surrounding blanks belong to the path
    QStringList arguments;
    QString file;         // the picture, for the default program
};
OpenCommand openCommand(const QString& editorSetting, const QString& picturePath);

} // namespace ScreenshotFile
