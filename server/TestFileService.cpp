#include "server/TestFileService.h"

#include "server/FillerBytes.h"
#include "server/TestFilePath.h"

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using Clock = StopSignal::Clock;

const char* const kContentType = "image/jpeg";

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

// State of one body transfer; httplib calls the provider repeatedly with the
// offset reached so far.
class BodyWriter
{
public:
    BodyWriter(const TestFilePath& file, const StopSignal& stop) : file_(file), stop_(stop)
    {
        if (file.rate) {
            const std::uint64_t perSlice = *file.rate / 8 / 200;
            chunk_ = std::clamp(perSlice, kMinPacedChunk, kMaxPacedChunk);
        }
    }

    // Writes the next slice of [offset, total). false aborts the transfer.
    bool writeNext(std::uint64_t offset, std::uint64_t total, httplib::DataSink& sink)
    {
        if (!started_) {
            // The first call comes right after the headers went out.
            start_ = Clock::now();
            started_ = true;
        }
        if (file_.stallAt && !stalled_ && offset >= *file_.stallAt) {
            stalled_ = true;
            if (!stall(sink))
                return false;
        }
        std::uint64_t length = std::min(chunk_, total - offset);
        if (file_.stallAt && !stalled_)
            length = std::min(length, *file_.stallAt - offset);
        if (file_.rate && !stop_.sleepUntil(dueTime(offset + length)))
            return false;
        return sink.write(FillerBytes::at(offset), static_cast<std::size_t>(length));
    }

private:
    // Byte k may leave no earlier than k*8/rate seconds after the headers.
    Clock::time_point dueTime(std::uint64_t endOffset) const
    {
        const long double seconds = static_cast<long double>(endOffset) * 8.0L / static_cast<long double>(*file_.rate);
        const long double capped = std::min(seconds, 1e9L);
        return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<long double>(capped));
    }

    bool stall(httplib::DataSink& sink) const
    {
        const auto until = Clock::now() + file_.stallFor;
        for (;;) {
            const auto now = Clock::now();
            if (now >= until)
                return true;
            if (!stop_.sleepUntil(std::min(until, now + kStallPoll)))
                return false;
            if (!sink.is_writable())
                return false;
        }
    }

    const TestFilePath file_;
    const StopSignal& stop_;
    std::uint64_t chunk_ = kFastChunk;
    Clock::time_point start_;
    bool started_ = false;
    bool stalled_ = false;
};

void answerStatus(httplib::Response& res, int status)
{
    res.status = status;
    res.set_content("status " + std::to_string(status) + "\n", "text/plain");
}

} // namespace

void TestFileService::attachTo(httplib::Server& server)
{
    // httplib routes HEAD to the GET handlers.
    server.Get("/ksts/.*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

std::uint64_t TestFileService::countRequest(const std::string& path)
{
    std::lock_guard lock(countsMutex_);
    return requestCounts_[path]++;
}

void TestFileService::handle(const httplib::Request& req, httplib::Response& res)
{
    const std::optional<TestFilePath> file = TestFilePath::parse(req.path);
    if (!file) {
        answerStatus(res, 404);
        return;
    }
    const bool head = req.method == "HEAD";
    const std::uint64_t earlier = file->changeAfter ? countRequest(req.path) : 0;

    if (file->status != 0) {
        answerStatus(res, file->status);
        return;
    }
    if (head && file->noHead) {
        answerStatus(res, 405);
        res.set_header("Allow", "GET");
        return;
    }
    if (!head && file->getStatus != 0) {
        answerStatus(res, file->getStatus);
        return;
    }

    std::uint64_t size = file->size;
    if (file->changeAfter && earlier >= *file->changeAfter)
        size += 1;
    if (!head && file->getSize)
        size = *file->getSize;

    auto writer = std::make_shared<BodyWriter>(*file, stop_);
    if (size == 0 && !file->noLength) {
        // httplib takes a provider of length 0 for one without a length.
        res.set_content("", kContentType);
    } else if (file->noLength) {
        res.set_chunked_content_provider(kContentType, [writer, size](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= size) {
                sink.done();
                return true;
            }
            return writer->writeNext(offset, size, sink);
        });
    } else {
        res.set_content_provider(static_cast<std::size_t>(size), kContentType,
                                 [writer, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     return writer->writeNext(offset, size, sink);
                                 });
    }
}
