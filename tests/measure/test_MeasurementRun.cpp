#include "measure/MeasureMessages.h"
#include "measure/MeasurementRun.h"
#include "measure/RunValidation.h"
#include "measure/TargetList.h"

#include "../testsupport/DrivenClock.h"
#include "../testsupport/EventLoop.h"
#include "../testsupport/ServerSuite.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>

namespace {

struct RecordingView : MeasurementView
{
    QStringList warnings;
    QStringList warningDetails;
    QStringList errors;
    QStringList details;
    QStringList states;
    RunControls controls;
    bool progressVisible = false;
    int progressUpdates = 0;
    int timerStops = 0;
    std::optional<ResultFigures> result;
    QString dateText;

    void showWarning(const Error& warning) override
    {
        warnings << warning.message;
        warningDetails << warning.detail;
    }
    void showError(const Error& error) override
    {
        errors << error.message;
        details << error.detail;
    }
    void setRunStateText(const QString& text) override { states << text; }
    void showControls(const RunControls& shown) override { controls = shown; }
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

class MeasurementRunTest : public ServerSuite
{
protected:
    static void SetUpTestSuite()
    {
        coreApplication();
        ServerSuite::SetUpTestSuite();
    }

    void SetUp() override
    {
        targets.setMenuList({{"Suite  28MB"}, {server->httpUrl("/ksts/nnn28.jpg")}});
        run = std::make_unique<MeasurementRun>(view, store, targets);
        run->options().http.caFile = server->caFile();
        run->setCheckListSource([] { return FixedTargets{{"Suite  28MB"}, {server->httpUrl("/ksts/nnn28.jpg")}}; });
        watch(*run);
    }

    // Records the ends of `watched` in ended, ends and outcome.
    void watch(MeasurementRun& watched)
    {
        QObject::connect(&watched, &MeasurementRun::runEnded, [this](MeasurementRun::Outcome o) {
            outcome = o;
            ended = true;
            ++ends;
        });
    }

    // Starts a run and waits for its end.
    MeasurementRun::Outcome measure(const QString& box)
    {
        ended = false;
        EXPECT_TRUE(run->start(box));
        EXPECT_TRUE(processEventsUntil([this] { return ended; }, 60000));
        return outcome;
    }

    RecordingView view;
    MemoryMeasurementStore store;
    TargetList targets{QString(), QString()};
    std::unique_ptr<MeasurementRun> run;
    bool ended = false;
    int ends = 0;
    MeasurementRun::Outcome outcome = MeasurementRun::Outcome::Cancelled;
};

TEST_F(MeasurementRunTest, VerifiedOverHttpAndHttpsAndIpv6)
{
    // On loopback 3 MB can arrive within one millisecond: time with the nanosecond clock.
    run->options().highResolution = true;
    QStringList urls{server->httpUrl("/ksts/size/3000000.jpg"), server->httpsUrl("/ksts/size/3000000.jpg")};
    const bool ipv6 = LocalServer::ipv6LoopbackAvailable();
    if (ipv6)
        urls << server->http6Url("/ksts/size/3000000.jpg");
    for (const QString& url : urls) {
        ASSERT_EQ(measure(url), MeasurementRun::Outcome::Completed)
            << url.toStdString() << view.warnings.join('|').toStdString();
        ASSERT_TRUE(view.result) << url.toStdString();
        EXPECT_TRUE(view.result->verified);
        EXPECT_EQ(view.result->fileSize, 3'000'000);
        EXPECT_GT(view.result->mbps, 0.0);
        EXPECT_EQ(view.controls, RunControls{});
        EXPECT_TRUE(run->idle());
    }
    EXPECT_TRUE(view.errors.isEmpty());
    EXPECT_TRUE(view.warnings.isEmpty());
    if (!ipv6) {
        std::cout << "[   INFO   ] no IPv6 loopback (::1) here: [::1] not checked\n";
        return;
    }
    ASSERT_EQ(store.historyLines().size(), 3);
    EXPECT_TRUE(store.historyLines().at(2).contains(QString(",[::1]:%1,3000000,byte,").arg(server->httpPort())));
}

TEST_F(MeasurementRunTest, FixedTargetNameIsMeasured)
{
    ASSERT_EQ(measure("Suite  28MB"), MeasurementRun::Outcome::Completed);
    EXPECT_EQ(run->url(), server->httpUrl("/ksts/nnn28.jpg"));
    EXPECT_EQ(targets.checkCopy().names, QStringList{"Suite  28MB"}) << "the fresh list is kept as the check copy";
    ASSERT_TRUE(view.result);
    EXPECT_EQ(view.result->fileSize, 28'000'000);
    EXPECT_TRUE(view.result->verified);
    EXPECT_EQ(run->best().lineIndex, 0);
    EXPECT_EQ(store.savedBest().dateText, run->best().dateText);
}

TEST_F(MeasurementRunTest, UnverifiedResults)
{
    const char* paths[] = {
        "/ksts/id=a1/change=2/size/100000.jpg",  // the size changed between the two HEADs
        "/ksts/nolength/size/100000.jpg",        // no content length
        "/ksts/getsize=90000/size/100000.jpg",   // received count short
    };
    for (const char* path : paths) {
        ASSERT_EQ(measure(server->httpUrl(path)), MeasurementRun::Outcome::Completed) << path;
        ASSERT_TRUE(view.result) << path;
        EXPECT_FALSE(view.result->verified) << path;
        EXPECT_TRUE(store.historyLines().last().startsWith('?')) << path;
    }
    EXPECT_TRUE(run->best().isEmpty()) << "unverified results never become the best";
    EXPECT_TRUE(view.errors.isEmpty());
}

TEST_F(MeasurementRunTest, RefusedRunsShowTheirMessage)
{
    using MeasureMessages::messageFor;
    targets.setMenuList({{"FtpTarget"}, {"ftp://127.0.0.1/a.jpg"}});
    run->setCheckListSource([] { return FixedTargets{{"FtpTarget"}, {"ftp://127.0.0.1/a.jpg"}}; });
    const std::pair<QString, MeasureError> cases[] = {
        {"", MeasureError::EmptyUrl},
        {"   ", MeasureError::EmptyUrl},
        {"Not a target", MeasureError::TargetChanged},
        {"FtpTarget", MeasureError::NotHttp},
        {server->httpUrl("/ksts/size/10.png"), MeasureError::NotMeasurable},
        {server->httpUrl("/ksts/nnn28.jpg?x=1"), MeasureError::NotMeasurable},
        {server->httpUrl("/ksts/nohead/nnn28.jpg"), MeasureError::SizeCheckFailed},
        {server->httpUrl("/ksts/status=404/nnn28.jpg"), MeasureError::SizeCheckFailed},
        {"http://127.0.0.1:1/a.jpg", MeasureError::SizeCheckFailed},
    };
    for (const auto& [box, error] : cases) {
        view.warnings.clear();
        EXPECT_EQ(measure(box), MeasurementRun::Outcome::Refused) << box.toStdString();
        EXPECT_EQ(view.warnings, QStringList{messageFor(error)}) << box.toStdString();
        EXPECT_EQ(view.controls, RunControls{}) << box.toStdString();
        EXPECT_EQ(view.states.last(), MeasureMessages::kModeText);
        EXPECT_TRUE(run->idle());
    }
    EXPECT_TRUE(store.historyLines().isEmpty());
}

TEST_F(MeasurementRunTest, TimerVariantStopsTheTimerFirst)
{
    run->setTimerOn(true);
    EXPECT_EQ(measure(""), MeasurementRun::Outcome::Refused);
    EXPECT_EQ(view.warnings, QStringList{MeasureMessages::messageFor(MeasureError::EmptyUrl) + "\rタイマー測定を停止させます。"});
    EXPECT_EQ(view.timerStops, 1);
}

TEST_F(MeasurementRunTest, NotFoundBodyFailsOnce)
{
    ASSERT_EQ(measure(server->httpUrl("/ksts/getstatus=404/nnn28.jpg")), MeasurementRun::Outcome::Failed);
    EXPECT_EQ(view.errors, QStringList{MeasureMessages::messageFor(MeasureError::MeasurementFailed)});
    EXPECT_TRUE(view.details.constFirst().contains("404")) << "the cause goes with the message";
    EXPECT_FALSE(view.result);
    EXPECT_TRUE(view.dateText.isEmpty());
    EXPECT_EQ(view.controls, RunControls{});
    EXPECT_EQ(view.states.last(), MeasureMessages::kModeText);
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
        run->options().stopButton = true;
        ASSERT_TRUE(run->start(server->httpUrl(path)));
        EXPECT_TRUE(view.controls.stopVisible);
        // Bytes can arrive before the size check's report does: wait for both.
        ASSERT_TRUE(processEventsUntil([this] { return run->receivedSoFar() > 0 && view.controls.commandLocked; }));
        EXPECT_EQ(view.controls, (RunControls{true, true, false, true}));
        QElapsedTimer timer;
        timer.start();
        run->stop();
        EXPECT_FALSE(run->busy());
        EXPECT_EQ(view.controls, (RunControls{false, true, true, false})) << "commands wait for the worker's end";
        ASSERT_TRUE(processEventsUntil([this] { return ended; }, 10000)) << path;
        EXPECT_LT(timer.elapsed(), 3000) << path << ": the stop command must not wait for data";
        EXPECT_EQ(view.errors, QStringList{MeasureMessages::messageFor(MeasureError::MeasurementFailed)}) << path;
        EXPECT_EQ(view.controls, RunControls{});
        EXPECT_TRUE(store.historyLines().isEmpty()) << path;
    }
}

TEST_F(MeasurementRunTest, ProgressIsPolledWhileTheBodyArrives)
{
    run->options().speedInProgress = true;
    ASSERT_EQ(measure(server->httpUrl("/ksts/rate=40000000/size/2000000.jpg")),
              MeasurementRun::Outcome::Completed);  // about 0.4 s
    EXPECT_GT(view.progressUpdates, 3);
    EXPECT_FALSE(view.progressVisible);

    view.progressUpdates = 0;
    run->options().progressDisplay = false;
    ASSERT_EQ(measure(server->httpUrl("/ksts/rate=40000000/size/2000000.jpg")), MeasurementRun::Outcome::Completed);
    EXPECT_EQ(view.progressUpdates, 0);
}

TEST_F(MeasurementRunTest, HighResolutionTimingHasFractions)
{
    run->options().highResolution = false;
    ASSERT_EQ(measure(server->httpUrl("/ksts/rate=80000000/size/1000000.jpg")), MeasurementRun::Outcome::Completed);
    const double ms = run->lastElapsedMs();
    EXPECT_EQ(ms, std::floor(ms)) << "the millisecond timer gives whole milliseconds";

    run->options().highResolution = true;
    ASSERT_EQ(measure(server->httpUrl("/ksts/rate=80000000/size/1000000.jpg")), MeasurementRun::Outcome::Completed);
    const double hr = run->lastElapsedMs();
    EXPECT_NE(hr, std::floor(hr));
    EXPECT_NEAR(hr, 100.0, 30.0) << "1,000,000 bytes at 80 Mbit/s";
}

// A run started right after a stop has an outcome of its own: the stopped worker's end (a failure) is
// neither shown nor reported for it.
TEST_F(MeasurementRunTest, StopThenStartKeepsTheSecondRunsOutcome)
{
    ASSERT_TRUE(run->start(server->httpUrl("/ksts/stall=100000:60000/size/50000000.jpg")));
    ASSERT_TRUE(processEventsUntil([this] { return run->receivedSoFar() > 0; }));
    run->stop();
    ends = 0;
    ASSERT_EQ(measure(server->httpUrl("/ksts/size/100000.jpg")), MeasurementRun::Outcome::Completed);
    // Let anything the first worker still has queued arrive.
    QElapsedTimer settle;
    settle.start();
    processEventsUntil([&] { return settle.elapsed() > 300; });
    EXPECT_EQ(ends, 1) << "one end, the second run's";
    EXPECT_EQ(outcome, MeasurementRun::Outcome::Completed);
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join('|').toStdString();
    ASSERT_TRUE(view.result);
    EXPECT_EQ(view.result->fileSize, 100000);
    EXPECT_EQ(store.historyLines().size(), 1);
    EXPECT_EQ(view.controls, RunControls{});
}

// While the list server keeps the check waiting, the main thread keeps handling events, and a second
// start is refused rather than queued.
TEST_F(MeasurementRunTest, CheckFetchRunsOffTheMainThread)
{
    std::atomic<bool> release{false};
    run->setCheckListSource([&release] {
        while (!release.load())
            QThread::msleep(5);
        return FixedTargets{{"Suite  28MB"}, {server->httpUrl("/ksts/size/1000.jpg")}};
    });
    targets.setMenuList({});  // the menu list has not arrived yet: the fresh list resolves the name
    ASSERT_TRUE(run->start("Suite  28MB"));
    EXPECT_TRUE(run->busy());
    EXPECT_EQ(view.controls, (RunControls{true, false, false, false}));
    EXPECT_EQ(view.states.last(), MeasureMessages::kStateChecking);
    EXPECT_FALSE(run->start("Suite  28MB"));
    bool timerFired = false;
    QTimer::singleShot(10, [&] { timerFired = true; });
    EXPECT_TRUE(processEventsUntil([&] { return timerFired; }, 2000));
    release = true;
    ASSERT_TRUE(processEventsUntil([this] { return ended; }, 20000));
    EXPECT_EQ(outcome, MeasurementRun::Outcome::Completed);
    EXPECT_EQ(run->url(), server->httpUrl("/ksts/size/1000.jpg"));
}

// A store that cannot be written makes the run fail with the cause as detail.
TEST_F(MeasurementRunTest, StoreFailureIsShownWithItsCause)
{
    struct FailingStore : MemoryMeasurementStore
    {
        Status saveHistory() override { return Error{"history", "disk full"}; }
    } failing;
    MeasurementRun failingRun(view, failing, targets);
    failingRun.options().http.caFile = server->caFile();
    watch(failingRun);
    ASSERT_TRUE(failingRun.start(server->httpUrl("/ksts/size/1000.jpg")));
    ASSERT_TRUE(processEventsUntil([this] { return ended; }));
    EXPECT_EQ(outcome, MeasurementRun::Outcome::Failed);
    EXPECT_EQ(view.errors, QStringList{MeasureMessages::messageFor(MeasureError::MeasurementFailed)});
    EXPECT_TRUE(view.details.constFirst().contains("disk full"));
    ASSERT_TRUE(view.result) << "the measured figures stay on screen";
    EXPECT_EQ(view.result->fileSize, 1000);
}

// Bodies that are longer than HEAD said, never end, or have no usable length: reading stops at the
// announced size, the speed comes from the bytes received and is never negative, and the result is
// unverified.
TEST_F(MeasurementRunTest, BodiesWithoutAUsableLengthAreUnverified)
{
    run->options().highResolution = true;
    struct Case
    {
        const char* path;
        int64_t received;
    };
    const Case cases[] = {
        {"/ksts/endless/size/100000.jpg", 100000},                     // no length, never ends
        {"/ksts/chunkedget/size/100000.jpg", 100000},                  // HEAD gives a length, GET is chunked
        {"/ksts/getsize=150000/size/100000.jpg", 100000},              // GET sends more than HEAD announced
        {"/ksts/announce=9223372036854775808/size/1000.jpg", 1000},    // 2^63: more than a length can hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        view.errors.clear();
        ASSERT_EQ(measure(server->httpUrl(c.path)), MeasurementRun::Outcome::Completed)
            << view.details.join('|').toStdString();
        ASSERT_TRUE(view.result);
        EXPECT_FALSE(view.result->verified);
        EXPECT_EQ(view.result->fileSize, c.received);
        EXPECT_EQ(run->lastReceivedSize(), c.received);
        EXPECT_GT(view.result->kbps, 0.0);
        EXPECT_TRUE(store.historyLines().last().startsWith('?'));
        EXPECT_TRUE(store.historyLines().last().contains(QString(",%1,byte,").arg(c.received)));
        EXPECT_FALSE(store.historyLines().last().contains(",-"));
    }
    EXPECT_TRUE(run->best().isEmpty());
}

// A body far below the low-speed floor fails the run as a failed measurement, with the cause.
TEST_F(MeasurementRunTest, TricklingBodyFailsAtTheLowSpeedFloor)
{
    run->options().http.lowSpeedBytesPerSecond = 1024;
    run->options().http.lowSpeedTimeMs = 2000;
    ASSERT_EQ(measure(server->httpUrl("/ksts/trickle=20/size/100000.jpg")), MeasurementRun::Outcome::Failed);
    EXPECT_EQ(view.errors, QStringList{MeasureMessages::messageFor(MeasureError::MeasurementFailed)});
    EXPECT_FALSE(view.details.constFirst().isEmpty());
    EXPECT_TRUE(store.historyLines().isEmpty());
}

// Only a 200 with a body is a measurement: error, empty and unfollowed answers store nothing.
TEST_F(MeasurementRunTest, ErrorAndEmptyAnswersAreFailedMeasurements)
{
    const char* paths[] = {
        "/ksts/getstatus=401/size/1000.jpg", "/ksts/getstatus=407/size/1000.jpg",
        "/ksts/getstatus=204/size/1000.jpg", "/ksts/getstatus=304/size/1000.jpg",
        "/ksts/getstatus=301/size/1000.jpg", "/ksts/getsize=0/size/1000.jpg",
        "/ksts/announce=9223372036854775807/size/1000.jpg",  // the connection closes long before that
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        view.errors.clear();
        view.details.clear();
        ASSERT_EQ(measure(server->httpUrl(path)), MeasurementRun::Outcome::Failed);
        EXPECT_EQ(view.errors, QStringList{MeasureMessages::messageFor(MeasureError::MeasurementFailed)});
        ASSERT_FALSE(view.details.isEmpty());
        EXPECT_FALSE(view.details.constFirst().isEmpty());
        EXPECT_FALSE(view.result);
    }
    EXPECT_TRUE(store.historyLines().isEmpty());
    EXPECT_TRUE(run->best().isEmpty());
    EXPECT_TRUE(store.savedBest().isEmpty());
}

// The path decides what is measured, a scheme in any case is a scheme, and nothing from the URL but
// its host reaches the history line.
TEST_F(MeasurementRunTest, UrlChecksAndTheStoredHost)
{
    using MeasureMessages::messageFor;
    const std::pair<QString, MeasureError> refused[] = {
        {server->httpUrl("/ksts/x.php?a=.jpg"), MeasureError::NotMeasurable},
        {server->httpUrl("/ksts/size/1000.png#.jpg"), MeasureError::NotMeasurable},
        {"file:///tmp/a.jpg", MeasureError::NotHttp},
        {"ftp://127.0.0.1/a.jpg", MeasureError::NotHttp},
        {"gopher://127.0.0.1/a.jpg", MeasureError::NotHttp},
    };
    for (const auto& [box, error] : refused) {
        view.warnings.clear();
        EXPECT_EQ(measure(box), MeasurementRun::Outcome::Refused) << box.toStdString();
        EXPECT_EQ(view.warnings, QStringList{messageFor(error)}) << box.toStdString();
    }
    EXPECT_TRUE(store.historyLines().isEmpty());

    const QString host = QString("127.0.0.1:%1").arg(server->httpPort());
    const QString accepted[] = {
        QString("HTTP://%1/ksts/size/1000.jpg").arg(host),
        QString("http://user:pa,ss,1,byte@%1/ksts/size/1000.jpg").arg(host),
    };
    for (const QString& url : accepted) {
        ASSERT_EQ(measure(url), MeasurementRun::Outcome::Completed) << url.toStdString();
        const QStringList fields = store.historyLines().last().split(',');
        EXPECT_EQ(fields.size(), 9) << store.historyLines().last().toStdString();
        ASSERT_GT(fields.size(), 1);
        EXPECT_EQ(fields.at(1), host);
        EXPECT_EQ(view.result->domain, host);
    }
}

// A redirect is followed only to what the checks would have let through, and never from https to http.
TEST_F(MeasurementRunTest, RedirectsAreCheckedLikeTheTypedUrl)
{
    const std::pair<QString, QString> refused[] = {
        {server->httpUrl("/ksts/redirect=nnn28.png/size/1000.jpg"), "redirect to http"},
        {server->httpsUrl("/ksts/tohttp/size/1000.jpg"), "redirect from https to http"},
    };
    for (const auto& [url, cause] : refused) {
        view.details.clear();
        view.warningDetails.clear();
        const MeasurementRun::Outcome outcome = measure(url);
        EXPECT_NE(outcome, MeasurementRun::Outcome::Completed) << url.toStdString();
        const QString shown = (view.details + view.warningDetails).join('\n');
        EXPECT_TRUE(shown.contains(cause)) << shown.toStdString();
    }
    EXPECT_TRUE(store.historyLines().isEmpty());

    // Another test file is measured as the file the redirect leads to.
    ASSERT_EQ(measure(server->httpUrl("/ksts/redirect=2000.jpg/size/1000.jpg")), MeasurementRun::Outcome::Completed);
    ASSERT_EQ(store.historyLines().size(), 1);
    EXPECT_EQ(view.result->fileSize, 2000);
    EXPECT_TRUE(view.result->verified);
}

// A transfer that ends inside one tick of the millisecond timer is timed with the nanosecond clock.
TEST_F(MeasurementRunTest, TransferInsideOneTickHasASpeed)
{
    DrivenClock clock;  // the millisecond timer stands still
    Clock::setInstance(&clock);
    run->options().highResolution = false;
    const MeasurementRun::Outcome result = measure(server->httpUrl("/ksts/size/1000.jpg"));
    Clock::setInstance(nullptr);
    ASSERT_EQ(result, MeasurementRun::Outcome::Completed);
    EXPECT_GT(run->lastElapsedMs(), 0.0);
    ASSERT_TRUE(view.result);
    EXPECT_GT(view.result->mbps, 0.0);
    EXPECT_GT(store.savedBest().maxMbps, 0.0);
}

// A store that cannot take the lock fails the run loudly and keeps the line for the next store.
TEST_F(MeasurementRunTest, LineWaitsForTheNextStoreWhenTheLockIsBusy)
{
    struct BusyStore : MemoryMeasurementStore
    {
        bool busy = true;
        Status beginUpdate() override { return busy ? Status{Error{"lock", "held by another process"}} : Status{}; }
    } busyStore;
    MeasurementRun busyRun(view, busyStore, targets);
    watch(busyRun);
    ASSERT_TRUE(busyRun.start(server->httpUrl("/ksts/size/1000.jpg")));
    ASSERT_TRUE(processEventsUntil([this] { return ended; }));
    EXPECT_EQ(outcome, MeasurementRun::Outcome::Failed);
    EXPECT_TRUE(view.details.constFirst().contains("held by another process"));
    EXPECT_TRUE(busyStore.historyLines().isEmpty());

    busyStore.busy = false;
    ended = false;
    ASSERT_TRUE(busyRun.start(server->httpUrl("/ksts/size/2000.jpg")));
    ASSERT_TRUE(processEventsUntil([this] { return ended; }));
    EXPECT_EQ(outcome, MeasurementRun::Outcome::Completed);
    ASSERT_EQ(busyStore.historyLines().size(), 2) << "the waiting line is stored first";
    EXPECT_TRUE(busyStore.historyLines().at(0).contains(",1000,byte,"));
    EXPECT_TRUE(busyStore.historyLines().at(1).contains(",2000,byte,"));
}

// A refused size check keeps its message and gives the cause as detail.
TEST_F(MeasurementRunTest, RefusalsGiveTheirCause)
{
    run->options().http.caFile.clear();
    const std::pair<QString, const char*> cases[] = {
        {server->httpsUrl("/ksts/size/1000.jpg"), "TLS"},
        {"http://127.0.0.1:1/a.jpg", "refused"},
        {server->httpUrl("/ksts/status=404/size/1000.jpg"), "HTTP 404"},
    };
    for (const auto& [url, cause] : cases) {
        view.warnings.clear();
        view.warningDetails.clear();
        EXPECT_EQ(measure(url), MeasurementRun::Outcome::Refused) << url.toStdString();
        EXPECT_EQ(view.warnings, QStringList{MeasureMessages::messageFor(MeasureError::SizeCheckFailed)});
        ASSERT_EQ(view.warningDetails.size(), 1);
        EXPECT_TRUE(view.warningDetails.constFirst().contains(cause, Qt::CaseInsensitive))
            << url.toStdString() << ": " << view.warningDetails.constFirst().toStdString();
    }
}

const QString kTargetName = QStringLiteral("Suite  28MB");

// The menu target is a small file, and each measure() starts with no messages shown.
class RunPromiseTest : public MeasurementRunTest
{
protected:
    void SetUp() override
    {
        MeasurementRunTest::SetUp();
        const FixedTargets fixed{{kTargetName}, {server->httpUrl("/ksts/size/100000.jpg")}};
        targets.setMenuList(fixed);
        run->setCheckListSource([fixed] { return fixed; });
    }

    MeasurementRun::Outcome measure(const QString& box)
    {
        view.warnings.clear();
        view.errors.clear();
        return MeasurementRunTest::measure(box);
    }
};

using MeasureMessages::messageFor;

// The HEAD after the download is what confirms the size: when it fails, the result is
// recorded, but as unverified, and it never becomes the best.
TEST_F(RunPromiseTest, FailedSecondHeadStoresAnUnverifiedLine)
{
    // One HEAD before the download succeeds, the one after it gets 404.
    const QString url = server->httpUrl("/ksts/headfail=2/id=promise/size/100000.jpg");
    ASSERT_EQ(measure(url), MeasurementRun::Outcome::Completed) << view.warnings.join('|').toStdString();
    ASSERT_TRUE(view.result);
    EXPECT_FALSE(view.result->verified);
    ASSERT_EQ(store.historyLines().size(), 1);
    EXPECT_TRUE(store.historyLines().constFirst().startsWith('?')) << store.historyLines().constFirst().toStdString();
    EXPECT_TRUE(run->best().isEmpty());
    EXPECT_TRUE(store.savedBest().isEmpty());
}

// Only ".jpg" (in any case) is measured; ".jpeg" is a refused file however it is written.
TEST_F(RunPromiseTest, JpegExtensionIsNotMeasurable)
{
    for (const char* name : {"/ksts/nnn28.jpeg", "/ksts/nnn28.JPEG", "/ksts/nnn28.Jpeg"}) {
        const QString url = server->httpUrl(name);
        EXPECT_EQ(checkRun(url, url, {}), RunCheck::NotMeasurable) << name;
        EXPECT_EQ(measure(url), MeasurementRun::Outcome::Refused) << name;
        EXPECT_EQ(view.warnings, QStringList{messageFor(MeasureError::NotMeasurable)}) << name;
    }
    EXPECT_TRUE(store.historyLines().isEmpty());
}

// The URL box is trimmed by the program's own rule: codes up to U+0020 go at both ends,
// the ideographic space U+3000 is part of the text (Qt's trimmed() would do both the other way).
TEST_F(RunPromiseTest, UrlBoxIsTrimmedByTheProgramsRule)
{
    const QString url = server->httpUrl("/ksts/size/100000.jpg");
    struct Case
    {
        QString box;
        std::optional<MeasureError> refusal;  // nullopt: measured
    };
    const Case cases[] = {
        {QStringLiteral("\x01") + url, std::nullopt},
        {QStringLiteral("\t\x1f") + url + QStringLiteral("\r\n"), std::nullopt},
        {QStringLiteral("\x01") + kTargetName, std::nullopt},
        {url + QChar(0x3000), MeasureError::NotMeasurable},
        {kTargetName + QChar(0x3000), MeasureError::TargetChanged},
        {QChar(0x3000) + url, MeasureError::TargetChanged},
    };
    for (const Case& c : cases) {
        const std::string label = c.box.toStdString();
        const MeasurementRun::Outcome got = measure(c.box);
        if (c.refusal) {
            EXPECT_EQ(got, MeasurementRun::Outcome::Refused) << label;
            EXPECT_EQ(view.warnings, QStringList{messageFor(*c.refusal)}) << label;
        } else {
            EXPECT_EQ(got, MeasurementRun::Outcome::Completed) << label << view.warnings.join('|').toStdString();
            EXPECT_EQ(run->url(), url) << label;
        }
    }
}

} // namespace
