#pragma once

#include "server/ControlRoutes.h"
#include "server/PostInterval.h"

#include <cstdint>
#include <string>

namespace httplib {
class ContentReader;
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
    // environment report makes a few KB; escapes triple it). The announced
    // length decides before the body is read.
    static constexpr std::size_t kMaxPostBytes = 64 * 1024;
    static constexpr int kPostsPerPage = 20;

    BoardService(Storage& storage, std::int64_t minIntervalMs);

    void attachTo(httplib::Server& server);
    // PUT /_control/boardreply[?status=N][&raw=1] and PUT /_control/postinterval.
    void attachControlsTo(httplib::Server& server);
    void resetControls();

private:
    void receivePost(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void handlePost(const httplib::Request& req, const std::string& body, httplib::Response& res);
    void handlePage(const httplib::Request& req, httplib::Response& res);
    Storage& m_storage;
    PostInterval m_interval;
    ControlRoutes::ReplyOverride m_forcedReply{"text/html; charset=Shift_JIS"};
};
