#include "measure/TimerMeasurement.h"

#include "support/Clock.h"

TimerMeasurement::TimerMeasurement(TimerView& view, MeasurementRun& run, QObject* parent)
    : QObject(parent), m_view(view), m_run(run)
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &TimerMeasurement::tick);
    connect(&m_run, &MeasurementRun::runEnded, this, &TimerMeasurement::onRunEnded);
}

TimerMeasurement::~TimerMeasurement() = default;

QString TimerMeasurement::countdownText(int64_t remainingMs)
{
    const int64_t seconds = remainingMs / 1000;  // whole seconds: the milliseconds are not shown
    return QStringLiteral("タイマー測定 実行中 ( 測定まで： %1:%2:%3 )")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TimerMeasurement::seriesText(int runNumber, int runsPerSeries)
{
    return QStringLiteral("タイマー測定 実行中 (測定回数： %1/%2回 )")
        .arg(runNumber, 3, 10, QLatin1Char('0'))
        .arg(runsPerSeries, 3, 10, QLatin1Char('0'));
}

void TimerMeasurement::dialogClosed(int result, int minutes, int runs)
{
    m_lastDialogResult = result;
    switch (result) {
    case ResultOff:
        switchOff();
        break;
    case ResultOn:
        switchOn(minutes, runs);
        break;
    default:
        // After a failed run the next opening must offer ON again, even though this one was cancelled.
        if (m_failed) {
            m_lastDialogResult = ResultOff;
            m_run.setTimerOn(false);
        }
        break;
    }
}

void TimerMeasurement::switchOn(int minutes, int runs)
{
    Q_ASSERT(minutes > 0 && runs > 0);
    m_run.setTimerOn(true);
    m_intervalMinutes = minutes;
    m_runsPerSeries = runs;
    m_failed = false;
    m_view.setTimerCommandLock(true);
    if (m_seriesRunning)
        return;  // the series in progress counts the new interval from its end
    startCountdown();
}

void TimerMeasurement::switchOff()
{
    m_run.setTimerOn(false);
    becomeIdle();
}

void TimerMeasurement::stopAfterFailure()
{
    m_failed = true;
    becomeIdle();
}

void TimerMeasurement::becomeIdle()
{
    m_view.setTimerStatusText(QString());
    m_view.setTimerCommandLock(false);
    m_tick.stop();
}

void TimerMeasurement::startCountdown()
{
    m_view.setTimerStatusText(countdownText(intervalMs()));
    m_tick.start();
    m_countdownStartMs = Clock::instance().milliseconds();
}

void TimerMeasurement::tick()
{
    // Unsigned 32-bit difference: the millisecond timer wraps after about 49.7 days, and a start value
    // above 2^31 must not look negative.
    const int64_t elapsedMs = uint32_t(Clock::instance().milliseconds() - m_countdownStartMs);
    const int64_t remainingMs = intervalMs() - elapsedMs;
    if (remainingMs >= 0)
        m_view.setTimerStatusText(countdownText(remainingMs));
    if (elapsedMs >= intervalMs() && !m_held)
        startSeries();
}

void TimerMeasurement::startSeries()
{
    m_tick.stop();
    m_seriesRunning = true;
    m_runNumber = 0;
    emit seriesStarted();
    startNextRun();
}

void TimerMeasurement::startNextRun()
{
    ++m_runNumber;
    m_view.setTimerStatusText(seriesText(m_runNumber, m_runsPerSeries));
    m_waitingForRun = true;
    if (m_run.start(m_view.urlBoxText()))
        return;  // onRunEnded continues
    m_waitingForRun = false;
    switchOffAfterRefusal();
}

void TimerMeasurement::switchOffAfterRefusal()
{
    // The run has shown its message (for the checks already after switching us off).
    m_lastDialogResult = ResultOff;
    m_run.setTimerOn(false);
    becomeIdle();
    leaveSeries();
}

void TimerMeasurement::onRunEnded(MeasurementRun::Outcome outcome)
{
    if (!m_waitingForRun)
        return;  // not a run of ours
    m_waitingForRun = false;
    if (outcome == MeasurementRun::Outcome::Refused) {
        switchOffAfterRefusal();
        return;
    }
    if (outcome == MeasurementRun::Outcome::Failed && !m_failed)
        stopAfterFailure();  // in case the window did not pass the failure on
    if (m_failed) {
        m_lastDialogResult = ResultOff;
        m_run.setTimerOn(false);
        leaveSeries();
        return;
    }
    // Let the run's own end (repaints, queued updates) finish before the next one starts.
    QTimer::singleShot(0, this, &TimerMeasurement::continueSeries);
}

void TimerMeasurement::continueSeries()
{
    if (!m_seriesRunning)
        return;
    if (!m_run.timerOn()) {
        leaveSeries();  // switched off between two runs
        return;
    }
    if (m_runNumber < m_runsPerSeries) {
        startNextRun();
        return;
    }
    m_view.setTimerCommandLock(true);
    startCountdown();
    leaveSeries();
}

void TimerMeasurement::leaveSeries()
{
    m_seriesRunning = false;
    emit seriesEnded();
}
