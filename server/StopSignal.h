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
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        cv_.notify_all();
    }

    bool isRaised() const
    {
        std::lock_guard lock(mutex_);
        return raised_;
    }

    // Sleeps until the deadline; false when woken by raise().
    [[nodiscard]] bool sleepUntil(Clock::time_point deadline) const
    {
        std::unique_lock lock(mutex_);
        return !cv_.wait_until(lock, deadline, [this] { return raised_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool raised_ = false;
};
