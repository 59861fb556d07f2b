#include "server/WebText.h"
#include "tests/server/Fetch.h"
#include "tests/testsupport/LocalServer.h"
#include "tests/testsupport/PostgresCluster.h"

#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kAccepted = "投稿は正常に処理されました";

std::string boardBody(const std::string& comment)
{
    return "mode=regist&name=shared&email=&sub=&comment=" + comment + "&pwd=&color=000000&";
}

std::string rankingBody(const std::string& name)
{
    return "NAME=" + name + "&PASS=&SDATE=2022/07/07%2021:05:33&KENMEI=%93%8C%8B%9E&PGVER=1.55.0.0&PLATFORM=64bit"
           "&KAISENSYU=ADSL&DOMAIN=127.0.0.1:8443&SPDPRAN=1G&PROB=p&KAISENGYO=g&FILESIZE=28000000&KBPS=812345.678"
           "&KBPSMEI=Kbps&MBPS=812.346&MBPSMEI=Mbps";
}

// The two requests sent at the same moment, one to each instance; their
// answers as text.
std::array<std::string, 2> race(const std::array<std::string, 2>& urls, const std::array<std::string, 2>& bodies)
{
    std::array<std::string, 2> answers;
    std::latch start(2);
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < 2; ++i) {
        senders.emplace_back([&, i] {
            FetchOptions options;
            options.postBody = &bodies[i];
            start.arrive_and_wait();
            const FetchResult result = fetch(urls[i], options);
            answers[i] = WebText::shiftJisToUtf8(result.body).value_or(result.body);
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    return answers;
}

int countContaining(const std::array<std::string, 2>& answers, const std::string& text)
{
    return static_cast<int>(answers[0].find(text) != std::string::npos)
        + static_cast<int>(answers[1].find(text) != std::string::npos);
}

// Two service instances on one PostgreSQL database, as a community runs them
// behind a proxy: posts racing each other through both keep the board's and
// the ranking's rules, and killing one instance loses nothing it confirmed.
TEST(SharedDatabase, TwoInstancesKeepTheRulesAndLoseNothingWhenOneIsKilled)
{
    if (!PostgresCluster::available())
        GTEST_SKIP() << PostgresCluster::unavailableReason().toStdString();
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.start()) << cluster.errorText().toStdString();
    const QString url = cluster.createDatabase(QStringLiteral("shared"));
    ASSERT_FALSE(url.isEmpty()) << cluster.errorText().toStdString();
    std::array<LocalServer, 2> instances;
    for (LocalServer& instance : instances) {
        instance.setDatabaseUrl(url);
        ASSERT_TRUE(instance.start()) << instance.errorText().toStdString();
    }
    const auto urls = [&instances](const char* path, bool v6 = false) {
        std::array<std::string, 2> result;
        for (std::size_t i = 0; i < 2; ++i) {
            const QString p = QString::fromLatin1(path);
            result[i] = (v6 ? instances[i].http6Url(p) : instances[i].httpUrl(p)).toStdString();
        }
        return result;
    };
    const char* const postPath = "/.cgi-bin/kestrine/regist_kestrin_regreg.cgi";
    const char* const rankingPath = "/ranking/rankinginsert.php";
    std::vector<std::string> acceptedComments;
    const auto keepAccepted = [&acceptedComments](const std::array<std::string, 2>& answers,
                                                  const std::array<std::string, 2>& comments) {
        for (std::size_t i = 0; i < 2; ++i) {
            if (answers[i].find(kAccepted) != std::string::npos)
                acceptedComments.push_back(comments[i]);
        }
    };

    // The interval rule at its default (30 s): one address, two different posts.
    std::vector<bool> addresses = {false};
    if (LocalServer::ipv6LoopbackAvailable())
        addresses.push_back(true);
    else
        std::cout << "[   INFO   ] no IPv6 loopback (::1) here: the interval race runs from one address\n";
    for (const bool v6 : addresses) {
        const std::array<std::string, 2> comments = {std::string("soon-a-") + (v6 ? "6" : "4"),
                                                     std::string("soon-b-") + (v6 ? "6" : "4")};
        const auto answers = race(urls(postPath, v6), {boardBody(comments[0]), boardBody(comments[1])});
        EXPECT_EQ(countContaining(answers, kAccepted), 1) << answers[0] << "\n" << answers[1];
        EXPECT_EQ(countContaining(answers, "連続投稿はもうしばらく時間をおいて下さい"), 1);
        keepAccepted(answers, comments);
    }
    const auto quickEntries = race(urls(rankingPath), {rankingBody("quick-a"), rankingBody("quick-b")});
    EXPECT_EQ(quickEntries[0] == "OK", quickEntries[1] == "NG") << quickEntries[0] << " " << quickEntries[1];

    // The duplicate rule, without the interval: the same post through both.
    for (LocalServer& instance : instances) {
        ASSERT_TRUE(instance.control(QStringLiteral("/_control/postinterval"), "0"));
        ASSERT_TRUE(instance.control(QStringLiteral("/_control/rankinginterval"), "0"));
    }
    for (int round = 0; round < 8; ++round) {
        const std::string comment = "same-" + std::to_string(round);
        const auto answers = race(urls(postPath), {boardBody(comment), boardBody(comment)});
        EXPECT_EQ(countContaining(answers, kAccepted), 1) << answers[0] << "\n" << answers[1];
        EXPECT_EQ(countContaining(answers, "重複投稿のため処理を中断しました"), 1);
        keepAccepted(answers, {comment, comment});
        const std::string name = "twice-" + std::to_string(round);
        const auto entries = race(urls(rankingPath), {rankingBody(name), rankingBody(name)});
        EXPECT_EQ(entries[0] == "OK", entries[1] == "NG") << entries[0] << " " << entries[1];
    }

    instances[0].kill();
    const std::string board = fetch(instances[1].httpUrl(QStringLiteral("/.cgi-bin/kestrine/joyful.cgi")).toStdString()).body;
    for (const std::string& comment : acceptedComments) {
        const std::string shown = ">" + comment + "<";
        EXPECT_NE(board.find(shown), std::string::npos) << comment;
        EXPECT_EQ(board.find(shown), board.rfind(shown)) << comment << " stored once";
    }
    const std::string ranking = fetch(instances[1].httpUrl(QStringLiteral("/ranking/ranking.json")).toStdString()).body;
    for (int round = 0; round < 8; ++round) {
        const std::string name = "\"name\":\"twice-" + std::to_string(round) + "\"";
        EXPECT_NE(ranking.find(name), std::string::npos) << name;
        EXPECT_EQ(ranking.find(name), ranking.rfind(name)) << name << " stored once";
    }
    ASSERT_TRUE(instances[0].start()) << instances[0].errorText().toStdString();
    EXPECT_EQ(fetch(instances[0].httpUrl(QStringLiteral("/.cgi-bin/kestrine/joyful.cgi")).toStdString()).body, board);
}

} // namespace
