/*
 * Checks how RankingService turns a registration body into a RankingEntry, first directly through
 * parseRegistration and then over HTTPS through the shared test server. Registration yields a
 * valid body, and each case replaces single fields of it. The fixture lifts the per-address
 * interval before each case and resets the server after it, so no case sees another's entries.
 */
#include "server/RankingService.h"
#include "server/Storage.h"
#include "tests/server/Fetch.h"
#include "tests/testsupport/ServerSuite.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A registration as the client builds it; pieces replaced by the cases.
struct Registration
{
    // Fields hold their wire form, percent-encoded Shift-JIS where escaped; body() splices them
    // into the sixteen pieces in the order the parser expects.
    std::string name = "KT%26Co";
    std::string kenmei = "%93%8C%8B%9E"; // 東京
    std::string kaisensyu = "FTTH(1G)%20(%8C%F5%83t%83@%83C%83o%81[)";
    // Left unescaped, so the ampersand splits the provider into A and a stray B that the parser
    // has to join back.
    std::string prob = "A&B";
    std::string kbps = "812345.678";
    std::string mbps = "812.346";
    std::string mbpsUnit = "Mbps";

    std::string body() const
    {
        return "NAME=" + name + "&PASS=&SDATE=2022/07/07%20(%96%D8)%2021:05:33&KENMEI=" + kenmei
            + "&PGVER=1.55.0.0&PLATFORM=64bit&KAISENSYU=" + kaisensyu + "&DOMAIN=[::1]:8443&SPDPRAN=1G&PROB=" + prob
            + "&KAISENGYO=%83t%83%8C%83b%83c&FILESIZE=28000000&KBPS=" + kbps + "&KBPSMEI=Kbps&MBPS=" + mbps
            + "&MBPSMEI=" + mbpsUnit;
    }
};

TEST(RankingRegistration, DecodesTheSixteenPieces)
{
    // The default body decodes in full, including %26 in the name back to an ampersand and the
    // Shift-JIS line kind and supplier.
    const auto entry = RankingService::parseRegistration(Registration{}.body());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, "KT&Co");
    EXPECT_EQ(entry->measuredAt, "2022/07/07 (木) 21:05:33");
    EXPECT_EQ(entry->prefecture, "東京");
    EXPECT_EQ(entry->lineKind, "FTTH(1G) (光ファイバー)");
    EXPECT_EQ(entry->provider, "A&B") << "the stray piece B belongs to the provider";
    EXPECT_EQ(entry->lineSupplier, "フレッツ");
    EXPECT_EQ(entry->place, "[::1]:8443");
    EXPECT_EQ(entry->fileSize, 28'000'000);
    EXPECT_DOUBLE_EQ(entry->mbps, 812.346);
    EXPECT_DOUBLE_EQ(entry->kbps, 812345.678);
}

TEST(RankingRegistration, MalformedIsRefused)
{
    struct Case
    {
        const char* what;
        std::string body;
    };
    Registration noName;
    noName.name = "";
    Registration badSpeed;
    badSpeed.mbps = "fast";
    Registration negative;
    // A negative kbps is refused, and so is a speed with an exponent, here one far past the range
    // of a double.
    negative.kbps = "-1.000";
    Registration exponent;
    exponent.mbps = "1e999";
    Registration unit;
    unit.mbpsUnit = "Gbps";
    Registration sjis;
    // A single escaped byte on its own, which has to be refused rather than passed through.
    sjis.kenmei = "%93";
    // A provider that imitates a later piece must not replace it.
    Registration imitation;
    imitation.prob = "A&MBPS=99999";
    // Cutting the body before &MBPS= drops both MBPS and MBPSMEI.
    const std::string full = Registration{}.body();
    const Case cases[] = {
        {"no name", noName.body()},
        {"speed not a number", badSpeed.body()},
        {"negative speed", negative.body()},
        {"exponent", exponent.body()},
        {"wrong unit", unit.body()},
        {"not Shift-JIS", sjis.body()},
        {"provider imitating a piece", imitation.body()},
        {"piece missing", full.substr(0, full.find("&MBPS="))},
        {"stray before the first piece", "X&" + full},
        {"empty", ""},
    };
    // No case may yield an entry; the label names the failing case in the output.
    for (const Case& c : cases)
        EXPECT_FALSE(RankingService::parseRegistration(c.body).has_value()) << c.what;
}

class Ranking : public ServerSuite
{
protected:
    // Every entry here comes from one address.
    void SetUp() override { ASSERT_TRUE(server->control("/_control/rankinginterval", "0")); }
    void TearDown() override { ASSERT_TRUE(server->control("/_control/reset", "")); }

    static std::string url(const std::string& path) { return server->httpsUrl(QString::fromStdString(path)).toStdString(); }
    // Posts to the registration endpoint over HTTPS, trusting the server's CA file. The body is
    // passed by pointer and lives until fetch returns, because it is the caller's argument.
    static FetchResult insert(const std::string& body)
    {
        FetchOptions options;
        options.caFile = server->caFile().toStdString();
        options.postBody = &body;
        return fetch(url("/ranking/rankinginsert.php"), options);
    }
    static std::string get(const std::string& path)
    {
        FetchOptions options;
        options.caFile = server->caFile().toStdString();
        return fetch(url(path), options).body;
    }
};

TEST_F(Ranking, RegisteredEntriesShowFastestFirstAndFilter)
{
    Registration slow;
    slow.name = "%92x%82%A2"; // 遅い
    slow.mbps = "12.500";
    slow.kenmei = "%91%E5%8D%E3"; // 大阪
    Registration fast;
    fast.name = "%91%AC%82%A2"; // 速い
    fast.mbps = "950.125";
    fast.kaisensyu = "ADSL";
    // Both valid registrations are answered OK, but an empty kbps gets NG and must not show in the
    // ranking.
    EXPECT_EQ(insert(slow.body()).body, "OK");
    EXPECT_EQ(insert(fast.body()).body, "OK");
    Registration broken;
    broken.kbps = "";
    EXPECT_EQ(insert(broken.body()).body, "NG");

    const std::string html = get("/ranking/");
    EXPECT_NE(html.find("<td>A&amp;B</td>"), std::string::npos);
    // The faster entry is listed first.
    EXPECT_LT(html.find("速い"), html.find("遅い"));
    EXPECT_NE(html.find("950.125"), std::string::npos);

    // The prefecture filter keeps only the Osaka entry, and the kind filter on the JSON keeps only
    // the ADSL one.
    const std::string osaka = get("/ranking/?pref=%E5%A4%A7%E9%98%AA");
    EXPECT_NE(osaka.find("遅い"), std::string::npos);
    EXPECT_EQ(osaka.find("速い"), std::string::npos);
    const std::string adsl = get("/ranking/ranking.json?kind=ADSL");
    EXPECT_NE(adsl.find("\"name\":\"速い\""), std::string::npos) << adsl;
    EXPECT_EQ(adsl.find("遅い"), std::string::npos);
    const std::string json = get("/ranking/ranking.json");
    // Ranks are numbered from 1 in speed order.
    EXPECT_LT(json.find("\"rank\":1,\"name\":\"速い\""), json.find("\"rank\":2,\"name\":\"遅い\"")) << json;
    EXPECT_NE(json.find("\"provider\":\"A\\u0026B\""), std::string::npos) << json;
}

TEST_F(Ranking, ForcedReply)
{
    // A forced reply answers one registration only, and the next one gets the normal OK again.
    // With status=500, both the status and the body are forced.
    ASSERT_TRUE(server->control("/_control/rankingreply", "OK!"));
    EXPECT_EQ(insert(Registration{}.body()).body, "OK!");
    EXPECT_EQ(insert(Registration{}.body()).body, "OK");
    ASSERT_TRUE(server->control("/_control/rankingreply?status=500", "ok"));
    const FetchResult failed = insert(Registration{}.body());
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "ok");
}

} // namespace
