#include "server/BodyWriter.h"

#include "server/FillerBytes.h"

#include <httplib.h>

#include <algorithm>

namespace {

// Unpaced bodies go out in large writes: per-write overhead then stays far below
// what a client on loopback can take.
constexpr std::uint64_t kFastChunk = FillerBytes::kPeriod;

// Paced bodies go out in slices worth about 5 ms, so that the last slice (the
// only one that can be early relative to a continuous stream) is a tiny part of
// the whole transfer.
constexpr std::uint64_t kMinPacedChunk = 1024;
constexpr std::uint64_t kMaxPacedChunk = 64 * 1024;

// While stalled, this often the transfer looks whether the client has gone.
constexpr auto kStallPoll = std::chrono::milliseconds(20);

} // namespace

BodyWriter::BodyWriter(const TestFilePath& file, const StopSignal& stop)
    : m_file(file), m_stop(stop), m_chunk(kFastChunk)
{
    if (file.trickle) {
        // A trickle goes out byte by byte, or in slices of a fifth of a second.
        m_rate = *file.trickle * 8;
        m_chunk = std::clamp<std::uint64_t>(*file.trickle / 5, 1, kMaxPacedChunk);
    } else if (file.rate) {
        m_rate = *file.rate;
        const std::uint64_t perSlice = *file.rate / 8 / 200;
        m_chunk = std::clamp(perSlice, kMinPacedChunk, kMaxPacedChunk);
    }
}

bool BodyWriter::writeNext(std::uint64_t offset, std::uint64_t total, httplib::DataSink& sink)
{
    if (!m_started) {
        // The first call comes right after the headers went out.
        m_start = Clock::now();
        m_started = true;
    }
    if (m_file.stallAt && !m_stalled && offset >= *m_file.stallAt) {
        m_stalled = true;
        if (!stall(sink))
            return false;
    }
    std::uint64_t length = std::min(m_chunk, total - offset);
    if (m_file.stallAt && !m_stalled)
        length = std::min(length, *m_file.stallAt - offset);
    if (m_rate != 0 && !m_stop.sleepUntil(dueTime(offset + length)))
        return false;
    return sink.write(FillerBytes::at(offset), static_cast<std::size_t>(length));
}

// Byte k may leave no earlier than k*8/rate seconds after the headers.
BodyWriter::Clock::time_point BodyWriter::dueTime(std::uint64_t endOffset) const
{
    const long double seconds = static_cast<long double>(endOffset) * 8.0L / static_cast<long double>(m_rate);
    const long double capped = std::min(seconds, 1e9L);
    return m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<long double>(capped));
}

bool BodyWriter::stall(httplib::DataSink& sink) const
{
    const auto until = Clock::now() + m_file.stallFor;
    for (;;) {
        const auto now = Clock::now();
        if (now >= until)
            return true;
        if (!m_stop.sleepUntil(std::min(until, now + kStallPoll)))
            return false;
        if (!sink.is_writable())
            return false;
    }
}
