#pragma once

#include "measure/DownloadWorker.h"
#include "measure/MeasurementStore.h"
#include "measure/MeasurementView.h"
#include "support/HttpClient.h"
#include "support/RequestProfile.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>

class TargetList;

// One measurement from the URL box text to its stored result: the checks, the size check and the timed
// transfer on a worker, completion processing, and the stop command. Lives on the main thread and never
// waits there: the worker reports through queued signals, and the history and best are stored on a
// helper thread. Each start gets a run id; events of an older worker (one that was stopped before a new
// run started) are dropped.
class MeasurementRun : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Completed, Refused, Cancelled, Failed };

    struct Options
    {
        bool progressDisplay = true;  // PROGRESSBAR
        bool speedInProgress = false; // BYTES
        bool stopButton = false;      // STOPBTN: a stop button during the transfer
        bool highResolution = false;  // "/time1"
        HttpOptions http = requestOptions(RequestKind::Measurement); // trust and time-outs for the test-file server
    };

    // `targets` resolves the URL box text; it must outlive the run.
    MeasurementRun(MeasurementView& view, MeasurementStore& store, TargetList& targets, QObject* parent = nullptr);
    ~MeasurementRun() override;

    Options& options() { return m_options; }
    PersonalBest& best() { return m_best; }
    void setTimerOn(bool on);
    bool timerOn() const { return m_timerOn; }
    // Where a run that names a fixed target fetches the current list; called on the worker thread.
    void setCheckListSource(DownloadWorker::CheckListSource source) { m_checkListSource = std::move(source); }

    // Starts a run for the URL box text; its end, also a refusal, comes through runEnded(). False when a
    // run is already under way.
    bool start(const QString& urlBoxText);
    // The stop command.
    void stop();
    // A run is being checked, transferred or stored: the window must not close.
    bool busy() const;
    bool idle() const { return m_state == State::Idle; }
    RunControls controls() const;

    // The URL the current or last run measures.
    QString url() const { return m_url; }
    // Bytes received so far by the current transfer.
    int64_t receivedSoFar() const { return m_worker ? m_worker->position() : 0; }
    // Elapsed time and received bytes of the last completed transfer.
    double lastElapsedMs() const { return m_lastElapsedMs; }
    int64_t lastReceivedSize() const { return m_lastReceivedSize; }
    // Phases of the last completed transfer's GET (lookup, connect, TLS, first byte, total).
    HttpTimings lastTimings() const { return m_lastTimings; }
    // The size the HEAD before the current or last transfer announced (0 or less: none).
    int64_t announcedSize() const { return m_announcedSize; }

signals:
    // The run is over and the window is idle again (or stopping, when a stopped worker still ends).
    void runEnded(MeasurementRun::Outcome outcome);

private:
    enum class State {
        Idle,
        Checking,     // the worker checks the target and asks for the size
        Transferring, // the worker times the GET and asks for the size again
        Storing,      // completion processing writes history and best on a helper thread
        Stopping,     // stopped; the worker is winding down
    };

    void setState(State state);
    void retireWorker();
    void refuse(MeasureError error, const QString& cause);
    void onSizeChecked(uint64_t runId);
    void onTransferBegun(uint64_t runId, const QDateTime& date);
    void onWorkerFinished(uint64_t runId);
    void complete(const CompletionInput& input);
    void onStored(uint64_t runId, const StoredResult& stored);
    void refreshProgress();
    void failRun(const Error& error);
    void endFailedRun();
    void hideProgress();
    void finish(Outcome outcome);

    MeasurementView& m_view;
    MeasurementStore& m_store;
    TargetList& m_targets;
    DownloadWorker::CheckListSource m_checkListSource;
    Options m_options;
    PersonalBest m_best;
    bool m_timerOn = false;
    State m_state = State::Idle;
    uint64_t m_runId = 0;
    QString m_url;
    double m_lastElapsedMs = 0.0;
    int64_t m_lastReceivedSize = 0;
    HttpTimings m_lastTimings;
    int64_t m_announcedSize = 0;
    std::unique_ptr<DownloadWorker> m_worker;
    QTimer m_progressTimer;
    BackgroundTask m_storing;  // the store's writes, which may wait for the data folder's lock
};
