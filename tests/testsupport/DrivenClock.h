#pragma once

#include "support/Clock.h"

#include <atomic>

// The millisecond timer stands still until the test moves it; the high-resolution clock the transfers
// are timed with keeps running.
class DrivenClock final : public Clock
{
public:
    int64_t nanoseconds() const override { return system.nanoseconds(); }
    uint32_t milliseconds() const override { return now.load(); }
    QDateTime localNow() const override { return system.localNow(); }

    std::atomic<uint32_t> now{0};
    SystemClock system;
};
