#pragma once

#include <string_view>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The service's log: one line per request and one per error on stderr, which
// journald (or the test that started the server) collects. Each line goes out
// in one write, so lines of parallel requests never interleave.
namespace ServiceLog {

// "kestrin-server: error: <where>: <cause>"
void error(std::string_view where, std::string_view cause);
// "kestrin-server: <text>"
void note(std::string_view text);

// A page the storage could not give: the cause to the log as error(), and
// status 500 with "storage failure" to the client (a JSON object when json).
void storageFailure(httplib::Response& res, std::string_view where, std::string_view cause,
                    bool json = false);

// Marks the start of the request this thread is about to handle.
void requestStarted();
// "<client> <method> <path> <status> <bytes> <ms>ms", from requestStarted() on.
void request(const httplib::Request& req, const httplib::Response& res);

} // namespace ServiceLog
