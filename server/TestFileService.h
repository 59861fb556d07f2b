#pragma once

#include "server/StopSignal.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// Answers HEAD and GET for the test files under "/ksts/": generated bodies of
// any 64-bit size, optionally paced, stalled, resized or refused as the path's
// switches ask (see TestFilePath).
class TestFileService
{
public:
    TestFileService(const StopSignal& stop, int httpPort) : stop_(stop), httpPort_(httpPort) {}

    void attachTo(httplib::Server& server);
    void handle(const httplib::Request& req, httplib::Response& res);

private:
    // How many requests this path has seen before the current one.
    std::uint64_t countRequest(const std::string& path);
    // How many HEADs this path has seen before the current one.
    std::uint64_t countHead(const std::string& path);

    const StopSignal& stop_;
    const int httpPort_; // where "tohttp" leads
    std::mutex countsMutex_;
    std::map<std::string, std::uint64_t> requestCounts_;
    std::map<std::string, std::uint64_t> headCounts_;
};
