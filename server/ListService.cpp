#include "server/ListService.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <vector>

namespace {

// How long the "timeout" mode keeps the client waiting: well past the
// one-second limit the client sets for this list.
constexpr auto kTimeoutDelay = std::chrono::seconds(3);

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

// Loopback is all the server listens on; the check keeps that true should the
// binding ever change.
bool fromLoopback(const httplib::Request& req)
{
    return req.remote_addr == "::1" || req.remote_addr.starts_with("127.") || req.remote_addr == "::ffff:127.0.0.1";
}

const std::string kLineKinds = joinLines({"光回線", "ADSL", "CATV", "モバイル", "固定無線", "その他"});
const std::string kLineSuppliers =
    joinLines({"東日本光通信", "西日本光通信", "みなとケーブル", "あおば電話", "そらモバイル", "その他"});
const std::string kProviders =
    joinLines({"ひかりネット", "あおばインターネット", "みなとISP", "さくら接続サービス", "ケーブル網プロバイダ", "その他"});

} // namespace

ListService::ListService(const StopSignal& stop, int httpPort)
    : stop_(stop), httpPort_(httpPort), listText_(defaultListText())
{
}

std::string ListService::defaultListText() const
{
    const std::string base = "http://127.0.0.1:" + std::to_string(httpPort_) + "/ksts/";
    return joinLines({
        "Suite  28MB," + base + "nnn28.jpg",
        "Suite  50MB," + base + "nnn50.jpg",
        "Suite 100MB," + base + "nnn100.jpg",
        "Suite 150MB," + base + "nnn150.jpg",
        "Suite 300MB," + base + "nn300.jpg",
    });
}

void ListService::attachTo(httplib::Server& server)
{
    using httplib::Request;
    using httplib::Response;
    server.Get("/kstdat/url.php", [this](const Request& req, Response& res) { handleTargetList(req, res); });
    server.Get("/kstdat/line_kind.php",
               [this](const Request& req, Response& res) { handleReferenceList(req, res, kLineKinds); });
    server.Get("/kstdat/line_supplier.php",
               [this](const Request& req, Response& res) { handleReferenceList(req, res, kLineSuppliers); });
    server.Get("/kstdat/provider.php",
               [this](const Request& req, Response& res) { handleReferenceList(req, res, kProviders); });
    // Bodies are read raw: httplib would otherwise parse a form-encoded body
    // (curl's default type) as form fields and refuse one above 8 KiB.
    const auto raw = [](void (ListService::*handler)(const Request&, const std::string&, Response&),
                        ListService* service) {
        return [handler, service](const Request& req, Response& res, const httplib::ContentReader& reader) {
            std::string body;
            reader([&body](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
            (service->*handler)(req, body, res);
        };
    };
    server.Put("/_control/urllist", raw(&ListService::handleListControl, this));
    server.Put("/_control/urlmode", raw(&ListService::handleModeControl, this));
}

void ListService::handleTargetList(const httplib::Request& req, httplib::Response& res)
{
    if (!isAuthorized(req)) {
        refuse(res);
        return;
    }
    Mode mode;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        mode = mode_;
        text = listText_;
    }
    switch (mode) {
    case Mode::NotFound:
        res.status = 404;
        res.set_content("404 Not Found\n", "text/plain");
        return;
    case Mode::Timeout:
        if (!stop_.sleepUntil(StopSignal::Clock::now() + kTimeoutDelay))
            return;
        break;
    case Mode::Empty:
        res.set_content("", "text/plain");
        return;
    case Mode::Malformed:
        res.set_content("%%% this is not base64 %%%", "text/plain");
        return;
    case Mode::Normal:
        break;
    }
    res.set_content(base64(text), "text/plain");
}

void ListService::handleReferenceList(const httplib::Request& req, httplib::Response& res, const std::string& text)
{
    if (!isAuthorized(req)) {
        refuse(res);
        return;
    }
    res.set_content(text, "text/plain; charset=utf-8");
}

void ListService::handleListControl(const httplib::Request& req, const std::string& body, httplib::Response& res)
{
    if (!fromLoopback(req)) {
        res.status = 403;
        return;
    }
    std::lock_guard lock(mutex_);
    listText_ = body;
    res.status = 204;
}

void ListService::handleModeControl(const httplib::Request& req, const std::string& body, httplib::Response& res)
{
    if (!fromLoopback(req)) {
        res.status = 403;
        return;
    }
    std::string word = body;
    while (!word.empty() && (word.back() == '\n' || word.back() == '\r' || word.back() == ' '))
        word.pop_back();

    std::lock_guard lock(mutex_);
    if (word == "normal")
        mode_ = Mode::Normal;
    else if (word == "404")
        mode_ = Mode::NotFound;
    else if (word == "timeout")
        mode_ = Mode::Timeout;
    else if (word == "empty")
        mode_ = Mode::Empty;
    else if (word == "malformed")
        mode_ = Mode::Malformed;
    else if (word == "reset") {
        mode_ = Mode::Normal;
        listText_ = defaultListText();
    } else {
        res.status = 400;
        res.set_content("unknown mode\n", "text/plain");
        return;
    }
    res.status = 204;
}
