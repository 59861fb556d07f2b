#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

#include "support/FileLock.h"

#include <thread>
#include <utility>

// Runs work on a helper thread and waits for it while the calling thread keeps handling its events, so a
// window stays painted during a blocking request. Without an application object it simply calls work().
template <typename Work>
auto callKeepingEventsAlive(Work work) -> decltype(work())
{
    using Result = decltype(work());
    if (!QCoreApplication::instance())
        return work();
    Result result{};
    QEventLoop loop;
    std::thread helper([&] {
        result = work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    helper.join();
    return result;
}

// A lock wait for a window's thread: one try first; while another process holds the lock, the wait
// (at most FileLock::kDefaultTimeout) runs on a helper thread and the window keeps painting, told by
// `waiting(true)` before and `waiting(false)` after. flock belongs to the open file, so the lock taken
// on the helper thread is this thread's once the call returns.
inline LockWait lockWaitKeepingEventsAlive(std::function<void(bool waiting)> waiting)
{
    return [waiting = std::move(waiting)](FileLock& lock, const QString& lockFilePath) -> Status {
        if (lock.lock(lockFilePath, std::chrono::milliseconds(0)))
            return {};
        if (waiting)
            waiting(true);
        const Status locked =
            callKeepingEventsAlive([&] { return lock.lock(lockFilePath, FileLock::kDefaultTimeout); });
        if (waiting)
            waiting(false);
        return locked;
    };
}
