/*
 * Tests ConnectionPool's thread handling with the numbers passed to its constructor: threads kept,
 * thread cap and idle limit. Gate holds tasks on a condition variable and counts how many are
 * blocked, so the test can tell running tasks from queued ones. eventually polls a condition every
 * 5 ms for up to 5 s.
 */
#include "server/ConnectionPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Connections that hold their thread until the test lets them go.
class Gate
{
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        // This wakes waitingReaches, which waits on the same variable for the count to rise.
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_waiting;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitingReaches(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_waiting >= count; });
    }
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

template <class Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(ConnectionPool, GrowsToItsCapThenQueuesAndShrinksWhenIdle)
{
    ConnectionPool pool(2, 6, 50ms);
    Gate gate;
    std::atomic<int> done{0};
    for (int i = 0; i < 10; ++i) {
        pool.enqueue([&] {
            gate.wait();
            ++done;
        });
    }
    // Every held connection got a thread of its own, up to the cap; the rest wait.
    ASSERT_TRUE(gate.waitingReaches(6));
    // The pause gives any thread beyond the cap time to appear. The count staying at 6 shows that
    // the other four tasks are queued.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gate.waiting(), 6);
    EXPECT_EQ(pool.threadCount(), 6u);

    gate.open();
    EXPECT_TRUE(eventually([&] { return done == 10; }));
    // Idle past the limit, all but the kept threads end; a new connection starts at once.
    EXPECT_TRUE(eventually([&] { return pool.threadCount() == 2; })) << pool.threadCount();
    pool.enqueue([&] { ++done; });
    EXPECT_TRUE(eventually([&] { return done == 11; }));
}

TEST(ConnectionPool, ShutdownRunsWhatIsQueued)
{
    std::atomic<int> done{0};
    {
        // No thread is kept and only one may run, so the five tasks run one after another.
        // shutdown returns only once all five are done and every thread has ended.
        ConnectionPool pool(0, 1, 10s);
        for (int i = 0; i < 5; ++i) {
            pool.enqueue([&] {
                std::this_thread::sleep_for(5ms);
                ++done;
            });
        }
        pool.shutdown();
        EXPECT_EQ(done, 5);
        EXPECT_EQ(pool.threadCount(), 0u);
    }
}

} // namespace
