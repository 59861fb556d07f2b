#include "server/ControlRoutes.h"

#include <httplib.h>

namespace ControlRoutes {

// Loopback is all the server listens on; the check keeps that true should the
// binding ever change.
bool fromLoopback(const httplib::Request& req)
{
    return req.remote_addr == "::1" || req.remote_addr.starts_with("127.") || req.remote_addr == "::ffff:127.0.0.1";
}

std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader&)>
rawBody(Handler handler)
{
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        std::string body;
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

} // namespace ControlRoutes
