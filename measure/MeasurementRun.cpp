/*
 * Drives one measurement at a time on the window's thread. start() creates a DownloadWorker, and
 * its queued signals sizeChecked, transferBegun and finished move the state from Checking to
 * Transferring, then to Storing or Idle, with each setState() pushing the matching controls to the
 * view. Every handler receives the run id it was connected with and drops calls from an earlier
 * run, so a retired worker can end late without touching the current run. A completed transfer is
 * figured and shown, then stored on a background task, and onStored() updates the best result and
 * history and ends the run with runEnded.
 */
#include "measure/MeasurementRun.h"

#include "measure/TargetList.h"


using namespace MeasureMessages;

namespace {
// The progress display repaints about 30 times a second from the count the worker publishes.
constexpr int kProgressIntervalMs = 33;
// "測定完了" stays readable for a moment before the mode text returns.
constexpr int kDoneTextMs = 100;
} // namespace

MeasurementRun::MeasurementRun(MeasurementView& view, MeasurementStore& store, TargetList& targets,
                               QObject* parent)
    : QObject(parent), m_view(view), m_store(store), m_targets(targets)
{
    // The timer only polls the counts the worker publishes; it never waits on the worker.
    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &MeasurementRun::refreshProgress);
}

MeasurementRun::~MeasurementRun()
{
    if (m_worker) {
        // The worker is disconnected first, so nothing it emits while being cancelled and joined
        // reaches a half-destroyed run.
        disconnect(m_worker.get(), nullptr, this, nullptr);
        m_worker.reset();  // cancels and joins
    }
    // Retired workers are children: their destruction stops and joins them. The storing task is a member
    // and joins by itself.
    qDeleteAll(findChildren<DownloadWorker*>(Qt::FindDirectChildrenOnly));
}

void MeasurementRun::setTimerOn(bool on)
{
    m_timerOn = on;
}

bool MeasurementRun::busy() const
{
    // Stopping is not busy: start() accepts a new run while the cancelled worker winds down.
    return m_state == State::Checking || m_state == State::Transferring || m_state == State::Storing;
}

RunControls MeasurementRun::controls() const
{
    RunControls c;
    // The controls follow only from the state, the stop-button option and the timer flag.
    switch (m_state) {
    case State::Idle:
        break;
    case State::Checking:
        c = {true, false, false, m_options.stopButton};
        break;
    case State::Transferring:
    case State::Storing:
        c = {true, true, !m_options.stopButton, m_options.stopButton};
        break;
    case State::Stopping:
        c = {false, true, true, false};
        break;
    }
    // Timer measurement has no stop button: the timer dialog switches it off.
    if (m_timerOn) {
        c.startVisible = true;
        c.stopVisible = false;
    }
    return c;
}

void MeasurementRun::setState(State state)
{
    m_state = state;
    m_view.showControls(controls());
}

void MeasurementRun::retireWorker()
{
    if (!m_worker)
        return;
    // Disconnecting before cancel() means the old worker's late signals never reach the handlers.
    disconnect(m_worker.get(), nullptr, this, nullptr);
    m_worker->cancel();
    // A finished worker is deleted now; a running one is parented to this object and deletes
    // itself on its own finished(), or is joined in the destructor if it outlives the run.
    if (m_worker->isFinished()) {
        m_worker.reset();
        return;
    }
    // A stopped transfer ends within moments; it is deleted then, without the main thread waiting for it.
    DownloadWorker* worker = m_worker.release();
    worker->setParent(this);
    connect(worker, &DownloadWorker::finished, worker, &QObject::deleteLater);
}

bool MeasurementRun::start(const QString& urlBoxText)
{
    // Checking, Transferring and Storing refuse a new start and return false.
    if (m_state != State::Idle && m_state != State::Stopping)
        return false;
    retireWorker();
    // The id is incremented before connecting, and each lambda keeps its own copy to compare with
    // m_runId.
    const uint64_t runId = ++m_runId;
    // This URL is provisional: the worker may resolve the box text again from a fresh list, and
    // onSizeChecked() replaces it.
    m_url = m_targets.resolveUrl(urlBoxText);
    m_announcedSize = 0;

    DownloadWorker::Settings settings;
    settings.urlBoxText = urlBoxText;
    settings.url = m_url;
    settings.checkList = m_checkListSource;
    settings.http = m_options.http;
    settings.highResolution = m_options.highResolution;
    m_worker = std::make_unique<DownloadWorker>(settings);
    // The worker emits from its own thread; queued connections run the handlers on this object's
    // thread.
    connect(m_worker.get(), &DownloadWorker::sizeChecked, this, [this, runId] { onSizeChecked(runId); },
            Qt::QueuedConnection);
    connect(m_worker.get(), &DownloadWorker::transferBegun, this,
            [this, runId](const QDateTime& date) { onTransferBegun(runId, date); }, Qt::QueuedConnection);
    connect(m_worker.get(), &DownloadWorker::finished, this, [this, runId] { onWorkerFinished(runId); },
            Qt::QueuedConnection);

    setState(State::Checking);
    m_view.setRunStateText(kStateChecking);
    m_worker->start();
    return true;
}

void MeasurementRun::stop()
{
    // Storing cannot be stopped because the transfer is already over.
    if (m_state != State::Checking && m_state != State::Transferring)
        return;
    if (m_worker)
        m_worker->cancel();
    // The run stays in Stopping until the worker's finished() arrives and finish() sets Idle.
    setState(State::Stopping);
    m_view.setRunStateText(kModeText);
}

void MeasurementRun::refuse(MeasureError error, const QString& cause)
{
    const QString message = messageFor(error);
    // A failed size check is a plain warning; a refused check with the timer on switches the timer off
    // first and says so.
    if (m_timerOn && error != MeasureError::SizeCheckFailed) {
        m_view.stopTimerAfterFailure();
        m_view.showWarning(Error{withTimerSuffix(message), cause});
        return;
    }
    m_view.showWarning(Error{message, cause});
}

void MeasurementRun::onSizeChecked(uint64_t runId)
{
    // The state check also drops a sizeChecked that arrives after stop() has moved to Stopping.
    if (runId != m_runId || m_state != State::Checking)
        return;
    m_url = m_worker->url();
    m_announcedSize = m_worker->sizeBefore();
    if (const auto& list = m_worker->checkList())
        m_targets.setCheckCopy(*list);
    m_view.setRunStateText(kModeText);
    m_view.clearResults();
    setState(State::Transferring);
    if (m_options.progressDisplay) {
        m_view.showProgress(0, 0, QString());
        m_view.setProgressVisible(true);
    }
}

void MeasurementRun::onTransferBegun(uint64_t runId, const QDateTime& date)
{
    if (runId != m_runId || m_state != State::Transferring)
        return;
    m_view.setRunStateText(kStateMeasuring);
    m_view.showMeasurementDate(formatMeasurementDate(date));
    if (m_options.progressDisplay) {
        // Painting once here means the first frame does not wait a full 33 ms tick.
        refreshProgress();
        m_progressTimer.start();
    }
}

void MeasurementRun::refreshProgress()
{
    // Before the body begins, the worker's position counts nothing that belongs to the document.
    if (!m_worker || !m_worker->bodyStarted())
        return;
    const int64_t position = m_worker->position();
    const int64_t size = m_worker->announcedSizeSoFar();
    m_view.showProgress(position, size,
                        progressText(position, size, m_options.speedInProgress, m_worker->elapsedSoFarMs()));
}

void MeasurementRun::hideProgress()
{
    if (m_options.progressDisplay) {
        m_view.setProgressVisible(false);
        m_view.showProgress(0, 0, QString());
    }
}

void MeasurementRun::failRun(const Error& error)
{
    if (m_timerOn)
        m_view.stopTimerAfterFailure();
    m_view.showError(error);
}

void MeasurementRun::endFailedRun()
{
    m_view.setRunStateText(kModeText);
    m_view.clearResults();
    hideProgress();
    finish(Outcome::Failed);
}

void MeasurementRun::finish(Outcome outcome)
{
    setState(State::Idle);
    emit runEnded(outcome);
}

void MeasurementRun::onWorkerFinished(uint64_t runId)
{
    if (runId != m_runId || !m_worker)
        return;
    m_progressTimer.stop();
    DownloadWorker& worker = *m_worker;

    switch (worker.outcome()) {
    case DownloadWorker::Outcome::Refused:
        // A refusal without a kind is shown as SizeCheckFailed, which refuse() treats as a plain
        // warning.
        refuse(worker.refusal().value_or(MeasureError::SizeCheckFailed), worker.failureText());
        m_view.setRunStateText(kModeText);
        finish(Outcome::Refused);
        return;
    case DownloadWorker::Outcome::Completed: {
        hideProgress();
        m_lastElapsedMs = worker.elapsedMs();
        m_lastReceivedSize = worker.receivedSize();
        m_lastTimings = worker.timings();
        CompletionInput input;
        input.elapsedMs = worker.elapsedMs();
        input.announcedSize = worker.announcedSize();
        input.receivedSize = worker.receivedSize();
        input.sizeBefore = worker.sizeBefore();
        input.sizeAfter = worker.sizeAfter();
        input.url = m_url;
        input.dateText = formatMeasurementDate(worker.measurementDate());
        complete(input);
        return;
    }
    case DownloadWorker::Outcome::Cancelled:
        m_view.showMeasurementDate(QString());
        // stop() has already set the mode text when it moved to Stopping, so it is set here only
        // if the run was still Checking.
        if (m_state == State::Checking)
            m_view.setRunStateText(kModeText);
        hideProgress();
        finish(Outcome::Cancelled);
        return;
    case DownloadWorker::Outcome::Failed:
    // A worker that ended without setting an outcome is treated like a failed transfer.
    case DownloadWorker::Outcome::Running:
        failRun(Error{messageFor(MeasureError::MeasurementFailed), worker.failureText()});
        endFailedRun();
        return;
    }
}

void MeasurementRun::complete(const CompletionInput& input)
{
    const ResultFigures figures = computeResultFigures(input);
    m_view.showResult(figures);
    m_view.showMeasurementDate(input.dateText);
    m_view.setRunStateText(kStateDone);
    setState(State::Storing);

    // The store takes the data folder's lock, which another process may hold for a while: the helper
    // thread waits for it, not the window.
    const uint64_t runId = m_runId;
    m_storing.start(
        this,
        [this, figures, best = m_best](std::stop_token) { return storeResult(m_store, figures, best); },
        [this, runId](const StoredResult& stored) { onStored(runId, stored); });
}

void MeasurementRun::onStored(uint64_t runId, const StoredResult& stored)
{
    // Results that belong to an earlier run are ignored.
    if (runId != m_runId)
        return;
    m_best = stored.best;
    if (stored.bestChanged)
        m_view.showPersonalBest(m_best);
    m_view.historyChanged();
    if (stored.notice)
        m_view.showNotice(*stored.notice);
    // A failed store still updates the best result, the history and the notice above before it
    // reports the error.
    if (!stored.status) {
        // The transfer was measured: its figures stay on screen while the error says what was not stored.
        failRun(stored.status.error());
        m_view.setRunStateText(kModeText);
        finish(Outcome::Failed);
        return;
    }
    // The done text is reset later only if this run is still the current one and idle, so a run
    // started within 100 ms keeps its own text.
    QTimer::singleShot(kDoneTextMs, this, [this, runId] {
        if (runId == m_runId && m_state == State::Idle)
            m_view.setRunStateText(kModeText);
    });
    // finish() runs at once, so a new run can start while the done text is still shown.
    finish(Outcome::Completed);
}
