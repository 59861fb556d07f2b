#pragma once

#include <functional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The "/_control/" endpoints with which tests steer the service. They exist
// only when the server runs with --test-controls, and answer loopback peers only.
namespace ControlRoutes {

using Handler = std::function<void(const httplib::Request&, const std::string& body, httplib::Response&)>;

// A PUT route whose body is read raw: httplib would otherwise parse a
// form-encoded body (curl's default type) as form fields.
void put(httplib::Server& server, const std::string& path, Handler handler);

bool fromLoopback(const httplib::Request& req);

} // namespace ControlRoutes
