/*
 * Drives PostingFlow end to end against a local HTTPS service, answering its questions through
 * RecordingPrompts and checking the boxes shown, the status and busy signals, and the files left
 * behind. run() starts postOnly or postAndRank, spins the event loop until finished arrives, and
 * returns the outcome with the recorded signals. PostingFlowTest covers cases decided before or
 * without a board reply, on a shared suite server. PostingFlowService starts its own service once
 * per instantiation, on SQLite or on a PostgreSQL cluster, for cases that need real board and
 * ranking answers.
 */
#include "posting/PostingFlow.h"
#include "posting/PostingMessages.h"

#include "PostingTestForm.h"

#include "support/HttpClient.h"
#include "support/IniFile.h"
#include "support/TextFileCodec.h"

#include "../testsupport/EventLoop.h"
#include "../testsupport/PostgresCluster.h"
#include "../testsupport/LoopbackListener.h"
#include "../testsupport/ServerSuite.h"
#include "../testsupport/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <ostream>

// Readable failure output for the Japanese texts.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << text.toStdString();
}

namespace {

// Answers the flow's questions from a queue (No when it runs dry) and records every box.
struct RecordingPrompts : PostingPrompts
{
    // Answers are handed out front first; once the queue is empty, every question gets No.
    std::deque<bool> answers;
    // Each box becomes one line: questions carry (Yes) or (No) for the default button, warnings
    // get a fixed prefix, and the others get their caption.
    QStringList shown;
    QStringList details;  // of the error boxes
    QStringList opened;
    // Path of the post file, checked at every question so that postFileSeenDuringQuestions records
    // whether the file existed while the user was being asked.
    QString postFile;
    bool postFileSeenDuringQuestions = false;

    bool ask(const QString& text, bool yesIsDefault) override
    {
        shown << QStringLiteral("確認%1: %2").arg(yesIsDefault ? "(Yes)" : "(No)", text);
        postFileSeenDuringQuestions |= QFile::exists(postFile);
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void warning(const QString& text) override { shown << QStringLiteral("警告: ") + text; }
    void information(const QString& caption, const QString& text) override { shown << caption + QStringLiteral(": ") + text; }
    void error(const QString& caption, const Error& error) override
    {
        shown << caption + QStringLiteral(": ") + error.message;
        details << error.detail;
    }
    void openUrl(const QString& url) override { opened << url; }
};

class PostingFlowTest : public ServerSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Creates the application object before the suite's server starts.
        coreApplication();
        ServerSuite::SetUpTestSuite();
        // Every test posts from the same address; the interval rule has tests of its own.
        ASSERT_TRUE(server->control(QStringLiteral("/_control/postinterval"), "0"));
    }

    void SetUp() override
    {
        // The version folder is created because postFile and headFile live inside it; one test
        // points postFile elsewhere to show what happens without it.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Ver 1.55.0.0")));
        // The board and the ranking list both go to the suite server, verified against its own CA
        // file.
        config.boardHost = server->httpsUrl({});
        config.listHost = server->httpsUrl({});
        config.caFile = server->caFile();
        config.settingsFile = dir.filePath(QStringLiteral("Kestrin.ini"));
        config.lockFile = dir.filePath(QStringLiteral(".lock"));
        config.pcFile = dir.filePath(QStringLiteral("PC.DAT"));
        config.postFile = dir.filePath(QStringLiteral("Ver 1.55.0.0/post.txt"));
        config.headFile = dir.filePath(QStringLiteral("Ver 1.55.0.0/head.txt"));
        config.productVersion = QStringLiteral("1.55.0.0");
        // Ten seconds of stall time-out; the cancel test raises it to show that cancel() does not
        // wait for it.
        config.stallTimeoutMs = 10000;
        prompts.postFile = config.postFile;
        // A settings file without a TOUKOU section, so settingsSaved() is true only if the flow
        // itself saved the entries.
        ASSERT_TRUE(testfiles::writeAll(config.settingsFile, "[COMMON]\r\nLOG=1000\r\n"));
    }

    // A post that no earlier run of the suite has made, so the board does not take it for a duplicate.
    PostingFlow::Form form(const QString& name = QStringLiteral("テスト太郎"))
    {
        PostingFlow::Form form;
        BoardPost::Content& content = form.content;
        content = postingtest::sampleContent();
        content.entries.name = name;
        content.environmentText = QStringLiteral("ＯＳ： Debian\r\nメモリ： 8 GB");
        // The trailing millisecond timestamp makes each comment unique across runs, and the script
        // tag lets a test check that the board does not show the markup raw.
        content.comment = QStringLiteral("速い <script>alert(1)</script> ") +
                          QString::number(QDateTime::currentMSecsSinceEpoch());
        return form;
    }

    struct Run
    {
        PostingFlow::Outcome outcome;
        QStringList statuses;
        QList<bool> busy;
    };
    // The flow is a local, so its connections to these lambdas, which capture locals by reference,
    // end with it when run() returns.
    Run run(bool rank, const PostingFlow::Form& posted)
    {
        PostingFlow flow(config, prompts);
        Run result{};
        QObject::connect(&flow, &PostingFlow::statusChanged, [&](const QString& s) { result.statuses << s; });
        QObject::connect(&flow, &PostingFlow::busyChanged, [&](bool b) { result.busy << b; });
        std::optional<PostingFlow::Outcome> outcome;
        QObject::connect(&flow, &PostingFlow::finished, [&](PostingFlow::Outcome o) { outcome = o; });
        if (rank)
            flow.postAndRank(posted);
        else
            flow.postOnly(posted);
        // Waits up to 60 seconds for finished; if it never comes, the expectation fails and the
        // outcome falls back to StayOpen.
        EXPECT_TRUE(processEventsUntil([&] { return outcome.has_value(); }, 60000));
        result.outcome = outcome.value_or(PostingFlow::Outcome::StayOpen);
        // Whatever path the flow took, it must have left its busy state by the time finished is
        // handled.
        EXPECT_FALSE(flow.isBusy());
        return result;
    }

    bool settingsSaved() const
    {
        IniFile ini(config.settingsFile);
        return ini.load() && ini.hasSection(u"TOUKOU");
    }

    // Fetches a page from the service; it returns empty on a transport failure or on any status
    // other than 200.
    QString get(const QString& path) const
    {
        HttpOptions options;
        options.caFile = server->caFile();
        HttpClient client(options);
        QByteArray body;
        const HttpResult result = client.get(server->httpsUrl(path), &body);
        if (!result.completed || result.status != 200)
            return {};
        const QString utf8 = QString::fromUtf8(body);
        // A body that shows replacement characters when read as UTF-8 is decoded again as
        // Shift_JIS, so pages in either encoding can be searched.
        return utf8.contains(QChar(0xFFFD)) ? TextFileCodec::decode(body, TextFileCodec::kShiftJis) : utf8;
    }

    QTemporaryDir dir;
    PostingFlow::Config config;
    RecordingPrompts prompts;
};

// Prefecture 47 fails validation, so the flow warns and stops before asking anything; busy goes
// true then false, and no settings are saved.
TEST_F(PostingFlowTest, IncompleteEntriesStopBeforeTheQuestion)
{
    PostingFlow::Form incomplete = form();
    incomplete.content.entries.prefecture = 47;
    const Run result = run(false, incomplete);
    EXPECT_EQ(result.outcome, PostingFlow::Outcome::StayOpen);
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("警告: 県名が選択されていません。")});
    EXPECT_EQ(result.busy, QList<bool>({true, false}));
    EXPECT_FALSE(settingsSaved());
}

TEST_F(PostingFlowTest, NoToTheQuestionSendsNothing)
{
    // The board host is pointed at port 1 so that a request, if made, could not reach the service;
    // the empty answer queue makes the question return No, and no posting status appears.
    config.boardHost = QStringLiteral("https://127.0.0.1:1");
    const Run result = run(true, form());
    EXPECT_EQ(result.outcome, PostingFlow::Outcome::StayOpen);
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("確認(No): 投稿掲示板へ投稿しますか？")});
    EXPECT_FALSE(result.statuses.contains(PostingMessages::kStatusPosting));
}

// Starting and stopping a second server leaves a port with no service on it. Only one answer is
// used: the error box follows the question, and the ranking question never comes.
TEST_F(PostingFlowTest, UnreachableBoardReportsTheCauseAndNeverAsksForTheRanking)
{
    LocalServer other;
    ASSERT_TRUE(other.start());
    config.boardHost = other.httpsUrl({});
    other.stop();
    prompts.answers = {true, true};
    const Run result = run(true, form());
    EXPECT_EQ(result.outcome, PostingFlow::Outcome::StayOpen);
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_TRUE(prompts.shown.at(1).startsWith(QStringLiteral("ケストリン: "))) << prompts.shown.at(1).toStdString();
    // The caption and its separator take seven characters, so a size above eight means the box
    // carries a message.
    EXPECT_GT(prompts.shown.at(1).size(), 8);
    EXPECT_EQ(result.statuses.first(), PostingMessages::kStatusPosting);
    EXPECT_EQ(result.statuses.last(), QString());
    // A failed send leaves no post file, no saved settings and no PC file.
    EXPECT_FALSE(QFile::exists(config.postFile));
    EXPECT_FALSE(settingsSaved());
    EXPECT_FALSE(QFile::exists(config.pcFile));
}

TEST_F(PostingFlowTest, MissingVersionFolderEndsThePostBeforeAnythingIsSent)
{
    // The folder "nowhere" does not exist, so writing the post file fails before any request is
    // made.
    config.postFile = dir.filePath(QStringLiteral("nowhere/post.txt"));
    prompts.answers = {true};
    const Run result = run(false, form());
    EXPECT_EQ(result.outcome, PostingFlow::Outcome::StayOpen);
    ASSERT_EQ(prompts.shown.size(), 2);
    // The message alone, the cause below it.
    EXPECT_EQ(prompts.shown.at(1), QStringLiteral("ケストリン: ") + PostingMessages::kPostFileFailed);
    ASSERT_EQ(prompts.details.size(), 1);
    EXPECT_FALSE(prompts.details.first().isEmpty());
    EXPECT_FALSE(settingsSaved());
}

// A board that never answers would keep the post waiting for the stall time-out; cancel() ends it at
// once, and the file with the password goes at once too. The user asked for it: no message follows.
TEST_F(PostingFlowTest, CancelEndsAWaitingPostAtOnceAndLeavesNoPostFile)
{
    LoopbackListener silent;
    // The wait below is far shorter than the 120-second stall time-out, so only cancel() can end
    // the post in time.
    config.boardHost = silent.url("https");
    config.stallTimeoutMs = 120000;
    prompts.answers = {true};
    PostingFlow flow(config, prompts);
    std::optional<PostingFlow::Outcome> outcome;
    QObject::connect(&flow, &PostingFlow::finished, [&](PostingFlow::Outcome o) { outcome = o; });
    flow.postOnly(form());
    // postOnly() has already had its Yes and is sending, and the post file exists during the send.
    ASSERT_TRUE(flow.isSending());
    ASSERT_TRUE(QFile::exists(config.postFile));

    flow.cancel();
    // The post file is gone as soon as cancel() returns, before any event is processed.
    EXPECT_FALSE(QFile::exists(config.postFile));
    ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }, 10000)) << "far below the stall time-out";
    EXPECT_EQ(*outcome, PostingFlow::Outcome::StayOpen);
    EXPECT_FALSE(flow.isBusy());
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("確認(No): 投稿掲示板へ投稿しますか？")});
    EXPECT_FALSE(QFile::exists(config.postFile));
    EXPECT_FALSE(settingsSaved());
}

// The tests below need the service's board and ranking endpoints: they run
// once on each kind of storage the service keeps them in.
enum class Database { Sqlite, Postgres };

// Parameterized on Database; each INSTANTIATE line makes its own suite, so TearDownTestSuite drops
// the service after one storage kind and the next suite starts a fresh one.
class PostingFlowService : public PostingFlowTest, public testing::WithParamInterface<Database>
{
protected:
    // The service starts with the first test, on the suite's database.
    static void SetUpTestSuite() { coreApplication(); }
    static void TearDownTestSuite()
    {
        server.reset();
        cluster.reset();
    }

    void SetUp() override
    {
        // The service starts lazily in the first test's SetUp, where GetParam() is available. When
        // PostgreSQL is unavailable, the skip leaves server null, so each Postgres test checks
        // again and skips.
        if (!server) {
            if (GetParam() == Database::Postgres && !PostgresCluster::available())
                GTEST_SKIP() << PostgresCluster::unavailableReason().toStdString();
            server = std::make_unique<LocalServer>();
            if (GetParam() == Database::Postgres) {
                cluster = std::make_unique<PostgresCluster>();
                ASSERT_TRUE(cluster->start()) << cluster->errorText().toStdString();
                const QString url = cluster->createDatabase(QStringLiteral("posting"));
                ASSERT_FALSE(url.isEmpty()) << cluster->errorText().toStdString();
                // The service is pointed at the new cluster's database before it starts.
                server->setDatabaseUrl(url);
            }
            ASSERT_TRUE(server->start()) << server->errorText().toStdString();
            // Every test posts and registers from the same address.
            ASSERT_TRUE(server->control(QStringLiteral("/_control/postinterval"), "0"));
            ASSERT_TRUE(server->control(QStringLiteral("/_control/rankinginterval"), "0"));
        }
        // Runs after the service exists, because the base SetUp reads server for the hosts and the
        // CA file.
        PostingFlowTest::SetUp();
    }

    static inline std::unique_ptr<PostgresCluster> cluster;
};

TEST_P(PostingFlowService, PostOnlySavesTheEntriesAndOffersTheBoard)
{
    // Yes to posting, then Yes to opening the board; the opened list records the URL handed to
    // openUrl.
    prompts.answers = {true, true};
    PostingFlow::Form posted = form(QStringLiteral("投稿のみ太郎"));
    posted.pickedLineKind = 12;
    const Run result = run(false, posted);
    EXPECT_EQ(result.outcome, PostingFlow::Outcome::Close);
    EXPECT_EQ(prompts.shown, QStringList({QStringLiteral("確認(No): 投稿掲示板へ投稿しますか？"),
                                          QStringLiteral("確認: 測定結果の投稿投稿は正常に処理されました。"),
                                          QStringLiteral("確認(Yes): 投稿した掲示板を開きますか？")}));
    EXPECT_EQ(prompts.opened, QStringList{config.boardHost + QStringLiteral("/.cgi-bin/kestrine/joyful.cgi")});
    EXPECT_EQ(result.statuses, QStringList({PostingMessages::kStatusPosting, QString(), QString()}));
    // No question was asked while the post file existed, and the file is gone afterwards.
    EXPECT_FALSE(prompts.postFileSeenDuringQuestions);
    EXPECT_FALSE(QFile::exists(config.postFile));
    EXPECT_TRUE(settingsSaved());
    // PC.DAT receives a UTF-8 byte-order mark followed by the environment text.
    EXPECT_EQ(testfiles::readAll(config.pcFile), "\xEF\xBB\xBF" + posted.content.environmentText.toUtf8());

    const QString board = get(QStringLiteral("/.cgi-bin/kestrine/joyful.cgi"));
    EXPECT_TRUE(board.contains(QStringLiteral("投稿のみ太郎")));
    // The ampersand in the provider reaches the page escaped, and the script tag from the comment
    // does not appear raw.
    EXPECT_TRUE(board.contains(QStringLiteral("　プロバイダ： A&amp;B")));
    EXPECT_FALSE(board.contains(QStringLiteral("<script>alert(1)")));
}

TEST_P(PostingFlowService, PostAndRankShowsTheEntryOnTheRanking)
{
    // Yes to posting, Yes to the ranking, then No to opening the board, which is why nothing is
    // opened.
    prompts.answers = {true, true, false};
    const Run result = run(true, form(QStringLiteral("ランキング花子")));
    EXPECT_EQ(result.outcome, PostingFlow::Outcome::Close);
    EXPECT_EQ(prompts.shown, QStringList({QStringLiteral("確認(No): 投稿掲示板へ投稿しますか？"),
                                          QStringLiteral("確認: 測定結果の投稿投稿は正常に処理されました。"),
                                          QStringLiteral("確認(No): ランキング登録をしますか？"),
                                          QStringLiteral("確認: ランキングに登録されました。"),
                                          QStringLiteral("確認(Yes): 投稿した掲示板を開きますか？")}));
    EXPECT_TRUE(result.statuses.contains(PostingMessages::kStatusRanking));
    EXPECT_TRUE(prompts.opened.isEmpty());
    EXPECT_TRUE(get(QStringLiteral("/ranking/ranking.json")).contains(QStringLiteral("ランキング花子")));
    EXPECT_TRUE(get(QStringLiteral("/ranking/")).contains(QStringLiteral("東京")));
}

TEST_P(PostingFlowService, NoToTheRankingKeepsTheBoardPost)
{
    // Yes to posting, No to the ranking: three boxes, no ranking status, and the settings and PC
    // file from the board post are still saved.
    prompts.answers = {true, false};
    const Run result = run(true, form(QStringLiteral("ランキングなし")));
    EXPECT_EQ(result.outcome, PostingFlow::Outcome::Close);
    EXPECT_EQ(prompts.shown.size(), 3);
    EXPECT_FALSE(result.statuses.contains(PostingMessages::kStatusRanking));
    EXPECT_TRUE(settingsSaved());
    EXPECT_TRUE(QFile::exists(config.pcFile));
}

TEST_P(PostingFlowService, RepeatedPostIsRefusedAndSavesNothing)
{
    const PostingFlow::Form posted = form(QStringLiteral("二度目"));
    // The first run posts and declines to open the board; removing the two files lets the second
    // run show that it writes neither.
    prompts.answers = {true, false};
    ASSERT_EQ(run(false, posted).outcome, PostingFlow::Outcome::Close);
    ASSERT_TRUE(QFile::remove(config.settingsFile));
    ASSERT_TRUE(QFile::remove(config.pcFile));

    prompts.shown.clear();
    prompts.answers = {true};
    EXPECT_EQ(run(false, posted).outcome, PostingFlow::Outcome::StayOpen);
    ASSERT_EQ(prompts.shown.size(), 2);
    // The board may reject the repeat as a duplicate or as too soon after the first post, so
    // either warning is accepted.
    EXPECT_TRUE(prompts.shown.at(1) == QStringLiteral("警告: 重複投稿のため処理を中断しました。") ||
                prompts.shown.at(1) == QStringLiteral("警告: 連続投稿はもうしばらく時間をおいて下さい。"))
        << prompts.shown.at(1).toStdString();
    EXPECT_FALSE(QFile::exists(config.settingsFile));
    EXPECT_FALSE(QFile::exists(config.pcFile));
    EXPECT_FALSE(QFile::exists(config.postFile));
}

// A database that fails under the service: the board's error row reaches the
// user, and nothing is saved.
TEST_P(PostingFlowService, DatabaseFailureShowsTheBoardsErrorRow)
{
    if (GetParam() != Database::Postgres)
        GTEST_SKIP() << "only a database server can be stopped under the running service";
    ASSERT_TRUE(cluster->stop()) << cluster->errorText().toStdString();
    prompts.answers = {true, true};
    const Run result = run(true, form(QStringLiteral("止まったデータベース")));
    // The cluster is restarted before any expectation, so later tests find the database running
    // even when this one fails.
    ASSERT_TRUE(cluster->start()) << cluster->errorText().toStdString();
    EXPECT_EQ(result.outcome, PostingFlow::Outcome::StayOpen);
    // The board's error row reaches the user as a warning, and no ranking question follows,
    // although an answer was queued for it.
    EXPECT_EQ(prompts.shown, QStringList({QStringLiteral("確認(No): 投稿掲示板へ投稿しますか？"),
                                          QStringLiteral("警告: 投稿時にエラーが発生しました。")}));
    EXPECT_FALSE(settingsSaved());
    EXPECT_FALSE(QFile::exists(config.pcFile));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, PostingFlowService, testing::Values(Database::Sqlite));
INSTANTIATE_TEST_SUITE_P(Postgres, PostingFlowService, testing::Values(Database::Postgres));

} // namespace
