/*
 * Serves the speed ranking under /ranking/. parseRegistration splits a client's form body into its
 * sixteen pieces, decodes them from Shift_JIS and checks them into a RankingEntry. handleInsert
 * stamps that entry with the client's address and the time, then hands it to storage with the
 * current interval. The page and JSON handlers read entries or grouped statistics from storage for
 * the prefecture and line kind in the query, and build their output by concatenation, escaping
 * stored text. A storage failure ends a handler early through ServiceLog; the control routes set a
 * one-off forced reply and the interval, and resetControls restores both.
 */
#include "server/RankingService.h"

#include "server/ControlRoutes.h"
#include "server/ServiceLog.h"
#include "server/Storage.h"
#include "server/TrustedProxies.h"
#include "server/WebText.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The registration's pieces in the order the clients send them.
enum Piece {
    Name, Password, MeasuredAt, Prefecture, ProgramVersion, Platform, LineKind, Place,
    SpeedPlan, Provider, LineSupplier, FileSize, Kbps, KbpsUnit, Mbps, MbpsUnit, PieceCount
};
// Each key sits at the index of its Piece, so the index pieceOf finds is also the enum value, and
// PieceCount sizes every per-piece array.
constexpr std::array<std::string_view, PieceCount> kPieceKeys = {
    "NAME", "PASS", "SDATE", "KENMEI", "PGVER", "PLATFORM", "KAISENSYU", "DOMAIN",
    "SPDPRAN", "PROB", "KAISENGYO", "FILESIZE", "KBPS", "KBPSMEI", "MBPS", "MBPSMEI"};

// Texts beyond this are no line description but an attempt to fill the page.
constexpr std::size_t kMaxTextBytes = 400;

// Offered in this order as the form's prefecture choice; filterForm marks one as selected by exact
// text comparison with the filter.
const std::array<const char*, 47> kPrefectures = {
    "北海道", "青森", "岩手", "宮城", "秋田", "山形", "福島", "東京", "神奈川", "埼玉", "千葉", "茨城",
    "栃木", "群馬", "山梨", "新潟", "長野", "富山", "石川", "福井", "愛知", "岐阜", "静岡", "三重",
    "大阪", "兵庫", "京都", "滋賀", "奈良", "和歌山", "鳥取", "島根", "岡山", "広島", "山口", "徳島",
    "香川", "愛媛", "高知", "福岡", "佐賀", "長崎", "熊本", "大分", "宮崎", "鹿児島", "沖縄"};

// A linear search of the sixteen keys. The -1 for a key that names no piece makes
// parseRegistration treat the field as the continuation of the previous value.
int pieceOf(std::string_view key)
{
    for (int i = 0; i < PieceCount; ++i) {
        if (kPieceKeys[static_cast<std::size_t>(i)] == key)
            return i;
    }
    return -1;
}

// Digits with an optional fraction, as the clients write speeds ("###0.000").
std::optional<double> parseSpeed(const std::string& text)
{
    // An empty text is no speed, and the length cap keeps strtod's input short.
    if (text.empty() || text.size() > 32)
        return std::nullopt;
    bool point = false;
    bool digitBeforePoint = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A point counts only once, after at least one digit and not as the last character: "12.5"
        // passes, while ".5", "12." and "1.2.3" fail.
        if (c == '.' && !point && digitBeforePoint && i + 1 < text.size()) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            // Becomes true at the first digit before any point and then stays true.
            digitBeforePoint = digitBeforePoint || !point;
        } else {
            return std::nullopt;
        }
    }
    // The scan has already shown the text is digits with an optional fraction, so strtod reads all
    // of it and needs no end pointer.
    const double value = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Fixed three decimals, the clients' own format: 12.3456 becomes "12.346".
std::string formatSpeed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// httplib gives an absent parameter as an empty string, the same value the form's all-choice
// option sends.
RankingFilter filterOf(const httplib::Request& req)
{
    RankingFilter filter;
    filter.prefecture = req.get_param_value("pref");
    filter.lineKind = req.get_param_value("kind");
    return filter;
}

void answerText(httplib::Response& res, const char* text)
{
    res.set_content(text, "text/plain; charset=Shift_JIS");
}

// The prefecture and line kind choice of the ranking's pages.
std::string filterForm(const RankingFilter& filter, const std::vector<std::string>& kinds, const char* action)
{
    // Both the value attribute and the label are escaped. The option is marked selected when it
    // equals the filter's value, so the form shows the choice that produced the page.
    const auto option = [](const std::string& value, const std::string& chosen) {
        return "<option value=\"" + WebText::htmlEscape(value) + "\"" + (value == chosen ? " selected" : "") + ">"
            + WebText::htmlEscape(value) + "</option>";
    };
    std::string html = std::string("<form method=\"get\" action=\"") + action
        + "\">県名：<select name=\"pref\"><option value=\"\">すべて</option>";
    for (const char* prefecture : kPrefectures)
        html += option(prefecture, filter.prefecture);
    html += "</select> 回線の種類：<select name=\"kind\"><option value=\"\">すべて</option>";
    // Line kinds are listed in the order storage returns them, after the empty all-choice.
    for (const std::string& kind : kinds)
        html += option(kind, filter.lineKind);
    html += "</select> <button type=\"submit\">表示</button></form>";
    return html;
}

// The shortest decimal that reads back as the same speed: a median between
// two entries may need a fourth decimal.
std::string formatMedian(double value)
{
    char text[64];
    // Fixed to_chars with no precision gives the shortest digits that read back exactly: a median
    // of 0.5 and 0.625 prints as "0.5625", where formatSpeed would cut it to three places.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

// One stats table as both the stats page and the stats JSON describe it.
struct StatsTable
{
    const char* heading;
    const char* column;
    const char* jsonKey;
    // Refers into the RankingStats given to statsTables, so that stats object must outlive the
    // returned vector.
    const std::vector<RankingGroup>& groups;
    // The hour table writes its group names as given: as numbers in data-v and in JSON, and with 時
    // appended on the page.
    bool hours;
};

// Fixes the order, headings and JSON keys of the four tables, so the page and the JSON list them
// alike.
std::vector<StatsTable> statsTables(const RankingStats& stats)
{
    return {{"プロバイダ別", "プロバイダ", "byProvider", stats.byProvider, false},
            {"県別", "県名", "byPrefecture", stats.byPrefecture, false},
            {"回線の種類別", "回線の種類", "byLineKind", stats.byLineKind, false},
            {"測定時刻別", "時刻", "byHour", stats.byHour, true}};
}

// Sorts a table by the column whose heading is clicked, numbers by their
// data-v value; a second click reverses the order.
const char* const kSortScript =
    "document.querySelectorAll('table.sortable th').forEach(function(th){th.title='クリックで並べ替え';"
    "th.addEventListener('click',function(){"
    "var body=th.closest('table').tBodies[0],i=th.cellIndex,up=th.dataset.order!=='up';"
    "th.closest('tr').querySelectorAll('th').forEach(function(h){delete h.dataset.order;});th.dataset.order=up?'up':'down';"
    "var key=function(row){var c=row.cells[i];return c.dataset.v!==undefined?parseFloat(c.dataset.v):c.textContent;};"
    "Array.from(body.rows).sort(function(a,b){var x=key(a),y=key(b);"
    "var r=typeof x==='number'?x-y:x.localeCompare(y,'ja');return up?r:-r;})"
    ".forEach(function(row){body.appendChild(row);});});});";

// Shared by the ranking page and the stats page; the last rules style the sort arrows and the bars
// that only the stats page draws.
const char* const kPageStyle =
    "body{font-family:sans-serif;margin:1em 2em;background:#f6f7f9;color:#222}h1{font-size:1.4em}"
    "table{border-collapse:collapse;background:#fff}th,td{border:1px solid #ccd;padding:.25em .6em}"
    "th{background:#e4e8f0;white-space:nowrap}td.speed{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}"
    "td.date{white-space:nowrap}form{margin:.8em 0}h2{font-size:1.1em;margin-top:1.4em}"
    "table.sortable th{cursor:pointer}th[data-order=up]::after{content:' ▲'}th[data-order=down]::after{content:' ▼'}"
    "svg.bar rect{fill:#4a78c8}";

} // namespace

// The size check comes before any splitting, so an oversized body is refused without parsing it.
std::optional<RankingEntry> RankingService::parseRegistration(std::string_view body)
{
    if (body.size() > kMaxBodyBytes)
        return std::nullopt;
    std::array<std::optional<std::string>, PieceCount> raw;
    int current = -1;
    for (const WebText::FormField& field : WebText::splitForm(body)) {
        // A field without "=" never starts a piece, even when its text matches a key.
        int piece = field.hasValue ? pieceOf(field.key) : -1;
        // A known piece not seen yet starts a field; anything else is the rest
        // of the value before it.
        if (piece >= 0 && raw[static_cast<std::size_t>(piece)].has_value())
            piece = -1;
        if (piece >= 0) {
            raw[static_cast<std::size_t>(piece)] = field.value;
            current = piece;
        } else if (current >= 0) {
            // Stray text is joined back with the "&" that split it while still percent-encoded, so
            // "PROB=a&b" keeps PROB as "a&b". A repeated key such as a second NAME=x ends up here
            // too, appended as "&NAME=x" to the current value.
            std::string& value = *raw[static_cast<std::size_t>(current)];
            value += '&';
            value += field.key;
            if (field.hasValue)
                value += '=' + field.value;
        } else {
            // Text before any known key has no field to join, so the whole body is refused.
            return std::nullopt;
        }
    }
    std::array<std::string, PieceCount> text;
    for (std::size_t i = 0; i < PieceCount; ++i) {
        // All sixteen pieces must be present; one missing piece refuses the registration even when
        // the rest are valid.
        if (!raw[i])
            return std::nullopt;
        // Percent decoding comes first, then the Shift_JIS bytes become UTF-8. The 400-byte cap
        // applies to the UTF-8 text, which can be longer than the bytes sent.
        auto decoded = WebText::shiftJisToUtf8(WebText::percentDecode(*raw[i]));
        if (!decoded || decoded->size() > kMaxTextBytes)
            return std::nullopt;
        text[i] = std::move(*decoded);
    }
    const auto kbps = parseSpeed(text[Kbps]);
    const auto mbps = parseSpeed(text[Mbps]);
    const auto fileSize = WebText::parseNumber(text[FileSize]);
    // The unit pieces must read exactly "Kbps" and "Mbps", the name must have non-blank text and
    // the platform must not be empty; other pieces, even an empty prefecture, pass as they are.
    if (!kbps || !mbps || !fileSize || text[KbpsUnit] != "Kbps" || text[MbpsUnit] != "Mbps" || WebText::trimmed(text[Name]).empty()
        || text[Platform].empty())
        return std::nullopt;

    // The password is not kept: nothing here needs it, and a stored one could leak.
    RankingEntry entry;
    entry.name = text[Name];
    entry.measuredAt = text[MeasuredAt];
    entry.prefecture = text[Prefecture];
    entry.programVersion = text[ProgramVersion];
    entry.platform = text[Platform];
    entry.lineKind = text[LineKind];
    entry.place = text[Place];
    entry.speedPlan = text[SpeedPlan];
    entry.provider = text[Provider];
    entry.lineSupplier = text[LineSupplier];
    entry.fileSize = static_cast<std::int64_t>(*fileSize);
    entry.kbps = *kbps;
    entry.mbps = *mbps;
    return entry;
}

RankingService::RankingService(Storage& storage, std::int64_t minIntervalMs)
    : m_storage(storage), m_interval(minIntervalMs)
{
}

// Both index paths share one handler. The POST route goes through ControlRoutes::rawBody, whose
// wrapper hands the body to handleInsert as a string.
void RankingService::attachTo(httplib::Server& server)
{
    using httplib::Request;
    using httplib::Response;
    server.Post("/ranking/rankinginsert.php",
                ControlRoutes::rawBody([this](const Request& req, const std::string& body, Response& res) {
                    handleInsert(req, body, res);
                }));
    server.Get("/ranking/", [this](const Request& req, Response& res) { handlePage(req, res); });
    server.Get("/ranking/index.html", [this](const Request& req, Response& res) { handlePage(req, res); });
    server.Get("/ranking/ranking.json", [this](const Request& req, Response& res) { handleJson(req, res); });
    server.Get("/ranking/stats", [this](const Request& req, Response& res) { handleStatsPage(req, res); });
    server.Get("/ranking/stats.json", [this](const Request& req, Response& res) { handleStatsJson(req, res); });
}

void RankingService::attachControlsTo(httplib::Server& server)
{
    // The reply override is given the request as well as the body, while the interval control
    // needs only the body.
    ControlRoutes::put(server, "/_control/rankingreply",
                       [this](const httplib::Request& req, const std::string& body, httplib::Response& res) {
                           m_forcedReply.control(req, body, res);
                       });
    ControlRoutes::put(server, "/_control/rankinginterval",
                       [this](const httplib::Request&, const std::string& body, httplib::Response& res) {
                           m_interval.control(body, res);
                       });
}

// Returns the interval to its constructor value and clears any pending forced reply.
void RankingService::resetControls()
{
    m_interval.reset();
    m_forcedReply.reset();
}

void RankingService::handleInsert(const httplib::Request& req, const std::string& body, httplib::Response& res)
{
    // Checked before parsing, so a forced reply answers even a malformed body, and the handler
    // stores nothing.
    if (m_forcedReply.answer(res))
        return;
    std::optional<RankingEntry> entry = parseRegistration(body);
    if (!entry) {
        answerText(res, "NG");
        return;
    }
    // The address and time come from the server and not from the body, so the interval check in
    // storage keys on who actually sent the entry.
    entry->address = clientAddress(req);
    entry->receivedAtMs = nowMs();
    // The clients take "OK" for success and anything else for a refusal; the
    // rules' refusals and a storage failure alike store nothing.
    try {
        // The interval is read at this moment, so a control change applies from the next
        // registration on.
        const AddOutcome outcome = m_storage.addRankingEntry(*entry, m_interval.ms());
        answerText(res, outcome == AddOutcome::Stored ? "OK" : "NG");
    } catch (const StorageError& e) {
        ServiceLog::error("ranking registration", e.what());
        answerText(res, "NG");
    }
}

void RankingService::handlePage(const httplib::Request& req, httplib::Response& res)
{
    const RankingFilter filter = filterOf(req);
    std::vector<RankingEntry> entries;
    std::vector<std::string> kinds;
    try {
        entries = m_storage.rankingEntries(filter);
        kinds = m_storage.rankingLineKinds();
    } catch (const StorageError& e) {
        ServiceLog::storageFailure(res, "ranking page", e.what());
        // ServiceLog::storageFailure is given the response to answer; returning here leaves the
        // page unbuilt.
        return;
    }
    std::string html = WebText::pageStart("ケストリン 速度ランキング", kPageStyle);
    html += "<p><a href=\"stats\">統計</a></p>\n";
    html += filterForm(filter, kinds, "./");
    html += "\n<table>\n<tr><th>順位</th><th>名前</th>"
            "<th>Mbps</th><th>Kbps</th><th>回線の種類</th><th>速度のプラン</th><th>回線業者</th><th>プロバイダ</th>"
            "<th>県名</th><th>測定日時</th></tr>\n";
    // Rank is the position in the order storage returns, counted from 1; ties still get distinct
    // ranks.
    int rank = 0;
    for (const RankingEntry& e : entries) {
        html += "<tr><td>" + std::to_string(++rank) + "</td><td>" + WebText::htmlEscape(e.name)
            + "</td><td class=\"speed\">" + formatSpeed(e.mbps) + "</td><td class=\"speed\">" + formatSpeed(e.kbps)
            + "</td><td>" + WebText::htmlEscape(e.lineKind) + "</td><td>" + WebText::htmlEscape(e.speedPlan)
            + "</td><td>" + WebText::htmlEscape(e.lineSupplier) + "</td><td>" + WebText::htmlEscape(e.provider)
            + "</td><td>" + WebText::htmlEscape(e.prefecture) + "</td><td class=\"date\">" + WebText::htmlEscape(e.measuredAt)
            + "</td></tr>\n";
    }
    html += "</table>\n";
    // The table header is sent even when nothing matches, and this note follows it.
    if (entries.empty())
        html += "<p class=\"empty\">登録はまだありません。</p>\n";
    html += "</body></html>\n";
    res.set_content(html, "text/html; charset=utf-8");
}

void RankingService::handleJson(const httplib::Request& req, httplib::Response& res)
{
    std::vector<RankingEntry> entries;
    try {
        entries = m_storage.rankingEntries(filterOf(req));
    } catch (const StorageError& e) {
        ServiceLog::storageFailure(res, "ranking json", e.what(), true);
        return;
    }
    const auto field = [](const char* key, const std::string& value) {
        return std::string("\"") + key + "\":\"" + WebText::jsonEscape(value) + "\"";
    };
    std::string json = "{\"entries\":[";
    // rank doubles as the first-entry flag: a comma goes before each entry except the first.
    int rank = 0;
    for (const RankingEntry& e : entries) {
        if (rank > 0)
            json += ',';
        // Speeds and file size go out as bare JSON numbers, the speeds with three decimals; every
        // text field is escaped and quoted.
        json += "\n{\"rank\":" + std::to_string(++rank) + "," + field("name", e.name) + ",\"mbps\":"
            + formatSpeed(e.mbps) + ",\"kbps\":" + formatSpeed(e.kbps) + ",\"fileSize\":" + std::to_string(e.fileSize)
            + "," + field("lineKind", e.lineKind) + "," + field("speedPlan", e.speedPlan) + ","
            + field("lineSupplier", e.lineSupplier) + "," + field("provider", e.provider) + ","
            + field("prefecture", e.prefecture) + "," + field("measuredAt", e.measuredAt) + ","
            + field("programVersion", e.programVersion) + "," + field("platform", e.platform) + ","
            + field("place", e.place) + "}";
    }
    json += "\n]}\n";
    res.set_content(json, "application/json; charset=utf-8");
}

void RankingService::handleStatsPage(const httplib::Request& req, httplib::Response& res)
{
    const RankingFilter filter = filterOf(req);
    RankingStats stats;
    std::vector<std::string> kinds;
    try {
        // One call yields all four groupings. kMinGroupSize is passed to storage and also shown in
        // the page's note.
        stats = m_storage.rankingStats(filter, kMinGroupSize);
        kinds = m_storage.rankingLineKinds();
    } catch (const StorageError& e) {
        ServiceLog::storageFailure(res, "ranking stats page", e.what());
        return;
    }
    std::string html = WebText::pageStart("ケストリン 速度ランキングの統計", kPageStyle);
    html += "<p><a href=\"./\">ランキングへ戻る</a></p>\n";
    html += filterForm(filter, kinds, "stats");
    html += "\n<p>登録の速度の中央値と登録数です。登録が" + std::to_string(kMinGroupSize)
        + "件に満たないグループは表示しません。見出しをクリックすると並べ替えます。</p>\n";
    constexpr int kBarWidth = 160;
    for (const StatsTable& table : statsTables(stats)) {
        html += std::string("<h2>") + table.heading + "</h2>\n";
        if (table.groups.empty()) {
            html += "<p class=\"empty\">表示できるグループはありません。</p>\n";
            continue;
        }
        // The fastest median sets the full bar width. Starting at 0, with the check below, keeps
        // all-zero medians from dividing by zero.
        double fastest = 0;
        for (const RankingGroup& group : table.groups)
            fastest = std::max(fastest, group.medianMbps);
        html += std::string("<table class=\"sortable\"><thead><tr><th>") + table.column
            + "</th><th>登録数</th><th>中央値 (Mbps)</th><th></th></tr></thead><tbody>\n";
        for (const RankingGroup& group : table.groups) {
            const std::string median = formatMedian(group.medianMbps);
            // A bar scales against the fastest median: 25 Mbps against a fastest of 100 Mbps gives
            // lround(160 × 25 / 100) = 40 pixels.
            const long width = fastest > 0 ? std::lround(kBarWidth * group.medianMbps / fastest) : 0;
            // data-v holds the number the sort script compares: the hour, the count and the
            // median. The name column of the other tables has no data-v and sorts by its text.
            html += "<tr><td" + (table.hours ? " data-v=\"" + group.name + "\">" + group.name + "時"
                                             : ">" + WebText::htmlEscape(group.name))
                + "</td><td class=\"speed\" data-v=\"" + std::to_string(group.count) + "\">"
                + std::to_string(group.count) + "</td><td class=\"speed\" data-v=\"" + median + "\">" + median
                + "</td><td><svg class=\"bar\" width=\"" + std::to_string(kBarWidth)
                + "\" height=\"12\" aria-hidden=\"true\"><rect width=\"" + std::to_string(width)
                + "\" height=\"12\"/></svg></td></tr>\n";
        }
        html += "</tbody></table>\n";
    }
    // The script goes after the tables so that they exist when it attaches its click handlers.
    html += "<script>";
    html += kSortScript;
    html += "</script>\n</body></html>\n";
    res.set_content(html, "text/html; charset=utf-8");
}

void RankingService::handleStatsJson(const httplib::Request& req, httplib::Response& res)
{
    const RankingFilter filter = filterOf(req);
    RankingStats stats;
    try {
        stats = m_storage.rankingStats(filter, kMinGroupSize);
    } catch (const StorageError& e) {
        ServiceLog::storageFailure(res, "ranking stats json", e.what(), true);
        return;
    }
    // The filter is echoed back so a client can tell which subset the groups describe.
    std::string json = "{\"prefecture\":\"" + WebText::jsonEscape(filter.prefecture) + "\",\"lineKind\":\""
        + WebText::jsonEscape(filter.lineKind) + "\",\"minimumCount\":" + std::to_string(kMinGroupSize);
    for (const StatsTable& table : statsTables(stats)) {
        // Each table becomes an array under its jsonKey, empty when storage returned no groups for
        // it.
        json += std::string(",\n\"") + table.jsonKey + "\":[";
        bool first = true;
        for (const RankingGroup& group : table.groups) {
            json += first ? "" : ",";
            first = false;
            // Hours go out as bare numbers under "hour", other groups as escaped strings under
            // "name".
            json += table.hours ? "{\"hour\":" + group.name : "{\"name\":\"" + WebText::jsonEscape(group.name) + "\"";
            json += ",\"count\":" + std::to_string(group.count) + ",\"medianMbps\":" + formatMedian(group.medianMbps)
                + "}";
        }
        json += "]";
    }
    json += "}\n";
    res.set_content(json, "application/json; charset=utf-8");
}
