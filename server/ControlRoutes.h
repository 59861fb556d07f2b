#pragma once

#include <functional>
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

bool fromLoopback(const httplib::Request& req);

} // namespace ControlRoutes
