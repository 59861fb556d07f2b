/*
 * Formats the service's log lines and writes each one to stderr from a single buffer, looping over
 * partial writes. requestStarted() stores a steady-clock time in a thread-local slot, and
 * request() reads and clears it, so the duration is right only when both run on the same thread
 * for one request. Client text (the method, the path, error causes) passes through appendPrintable
 * before it joins a line.
 */
#include "server/ServiceLog.h"

#include "server/TrustedProxies.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Empty until requestStarted(); request() resets it, so a later request on this thread without its
// own start logs 0ms rather than a stale duration.
thread_local std::optional<Clock::time_point> t_started;

// Paths are the client's own text: no line breaks or control characters reach
// the log, and no path makes a line longer than this.
constexpr std::size_t kMaxPathInLog = 512;

void writeLine(std::string line)
{
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    // write() may take only part of the buffer; the loop resumes after what was written and
    // retries when a signal interrupts the call.
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nowhere else to report it
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void appendPrintable(std::string& line, std::string_view text)
{
    for (const char c : text.substr(0, kMaxPathInLog)) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes and DEL become '?', so a path holding "\n" cannot start a second log line.
        line += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    if (text.size() > kMaxPathInLog)
        line += "...";
}

} // namespace

namespace ServiceLog {

void error(std::string_view where, std::string_view cause)
{
    std::string line = "kestrin-server: error: ";
    line += where;
    line += ": ";
    appendPrintable(line, cause);
    writeLine(std::move(line));
}

void storageFailure(httplib::Response& res, std::string_view where, std::string_view cause, bool json)
{
    error(where, cause);
    res.status = 500;
    if (json)
        res.set_content("{\"error\":\"storage failure\"}\n", "application/json");
    else
        res.set_content("storage failure\n", "text/plain");
}

void note(std::string_view text)
{
    std::string line = "kestrin-server: ";
    line += text;
    writeLine(std::move(line));
}

void requestStarted()
{
    t_started = Clock::now();
}

void request(const httplib::Request& req, const httplib::Response& res)
{
    long long ms = 0;
    if (t_started) {
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *t_started).count();
        t_started.reset();
    }
    // The body's length, or the length a provider announced; HEAD sends none.
    const std::size_t bytes = req.method == "HEAD" ? 0 : !res.body.empty() ? res.body.size() : res.content_length_;
    std::string line;
    line.reserve(96 + req.path.size());
    line += clientAddress(req);
    line += ' ';
    appendPrintable(line, req.method);
    line += ' ';
    appendPrintable(line, req.path);
    line += ' ';
    line += std::to_string(res.status);
    line += ' ';
    line += std::to_string(bytes);
    line += ' ';
    line += std::to_string(ms);
    line += "ms";
    writeLine(std::move(line));
}

} // namespace ServiceLog
