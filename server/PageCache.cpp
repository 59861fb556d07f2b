#include "server/PageCache.h"

#include <httplib.h>

#include <optional>

namespace {

// What the request handled on this thread found: the generation its miss
// began in, or nothing when it was answered from the cache or is no page.
thread_local std::optional<std::uint64_t> t_missedIn;

} // namespace

bool PageCache::isPage(const httplib::Request& req)
{
    if (req.method != "GET")
        return false;
    return req.path == "/.cgi-bin/kestrine/joyful.cgi" || req.path == "/ranking/" || req.path == "/ranking/index.html"
        || req.path == "/ranking/ranking.json";
}

std::string PageCache::keyOf(const httplib::Request& req)
{
    // httplib has parsed the query; its parameters in their sorted order name the page.
    std::string key = req.path;
    for (const auto& [name, value] : req.params) {
        key += '\n';
        key += name;
        key += '=';
        key += value;
    }
    return key;
}

bool PageCache::answer(const httplib::Request& req, httplib::Response& res)
{
    t_missedIn.reset();
    if (!isPage(req))
        return false;
    const std::string key = keyOf(req);
    std::lock_guard lock(m_mutex);
    const auto it = m_pages.find(key);
    if (it != m_pages.end() && Clock::now() - it->second.renderedAt < m_maxAge) {
        res.set_content(it->second.body, it->second.contentType.c_str());
        return true;
    }
    t_missedIn = m_generation;
    return false;
}

void PageCache::remember(const httplib::Request& req, const httplib::Response& res)
{
    if (req.method != "GET" && req.method != "HEAD") {
        clear();
        return;
    }
    if (!t_missedIn)
        return;
    const std::uint64_t missedIn = *t_missedIn;
    t_missedIn.reset();
    if (res.status != 200 || res.body.empty())
        return;
    Page page{res.body, res.get_header_value("Content-Type"), Clock::now()};
    const std::string key = keyOf(req);
    std::lock_guard lock(m_mutex);
    if (missedIn != m_generation)
        return;
    if (m_pages.size() >= kMaxPages && !m_pages.contains(key))
        m_pages.clear();
    m_pages[key] = std::move(page);
}

void PageCache::clear()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_pages.clear();
}
