#pragma once

#include "server/ControlRoutes.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib
class Storage;

// The bulletin board under "/.cgi-bin/kestrine/": the posting script, which
// answers in Shift-JIS as the clients expect, and the board page.
class BoardService
{
public:
    // A post's body beyond this is refused as too large (the client's
    // environment report makes a few KB; escapes triple it).
    static constexpr std::size_t kMaxPostBytes = 64 * 1024;
    static constexpr int kPostsPerPage = 20;

    BoardService(Storage& storage, std::int64_t minIntervalMs);

    void attachTo(httplib::Server& server);
    // PUT /_control/boardreply[?status=N][&raw=1] and PUT /_control/postinterval.
    void attachControlsTo(httplib::Server& server);
    void resetControls();

    void handlePost(const httplib::Request& req, const std::string& body, httplib::Response& res);
    void handlePage(const httplib::Request& req, httplib::Response& res);

private:
    void handleIntervalControl(const std::string& body, httplib::Response& res);

    Storage& storage_;
    const std::int64_t defaultIntervalMs_;
    std::atomic<std::int64_t> minIntervalMs_;
    ControlRoutes::ReplyOverride forcedReply_{"text/html; charset=Shift_JIS"};
};
