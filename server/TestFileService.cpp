/*
 * Answers GET and HEAD under "/ksts/" through httplib. handle parses the path with TestFilePath
 * and checks the switches in a fixed order: 404 for an unknown path, the HEAD failure switch,
 * forced statuses, redirects, refused HEAD, the GET-only status, and only then a body. A gzip body
 * goes to GzipBomb. Any other body streams through a BodyWriter that its content provider lambda
 * holds in a shared pointer. Request and HEAD counts are kept per path text in two maps under one
 * mutex, and resetControls clears both.
 */
#include "server/TestFileService.h"

#include "server/BodyWriter.h"
#include "server/GzipBomb.h"
#include "server/TestFilePath.h"

#include <httplib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace {

const char* const kContentType = "image/jpeg";

// A 401 or 407 gets the matching Basic challenge header, so the client sees a complete challenge
// rather than a bare status.
void answerStatus(httplib::Response& res, int status)
{
    res.status = status;
    if (status == 401)
        res.set_header("WWW-Authenticate", "Basic realm=\"ksts\"");
    else if (status == 407)
        res.set_header("Proxy-Authenticate", "Basic realm=\"ksts\"");
    // These carry no body by definition.
    if (status == 204 || status == 304)
        return;
    res.set_content("status " + std::to_string(status) + "\n", "text/plain");
}

void redirect(httplib::Response& res, const std::string& location)
{
    res.status = 302;
    res.set_header("Location", location);
    res.set_content("moved to " + location + "\n", "text/plain");
}

} // namespace

void TestFileService::attachTo(httplib::Server& server)
{
    // httplib routes HEAD to the GET handlers.
    server.Get("/ksts/.*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
}

// Returns how many calls came before for this path, so the first request of a path gets 0. A new
// path arriving when kMaxCountedPaths are already counted clears the whole map, so every path's
// count restarts at 0.
std::uint64_t TestFileService::count(std::map<std::string, std::uint64_t>& counts, const std::string& path)
{
    if (counts.size() >= kMaxCountedPaths && !counts.contains(path))
        counts.clear();
    return counts[path]++;
}

// Handlers can run at once on httplib's worker threads; the one mutex guards both maps.
std::uint64_t TestFileService::countRequest(const std::string& path)
{
    std::lock_guard lock(m_countsMutex);
    return count(m_requestCounts, path);
}

std::uint64_t TestFileService::countHead(const std::string& path)
{
    std::lock_guard lock(m_countsMutex);
    return count(m_headCounts, path);
}

void TestFileService::resetControls()
{
    std::lock_guard lock(m_countsMutex);
    m_requestCounts.clear();
    m_headCounts.clear();
}

void TestFileService::handle(const httplib::Request& req, httplib::Response& res)
{
    const std::optional<TestFilePath> file = TestFilePath::parse(req.path, m_switches);
    if (!file) {
        answerStatus(res, 404);
        return;
    }
    const bool head = req.method == "HEAD";
    // Counted only when "change" is given, and HEAD requests count too. With change=2, the
    // requests numbered 0 and 1 see the nominal size and every later one sees one byte more.
    const std::uint64_t earlier = file->changeAfter ? countRequest(req.path) : 0;

    // A HEAD that fails after the transfer: the client can no longer confirm the size.
    if (head && file->headFailFrom && countHead(req.path) + 1 >= *file->headFailFrom) {
        answerStatus(res, 404);
        return;
    }
    if (file->status != 0) {
        answerStatus(res, file->status);
        return;
    }
    if (file->toHttp) {
        // An IPv6 local address needs brackets before the port is added.
        const std::string host = req.local_addr.find(':') != std::string::npos ? "[" + req.local_addr + "]"
                                                                               : req.local_addr;
        redirect(res, "http://" + host + ":" + std::to_string(m_httpPort) + TestFilePath::withoutRedirects(req.path));
        return;
    }
    if (!file->redirectTo.empty()) {
        // Cutting after the last '/' swaps the file name: "/ksts/redirect=nnn28.png/nnn28.jpg"
        // leads to "/ksts/nnn28.png".
        std::string target = TestFilePath::withoutRedirects(req.path);
        target.resize(target.rfind('/') + 1);
        redirect(res, target + file->redirectTo);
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
    // On GET, getsize overrides the size that "change" moved.
    if (!head && file->getSize)
        size = *file->getSize;

    if (file->gzipSize) {
        if (!GzipBomb::serve(res, *file->gzipSize, kContentType))
            answerStatus(res, 500);
        return;
    }

    auto writer = std::make_shared<BodyWriter>(*file, m_stop);
    // The provider announces the false length but returns false once offset reaches the real size,
    // which ends the transfer early.
    if (!head && file->announce) {
        // The announced length is a lie: after the real body the connection closes.
        res.set_content_provider(static_cast<std::size_t>(*file->announce), kContentType,
                                 [writer, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     return offset < size && writer->writeNext(offset, size, sink);
                                 });
        return;
    }
    if (!head && file->endless) {
        res.set_chunked_content_provider(kContentType, [writer](std::size_t offset, httplib::DataSink& sink) {
            // The maximum size means the writer never reaches an end.
            return writer->writeNext(offset, std::numeric_limits<std::uint64_t>::max(), sink);
        });
        return;
    }
    // chunkedget applies to GET only, so a HEAD of the same path falls through to the fixed-length
    // branch and announces the length.
    const bool chunked = file->noLength || (!head && file->chunkedGet);
    if (size == 0 && !chunked) {
        // httplib takes a provider of length 0 for one without a length.
        res.set_content("", kContentType);
    } else if (chunked) {
        res.set_chunked_content_provider(kContentType, [writer, size](std::size_t offset, httplib::DataSink& sink) {
            // Past the last byte the chunked body is ended with done() rather than by returning
            // false.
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
