#include "measure/MeasurementRun.h"

#include "measure/MeasureMessages.h"
#include "support/BlockingCall.h"

using namespace MeasureMessages;

namespace {

QString checkMessage(RunCheck check)
{
    switch (check) {
    case RunCheck::Empty:
        return E1;
    case RunCheck::TargetChanged:
        return E2;
    case RunCheck::NotHttp:
        return E3;
    case RunCheck::NotMeasurable:
        return E4;
    case RunCheck::Ok:
        break;
    }
    return {};
}

// The progress display repaints about 30 times a second from the count the worker publishes.
constexpr int kProgressIntervalMs = 33;
} // namespace

MeasurementRun::MeasurementRun(MeasurementView& view, MeasurementStore& store, QObject* parent)
    : QObject(parent), m_view(view), m_store(store)
{
    m_progressTimer.setInterval(kProgressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &MeasurementRun::refreshProgress);
}

MeasurementRun::~MeasurementRun()
{
    if (AThead2) {
        disconnect(AThead2.get(), nullptr, this, nullptr);
        AThead2.reset();  // cancels and joins
    }
}

void MeasurementRun::refuse(const QString& message)
{
    if (m_timerOn) {
        m_view.stopTimerAfterFailure();
        m_view.showWarning(withTimerSuffix(message));
        return;
    }
    m_view.showWarning(message);
}

void MeasurementRun::showIdleButtons()
{
    if (!m_timerOn)
        m_view.setStartStopVisible(true, iStopBtn == 1);
}

int MeasurementRun::startRun(const QString& urlBoxText)
{
    sSURL = resolveUrl ? resolveUrl(urlBoxText) : urlBoxText.trimmed();

    if (const QString message = checkMessage(checkRun(urlBoxText, sSURL, fetchCheckNames)); !message.isEmpty()) {
        refuse(message);
        return -1;
    }

    HttpOptions http = m_options.http;
    http.family = socketFamilyFor(sSURL);

    m_view.setRunLocked(true);
    if (!m_timerOn)
        m_view.setStartStopVisible(false, iStopBtn == 1);
    m_view.setRunStateText(StateChecking);
    intErrorFlg = 0;
    intMAXFILESIZE = 0;

    // Size check before the download. The window keeps painting while it waits.
    m_checking = true;
    const QString url = sSURL;
    const HttpResult head = callKeepingEventsAlive([&] {
        HttpClient client(http);
        return client.head(url);
    });
    m_checking = false;
    if (!head.succeeded()) {
        m_view.showWarning(E5);
        intExecflg = 0;
        showIdleButtons();
        m_view.setRunLocked(false);
        m_view.setRunStateText(ModeText);
        return -1;
    }
    intMAXFILESIZE = head.contentLength;
    URLFileSizeA = intMAXFILESIZE;

    m_view.setRunStateText(ModeText);
    m_view.clearResults();
    m_view.setRunLocked(true);
    if (!m_timerOn) {
        if (iStopBtn == 1)
            m_view.setStartStopVisible(false, true);
        else
            m_view.setStartStopVisible(true, false);
    }

    intExecflg = 1;
    intErrorFlg = 0;
    m_workerFinished = false;
    if (m_options.progressDisplay) {
        m_view.showProgress(0, 0, QString());
        m_view.setProgressVisible(true);
    }

    AThead2.reset();
    DownloadWorker::Settings settings;
    settings.FUrl = sSURL;
    settings.http = http;
    settings.highResolution = m_options.highResolution;
    AThead2 = std::make_unique<DownloadWorker>(settings);
    connect(AThead2.get(), &DownloadWorker::transferBegun, this, &MeasurementRun::onTransferBegun,
            Qt::QueuedConnection);
    connect(AThead2.get(), &QThread::finished, this, &MeasurementRun::onWorkerFinished, Qt::QueuedConnection);
    m_view.setCommandLocked(true);
    AThead2->start();
    return 0;
}

void MeasurementRun::stop()
{
    if (AThead2)
        AThead2->cancel();
    intExecflg = 0;
    m_view.setRunStateText(ModeText);
    m_view.setStartStopVisible(true, false);
    m_view.setRunLocked(false);
}

void MeasurementRun::onTransferBegun(const QDateTime& date)
{
    if (!AThead2 || AThead2->cancelled())
        return;
    m_view.setRunStateText(StateMeasuring);
    m_view.showMeasurementDate(formatMeasurementDate(date));
    if (m_options.progressDisplay) {
        refreshProgress();
        m_progressTimer.start();
    }
}

void MeasurementRun::refreshProgress()
{
    if (!AThead2 || !AThead2->bodyStarted())
        return;
    const int64_t position = AThead2->FPosition();
    const int64_t size = AThead2->FFileSize();
    m_view.showProgress(position, size,
                        progressText(position, size, m_options.speedInProgress, AThead2->elapsedSoFarMs()));
}

void MeasurementRun::failRun()
{
    if (m_timerOn)
        m_view.stopTimerAfterFailure();
    m_view.showError(E6);
    intErrorFlg = 1;
}

void MeasurementRun::onWorkerFinished()
{
    DownloadWorker* worker = AThead2.get();
    if (!worker || sender() != worker)
        return;
    m_progressTimer.stop();
    const DownloadWorker::Outcome outcome = worker->outcome();

    switch (outcome) {
    case DownloadWorker::Outcome::Completed: {
        URLFileSizeB = worker->sizeAfter();
        if (m_options.progressDisplay) {
            m_view.setProgressVisible(false);
            m_view.showProgress(0, 0, QString());
        }
        CompletionInput input;
        input.elapsedMs = worker->elapsedMs();
        input.announcedSize = worker->announcedSize();
        input.receivedSize = worker->receivedSize();
        input.sizeBefore = URLFileSizeA;
        input.sizeAfter = URLFileSizeB;
        input.sSURL = sSURL;
        input.dateText = formatMeasurementDate(worker->measurementDate());
        if (!completeMeasurement(input))
            failRun();
        break;
    }
    case DownloadWorker::Outcome::Cancelled:
        m_view.showMeasurementDate(QString());
        break;
    case DownloadWorker::Outcome::Failed:
    case DownloadWorker::Outcome::Running:
        failRun();
        break;
    }

    // End handler.
    m_workerFinished = true;
    if (intErrorFlg == 1) {
        m_view.setRunStateText(ModeText);
        m_view.clearResults();
        intExecflg = 0;
        showIdleButtons();
        m_view.setRunLocked(false);
    }
    if (m_options.progressDisplay) {
        m_view.setProgressVisible(false);
        m_view.showProgress(0, 0, QString());
    }
    m_view.setCommandLocked(false);
    emit runEnded(intErrorFlg == 1 ? DownloadWorker::Outcome::Failed : outcome);
}

bool MeasurementRun::completeMeasurement(const CompletionInput& input)
{
    const ResultFigures figures = computeResultFigures(input);
    m_view.showResult(figures);
    m_view.showMeasurementDate(input.dateText);
    m_view.setRunStateText(StateDone);

    bool stored = true;
    m_store.beginUpdate();
    QStringList& lines = m_store.historyLines();
    lines.append(figures.line);
    PersonalBest candidate = m_best;
    if (offerPersonalBest(candidate, figures, static_cast<int>(lines.size() - 1))) {
        // The store may hand back a faster best that another process stored meanwhile.
        stored = m_store.savePersonalBest(candidate);
        if (stored) {
            m_best = candidate;
            m_view.showPersonalBest(m_best);
        }
    }
    while (lines.size() > m_store.historyLimit())
        lines.removeFirst();
    m_best.intListindex = findPersonalBestLine(lines, m_best.sLASTDATETIME);
    stored = m_store.saveHistory() && stored;
    m_store.endUpdate();
    m_view.historyChanged();
    if (!stored)
        return false;

    // "測定完了" stays readable for a moment before the mode text returns.
    QTimer::singleShot(100, this, [this] {
        if (intExecflg == 0)
            m_view.setRunStateText(ModeText);
    });
    intExecflg = 0;
    m_view.setRunLocked(false);
    if (!m_timerOn)
        m_view.setStartStopVisible(true, false);
    return true;
}

void MeasurementRun::lookupPersonalBestLine()
{
    m_best.intListindex = findPersonalBestLine(m_store.historyLines(), m_best.sLASTDATETIME);
}
