/*
 * Fills a temporary storage with ranking entries in three provider groups, serves a RankingService
 * on a loopback httplib server run by a second thread, and checks the statistics page and its JSON
 * over real HTTP. The server must be bound and running before the first fetch. It is stopped and
 * its thread joined at the end.
 */
#include "server/RankingService.h"
#include "server/Storage.h"
#include "tests/server/Fetch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <httplib.h>

#include <string>
#include <thread>

namespace {

// Counts overlapping matches, since each search restarts one byte after the previous hit.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The statistics page and its JSON over a small fixture: what a visitor reads,
// escaped, and nothing of a group too small to show.
TEST(RankingStats, PageAndJsonShowTheGroupsEscaped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto storage = openStorage("", dir.path().toStdString());
    // Only the first count speeds of a group are stored, so the first group's zero-filled sixth
    // slot is never read and its five speeds give a median of 30.
    const struct
    {
        const char* provider;
        double mbps[6];
        int count;
    } groups[] = {
        {"<script>alert(1)</script>", {10, 20, 30, 40, 50.0005}, 5},
        {"光&ネット", {1.001, 2, 3.5, 4.25, 100, 200}, 6},
        {"少ない", {1, 2, 3, 4}, 4},
    };
    int address = 0;
    for (const auto& group : groups) {
        for (int i = 0; i < group.count; ++i) {
            RankingEntry e;
            e.name = "n" + std::to_string(address);
            e.measuredAt = "2022/07/07 (木) 21:05:33";
            e.prefecture = "東京";
            e.platform = "64bit";
            e.lineKind = "FTTH";
            e.provider = group.provider;
            e.mbps = group.mbps[i];
            e.address = "192.0.2." + std::to_string(++address);
            ASSERT_EQ(storage->addRankingEntry(e, 0), AddOutcome::Stored);
        }
    }
    RankingService ranking(*storage, 0);
    httplib::Server server;
    ranking.attachTo(server);
    // Binding first yields the port before the listener thread starts, and the loop below waits
    // until the server accepts before anything is fetched.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();
    const auto get = [port](const std::string& path) {
        return fetch("http://127.0.0.1:" + std::to_string(port) + path);
    };

    const FetchResult page = get("/ranking/stats");
    EXPECT_EQ(page.status, 200);
    const std::string& html = page.body;
    EXPECT_NE(html.find("<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>光&amp;ネット</td>"), std::string::npos);
    EXPECT_EQ(occurrences(html, "<script"), 1u) << "only the page's own sorting script";
    // Four entries are too few for a provider to appear, while five are enough.
    EXPECT_EQ(html.find("少ない"), std::string::npos);
    // Sorted, the six speeds are 1.001, 2, 3.5, 4.25, 100, 200, so the middle pair gives (3.5 +
    // 4.25) / 2 = 3.875.
    EXPECT_NE(html.find(">3.875</td>"), std::string::npos) << "the mean of the two middle entries";
    EXPECT_NE(html.find(">30</td>"), std::string::npos);
    EXPECT_NE(html.find(">21時</td>"), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos) << "nothing from elsewhere";

    const std::string json = get("/ranking/stats.json").body;
    EXPECT_NE(json.find("{\"name\":\"光\\u0026ネット\",\"count\":6,\"medianMbps\":3.875}"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"name\":\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\",\"count\":5,\"medianMbps\":30}"),
              std::string::npos)
        << json;
    // Every entry was measured at 21:05:33, and the count is 5 + 6 + 4 = 15, so the group hidden
    // from the provider table still counts by hour.
    EXPECT_NE(json.find("\"byHour\":[{\"hour\":21,\"count\":15,\"medianMbps\":"), std::string::npos) << json;
    EXPECT_EQ(json.find("少ない"), std::string::npos);

    // A prefecture with no entries still echoes the prefecture and answers with an empty provider
    // list.
    const std::string filtered = get("/ranking/stats.json?pref=%E5%A4%A7%E9%98%AA").body;
    EXPECT_NE(filtered.find("\"prefecture\":\"大阪\""), std::string::npos) << filtered;
    EXPECT_NE(filtered.find("\"byProvider\":[]"), std::string::npos) << filtered;
    server.stop();
    listener.join();
}

} // namespace
