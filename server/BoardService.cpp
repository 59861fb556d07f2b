/*
 * Serves the board over HTTP: a POST route takes form posts, and a GET route renders the stored
 * posts page by page. receivePost drains the body under a size cap and lets a forced reply take
 * precedence. handlePost then decodes the Shift-JIS form fields, checks them, and stores the post
 * through Storage, which returns stored, duplicate or too soon for the current interval. Every
 * answer to a post is a Shift-JIS page with status 200 whose text carries the outcome. The control
 * routes set the forced reply and the interval, and resetControls resets both.
 */
#include "server/BoardService.h"

#include "server/ControlRoutes.h"
#include "server/ServiceLog.h"
#include "server/Storage.h"
#include "server/TrustedProxies.h"
#include "server/WebText.h"

#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <map>

namespace {

const char* const kPostPath = "/.cgi-bin/kestrine/regist_kestrin_regreg.cgi";
const char* const kPagePath = "/.cgi-bin/kestrine/joyful.cgi";

const char* const kAccepted = "投稿は正常に処理されました";
const char* const kDuplicate = "重複投稿のため処理を中断しました";
const char* const kTooSoon = "連続投稿はもうしばらく時間をおいて下さい";
const char* const kTooLarge = "投稿量が大きすぎます";
const char* const kInvalid = "不正なアクセスです";
const char* const kStoreFailed = "ERROR ! 投稿を保存できませんでした";

// The posting script's answer: a small Shift-JIS page, status 200 whatever
// the outcome, the outcome told by its text as the clients read it.
void answerShiftJis(httplib::Response& res, const std::string& text)
{
    // The text is escaped and the page built in UTF-8, then the whole page is converted.
    const std::string page = "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"Shift_JIS\">"
                             "<title>ケストリン掲示板</title></head>\n<body><p>"
        + WebText::htmlEscape(text) + "</p><p><a href=\"joyful.cgi\">掲示板へ戻る</a></p></body></html>\n";
    res.status = 200;
    res.set_content(WebText::utf8ToShiftJis(page), "text/html; charset=Shift_JIS");
}

// The board shows Japan's time, as its users read it.
std::string japanTime(std::int64_t ms)
{
    static const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
    // Nine hours are added before gmtime_r, so the fields read as Japan time whatever the server's
    // zone: 0 ms gives 1970/01/01(木) 09:00:00.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000) + 9 * 3600;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d(%s) %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, kWeekdays[tm.tm_wday], tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

bool isColor(const std::string& text)
{
    // Exactly six hex digits, with no '#'. The value goes unescaped into the page's style
    // attribute, and anything else is stored as black when the post arrives.
    if (text.size() != 6)
        return false;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

const char* const kPageStyle =
    "body{font-family:sans-serif;margin:1em 2em;background:#f6f7f9;color:#222}"
    "h1{font-size:1.4em}article{background:#fff;border:1px solid #ccd;border-radius:4px;margin:.8em 0;padding:.6em 1em}"
    "header{border-bottom:1px dotted #aab;padding-bottom:.3em;margin-bottom:.4em}"
    ".number{color:#668}.subject{font-weight:bold;margin:0 .6em}.date{color:#666;margin-left:.6em}"
    ".comment{white-space:pre-wrap;font-family:monospace;margin:0}nav a,nav strong{margin-right:.6em}";

} // namespace

BoardService::BoardService(Storage& storage, std::int64_t minIntervalMs)
    : m_storage(storage), m_interval(minIntervalMs)
{
}

void BoardService::attachTo(httplib::Server& server)
{
    // Registered with a content reader, so receivePost reads the body itself and can drop it past
    // the cap.
    server.Post(kPostPath, [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) { receivePost(req, res, reader); });
    server.Get(kPagePath, [this](const httplib::Request& req, httplib::Response& res) { handlePage(req, res); });
}

void BoardService::attachControlsTo(httplib::Server& server)
{
    // With the raw parameter, the body is kept as sent, without conversion.
    ControlRoutes::put(server, "/_control/boardreply",
                       [this](const httplib::Request& req, const std::string& body, httplib::Response& res) {
                           // Tests write their texts in UTF-8; the board speaks Shift-JIS.
                           m_forcedReply.control(req, req.has_param("raw") ? body : WebText::utf8ToShiftJis(body), res);
                       });
    ControlRoutes::put(server, "/_control/postinterval",
                       [this](const httplib::Request&, const std::string& body, httplib::Response& res) {
                           m_interval.control(body, res);
                       });
}

void BoardService::resetControls()
{
    m_interval.reset();
    m_forcedReply.reset();
}

void BoardService::receivePost(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader)
{
    // A body announced too large is never kept, only read and dropped: a
    // client still sending it would otherwise miss the answer. Past the
    // server's own request cap httplib skips the body without handing it over.
    bool tooLarge = WebText::parseNumber(req.get_header_value("Content-Length")).value_or(0) > kMaxPostBytes;
    std::string body;
    reader([&](const char* data, std::size_t length) {
        // Once too large, the flag stays set and the buffer stays empty, while every chunk is
        // still accepted so the body is drained.
        tooLarge = tooLarge || body.size() + length > kMaxPostBytes;
        if (tooLarge)
            body.clear();
        else
            body.append(data, length);
        return true;
    });
    // A forced reply wins over every check, including the size, but only after the body has been
    // drained.
    if (m_forcedReply.answer(res))
        return;
    if (tooLarge) {
        answerShiftJis(res, kTooLarge);
        return;
    }
    handlePost(req, body, res);
}

void BoardService::handlePost(const httplib::Request& req, const std::string& body, httplib::Response& res)
{
    // The first of each field counts; unknown fields are ignored.
    std::map<std::string, std::string> fields;
    for (const WebText::FormField& field : WebText::splitForm(body)) {
        // Fields without '=' are skipped. Keys are percent-decoded here, values only when read.
        if (field.hasValue)
            fields.try_emplace(WebText::percentDecode(field.key), field.value);
    }
    const auto text = [&fields](const char* key) -> std::optional<std::string> {
        const auto it = fields.find(key);
        if (it == fields.end())
            return std::nullopt;
        // Values are percent-decoded, then read as Shift-JIS; a value that does not convert reads
        // as absent.
        return WebText::shiftJisToUtf8(WebText::percentDecode(it->second));
    };
    const auto mode = text("mode");
    const auto name = text("name");
    const auto comment = text("comment");
    const auto subject = text("sub");
    const auto color = text("color");
    // mode must be "regist", and name and comment must convert and not be blank. An absent subject
    // gives an empty one, but a subject that is present and does not convert rejects the post.
    if (!mode || *mode != "regist" || !name || !comment || WebText::trimmed(*name).empty()
        || WebText::trimmed(*comment).empty() || (fields.count("sub") && !subject)) {
        answerShiftJis(res, kInvalid);
        return;
    }

    BoardPost post;
    post.name = *name;
    post.subject = subject.value_or("");
    post.comment = *comment;
    post.color = color && isColor(*color) ? *color : "000000";
    post.address = clientAddress(req);
    post.postedAtMs = nowMs();
    try {
        // Storage decides the outcome with the current interval, so a change made through the
        // control route applies to the next post.
        switch (m_storage.addPost(post, m_interval.ms())) {
        case AddOutcome::Stored:
            answerShiftJis(res, kAccepted);
            return;
        case AddOutcome::Duplicate:
            answerShiftJis(res, kDuplicate);
            return;
        case AddOutcome::TooSoon:
            answerShiftJis(res, kTooSoon);
            return;
        }
    } catch (const StorageError& e) {
        ServiceLog::error("board post", e.what());
    }
    // Status 200: the clients read only a 200 reply's text, and its "ERROR !"
    // row is what tells the user the board failed.
    answerShiftJis(res, kStoreFailed);
}

void BoardService::handlePage(const httplib::Request& req, httplib::Response& res)
{
    // A missing or non-numeric page reads as 1, anything below 1 as 1, and anything past the last
    // page as the last.
    long page = static_cast<long>(WebText::parseNumber(req.get_param_value("page")).value_or(1));
    page = std::max(page, 1L);
    std::vector<BoardPost> posts;
    std::int64_t total = 0;
    long pages = 1;
    try {
        total = m_storage.postCount();
        // Rounds up, and an empty board still has one page: 0 posts give 1 page, 2×kPostsPerPage+1
        // posts give 3.
        pages = std::max<long>(1, static_cast<long>((total + kPostsPerPage - 1) / kPostsPerPage));
        page = std::min(page, pages);
        posts = m_storage.posts(static_cast<int>((page - 1) * kPostsPerPage), kPostsPerPage);
    } catch (const StorageError& e) {
        ServiceLog::storageFailure(res, "board page", e.what());
        return;
    }

    std::string html = WebText::pageStart("ケストリン 速度測定掲示板", kPageStyle);
    html += "<p class=\"count\">投稿 "
        + std::to_string(total) + " 件　ページ " + std::to_string(page) + " / " + std::to_string(pages) + "</p>\n";
    if (posts.empty())
        html += "<p class=\"empty\">まだ投稿はありません。</p>\n";
    for (const BoardPost& post : posts) {
        // Subject, name and comment are escaped. The number and date are generated here, and the
        // colour was checked when the post came in, so they go in as they are.
        html += "<article id=\"post" + std::to_string(post.number) + "\"><header><span class=\"number\">["
            + std::to_string(post.number) + "]</span><span class=\"subject\">" + WebText::htmlEscape(post.subject)
            + "</span>投稿者：<span class=\"name\">" + WebText::htmlEscape(post.name) + "</span><span class=\"date\">"
            + japanTime(post.postedAtMs) + "</span></header>\n<pre class=\"comment\" style=\"color:#" + post.color
            + "\">" + WebText::htmlEscape(post.comment) + "</pre></article>\n";
    }
    // The first, the last and those near the current page: a board of
    // thousands of pages keeps a short pager.
    html += "<nav>";
    for (long p = 1; p <= pages; ++p) {
        // Page 20 of 100 shows 1, …, 15 to 25, …, 100: each ellipsis takes the place of the first
        // hidden page next to the shown run.
        if (p != 1 && p != pages && (p < page - 5 || p > page + 5)) {
            if (p == page - 6 || p == page + 6)
                html += "…";
            continue;
        }
        if (p == page)
            html += "<strong>" + std::to_string(p) + "</strong>";
        else
            html += "<a href=\"joyful.cgi?page=" + std::to_string(p) + "\">" + std::to_string(p) + "</a>";
    }
    html += "</nav>\n</body></html>\n";
    // Unlike the answers to posts, the page is served in UTF-8.
    res.set_content(html, "text/html; charset=utf-8");
}
