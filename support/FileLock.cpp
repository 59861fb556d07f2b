#include "support/FileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        unlock();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool FileLock::lock(const QString& lockFilePath, std::chrono::milliseconds timeout, QString* error)
{
    unlock();
    const QByteArray native = QFile::encodeName(lockFilePath);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(lockFilePath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    // flock has no time-out of its own; polling keeps the wait bounded without signals.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        const int code = errno;
        if (code == EINTR)
            continue;
        if (code != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            if (error) {
                *error = code == EWOULDBLOCK
                             ? QStringLiteral("%1: locked by another process").arg(lockFilePath)
                             : QStringLiteral("%1: %2").arg(lockFilePath,
                                                            QString::fromLocal8Bit(std::strerror(code)));
            }
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void FileLock::unlock()
{
    if (fd_ >= 0) {
        // Closing the only descriptor of the open file releases the lock.
        ::close(fd_);
        fd_ = -1;
    }
}

QString FileLock::lockFileFor(const QString& dataFolder)
{
    return dataFolder + QStringLiteral(".lock");
}
