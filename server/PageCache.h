#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The board and ranking pages as last rendered. A page is read far more often
// than the board changes, and rendering it costs two database queries and
// the HTML: a page is kept for maxAge, and dropped at once when this server
// takes any request that may change something (a post, an entry, a control).
// Posts through another instance of a shared database show after maxAge at
// the latest.
class PageCache
{
public:
    // Distinct pages (paths with their queries) kept at most; the queries are
    // the client's choice.
    static constexpr std::size_t kMaxPages = 256;

    explicit PageCache(std::chrono::milliseconds maxAge) : m_maxAge(maxAge) {}

    // Before routing: answers from the cache when it holds this page.
    [[nodiscard]] bool answer(const httplib::Request& req, httplib::Response& res);
    // After the handler: keeps a page just rendered, or drops every page
    // after a request that may have changed one.
    void remember(const httplib::Request& req, const httplib::Response& res);
    void clear();

    static bool isPage(const httplib::Request& req);

private:
    using Clock = std::chrono::steady_clock;

    struct Page
    {
        std::string body;
        std::string contentType;
        Clock::time_point renderedAt;
    };

    static std::string keyOf(const httplib::Request& req);

    const std::chrono::milliseconds m_maxAge;
    std::mutex m_mutex;
    std::unordered_map<std::string, Page> m_pages;
    std::uint64_t m_generation = 0; // counts clear(): a page rendered across one is not kept
};
