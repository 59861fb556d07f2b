/*
 * Takes an exclusive flock on a lock file by polling a non-blocking attempt until a deadline; the
 * descriptor held in fd_ is the lock, and closing it releases the lock.
 */
#include "support/FileLockCore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLockCore::FileLockCore(FileLockCore&& other) noexcept : fd_(other.fd_)
{
    // At -1 the moved-from object's destructor closes nothing, so the lock stays with this object.
    other.fd_ = -1;
}

FileLockCore& FileLockCore::operator=(FileLockCore&& other) noexcept
{
    if (this != &other) {
        unlock();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool FileLockCore::lock(const std::string& path, std::chrono::milliseconds timeout, std::string* error)
{
    // A held lock is released first, so relocking never keeps two descriptors open.
    unlock();
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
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
        // With a zero time-out the deadline is already reached, so the first EWOULDBLOCK ends the
        // wait.
        if (code != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            if (error)
                *error = path + ": " + (code == EWOULDBLOCK ? std::string("locked by another process")
                                                            : std::string(std::strerror(code)));
            return false;
        }
        std::this_thread::sleep_for(pause);
        // Pauses run 1, 2, 4, 8 and 16 ms, then stay at 20 ms.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void FileLockCore::unlock()
{
    if (fd_ >= 0) {
        // Closing the only descriptor of the open file releases the lock.
        ::close(fd_);
        fd_ = -1;
    }
}
