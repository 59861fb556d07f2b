#include "server/TestFileService.h"

#include "server/BodyWriter.h"
#include "server/TestFilePath.h"

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const char* const kContentType = "image/jpeg";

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
