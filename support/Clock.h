#pragma once

#include <QDateTime>

#include <cstdint>

// The clocks a measurement is timed with. Tests install their own to drive time.
class Clock
{
public:
    virtual ~Clock() = default;

    // Monotonic nanoseconds, for high-resolution timing.
    virtual int64_t nanoseconds() const = 0;
    // Monotonic whole milliseconds as a 32-bit counter that wraps after about 49.7 days, like the
    // system's millisecond timer.
    virtual uint32_t milliseconds() const = 0;
    virtual QDateTime localNow() const = 0;

    // The clock in use; the system clock unless a test installed another.
    static Clock& instance();
    // Installs a clock (nullptr restores the system clock). Not thread-safe: call it before timing starts.
    static void setInstance(Clock* clock);
};

class SystemClock final : public Clock
{
public:
    int64_t nanoseconds() const override;
    uint32_t milliseconds() const override;
    QDateTime localNow() const override;
};
