#include "measure/MeasureMessages.h"
#include "measure/MeasurementRun.h"

#include "../testsupport/EventLoop.h"
#include "../testsupport/LocalServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct RecordingView : MeasurementView
{
    QStringList warnings;
    QStringList errors;
    QStringList states;
    bool runLocked = false;
    bool commandLocked = false;
    bool startVisible = true;
    bool stopVisible = false;
    bool progressVisible = false;
    int progressUpdates = 0;
    int timerStops = 0;
    std::optional<ResultFigures> result;
    QString dateText;

    void showWarning(const QString& text) override { warnings << text; }
    void showError(const QString& text) override { errors << text; }
    void setRunStateText(const QString& text) override { states << text; }
    void setRunLocked(bool locked) override { runLocked = locked; }
    void setCommandLocked(bool locked) override { commandLocked = locked; }
    void setStartStopVisible(bool start, bool stop) override
    {
        startVisible = start;
        stopVisible = stop;
    }
    void clearResults() override
    {
        result.reset();
        dateText.clear();
    }
    void showMeasurementDate(const QString& text) override { dateText = text; }
    void showResult(const ResultFigures& figures) override { result = figures; }
    void showPersonalBest(const PersonalBest&) override {}
    void setProgressVisible(bool visible) override { progressVisible = visible; }
    void showProgress(int64_t, int64_t, const QString&) override { ++progressUpdates; }
    void stopTimerAfterFailure() override { ++timerStops; }
};

class MeasurementRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        coreApplication();
        server = std::make_unique<LocalServer>();
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        run = std::make_unique<MeasurementRun>(view, store);
        run->options().http.caFile = server->caFile();
        run->resolveUrl = [](const QString& box) {
            return box.trimmed() == "Suite  28MB" ? server->httpUrl("/ksts/nnn28.jpg") : box.trimmed();
        };
        run->fetchCheckNames = [] { return QStringList{"Suite  28MB"}; };
        connect();
    }

    void connect()
    {
        QObject::connect(run.get(), &MeasurementRun::runEnded, [this](DownloadWorker::Outcome o) {
            outcome = o;
            ended = true;
        });
    }

    // Starts a run and waits for its end; returns the start result.
    int measure(const QString& box)
    {
        ended = false;
        const int started = run->startRun(box);
        if (started == 0) {
            EXPECT_TRUE(processEventsUntil([this] { return ended; }, 60000));
        }
        return started;
    }

    static std::unique_ptr<LocalServer> server;
    RecordingView view;
    MemoryMeasurementStore store;
    std::unique_ptr<MeasurementRun> run;
    bool ended = false;
    DownloadWorker::Outcome outcome = DownloadWorker::Outcome::Running;
};
std::unique_ptr<LocalServer> MeasurementRunTest::server;

TEST_F(MeasurementRunTest, VerifiedOverHttpAndHttpsAndIpv6)
{
    // On loopback 3 MB can arrive within one millisecond: time with the nanosecond clock.
    run->options().highResolution = true;
    const QString urls[] = {server->httpUrl("/ksts/size/3000000.jpg"), server->httpsUrl("/ksts/size/3000000.jpg"),
                            server->http6Url("/ksts/size/3000000.jpg")};
    for (const QString& url : urls) {
        ASSERT_EQ(measure(url), 0) << url.toStdString() << view.warnings.join('|').toStdString();
        EXPECT_EQ(outcome, DownloadWorker::Outcome::Completed) << url.toStdString();
        ASSERT_TRUE(view.result) << url.toStdString();
        EXPECT_TRUE(view.result->verified);
        EXPECT_EQ(view.result->fileSize, 3'000'000);
        EXPECT_GT(view.result->mbps, 0.0);
        EXPECT_FALSE(view.runLocked);
        EXPECT_FALSE(view.commandLocked);
        EXPECT_TRUE(view.startVisible);
        EXPECT_EQ(run->intExecflg, 0);
    }
    ASSERT_EQ(store.historyLines().size(), 3);
    EXPECT_TRUE(store.historyLines().at(2).contains(QString(",[::1]:%1,3000000,byte,").arg(server->httpPort())));
    EXPECT_TRUE(view.errors.isEmpty());
    EXPECT_TRUE(view.warnings.isEmpty());
}

TEST_F(MeasurementRunTest, FixedTargetNameIsMeasured)
{
    ASSERT_EQ(measure("Suite  28MB"), 0);
    EXPECT_EQ(run->sSURL, server->httpUrl("/ksts/nnn28.jpg"));
    ASSERT_TRUE(view.result);
    EXPECT_EQ(view.result->fileSize, 28'000'000);
    EXPECT_TRUE(view.result->verified);
    EXPECT_EQ(run->best().intListindex, 0);
    EXPECT_EQ(store.savedBest().sLASTDATETIME, run->best().sLASTDATETIME);
}

TEST_F(MeasurementRunTest, UnverifiedResults)
{
    const char* paths[] = {
        "/ksts/id=a1/change=2/size/100000.jpg",  // the size changed between the two HEADs
        "/ksts/nolength/size/100000.jpg",        // no content length
        "/ksts/getsize=90000/size/100000.jpg",   // received count short
    };
    for (const char* path : paths) {
        ASSERT_EQ(measure(server->httpUrl(path)), 0) << path;
        ASSERT_TRUE(view.result) << path;
        EXPECT_FALSE(view.result->verified) << path;
        EXPECT_TRUE(store.historyLines().last().startsWith('?')) << path;
    }
    EXPECT_TRUE(run->best().isEmpty()) << "unverified results never become the best";
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(MeasurementRunTest, RefusedRunsShowTheirMessage)
{
    using namespace MeasureMessages;
    run->resolveUrl = [](const QString& box) {
        return box == "FtpTarget" ? QStringLiteral("ftp://127.0.0.1/a.jpg") : box.trimmed();
    };
    run->fetchCheckNames = [] { return QStringList{"FtpTarget"}; };
    const std::pair<QString, QString> cases[] = {
        {"", E1},
        {"   ", E1},
        {"Not a target", E2},
        {"FtpTarget", E3},
        {server->httpUrl("/ksts/size/10.png"), E4},
        {server->httpUrl("/ksts/nnn28.jpg?x=1"), E4},
        {server->httpUrl("/ksts/nohead/nnn28.jpg"), E5},
        {server->httpUrl("/ksts/status=404/nnn28.jpg"), E5},
        {"http://127.0.0.1:1/a.jpg", E5},
    };
    for (const auto& [box, message] : cases) {
        view.warnings.clear();
        EXPECT_EQ(measure(box), -1) << box.toStdString();
        EXPECT_EQ(view.warnings, QStringList{message}) << box.toStdString();
        EXPECT_FALSE(view.runLocked) << box.toStdString();
        EXPECT_EQ(run->intExecflg, 0);
    }
    EXPECT_TRUE(store.historyLines().isEmpty());
}

TEST_F(MeasurementRunTest, TimerVariantStopsTheTimerFirst)
{
    run->setTimerOn(true);
    EXPECT_EQ(measure(""), -1);
    EXPECT_EQ(view.warnings, QStringList{MeasureMessages::E1 + "\rタイマー測定を停止させます。"});
    EXPECT_EQ(view.timerStops, 1);
}

TEST_F(MeasurementRunTest, NotFoundBodyFailsOnce)
{
    ASSERT_EQ(measure(server->httpUrl("/ksts/getstatus=404/nnn28.jpg")), 0);
    EXPECT_EQ(outcome, DownloadWorker::Outcome::Failed);
    EXPECT_EQ(view.errors, QStringList{MeasureMessages::E6});
    EXPECT_FALSE(view.result);
    EXPECT_TRUE(view.dateText.isEmpty());
    EXPECT_FALSE(view.runLocked);
    EXPECT_FALSE(view.commandLocked);
    EXPECT_EQ(view.states.last(), MeasureMessages::ModeText);
    EXPECT_TRUE(store.historyLines().isEmpty());
}

TEST_F(MeasurementRunTest, StopDuringTransferAndDuringStall)
{
    const char* paths[] = {
        "/ksts/rate=8000000/size/50000000.jpg",        // 1 MB/s: would take 50 s
        "/ksts/stall=100000:60000/size/50000000.jpg",  // sends 100 kB, then nothing for a minute
    };
    for (const char* path : paths) {
        view.errors.clear();
        ended = false;
        run->iStopBtn = 1;
        ASSERT_EQ(run->startRun(server->httpUrl(path)), 0);
        EXPECT_TRUE(view.stopVisible);
        ASSERT_TRUE(processEventsUntil([this] { return run->AThead2 && run->AThead2->FPosition() > 0; }));
        QElapsedTimer timer;
        timer.start();
        run->stop();
        EXPECT_EQ(run->intExecflg, 0);
        ASSERT_TRUE(processEventsUntil([this] { return ended; }, 10000)) << path;
        EXPECT_LT(timer.elapsed(), 3000) << path << ": the stop command must not wait for data";
        EXPECT_EQ(view.errors, QStringList{MeasureMessages::E6}) << path;
        EXPECT_FALSE(view.runLocked);
        EXPECT_FALSE(view.commandLocked);
        EXPECT_TRUE(view.startVisible);
        EXPECT_TRUE(store.historyLines().isEmpty()) << path;
    }
}

TEST_F(MeasurementRunTest, ProgressIsPolledWhileTheBodyArrives)
{
    run->options().speedInProgress = true;
    ASSERT_EQ(measure(server->httpUrl("/ksts/rate=40000000/size/2000000.jpg")), 0);  // about 0.4 s
    EXPECT_GT(view.progressUpdates, 3);
    EXPECT_FALSE(view.progressVisible);

    view.progressUpdates = 0;
    run->options().progressDisplay = false;
    ASSERT_EQ(measure(server->httpUrl("/ksts/rate=40000000/size/2000000.jpg")), 0);
    EXPECT_EQ(view.progressUpdates, 0);
}

TEST_F(MeasurementRunTest, HighResolutionTimingHasFractions)
{
    run->options().highResolution = false;
    ASSERT_EQ(measure(server->httpUrl("/ksts/rate=80000000/size/1000000.jpg")), 0);
    ASSERT_TRUE(run->AThead2);
    const double ms = run->AThead2->elapsedMs();
    EXPECT_EQ(ms, std::floor(ms)) << "the millisecond timer gives whole milliseconds";

    run->options().highResolution = true;
    ASSERT_EQ(measure(server->httpUrl("/ksts/rate=80000000/size/1000000.jpg")), 0);
    const double hr = run->AThead2->elapsedMs();
    EXPECT_NE(hr, std::floor(hr));
    EXPECT_NEAR(hr, 100.0, 30.0) << "1,000,000 bytes at 80 Mbit/s";
}

} // namespace
