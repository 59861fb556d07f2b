/*
 * Runs the whole service under load. A PostgreSQL cluster holds one database shared by two
 * LocalServer instances, and nginx balances between them, forwarding each client address in
 * X-Forwarded-For. Eight poster threads send board posts and ranking registrations, including
 * deliberate repeats, while four reader threads keep loading the board and the ranking. Once half
 * of the requests are done, the first instance is killed. Afterwards the database is read directly
 * to check that no acknowledged post was lost, nothing was stored twice, the per-address interval
 * held and the forwarded addresses were kept.
 */
#include "server/Storage.h"
#include "server/WebText.h"
#include "tests/server/Fetch.h"
#include "tests/testsupport/LocalServer.h"
#include "tests/testsupport/NginxProcess.h"
#include "tests/testsupport/PostgresCluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each poster iteration sends three requests: a board post, a shared-text post and a ranking
// registration. When i is a multiple of four it also sends a repeated board post and a second
// registration.
constexpr int kPosters = 8;
constexpr int kPostsEach = 16;  // board posts and ranking entries of each poster thread
constexpr int kReaders = 4;
// Minimum gap, in milliseconds, that the final check demands between two stored posts from one
// address.
constexpr std::int64_t kIntervalMs = 30'000;

// Refused is a correct answer just like Accepted; only Error fails the test.
enum class Answer { Accepted, Refused, Error };

struct Outcome
{
    std::string key;     // the comment of a post, the name of an entry
    std::string address; // the client the proxy forwarded
    // Stays Error unless post() recognises the reply.
    Answer answer = Answer::Error;
    std::string detail;  // for an error: what came back
};

// The whole service as a community would run it: nginx in front, two
// instances behind it sharing one PostgreSQL database, the client addresses
// forwarded by nginx. Posters write to the board and the ranking as many
// users while readers load the pages, and one instance is killed halfway.
class Scale : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!PostgresCluster::available())
            GTEST_SKIP() << PostgresCluster::unavailableReason().toStdString();
        if (!NginxProcess::available())
            GTEST_SKIP() << "nginx is not installed";
        ASSERT_TRUE(m_cluster.start()) << m_cluster.errorText().toStdString();
        m_url = m_cluster.createDatabase(QStringLiteral("scale"));
        ASSERT_FALSE(m_url.isEmpty()) << m_cluster.errorText().toStdString();
        QString upstreams;
        for (LocalServer& instance : m_instances) {
            instance.setDatabaseUrl(m_url);
            instance.setExtraArguments({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")});
            ASSERT_TRUE(instance.start()) << instance.errorText().toStdString();
            // With max_fails=1, one failed attempt is enough for nginx to take the killed instance
            // out of rotation for ten seconds.
            upstreams += QStringLiteral("        server 127.0.0.1:%1 max_fails=1 fail_timeout=10s;\n").arg(instance.httpPort());
        }
        // As deploy/nginx/kestrin.conf proxies: a post that found its instance
        // gone is tried on the other, whose rules refuse it if it was stored.
        ASSERT_TRUE(m_nginx.start(QStringLiteral("    upstream kestrin {\n") + upstreams + QStringLiteral(R"(        keepalive 32;
    }
)"),
                                  QStringLiteral(R"(        location / {
            proxy_pass http://kestrin;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
            proxy_next_upstream error timeout non_idempotent;
        }
)")))
            << m_nginx.errorText().toStdString();
    }

    // Sends one POST through nginx with the given client address forwarded, and classifies the
    // reply. The body is decoded from Shift-JIS where possible and kept raw otherwise, so the
    // board's message pages and the ranking's plain OK or NG can both be matched. A transport
    // error, a non-200 status or unrecognised text stays Error, with the curl code, status and
    // first 200 characters kept for the failure message.
    Outcome post(const std::string& path, const std::string& body, const std::string& address, const std::string& key)
    {
        FetchOptions options;
        options.postBody = &body;
        options.timeoutMs = 15'000;
        options.headers = {"X-Forwarded-For: " + address};
        const FetchResult result = fetch(m_nginx.url(QString::fromStdString(path)).toStdString(), options);
        Outcome outcome{key, address, Answer::Error, {}};
        const std::string text = WebText::shiftJisToUtf8(result.body).value_or(result.body);
        if (result.code == CURLE_OK && result.status == 200) {
            if (text == "OK" || text.find("投稿は正常に処理されました") != std::string::npos)
                outcome.answer = Answer::Accepted;
            else if (text == "NG" || text.find("連続投稿") != std::string::npos || text.find("重複投稿") != std::string::npos)
                outcome.answer = Answer::Refused;
        }
        if (outcome.answer == Answer::Error)
            outcome.detail = std::to_string(result.code) + " " + std::to_string(result.status) + " " + text.substr(0, 200);
        return outcome;
    }

    static std::string boardBody(const std::string& name, const std::string& comment)
    {
        return "mode=regist&name=" + name + "&sub=&comment=" + comment + "&color=000000";
    }
    // Every registration has the same fields apart from its name, so two with one name are
    // duplicates even when they come from different addresses.
    static std::string rankingBody(const std::string& name)
    {
        return "NAME=" + name + "&PASS=&SDATE=2022/07/07%20(%96%D8)%2021:05:33&KENMEI=%93%8C%8B%9E"
               "&PGVER=1.55.0.0&PLATFORM=64bit&KAISENSYU=FTTH&DOMAIN=speed.example&SPDPRAN=1G&PROB=x"
               "&KAISENGYO=x&FILESIZE=28000000&KBPS=812345.678&KBPSMEI=Kbps&MBPS=812.346&MBPSMEI=Mbps";
    }

    PostgresCluster m_cluster;
    QString m_url;
    // The first instance is the one killed; the second has to carry everything after the kill.
    LocalServer m_instances[2];
    NginxProcess m_nginx;
};

TEST_F(Scale, TwoInstancesBehindNginxKeepEveryRuleAndEveryAcknowledgedPostWhenOneIsKilled)
{
    // The mutex guards both outcome vectors. requestsDone decides when to kill, and postingDone
    // stops the readers.
    std::mutex mutex;
    std::vector<Outcome> boardOutcomes;
    std::vector<Outcome> rankingOutcomes;
    std::atomic<int> requestsDone{0};
    std::atomic<bool> postingDone{false};
    std::atomic<int> readErrors{0};
    std::atomic<int> reads{0};
    // A page being sent by the instance at the moment it is killed arrives cut off: no proxy can hide
    // that, and the reader simply loads again. Only reads that overlap the kill may fail.
    using Clock = std::chrono::steady_clock;
    // Both bounds start at the latest time point. A read that fails before the kill therefore ends
    // before killStarted and counts as an error, while any read that overlaps the kill is excused,
    // because killEnded stays at the maximum until the kill returns.
    std::atomic<Clock::rep> killStarted{Clock::time_point::max().time_since_epoch().count()};
    std::atomic<Clock::rep> killEnded{Clock::time_point::max().time_since_epoch().count()};
    std::atomic<int> readsCutByTheKill{0};
    std::mutex readErrorMutex;
    std::string firstReadError;

    std::vector<std::thread> threads;
    for (int t = 0; t < kPosters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPostsEach; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                // Board addresses are 198.18.t.(i+1), shared-text addresses 198.18.(100+t).(i+1)
                // and registration addresses 198.19.x.y. Each first post from an address is
                // therefore new to the interval rule, and only the again- posts reuse an address.
                const std::string address = "198.18." + std::to_string(t) + "." + std::to_string(i + 1);
                std::vector<Outcome> board;
                std::vector<Outcome> ranking;
                // Outcomes are gathered locally and appended under the lock once per iteration, so
                // the mutex is held only briefly.
                board.push_back(post("/.cgi-bin/kestrine/regist_kestrin_regreg.cgi",
                                     boardBody("u" + id, "scale-" + id), address, "scale-" + id));
                // The same user again at once, most likely through the other instance: too soon.
                if (i % 4 == 0)
                    board.push_back(post("/.cgi-bin/kestrine/regist_kestrin_regreg.cgi",
                                         boardBody("u" + id, "again-" + id), address, "again-" + id));
                // Every poster sends the same text at the same moment from its own address: one at most is stored.
                const std::string shared = "shared-" + std::to_string(i);
                board.push_back(post("/.cgi-bin/kestrine/regist_kestrin_regreg.cgi", boardBody("everyone", shared),
                                     "198.18." + std::to_string(100 + t) + "." + std::to_string(i + 1), shared));
                // The second registration reuses the name from another address, so at most one of
                // the two may be stored.
                const std::string rankingAddress = "198.19." + std::to_string(t) + "." + std::to_string(i + 1);
                ranking.push_back(post("/ranking/rankinginsert.php", rankingBody("r" + id), rankingAddress, "r" + id));
                if (i % 4 == 0)
                    ranking.push_back(post("/ranking/rankinginsert.php", rankingBody("r" + id),
                                           "198.19." + std::to_string(100 + t) + "." + std::to_string(i + 1), "r" + id));
                // Counted before the outcomes are appended; the kill loop only reads this count.
                requestsDone += static_cast<int>(board.size() + ranking.size());
                std::lock_guard lock(mutex);
                boardOutcomes.insert(boardOutcomes.end(), board.begin(), board.end());
                rankingOutcomes.insert(rankingOutcomes.end(), ranking.begin(), ranking.end());
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            // Even-numbered readers load the board and odd-numbered ones the ranking, until
            // posting is done.
            const std::string path = r % 2 == 0 ? "/.cgi-bin/kestrine/joyful.cgi" : "/ranking/";
            while (!postingDone) {
                FetchOptions options;
                options.timeoutMs = 15'000;
                const Clock::rep started = Clock::now().time_since_epoch().count();
                const FetchResult result = fetch(m_nginx.url(QString::fromStdString(path)).toStdString(), options);
                const Clock::rep ended = Clock::now().time_since_epoch().count();
                ++reads;
                if (result.code == CURLE_OK && result.status == 200)
                    continue;
                // The read overlapped the kill if it started before the kill ended and ended after
                // the kill started.
                if (started <= killEnded && ended >= killStarted) {
                    ++readsCutByTheKill;
                    continue;
                }
                ++readErrors;
                // Only the first unexcused failure is described, to keep the message short.
                std::lock_guard lock(readErrorMutex);
                if (firstReadError.empty())
                    firstReadError = path + ": curl " + std::to_string(result.code) + ", status " + std::to_string(result.status);
            }
        });
    }

    // Halfway through the posting, the first instance dies without a word.
    const int total = kPosters * kPostsEach * 3 + kPosters * (kPostsEach / 4) * 2;
    // The total is 8 × 16 × 3 + 8 × 4 × 2 = 448 requests, so the kill comes once 224 are done, or
    // after 60 seconds if posting stalls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (requestsDone < total / 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The kill is timed on both sides so that failed reads can be matched against it.
    killStarted = Clock::now().time_since_epoch().count();
    m_instances[0].kill();
    killEnded = Clock::now().time_since_epoch().count();
    // Posters are joined before postingDone is set, so readers keep loading for the whole posting;
    // only then are the readers joined.
    for (int t = 0; t < kPosters; ++t)
        threads[static_cast<std::size_t>(t)].join();
    postingDone = true;
    for (std::size_t t = kPosters; t < threads.size(); ++t)
        threads[t].join();

    EXPECT_EQ(readErrors, 0) << "of " << reads << " page loads; the first: " << firstReadError;
    // Each reader has at most one load in flight, so at most four loads can be cut.
    EXPECT_LE(readsCutByTheKill, kReaders) << "only the pages in flight when the instance died";
    for (const auto* outcomes : {&boardOutcomes, &rankingOutcomes}) {
        for (const Outcome& outcome : *outcomes)
            EXPECT_NE(outcome.answer, Answer::Error) << outcome.key << " from " << outcome.address << ": " << outcome.detail;
    }

    const QTemporaryDir scratch;
    // Opens the same database the instances used, with the scratch directory as the second
    // argument.
    const std::unique_ptr<Storage> storage = openStorage(m_url.toStdString(), scratch.path().toStdString());
    const std::vector<BoardPost> posts = storage->posts(0, 100'000);
    std::map<std::string, int> storedPosts;
    std::map<std::string, std::vector<std::int64_t>> postTimes;
    for (const BoardPost& post : posts) {
        // Counted by comment, which is unique to each post apart from the shared texts, and each
        // stored comment must appear exactly once.
        ++storedPosts[post.comment];
        postTimes[post.address].push_back(post.postedAtMs);
        EXPECT_TRUE(post.address.starts_with("198.18.")) << "stored the proxy's address: " << post.address;
    }
    int accepted = 0;
    for (const Outcome& outcome : boardOutcomes) {
        if (outcome.answer == Answer::Accepted) {
            ++accepted;
            EXPECT_EQ(storedPosts[outcome.key], 1) << "acknowledged post " << outcome.key;
        }
    }
    for (const auto& [comment, count] : storedPosts)
        EXPECT_EQ(count, 1) << "stored " << count << " times: " << comment;
    // Sorting each address's times lets neighbours be compared, so a repeat accepted too soon
    // shows as a gap under 30,000 ms.
    for (auto& [address, times] : postTimes) {
        std::sort(times.begin(), times.end());
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], kIntervalMs) << "two posts from " << address;
    }
    // 8 × 16 = 128 posts at least.
    EXPECT_GE(accepted, kPosters * kPostsEach) << "every user's first post, and one of each shared text";

    RankingFilter all;
    all.limit = 100'000;
    std::map<std::string, int> storedEntries;
    for (const RankingEntry& entry : storage->rankingEntries(all)) {
        ++storedEntries[entry.name];
        EXPECT_TRUE(entry.address.starts_with("198.19.")) << "stored the proxy's address: " << entry.address;
    }
    int registered = 0;
    for (const Outcome& outcome : rankingOutcomes) {
        if (outcome.answer == Answer::Accepted) {
            ++registered;
            EXPECT_EQ(storedEntries[outcome.key], 1) << "acknowledged entry " << outcome.key;
        }
    }
    for (const auto& [name, count] : storedEntries)
        EXPECT_EQ(count, 1) << "stored " << count << " times: " << name;
    // At least 8 × 16 − 8 = 120 registrations must be accepted.
    EXPECT_GE(registered, kPosters * kPostsEach - kPosters) << "entries registered";
    std::cout << "[ scale    ] " << boardOutcomes.size() << " board posts (" << accepted << " accepted), "
              << rankingOutcomes.size() << " ranking registrations (" << registered << " accepted), " << reads
              << " page loads, one instance killed halfway\n";
}

} // namespace
