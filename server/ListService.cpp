#include "server/ListService.h"

#include "server/ControlRoutes.h"
#include "server/GzipBomb.h"
#include "server/WebText.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <vector>

namespace {

// How long the "timeout" mode keeps the client waiting: well past the limit
// the client sets for each list (one second for the target list, thirty
// seconds without activity for the reference lists).
constexpr auto kTargetListDelay = std::chrono::seconds(3);
constexpr auto kReferenceListDelay = std::chrono::seconds(35);
// No test needs a longer hold; the cap keeps the deadline arithmetic safe.
constexpr std::uint64_t kMaxDelayMs = 3'600'000;

struct ListPaths
{
    const char* name; // in the control paths
    const char* path; // on the list server
};
constexpr ListPaths kLists[] = {
    {"url", "/kstdat/url.php"},
    {"line_kind", "/kstdat/line_kind.php"},
    {"line_supplier", "/kstdat/line_supplier.php"},
    {"provider", "/kstdat/provider.php"},
};

std::string base64(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty())
            text += "\r\n";
        text += line;
    }
    return text;
}

bool isAuthorized(const httplib::Request& req)
{
    static const std::string expected =
        "Basic " + base64(std::string(ListService::user()) + ":" + ListService::password());
    return req.get_header_value("Authorization") == expected;
}

void refuse(httplib::Response& res)
{
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"kstdat\"");
    res.set_content("401 Unauthorized\n", "text/plain");
}

} // namespace

ListService::ListService(const StopSignal& stop, int httpPort) : m_stop(stop), m_httpPort(httpPort)
{
    resetControls();
}

std::string ListService::defaultText(List list, int httpPort)
{
    switch (list) {
    case List::Targets: {
        const std::string base = "http://127.0.0.1:" + std::to_string(httpPort) + "/ksts/";
        return joinLines({
            "Suite  28MB," + base + "nnn28.jpg",
            "Suite  50MB," + base + "nnn50.jpg",
            "Suite 100MB," + base + "nnn100.jpg",
            "Suite 150MB," + base + "nnn150.jpg",
            "Suite 300MB," + base + "nn300.jpg",
        });
    }
    case List::LineKinds:
        return joinLines({"光回線", "ADSL", "CATV", "モバイル", "固定無線", "その他"});
    case List::LineSuppliers:
        return joinLines({"東日本光通信", "西日本光通信", "みなとケーブル", "あおば電話", "そらモバイル", "その他"});
    case List::Providers:
        return joinLines(
            {"ひかりネット", "あおばインターネット", "みなとISP", "さくら接続サービス", "ケーブル網プロバイダ", "その他"});
    case List::Count:
        break;
    }
    return {};
}

std::optional<ListService::Behaviour> ListService::parseMode(const std::string& word)
{
    Behaviour behaviour;
    if (word == "normal") {
        behaviour.mode = Mode::Normal;
    } else if (word == "404") {
        behaviour.mode = Mode::NotFound;
    } else if (word == "timeout") {
        behaviour.mode = Mode::Timeout;
    } else if (word.starts_with("timeout:")) {
        const auto ms = WebText::parseNumber(std::string_view(word).substr(8), kMaxDelayMs);
        if (!ms)
            return std::nullopt;
        behaviour.mode = Mode::Timeout;
        behaviour.delay = std::chrono::milliseconds(*ms);
    } else if (word == "empty") {
        behaviour.mode = Mode::Empty;
    } else if (word == "malformed") {
        behaviour.mode = Mode::Malformed;
    } else if (word.starts_with("gzip:")) {
        const auto size = WebText::parseNumber(std::string_view(word).substr(5), GzipBomb::kMaxDecodedSize);
        if (!size)
            return std::nullopt;
        behaviour.mode = Mode::GzipBomb;
        behaviour.bombSize = *size;
    } else {
        return std::nullopt;
    }
    return behaviour;
}

void ListService::attachTo(httplib::Server& server)
{
    for (std::size_t i = 0; i < static_cast<std::size_t>(List::Count); ++i) {
        server.Get(kLists[i].path, [this, list = static_cast<List>(i)](const httplib::Request& req,
                                                                        httplib::Response& res) {
            handleList(list, req, res);
        });
    }
}

void ListService::attachControlsTo(httplib::Server& server)
{
    for (std::size_t i = 0; i < static_cast<std::size_t>(List::Count); ++i) {
        const auto list = static_cast<List>(i);
        const auto setText = [this, list](const httplib::Request&, const std::string& body, httplib::Response& res) {
            handleListControl(list, body, res);
        };
        const auto setMode = [this, list](const httplib::Request&, const std::string& body, httplib::Response& res) {
            handleModeControl(list, body, res);
        };
        ControlRoutes::put(server, std::string("/_control/list/") + kLists[i].name, setText);
        ControlRoutes::put(server, std::string("/_control/listmode/") + kLists[i].name, setMode);
        if (list == List::Targets) {
            ControlRoutes::put(server, "/_control/urllist", setText);
            ControlRoutes::put(server, "/_control/urlmode", setMode);
        }
    }
}

void ListService::resetControls()
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_states.size(); ++i)
        m_states[i] = State{defaultText(static_cast<List>(i), m_httpPort), Behaviour{}};
}

void ListService::handleList(List list, const httplib::Request& req, httplib::Response& res)
{
    if (!isAuthorized(req)) {
        refuse(res);
        return;
    }
    State state;
    {
        std::lock_guard lock(m_mutex);
        state = m_states[static_cast<std::size_t>(list)];
    }
    const bool targets = list == List::Targets;
    const char* const type = targets ? "text/plain" : "text/plain; charset=utf-8";
    switch (state.behaviour.mode) {
    case Mode::NotFound:
        res.status = 404;
        res.set_content("404 Not Found\n", "text/plain");
        return;
    case Mode::Timeout: {
        const auto delay = state.behaviour.delay.value_or(
            targets ? std::chrono::milliseconds(kTargetListDelay) : std::chrono::milliseconds(kReferenceListDelay));
        if (!m_stop.sleepUntil(StopSignal::Clock::now() + delay))
            return;
        break;
    }
    case Mode::Empty:
        res.set_content("", type);
        return;
    case Mode::Malformed:
        // Not Base64 for the target list; not UTF-8 for a reference list.
        res.set_content(targets ? std::string("%%% this is not base64 %%%") : std::string("\xff\xfe\x80\xc3(\r\n\xe3\x81"),
                        type);
        return;
    case Mode::GzipBomb:
        if (!GzipBomb::serve(res, state.behaviour.bombSize, type))
            res.status = 500;
        return;
    case Mode::Normal:
        break;
    }
    res.set_content(targets ? base64(state.text) : state.text, type);
}

void ListService::handleListControl(List list, const std::string& body, httplib::Response& res)
{
    std::lock_guard lock(m_mutex);
    m_states[static_cast<std::size_t>(list)].text = body;
    res.status = 204;
}

void ListService::handleModeControl(List list, const std::string& body, httplib::Response& res)
{
    const std::string word(WebText::trimmed(body));
    std::lock_guard lock(m_mutex);
    State& state = m_states[static_cast<std::size_t>(list)];
    if (word == "reset") {
        state = State{defaultText(list, m_httpPort), Behaviour{}};
        res.status = 204;
        return;
    }
    const auto behaviour = parseMode(word);
    if (!behaviour) {
        res.status = 400;
        res.set_content("unknown mode\n", "text/plain");
        return;
    }
    state.behaviour = *behaviour;
    res.status = 204;
}
