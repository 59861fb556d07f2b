#pragma once

#include "support/FileLockCore.h"
#include "support/Result.h"

#include <QString>

#include <chrono>
#include <functional>

// An exclusive advisory lock (flock) on a lock file, held while the object lives. It
// serialises read-modify-write of the data files between processes, for example the
// window saving its settings while a scheduled command-line measurement stores a result.
// The kernel drops the lock when the process dies, so a crash never leaves it held.
//
// flock belongs to the open file, not to the process: two FileLock objects on the same
// path exclude each other even inside one process, so taking the lock again while
// holding it waits for itself until the time-out.
class FileLock
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    FileLock() = default;
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

    // Creates the lock file when missing (user-only permissions) and waits at most
    // `timeout` for the lock; a time-out of zero tries once. The Error names the lock file and gives
    // the cause (another process holds it, or the file cannot be created).
    [[nodiscard]] Status lock(const QString& lockFilePath, std::chrono::milliseconds timeout = kDefaultTimeout);
    void unlock() { m_core.unlock(); }
    bool isLocked() const { return m_core.isLocked(); }

    // The lock file that guards the files of one data folder ("…/Kestrin64/" + ".lock").
    static QString lockFileFor(const QString& dataFolder);

private:
    FileLockCore m_core;
};

// How a save waits for the lock while another process holds it: lockWaitUpTo on the calling thread, or, in
// a window, the lock a background wait got for it.
using LockWait = std::function<Status(FileLock& lock, const QString& lockFilePath)>;

inline LockWait lockWaitUpTo(std::chrono::milliseconds timeout)
{
    return [timeout](FileLock& lock, const QString& lockFilePath) { return lock.lock(lockFilePath, timeout); };
}
