/*
 * Tests TimerMeasurement, which counts down an interval on the Clock instance, runs a series of
 * measurements through MeasurementRun when the interval is due, and then counts down again or
 * switches off. The fixture swaps in a DrivenClock so tests set the millisecond time directly,
 * while real event-loop ticks drive the timer. Teardown destroys the timer, then the run, and only
 * then removes the clock. Window records status texts, messages and the command lock, and passes
 * stopTimerAfterFailure on to the timer.
 */
#include "measure/MeasureMessages.h"
#include "measure/MeasurementRun.h"
#include "measure/TargetList.h"
#include "measure/TimerMeasurement.h"
#include "support/Clock.h"

#include "../testsupport/EventLoop.h"
#include "../testsupport/DrivenClock.h"
#include "../testsupport/SilentView.h"
#include "../testsupport/ServerSuite.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The main window as far as a run and the timer see it.
struct Window : SilentView, TimerView
{
    // Set right after the timer is made; stopTimerAfterFailure calls through it.
    TimerMeasurement* timer = nullptr;
    QStringList warnings;
    QStringList errors;
    QString status;
    QStringList seriesTexts; // every series text, in order
    // The status text at the moment of the first warning or error, used to tell whether the timer
    // was already off when a message appeared.
    QString statusAtFirstMessage;
    bool timerLocked = false;

    // Takes the status only while no message has come yet, then adds the text to the given list.
    void message(QStringList& list, const QString& text)
    {
        if (warnings.isEmpty() && errors.isEmpty())
            statusAtFirstMessage = status;
        list << text;
    }
    void showWarning(const Error& warning) override { message(warnings, warning.message); }
    void showError(const Error& error) override { message(errors, error.message); }
    void stopTimerAfterFailure() override { timer->stopAfterFailure(); }

    // Every text becomes the current status; texts holding the run-count phrase are also
    // collected, one per run of a series.
    void setTimerStatusText(const QString& text) override
    {
        status = text;
        if (text.contains(QStringLiteral("測定回数")))
            seriesTexts << text;
    }
    void setTimerCommandLock(bool locked) override { timerLocked = locked; }
    QString urlBoxText() const override { return urlBox; }
    // Returned as the box text when a due series starts a run.
    QString urlBox;
};

// The expected countdown status for a remaining time written as hh:nn:ss.
QString countdown(const char* hhnnss)
{
    return QStringLiteral("タイマー測定 実行中 ( 測定まで： %1 )").arg(QLatin1String(hhnnss));
}

class TimerMeasurementTest : public ServerSuite
{
protected:
    static void SetUpTestSuite()
    {
        coreApplication();
        ServerSuite::SetUpTestSuite();
    }

    void SetUp() override
    {
        // Set before the run and timer are made, so both read the driven clock.
        Clock::setInstance(&clock);
        run = std::make_unique<MeasurementRun>(window, store, targets);
        run->options().http.caFile = server->caFile();
        run->options().progressDisplay = false;
        // With progress display off and the running clock timing transfers, runs don't depend on a
        // real stopwatch.
        run->options().highResolution = true;  // transfers timed by the running clock
        timer = std::make_unique<TimerMeasurement>(window, *run);
        window.timer = timer.get();
        QObject::connect(timer.get(), &TimerMeasurement::seriesStarted, [this] { ++seriesStarts; });
        QObject::connect(timer.get(), &TimerMeasurement::seriesEnded, [this] { ++seriesEnds; });
    }

    void TearDown() override
    {
        // The timer was given the run, so it goes first; the clock is removed last.
        timer.reset();
        run.reset();
        Clock::setInstance(nullptr);
    }

    // Moves the millisecond timer to `ms` after the start of the countdown and lets a few ticks pass.
    void at(uint32_t ms)
    {
        // Time is set from the countdown start and wraps as a 32-bit value. Waiting three real
        // tick periods lets the timer see the new time.
        clock.now = timer->countdownStartMs() + ms;
        QElapsedTimer wait;
        wait.start();
        processEventsUntil([&] { return wait.elapsed() >= 3 * TimerMeasurement::kTickMs; });
    }

    bool waitForSeriesEnd(int timeoutMs = 120000) { return processEventsUntil([&] { return seriesEnds >= 1; }, timeoutMs); }

    // Every sign of being off: timer and run flags clear, no status, no lock, and OFF as the last
    // dialog result.
    void expectOff()
    {
        EXPECT_FALSE(timer->isOn());
        EXPECT_FALSE(run->timerOn());
        EXPECT_TRUE(window.status.isEmpty());
        EXPECT_FALSE(window.timerLocked);
        EXPECT_EQ(timer->lastDialogResult(), TimerMeasurement::ResultOff);
    }

    DrivenClock clock;
    Window window;
    MemoryMeasurementStore store;
    TargetList targets{QString(), QString()};
    std::unique_ptr<MeasurementRun> run;
    std::unique_ptr<TimerMeasurement> timer;
    int seriesStarts = 0;
    int seriesEnds = 0;
};

TEST_F(TimerMeasurementTest, CountdownSeriesOfTwentyOneAndCountdownAgain)
{
    window.urlBox = server->httpUrl("/ksts/size/100000.jpg");
    clock.now = 5000;
    // ON with a 30-minute interval and 21 runs; the clock value 5000 becomes the countdown start.
    timer->dialogClosed(TimerMeasurement::ResultOn, 30, 21);
    EXPECT_TRUE(run->timerOn());
    EXPECT_TRUE(window.timerLocked);
    EXPECT_EQ(window.status, countdown("00:30:00"));
    EXPECT_EQ(timer->countdownStartMs(), 5000u);

    at(0);
    EXPECT_EQ(window.status, countdown("00:30:00"));
    // With 1 ms gone, 29:59.999 remains and is shown as 29:59.
    at(1);
    EXPECT_EQ(window.status, countdown("00:29:59")) << "milliseconds are cut, not rounded up";
    at(29 * 60'000 + 1000);
    EXPECT_EQ(window.status, countdown("00:00:59"));
    // One millisecond before it is due, the display shows zero but starts nothing.
    at(30 * 60'000 - 1);
    EXPECT_EQ(window.status, countdown("00:00:00"));
    EXPECT_EQ(seriesStarts, 0);

    at(30 * 60'000);
    ASSERT_TRUE(waitForSeriesEnd());
    EXPECT_EQ(seriesStarts, 1);
    // One series text per run, numbered 001 to 021 out of 021.
    ASSERT_EQ(window.seriesTexts.size(), 21);
    EXPECT_EQ(window.seriesTexts.first(), "タイマー測定 実行中 (測定回数： 001/021回 )");
    EXPECT_EQ(window.seriesTexts.at(2), "タイマー測定 実行中 (測定回数： 003/021回 )");
    EXPECT_EQ(window.seriesTexts.last(), "タイマー測定 実行中 (測定回数： 021/021回 )");
    EXPECT_EQ(store.historyLines().size(), 21);
    EXPECT_TRUE(window.warnings.isEmpty()) << window.warnings.join('|').toStdString();
    EXPECT_TRUE(window.errors.isEmpty()) << window.errors.join('|').toStdString();

    // The next interval counts from the end of the series.
    EXPECT_EQ(window.status, countdown("00:30:00"));
    EXPECT_TRUE(timer->isOn());
    EXPECT_TRUE(window.timerLocked);
    // The driven clock didn't move during the series, so the new start is the due time, 5000 +
    // 1800000.
    EXPECT_EQ(timer->countdownStartMs(), 5000u + 30 * 60'000);
    at(1000);
    EXPECT_EQ(window.status, countdown("00:29:59"));
    EXPECT_EQ(seriesStarts, 1);
}

// The interval is counted from wherever the 32-bit millisecond timer stood, including past 2^31 and
// across its wrap to 0.
TEST_F(TimerMeasurementTest, IntervalLastsWhereverTheMillisecondTimerStands)
{
    // Starts at zero, just past 2^31, ten minutes below the top so the hour wraps past 0, and the
    // top value itself.
    const uint32_t starts[] = {0u, 0x8000'0000u + 12'345u, 0xFFFF'FFFFu - 600'000u, 0xFFFF'FFFFu};
    for (const uint32_t start : starts) {
        SCOPED_TRACE(start);
        seriesStarts = seriesEnds = 0;
        window.warnings.clear();
        clock.now = start;
        // A 60-minute interval with a single run; the URL box is empty here.
        timer->dialogClosed(TimerMeasurement::ResultOn, 60, 1);
        // At 2 minutes, 58 of the 60 remain.
        at(2 * 60'000);
        EXPECT_EQ(window.status, countdown("00:58:00"));
        at(60 * 60'000 - 1);
        EXPECT_EQ(window.status, countdown("00:00:00"));
        EXPECT_EQ(seriesStarts, 0);
        at(60 * 60'000);  // due: the empty URL box ends it at once
        ASSERT_TRUE(waitForSeriesEnd(5000));
        EXPECT_EQ(seriesStarts, 1);
        EXPECT_FALSE(timer->isOn());
    }
}

// While a post or a save waiting for the data folder holds the timer, a series that falls due starts
// nothing; it starts at the first tick after the hold ends.
TEST_F(TimerMeasurementTest, DueSeriesWaitsForTheHoldToEnd)
{
    window.urlBox = server->httpUrl("/ksts/size/100000.jpg");
    clock.now = 5000;
    timer->dialogClosed(TimerMeasurement::ResultOn, 30, 1);
    // The hold is set before the series falls due.
    timer->setHeld(true);
    clock.now = timer->countdownStartMs() + 30 * 60'000;
    window.status.clear();
    // The tick that finds the series due still shows the countdown, and nothing more.
    ASSERT_TRUE(processEventsUntil([&] { return window.status == countdown("00:00:00"); }, 5000));
    // A minute past due and still held.
    clock.now += 60'000;
    QObject probe;
    bool ticked = false;
    // A one-shot two tick periods later gives the timer time to act on the overdue series, if it
    // were going to while held.
    QTimer::singleShot(2 * TimerMeasurement::kTickMs, &probe, [&] { ticked = true; });
    ASSERT_TRUE(processEventsUntil([&] { return ticked; }, 5000));
    EXPECT_EQ(seriesStarts, 0);
    EXPECT_FALSE(run->busy());

    // Releasing the hold lets the next tick start the overdue series.
    timer->setHeld(false);
    ASSERT_TRUE(waitForSeriesEnd());
    EXPECT_EQ(seriesStarts, 1);
    EXPECT_EQ(store.historyLines().size(), 1);
    EXPECT_TRUE(window.errors.isEmpty()) << window.errors.join('|').toStdString();
}

TEST_F(TimerMeasurementTest, FailedOrRefusedRunSwitchesTheTimerOff)
{
    using namespace MeasureMessages;
    struct Case
    {
        QString url;
        QStringList warnings;
        QStringList errors;
        bool offBeforeMessage; // the checks switch the timer off before they speak
    };
    // Empty box, blank box, a .png URL, a server that answers no HEAD, and a GET that returns 404.
    // Only the no-HEAD case speaks before the timer goes off, and only it leaves failed() false.
    const Case cases[] = {
        {"", {withTimerSuffix(messageFor(MeasureError::EmptyUrl))}, {}, true},
        {"   ", {withTimerSuffix(messageFor(MeasureError::EmptyUrl))}, {}, true},
        {server->httpUrl("/ksts/size/100000.png"), {withTimerSuffix(messageFor(MeasureError::NotMeasurable))}, {}, true},
        {server->httpUrl("/ksts/nohead/nnn28.jpg"), {"データ取得に失敗しました。"}, {}, false},
        {server->httpUrl("/ksts/getstatus=404/nnn28.jpg"), {}, {messageFor(MeasureError::MeasurementFailed)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        seriesStarts = seriesEnds = 0;
        window.warnings.clear();
        window.errors.clear();
        window.seriesTexts.clear();
        window.urlBox = c.url;
        clock.now = 1000;
        // A series of 3 runs, which must stop after the first.
        timer->dialogClosed(TimerMeasurement::ResultOn, 30, 3);
        at(30 * 60'000);
        ASSERT_TRUE(waitForSeriesEnd());
        EXPECT_EQ(window.warnings, c.warnings);
        EXPECT_EQ(window.errors, c.errors);
        if (c.offBeforeMessage) {
            EXPECT_TRUE(window.statusAtFirstMessage.isEmpty());
        }
        expectOff();
        EXPECT_EQ(timer->failed(), c.offBeforeMessage);
        EXPECT_EQ(window.seriesTexts, QStringList{"タイマー測定 実行中 (測定回数： 001/003回 )"})
            << "no second run after a failure";

        // An hour past the next due time still shows only the one series start.
        at(90 * 60'000);
        EXPECT_EQ(seriesStarts, 1) << "no countdown after a failure";
        EXPECT_TRUE(window.status.isEmpty());
    }
    EXPECT_TRUE(store.historyLines().isEmpty());
}

TEST_F(TimerMeasurementTest, OffDuringTheCountdownAndCancel)
{
    // The countdown starts at 70 ms.
    clock.now = 70;
    timer->dialogClosed(TimerMeasurement::ResultOn, 30, 21);
    at(10 * 60'000);
    EXPECT_EQ(window.status, countdown("00:20:00"));

    // Cancel while all is well changes nothing.
    timer->dialogClosed(TimerMeasurement::ResultCancel, 120, 1);
    EXPECT_TRUE(timer->isOn());
    EXPECT_EQ(timer->lastDialogResult(), TimerMeasurement::ResultCancel);
    at(15 * 60'000);
    EXPECT_EQ(window.status, countdown("00:15:00")) << "the interval stays 30 minutes";

    // OFF clears the status, the lock and the run's timer flag at once.
    timer->dialogClosed(TimerMeasurement::ResultOff, 30, 21);
    EXPECT_TRUE(window.status.isEmpty());
    EXPECT_FALSE(window.timerLocked);
    EXPECT_FALSE(run->timerOn());
    // Well past the old due time, nothing starts.
    at(60 * 60'000);
    EXPECT_EQ(seriesStarts, 0);
    EXPECT_TRUE(window.status.isEmpty());

    // OFF again with no timer at all is harmless.
    timer->dialogClosed(TimerMeasurement::ResultOff, 30, 21);
    expectOff();
}

} // namespace
