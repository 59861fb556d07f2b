#pragma once

#include <httplib.h>

#include <string>
#include <thread>

// The service's routes on an httplib server of the test's own, on a free
// loopback port: attach them to `routes` before start().
class InProcessServer
{
public:
    InProcessServer() = default;
    ~InProcessServer()
    {
        routes.stop();
        if (m_listener.joinable())
            m_listener.join();
    }
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    // false when no port could be bound.
    [[nodiscard]] bool start()
    {
        m_port = routes.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            return false;
        m_listener = std::thread([this] { routes.listen_after_bind(); });
        while (!routes.is_running())
            std::this_thread::yield();
        return true;
    }

    // path starts with "/".
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    httplib::Server routes;

private:
    int m_port = 0;
    std::thread m_listener;
};
