#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

// The program's one way to run work off the calling thread. The object that starts the work owns the
// task: destroying the task asks the work to stop and joins its thread, so no work outlives its owner.
// The work receives a stop token; long waits hand it on (HttpClient through a stop callback). When the
// work returns, `done` runs on the thread of `context` through its event queue (nobody waits for it in a
// nested event loop), and only while the task still exists. The context must outlive the task (usually the task is
// the context's member), so the work never reports to a destroyed object.
class BackgroundTask
{
public:
    BackgroundTask() = default;
    ~BackgroundTask() { stopAndWait(); }

    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Starts `work(std::stop_token)` on a new thread; its result (if any) goes to `done` on context's
    // thread. Only one piece of work at a time: call it when isRunning() is false.
    template <typename Work, typename Done>
    void start(QObject* context, Work work, Done done)
    {
        Q_ASSERT(!isRunning());
        if (m_thread.joinable())
            m_thread.join();  // its report arrived, so the thread has ended or is about to
        m_running = true;
        auto alive = std::make_shared<bool>(true);
        m_alive = alive;
        m_thread = std::jthread([this, context, alive, work = std::move(work),
                                 done = std::move(done)](std::stop_token stop) mutable {
            using Value = std::invoke_result_t<Work&, std::stop_token>;
            if constexpr (std::is_void_v<Value>) {
                work(stop);
                report(context, alive, [done = std::move(done)]() mutable { done(); });
            } else {
                Value value = work(stop);
                report(context, alive, [done = std::move(done), value = std::move(value)]() mutable {
                    done(std::move(value));
                });
            }
        });
    }

    // From start until `done` has run (or the task was stopped).
    bool isRunning() const { return m_running; }

    // Asks the work to stop; `done` still follows unless the task is destroyed first.
    void requestStop()
    {
        if (m_thread.joinable())
            m_thread.request_stop();
    }

    // Asks the work to stop, waits for its thread and drops its report.
    void stopAndWait()
    {
        if (m_alive)
            *m_alive = false;
        m_alive.reset();
        m_running = false;
        if (m_thread.joinable()) {
            m_thread.request_stop();
            m_thread.join();
        }
    }

private:
    // Runs on the work's thread. `alive` is only read and written on the context's thread.
    template <typename Report>
    void report(QObject* context, const std::shared_ptr<bool>& alive, Report report)
    {
        QMetaObject::invokeMethod(
            context,
            [this, alive, report = std::move(report)]() mutable {
                if (!*alive)
                    return;
                m_running = false;
                report();
            },
            Qt::QueuedConnection);
    }

    std::jthread m_thread;
    std::shared_ptr<bool> m_alive;
    bool m_running = false;
};
