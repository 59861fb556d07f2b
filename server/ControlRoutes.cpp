/*
 * Builds PUT control routes that answer loopback peers only and receive the raw request body, plus
 * a one-shot reply override. put wraps a handler first in rawBody and then in the loopback check.
 * ReplyOverride::control stores a reply under its mutex, answer sends it once and clears it, and
 * reset clears it.
 */
#include "server/ControlRoutes.h"

#include "server/WebText.h"

#include <httplib.h>

namespace ControlRoutes {

// The controls exist only on a loopback --bind, where no other machine can
// connect; the check keeps them closed to others should that ever change.
static bool fromLoopback(const httplib::Request& req)
{
    // Accepts the IPv4 127.* range, IPv6 ::1 and only the IPv4-mapped 127.0.0.1.
    return req.remote_addr == "::1" || req.remote_addr.starts_with("127.") || req.remote_addr == "::ffff:127.0.0.1";
}

std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader&)>
rawBody(Handler handler)
{
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        std::string body;
        // Each chunk is appended and true keeps the read going, so the whole body arrives with no
        // size limit.
        reader([&body](const char* data, std::size_t length) {
            body.append(data, length);
            return true;
        });
        handler(req, body, res);
    };
}

void put(httplib::Server& server, const std::string& path, Handler handler)
{
    server.Put(path, rawBody([handler = std::move(handler)](const httplib::Request& req, const std::string& body,
                                                            httplib::Response& res) {
        if (!fromLoopback(req)) {
            res.status = 403;
            return;
        }
        handler(req, body, res);
    }));
}

void ReplyOverride::control(const httplib::Request& req, std::string body, httplib::Response& res)
{
    Reply reply;
    reply.body = std::move(body);
    if (req.has_param("status")) {
        // A bad status gets 400 before locking and leaves any stored reply unchanged; this check
        // runs even with cancel.
        const auto status = WebText::parseStatus(req.get_param_value("status"));
        if (!status) {
            res.status = 400;
            return;
        }
        reply.status = *status;
    }
    std::lock_guard lock(m_mutex);
    if (req.has_param("cancel"))
        m_reply.reset();
    else
        m_reply = std::move(reply);
    res.status = 204;
}

bool ReplyOverride::answer(httplib::Response& res)
{
    std::lock_guard lock(m_mutex);
    if (!m_reply)
        return false;
    res.status = m_reply->status;
    res.set_content(m_reply->body, m_contentType);
    // Used once: the next request gets the real reply.
    m_reply.reset();
    return true;
}

void ReplyOverride::reset()
{
    std::lock_guard lock(m_mutex);
    m_reply.reset();
}

} // namespace ControlRoutes
