#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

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
