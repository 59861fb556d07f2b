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
// switches ask (see TestFilePath). Without switches only the plain named
// files exist.
class TestFileService
{
public:
    // Paths whose requests are counted (for "change=" and "headfail="); past
    // this many the counts start again, so that no client can grow them.
    static constexpr std::size_t kMaxCountedPaths = 4096;

    TestFileService(const StopSignal& stop, int httpPort, bool switches)
        : m_stop(stop), m_httpPort(httpPort), m_switches(switches)
    {
    }

    void attachTo(httplib::Server& server);
    void handle(const httplib::Request& req, httplib::Response& res);
    void resetControls();

private:
    // How many requests this path has seen before the current one.
    std::uint64_t countRequest(const std::string& path);
    // How many HEADs this path has seen before the current one.
    std::uint64_t countHead(const std::string& path);

    static std::uint64_t count(std::map<std::string, std::uint64_t>& counts, const std::string& path);

    const StopSignal& m_stop;
    const int m_httpPort; // where "tohttp" leads
    const bool m_switches;
    std::mutex m_countsMutex;
    std::map<std::string, std::uint64_t> m_requestCounts;
    std::map<std::string, std::uint64_t> m_headCounts;
};
