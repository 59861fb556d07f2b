/*
 * Names, places, writes and opens screenshots. filePath joins folderPath and fileName, and
 * ensureFolder must make the folder before write stores the encoded bytes through an atomic
 * replace. openCommand then chooses how the saved picture is shown.
 */
#include "app/ScreenshotFile.h"

#include "settings/AppConstants.h"
#include "support/AtomicFile.h"
#include "support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace ScreenshotFile {

QString folderPath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(AppConstants::kScreenShotFolderName.toString());
}

QString fileName(const QDateTime& localTime, Format format)
{
    // The stamp is fourteen zero-padded digits from year to second; Jpeg gets ".jpg" and Bmp gets
    // ".bmp".
    return QStringLiteral("kestrin_") + localTime.toString(QStringLiteral("yyyyMMddHHmmss"))
        + (format == Format::Jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp"));
}

QString filePath(const QString& dataFolder, const QDateTime& localTime, Format format)
{
    return QDir(folderPath(dataFolder)).filePath(fileName(localTime, format));
}

Status ensureFolder(const QString& dataFolder)
{
    const QString path = folderPath(dataFolder);
    if (QFileInfo(path).isDir())
        return {};
    // A single mkdir, not a recursive one, so it fails when the data folder itself is missing.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return {};
    // errno is saved at once, since the QFileInfo check below may overwrite it.
    const int cause = errno;
    // Another instance of the command may have made it meanwhile.
    if (cause == EEXIST && QFileInfo(path).isDir())
        return {};
    return Error{kFolderFailedMessage, path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(cause))};
}

Status write(const QString& path, const QByteArray& encoded)
{
    if (const Status written = writeFileAtomically(path, encoded); !written)
        return withMessage(kSaveFailedMessage, written.error());
    return {};
}

OpenCommand openCommand(const QString& editorSetting, const QString& picturePath)
{
    OpenCommand command;
    command.file = picturePath;
    // A blank setting leaves kind at DefaultProgram with only file set; otherwise the setting is
    // used unchanged as the program.
    if (isBlank(editorSetting))
        return command;
    command.kind = OpenCommand::Kind::Editor;
    command.program = editorSetting;
    command.arguments = QStringList{picturePath};
    return command;
}

} // namespace ScreenshotFile
