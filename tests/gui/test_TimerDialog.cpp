/*
 * Exercises the timer dialog against a real TimerMeasurement and MeasurementRun. The fixture wires
 * a DrivenClock, an in-memory store and a Window double that records the status text and the
 * command lock. Each test opens the modal dialog through command(), which queues the user's answer
 * on the event loop before the dialog starts to block. Message boxes run automatically and are
 * recorded, so warnings are checked as text.
 */
#include "gui/MessageBox.h"
#include "gui/TimerDialog.h"
#include "measure/MeasureMessages.h"
#include "measure/MeasurementRun.h"
#include "measure/TargetList.h"
#include "measure/TimerMeasurement.h"
#include "support/Clock.h"

#include "GuiTestApp.h"
#include "../testsupport/EventLoop.h"
#include "../testsupport/DrivenClock.h"
#include "../testsupport/SilentView.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// The main window's side of a run and of the timer.
struct Window : SilentView, TimerView
{
    // Set in SetUp; stopTimerAfterFailure dereferences it.
    TimerMeasurement* timer = nullptr;
    QString status;
    bool timerLocked = false;

    void showWarning(const Error& warning) override { MessageBox::warning(nullptr, warning); }
    void showError(const Error& error) override { MessageBox::error(nullptr, error); }
    void stopTimerAfterFailure() override { timer->stopAfterFailure(); }
    void setTimerStatusText(const QString& text) override { status = text; }
    void setTimerCommandLock(bool locked) override { timerLocked = locked; }
    QString urlBoxText() const override { return urlBox; }
    // Returned as the URL box text; CancelAfterAFailedRunOffersOn clears it, so the due series has
    // nothing to measure.
    QString urlBox;
};

// What the dialog offered when it opened.
struct Offer
{
    bool choices = false;
    bool on = false;
    bool off = false;
    bool operator==(const Offer&) const = default;
};
// offersOn (choices and ON enabled, OFF disabled) is what an opening shows while the timer is off;
// offersOff is the reverse, shown while it is on.
const Offer offersOn{true, true, false};
const Offer offersOff{false, false, true};

class TimerDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { guiApplication(); }

    void SetUp() override
    {
        MessageBox::setAutomatic(true);
        MessageBox::shownMessages().clear();
        // Time then moves only when a test sets clock.now; TearDown clears the instance before the
        // clock is destroyed.
        Clock::setInstance(&clock);
        window.timer = &timer;
    }
    void TearDown() override { Clock::setInstance(nullptr); }

    // The timer command; `answer` works the open dialog and must close it. Returns what was offered.
    Offer command(const std::function<void()>& answer)
    {
        Offer offer;
        // A 0 ms single-shot fires inside the dialog's own event loop once timerCommand opens it.
        // It records which controls are enabled and then runs answer; if answer does not close the
        // dialog, timerCommand never returns.
        QTimer::singleShot(0, &dialog, [&] {
            offer = {child<QWidget>(dialog, "choicesPanel")->isEnabled(), child<QPushButton>(dialog, "onButton")->isEnabled(), child<QPushButton>(dialog, "offButton")->isEnabled()};
            answer();
        });
        dialog.timerCommand(timer);
        return offer;
    }

    DrivenClock clock;
    Window window;
    MemoryMeasurementStore store;
    TargetList targets{QString(), QString()};
    // run and timer take references to members declared above them, so these declarations must
    // stay in this order.
    MeasurementRun run{window, store, targets};
    TimerMeasurement timer{window, run};
    TimerDialog dialog;
};

TEST_F(TimerDialogTest, ControlsAsTheUserKnowsThem)
{
    EXPECT_EQ(dialog.windowTitle(), "タイマー測定");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    QStringList times;
    for (int i = 0; i < child<QComboBox>(dialog, "intervalBox")->count(); ++i)
        times << child<QComboBox>(dialog, "intervalBox")->itemText(i);
    EXPECT_EQ(times, (QStringList{"30", "60", "90", "120"}));
    EXPECT_EQ(child<QComboBox>(dialog, "runsBox")->count(), 21);
    EXPECT_EQ(child<QComboBox>(dialog, "runsBox")->itemText(0), "1");
    EXPECT_EQ(dialog.minutes(), 30);
    EXPECT_EQ(dialog.runs(), 21);
    EXPECT_EQ(child<QPushButton>(dialog, "onButton")->text(), "タイマー測定ON");
    EXPECT_EQ(child<QPushButton>(dialog, "offButton")->text(), "タイマー測定OFF");
    EXPECT_EQ(child<QPushButton>(dialog, "cancelButton")->text(), "キャンセル");
}

TEST_F(TimerDialogTest, OnCancelOffAndWhatEachOpeningOffers)
{
    clock.now = 123;
    EXPECT_EQ(command([&] {
                  child<QComboBox>(dialog, "intervalBox")->setCurrentText("60");
                  child<QComboBox>(dialog, "runsBox")->setCurrentText("5");
                  child<QPushButton>(dialog, "onButton")->click();
              }),
              offersOn);
    EXPECT_TRUE(timer.isOn());
    EXPECT_TRUE(run.timerOn());
    EXPECT_EQ(timer.intervalMinutes(), 60);
    EXPECT_EQ(timer.runsPerSeries(), 5);
    EXPECT_TRUE(window.timerLocked);
    // The status shows 01:00:00 for the 60-minute interval even though the clock started at 123.
    EXPECT_EQ(window.status, "タイマー測定 実行中 ( 測定まで： 01:00:00 )");

    // Cancel, by the button or by Esc, changes nothing, and the next opening looks as the last one did.
    EXPECT_EQ(command([&] { child<QPushButton>(dialog, "cancelButton")->click(); }), offersOff);
    EXPECT_EQ(command([&] { dialog.reject(); }), offersOff);
    EXPECT_TRUE(timer.isOn());
    EXPECT_EQ(window.status, "タイマー測定 実行中 ( 測定まで： 01:00:00 )");

    EXPECT_EQ(command([&] { child<QPushButton>(dialog, "offButton")->click(); }), offersOff);
    EXPECT_FALSE(timer.isOn());
    EXPECT_FALSE(run.timerOn());
    EXPECT_FALSE(window.timerLocked);
    EXPECT_TRUE(window.status.isEmpty());

    // The choices stay between openings.
    EXPECT_EQ(command([&] {
                  EXPECT_EQ(child<QComboBox>(dialog, "intervalBox")->currentText(), "60");
                  EXPECT_EQ(child<QComboBox>(dialog, "runsBox")->currentText(), "5");
                  child<QPushButton>(dialog, "cancelButton")->click();
              }),
              offersOn);
    EXPECT_TRUE(MessageBox::shownMessages().isEmpty());
}

TEST_F(TimerDialogTest, CancelAfterAFailedRunOffersOn)
{
    window.urlBox.clear();  // nothing to measure when the series is due
    clock.now = 0;
    EXPECT_EQ(command([&] { child<QPushButton>(dialog, "onButton")->click(); }), offersOn);
    EXPECT_EQ(command([&] { child<QPushButton>(dialog, "cancelButton")->click(); }), offersOff);

    // 30 minutes in the clock's milliseconds, the default interval counted from 0, so the series
    // falls due; processEventsUntil lets the timer notice it.
    clock.now = 30 * 60'000;
    ASSERT_TRUE(processEventsUntil([&] { return !MessageBox::shownMessages().isEmpty(); }, 5000));
    EXPECT_EQ(MessageBox::shownMessages(),
              QStringList{"警告: " + MeasureMessages::withTimerSuffix(MeasureMessages::messageFor(MeasureError::EmptyUrl))});
    EXPECT_FALSE(timer.isOn());
    EXPECT_TRUE(window.status.isEmpty());
    EXPECT_FALSE(window.timerLocked);

    // The failure turned the timer off, so every later opening offers ON again.
    EXPECT_EQ(command([&] { child<QPushButton>(dialog, "cancelButton")->click(); }), offersOn);
    EXPECT_EQ(command([&] { child<QPushButton>(dialog, "cancelButton")->click(); }), offersOn);
    EXPECT_FALSE(timer.isOn());
}

} // namespace
