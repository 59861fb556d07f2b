#pragma once

#include "measure/MeasurementRun.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

// What timer measurement shows in the main window.
class TimerView
{
public:
    virtual ~TimerView() = default;

    // The first, wide status-bar panel; empty while timer measurement is off. Painted at once, since a
    // series changes it right before a run blocks for its size check.
    virtual void setTimerStatusText(const QString& text) = 0;
    // The command lock between cycles. Unlike the lock a run applies, it leaves the file menu usable so
    // that timer measurement can be switched off and the program ended.
    virtual void setTimerCommandLock(bool locked) = 0;
    // The URL box's text, read as each run of a series starts.
    virtual QString urlBoxText() const = 0;
};

// Repeated measurement: a countdown of 30 to 120 minutes, then a series of 1 to 21 runs of the URL box's
// target one after the other, then the countdown again. A failed or refused run switches it off. Lives on
// the main thread; the series waits for each run's end through the run's signal, so the window keeps
// working while the worker transfers.
class TimerMeasurement : public QObject
{
    Q_OBJECT

public:
    // Results of the timer dialog.
    enum DialogResult : int { ResultOff = 0, ResultOn = 1, ResultCancel = 2 };
    static constexpr int kTickMs = 100;

    TimerMeasurement(TimerView& view, MeasurementRun& run, QObject* parent = nullptr);
    ~TimerMeasurement() override;

    // The timer dialog closed with `result`; `minutes` and `runs` are its two choices.
    void dialogClosed(int result, int minutes, int runs);
    // The dialog's last result, which decides what its next opening offers: 0 offers ON, 1 offers OFF,
    // 2 leaves the dialog as it was.
    int lastDialogResult() const { return m_lastDialogResult; }

    // A run failed or was refused while timer measurement was on; called before its message is shown.
    void stopAfterFailure();

    // While held (a post or a save waiting for the data folder is under way) the countdown goes on but no
    // series starts: one that falls due starts at the first tick after the hold ends.
    void setHeld(bool held) { m_held = held; }

    bool isOn() const { return m_run.timerOn(); }
    // A run of timer measurement failed since it was last switched on.
    bool failed() const { return m_failed; }
    int intervalMinutes() const { return m_intervalMinutes; }
    int runsPerSeries() const { return m_runsPerSeries; }
    // The millisecond timer when the countdown started.
    uint32_t countdownStartMs() const { return m_countdownStartMs; }
    bool seriesRunning() const { return m_seriesRunning; }
    // The run of the current series, 1-based; 0 before the first.
    int runNumber() const { return m_runNumber; }

    static QString countdownText(int64_t remainingMs);
    static QString seriesText(int runNumber, int runsPerSeries);

signals:
    void seriesStarted();
    // The series is over: all runs done (countdown again) or timer measurement was switched off.
    void seriesEnded();

private:
    void switchOn(int minutes, int runs);
    void switchOff();
    // No status text, no command lock, no countdown.
    void becomeIdle();
    void startCountdown();
    void tick();
    void startSeries();
    void startNextRun();
    void onRunEnded(MeasurementRun::Outcome outcome);
    void switchOffAfterRefusal();
    void continueSeries();
    void leaveSeries();
    int64_t intervalMs() const { return int64_t(m_intervalMinutes) * 60'000; }

    TimerView& m_view;
    MeasurementRun& m_run;
    QTimer m_tick; // active only while counting down, so ticks never overlap a series
    int m_lastDialogResult = ResultOff;
    bool m_seriesRunning = false;
    bool m_held = false;
    bool m_waitingForRun = false;
    int m_runNumber = 0;
    bool m_failed = false;
    int m_intervalMinutes = 30;
    int m_runsPerSeries = 21;
    uint32_t m_countdownStartMs = 0;
};
