#pragma once

#include "server/ControlRoutes.h"

#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib
class Storage;
struct RankingEntry;

// The speed ranking under "/ranking/": registration by the clients, and the
// ranking as a page and as JSON, fastest first, filterable by prefecture and
// line kind.
class RankingService
{
public:
    static constexpr std::size_t kMaxBodyBytes = 16 * 1024;

    explicit RankingService(Storage& storage) : storage_(storage) {}

    void attachTo(httplib::Server& server);
    // PUT /_control/rankingreply[?status=N]: the next registration gets this body.
    void attachControlsTo(httplib::Server& server);
    void resetControls();

    // The sixteen pieces of a registration body, decoded; nullopt for a
    // malformed one. A provider holding "&" arrives split into a field and a
    // stray piece; stray pieces are joined back to the field before them.
    static std::optional<RankingEntry> parseRegistration(std::string_view body);

private:
    void handleInsert(const httplib::Request& req, const std::string& body, httplib::Response& res);
    void handlePage(const httplib::Request& req, httplib::Response& res);
    void handleJson(const httplib::Request& req, httplib::Response& res);

    Storage& storage_;
    ControlRoutes::ReplyOverride forcedReply_{"text/plain; charset=Shift_JIS"};
};
