#include "server/BoardService.h"
#include "server/RankingService.h"
#include "server/Storage.h"
#include "server/WebText.h"
#include "tests/server/Fetch.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <string>
#include <thread>

namespace {

// A storage whose database has gone: every call fails with this cause.
class FailingStorage final : public Storage
{
public:
    static constexpr const char* kCause = "database unreachable (test)";

    AddOutcome addPost(BoardPost&, std::int64_t) override { throw StorageError(kCause); }
    std::vector<BoardPost> posts(int, int) override { throw StorageError(kCause); }
    std::int64_t postCount() override { throw StorageError(kCause); }
    AddOutcome addRankingEntry(RankingEntry&, std::int64_t) override { throw StorageError(kCause); }
    std::vector<RankingEntry> rankingEntries(const RankingFilter&) override { throw StorageError(kCause); }
    std::vector<std::string> rankingLineKinds() override { throw StorageError(kCause); }
    RankingStats rankingStats(const RankingFilter&, int) override { throw StorageError(kCause); }
    void ping() override { throw StorageError(kCause); }
};

// The board and the ranking on a failing storage, each failure answered in
// the form its client reads, and its cause in the log.
TEST(StorageFailure, EachPathAnswersItsClientAndLogsTheCause)
{
    FailingStorage storage;
    BoardService board(storage, 0);
    RankingService ranking(storage, 0);
    httplib::Server server;
    board.attachTo(server);
    ranking.attachTo(server);
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();
    const auto url = [port](const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; };

    struct Case
    {
        const char* what;
        std::string path;
        std::string postBody; // empty: GET
        long status;
        std::string answer; // in the body, decoded from Shift-JIS where the path speaks it
        const char* logged;
        bool whole = false; // the answer is the whole body
    };
    const Case cases[] = {
        {"board post", "/.cgi-bin/kestrine/regist_kestrin_regreg.cgi",
         "mode=regist&name=a&email=&sub=&comment=b&pwd=&color=000000&", 200, "ERROR !", "board post"},
        {"ranking registration", "/ranking/rankinginsert.php",
         "NAME=a&PASS=&SDATE=d&KENMEI=k&PGVER=1&PLATFORM=64bit&KAISENSYU=k&DOMAIN=p&SPDPRAN=s&PROB=p&KAISENGYO=g"
         "&FILESIZE=1&KBPS=1.000&KBPSMEI=Kbps&MBPS=1.000&MBPSMEI=Mbps",
         200, "NG", "ranking registration", true},
        {"board page", "/.cgi-bin/kestrine/joyful.cgi", "", 500, "", "board page"},
        {"ranking page", "/ranking/", "", 500, "", "ranking page"},
        {"ranking json", "/ranking/ranking.json", "", 500, "\"error\"", "ranking json"},
    };
    for (const Case& c : cases) {
        FetchOptions options;
        if (!c.postBody.empty())
            options.postBody = &c.postBody;
        testing::internal::CaptureStderr();
        const FetchResult result = fetch(url(c.path), options);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.status, c.status) << c.what;
        const std::string body = WebText::shiftJisToUtf8(result.body).value_or(result.body);
        if (c.whole) {
            EXPECT_EQ(body, c.answer) << c.what;
        } else {
            EXPECT_NE(body.find(c.answer), std::string::npos) << c.what << ": " << body;
        }
        EXPECT_EQ(body.find(FailingStorage::kCause), std::string::npos) << c.what << ": the cause is the operator's";
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
        EXPECT_NE(log.find(FailingStorage::kCause), std::string::npos) << c.what << ": " << log;
    }
    server.stop();
    listener.join();
}

} // namespace
