#include "support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString causeOf(int err)
{
    return QString::fromLocal8Bit(std::system_category().message(err));
}

// The file that is really replaced: a symbolic link (the user may keep a settings file elsewhere)
// is followed so that the link itself survives.
QString replacedFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    return info.exists() ? info.canonicalFilePath() : info.symLinkTarget();
}

// Writes all of `bytes`, however the kernel splits the write; false with errno set on failure.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(std::min<qsizetype>(left, qsizetype(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Makes the rename itself durable. Some file systems cannot sync a folder and say so with EINVAL;
// for them the rename is as durable as it gets.
int syncFolderOf(const QByteArray& fileName)
{
    const qsizetype slash = fileName.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : fileName.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    if (::fsync(fd) != 0 && errno != EINVAL)
        result = errno;
    ::close(fd);
    return result;
}

}  // namespace

Status writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    const auto failed = [&](int err) {
        const QString name = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        return Error{QStringLiteral("%1 を保存できませんでした").arg(name), causeOf(err)};
    };

    const QByteArray target = QFile::encodeName(replacedFile(path));
    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode))
        return failed(EISDIR);

    // The temporary file sits beside the target: a rename is atomic only within one file system.
    QByteArray temporary = target + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    const auto abandon = [&](int err) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        return failed(err);
    };

    // mkostemp creates the file for the user only, which is what a new file should be (the history
    // must not be readable by other users); a replaced file keeps what its owner chose.
    if (existed) {
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return abandon(errno);
        // Run as root over a user's file, the file must stay the user's.
        if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            return abandon(errno);
    }
    if (!writeAll(fd, bytes))
        return abandon(errno);
    // A full disk or an I/O error may only show here, when the data actually reaches the disk;
    // renaming before that could leave an empty or partial file in place of the old one.
    if (::fsync(fd) != 0)
        return abandon(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return abandon(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return abandon(errno);
    if (const int err = syncFolderOf(target))
        return failed(err);
    return {};
}

Result<QByteArray> readWholeFile(const QString& fileName)
{
    const auto failed = [&](const QFile& file) {
        return Error{QStringLiteral("%1 を読み込めませんでした").arg(QDir::toNativeSeparators(fileName)),
                     file.errorString()};
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return failed(file);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed(file);
    return bytes;
}
