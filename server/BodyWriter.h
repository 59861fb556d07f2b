#pragma once

#include "server/StopSignal.h"
#include "server/TestFilePath.h"

#include <cstdint>

namespace httplib {
class DataSink;
}

// State of one test-file body transfer. httplib calls the content provider
// repeatedly with the offset reached so far; each call writes the next slice,
// after waiting for the pace or the stall the path asks for.
class BodyWriter
{
public:
    BodyWriter(const TestFilePath& file, const StopSignal& stop);

    // Writes the next slice of [offset, total). false aborts the transfer.
    [[nodiscard]] bool writeNext(std::uint64_t offset, std::uint64_t total, httplib::DataSink& sink);

private:
    using Clock = StopSignal::Clock;

    Clock::time_point dueTime(std::uint64_t endOffset) const;
    [[nodiscard]] bool stall(httplib::DataSink& sink) const;

    const TestFilePath m_file;
    const StopSignal& m_stop;
    std::uint64_t m_chunk;
    std::uint64_t m_rate = 0; // bits per second; 0: unpaced
    Clock::time_point m_start;
    bool m_started = false;
    bool m_stalled = false;
};
