#pragma once

#include "server/ControlRoutes.h"
#include "server/PostInterval.h"

#include <cstdint>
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

    // One address registers at most one entry per minIntervalMs (the board's
    // interval between posts).
    RankingService(Storage& storage, std::int64_t minIntervalMs);

    void attachTo(httplib::Server& server);
    // PUT /_control/rankingreply[?status=N]: the next registration gets this body.
    // PUT /_control/rankinginterval: seconds between two entries from one address.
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

    Storage& m_storage;
    PostInterval m_interval;
    ControlRoutes::ReplyOverride m_forcedReply{"text/plain; charset=Shift_JIS"};
};
