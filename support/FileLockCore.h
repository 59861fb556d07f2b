#pragma once

#include <chrono>
#include <string>

// An exclusive advisory lock (flock) on a lock file, held while the object
// lives, without Qt: the one lock of the program, used by the Qt-side FileLock
// and by the server alike. The kernel drops the lock when the process dies, so
// a crash never leaves it held.
//
// flock belongs to the open file, not to the process: two objects on the same
// path exclude each other even inside one process, so taking the lock again
// while holding it waits for itself until the time-out.
class FileLockCore
{
public:
    FileLockCore() = default;
    ~FileLockCore() { unlock(); }
    FileLockCore(FileLockCore&& other) noexcept;
    FileLockCore& operator=(FileLockCore&& other) noexcept;
    FileLockCore(const FileLockCore&) = delete;
    FileLockCore& operator=(const FileLockCore&) = delete;

    // Creates the lock file when missing (user-only permissions) and waits at
    // most `timeout` for the lock; a time-out of zero tries once. On failure,
    // error holds the cause ("locked by another process" or the system's text).
    [[nodiscard]] bool lock(const std::string& path, std::chrono::milliseconds timeout, std::string* error = nullptr);
    void unlock();
    bool isLocked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
