#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Wakes every paced or stalled transfer at shutdown, so that no worker thread
// sleeps through the server's stop.
class StopSignal
{
public:
    using Clock = std::chrono::steady_clock;

    void raise()
    {
        {
            std::lock_guard lock(m_mutex);
            m_raised = true;
        }
        m_cv.notify_all();
    }

    bool isRaised() const
    {
        std::lock_guard lock(m_mutex);
        return m_raised;
    }

    // Sleeps until the deadline; false when woken by raise().
    [[nodiscard]] bool sleepUntil(Clock::time_point deadline) const
    {
        std::unique_lock lock(m_mutex);
        return !m_cv.wait_until(lock, deadline, [this] { return m_raised; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_raised = false;
};
