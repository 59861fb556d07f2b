/*
 * Runs httplib connection tasks on threads started on demand. enqueue appends to a shared FIFO
 * deque under one mutex, and starts a thread when queued tasks outnumber idle ones, up to the cap.
 * A thread whose idle wait times out exits if more than keptThreads remain, recording its id in
 * m_retired; the next enqueue joins it. shutdown sets the flag and joins every thread once the
 * queue drains.
 */
#include "server/ConnectionPool.h"

#include <algorithm>

ConnectionPool::ConnectionPool(std::size_t keptThreads, std::size_t maxThreads, std::chrono::milliseconds idleExit)
    : m_keptThreads(keptThreads), m_maxThreads(std::max<std::size_t>(maxThreads, 1)), m_idleExit(idleExit)
{
}

ConnectionPool::~ConnectionPool()
{
    shutdown();
}

std::size_t ConnectionPool::threadCount() const
{
    std::lock_guard lock(m_mutex);
    // Retired threads have returned, so they are not counted.
    return m_threads.size() - m_retired.size();
}

void ConnectionPool::enqueue(std::function<void()> task)
{
    std::unique_lock lock(m_mutex);
    joinRetired(lock);
    m_tasks.push_back(std::move(task));
    // Example: 2 idle threads and 3 queued tasks start a new thread; otherwise an idle one is
    // woken.
    if (m_idle < m_tasks.size() && m_threads.size() < m_maxThreads) {
        m_threads.emplace_back([this] { work(); });
        return;
    }
    lock.unlock();
    m_wake.notify_one();
}

void ConnectionPool::shutdown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        threads.swap(m_threads);
        // Retired threads are among those swapped out above, so they are joined there.
        m_retired.clear();
    }
    m_wake.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void ConnectionPool::joinRetired(std::unique_lock<std::mutex>& lock)
{
    if (m_retired.empty())
        return;
    std::vector<std::thread> done;
    for (const std::thread::id id : m_retired) {
        const auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                     [id](const std::thread& thread) { return thread.get_id() == id; });
        if (it != m_threads.end()) {
            done.push_back(std::move(*it));
            m_threads.erase(it);
        }
    }
    m_retired.clear();
    // A retired thread has nothing left to do but return; the join is short,
    // but it needs no lock.
    lock.unlock();
    for (std::thread& thread : done)
        thread.join();
    lock.lock();
}

void ConnectionPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        const bool woken = m_wake.wait_for(lock, m_idleExit, [this] { return m_shutdown || !m_tasks.empty(); });
        --m_idle;
        if (m_tasks.empty()) {
            if (m_shutdown)
                return;
            // Only a timeout retires a thread, never a wakeup that found the queue emptied by
            // another thread.
            if (!woken && m_threads.size() - m_retired.size() > m_keptThreads) {
                m_retired.push_back(std::this_thread::get_id());
                return;
            }
            continue;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        // Destroys the task's captures before relocking.
        task = nullptr;
        lock.lock();
    }
}
