/*
 * Keeps one process-wide clock pointer, which starts at a static SystemClock and which setInstance
 * replaces; the system clock reads CLOCK_MONOTONIC for both counters.
 */
#include "support/Clock.h"

#include <ctime>

namespace {
SystemClock systemClock;
Clock* current = &systemClock;

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
} // namespace

Clock& Clock::instance()
{
    return *current;
}

void Clock::setInstance(Clock* clock)
{
    current = clock ? clock : &systemClock;
}

int64_t SystemClock::nanoseconds() const
{
    return monotonicNs();
}

uint32_t SystemClock::milliseconds() const
{
    // The cast keeps the low 32 bits, so 4,294,967,296 ms reads as 0 again.
    return static_cast<uint32_t>(monotonicNs() / 1'000'000);
}

QDateTime SystemClock::localNow() const
{
    return QDateTime::currentDateTime();
}
