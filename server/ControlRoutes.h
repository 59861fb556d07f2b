#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
class ContentReader;
class Server;
struct Request;
struct Response;
} // namespace httplib

// The "/_control/" endpoints with which tests steer the service. They exist
// only when the server runs with --test-controls, and answer loopback peers only.
namespace ControlRoutes {

using Handler = std::function<void(const httplib::Request&, const std::string& body, httplib::Response&)>;

// A handler that gets the request body raw: httplib would otherwise parse a
// form-encoded body (curl's default type, and the clients' posts) as form
// fields, and refuse one above 8 KiB.
std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader&)>
rawBody(Handler handler);

// A PUT route with a raw body, for loopback peers only.
void put(httplib::Server& server, const std::string& path, Handler handler);

// A reply that the next request gets in place of the real one, set through a
// control route: PUT <path>[?status=N][&cancel=1] <body>.
class ReplyOverride
{
public:
    explicit ReplyOverride(std::string contentType) : m_contentType(std::move(contentType)) {}

    // Handles the control request; body is what the reply will carry.
    void control(const httplib::Request& req, std::string body, httplib::Response& res);
    // Sends the reply set, if any, and uses it up.
    [[nodiscard]] bool answer(httplib::Response& res);
    void reset();

private:
    struct Reply
    {
        int status = 200;
        std::string body;
    };

    const std::string m_contentType;
    std::mutex m_mutex;
    std::optional<Reply> m_reply;
};

} // namespace ControlRoutes
