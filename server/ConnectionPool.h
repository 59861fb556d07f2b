#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The threads of one listener. httplib gives each connection a thread for as
// long as it lasts, and a test-file download on a slow line lasts minutes: a
// fixed pool of a few threads is soon held by downloads alone, and the board
// then waits behind them. This pool starts a thread whenever a connection
// finds none idle, up to a high cap, and lets threads idle for a while go.
// Past the cap, connections wait in order for a thread.
class ConnectionPool final : public httplib::TaskQueue
{
public:
    ConnectionPool(std::size_t keptThreads, std::size_t maxThreads,
                   std::chrono::milliseconds idleExit = std::chrono::seconds(30));
    ~ConnectionPool() override;

    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void enqueue(std::function<void()> task) override;
    // Runs what is queued, then joins every thread.
    void shutdown() override;

    std::size_t threadCount() const;

private:
    void work();
    void joinRetired(std::unique_lock<std::mutex>& lock);

    const std::size_t m_keptThreads;
    const std::size_t m_maxThreads;
    const std::chrono::milliseconds m_idleExit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    std::vector<std::thread::id> m_retired; // ended on their own, not yet joined
    std::size_t m_idle = 0;
    bool m_shutdown = false;
};
