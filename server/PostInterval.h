#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace httplib {
struct Response;
}

// The shortest time between two records from one address, as the service
// was started with; tests may change it through a control route.
class PostInterval
{
public:
    explicit PostInterval(std::int64_t ms) : m_defaultMs(ms), m_ms(ms) {}

    std::int64_t ms() const { return m_ms; }
    void reset() { m_ms = m_defaultMs; }
    // The body of PUT /_control/...interval: whole seconds, up to a day.
    void control(const std::string& body, httplib::Response& res);

private:
    const std::int64_t m_defaultMs;
    std::atomic<std::int64_t> m_ms;
};
