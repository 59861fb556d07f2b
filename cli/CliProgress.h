#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>

// The line `measure` redraws on a terminal while the file arrives, so that a large file on a slow line
// never looks hung: bytes received / size, percent, the current speed and the time left.
class CliProgress
{
public:
    using Clock = std::chrono::steady_clock;

    // `stream` is a terminal; nothing is drawn elsewhere.
    explicit CliProgress(std::FILE* stream) : m_stream(stream) {}

    // One sample of the transfer; redraws the line. `size` 0 or less: unknown.
    void update(int64_t received, int64_t size, Clock::time_point now = Clock::now());
    // Removes the line (before a message, and at the end).
    void clear();

    // The line for these figures: "12.3 / 28.0 MB  44%  95.21 Mbps  0:02 left". `bitsPerSecond` below 0:
    // not known yet. Megabytes are 1,000,000 bytes as the size figures are; Mbps are 1,048,576 bit/s as
    // the result's Mbps are.
    static QString line(int64_t received, int64_t size, double bitsPerSecond);

private:
    struct Sample
    {
        Clock::time_point time;
        int64_t received;
    };

    std::FILE* m_stream;
    // The samples of about the last second: the current speed, not the average since the start.
    std::deque<Sample> m_samples;
    bool m_drawn = false;
};
