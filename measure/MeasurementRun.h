#pragma once

#include "measure/MeasurementStore.h"
#include "measure/MeasurementView.h"
#include "measure/RunValidation.h"
#include "measure/DownloadWorker.h"
#include "support/HttpClient.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// One measurement from the chosen target to its result: checks, size check, the timed transfer on the
// worker, completion processing, and the stop command. Lives on the main thread.
class MeasurementRun : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        bool progressDisplay = true;  // PROGRESSBAR
        bool speedInProgress = false; // BYTES
        bool highResolution = false;  // "/time1"
        HttpOptions http;             // trust and time-outs for the test-file server
    };

    MeasurementRun(MeasurementView& view, MeasurementStore& store, QObject* parent = nullptr);
    ~MeasurementRun() override;

    Options& options() { return m_options; }
    PersonalBest& best() { return m_best; }
    void setTimerOn(bool on) { m_timerOn = on; }
    bool timerOn() const { return m_timerOn; }

    // URL box text -> URL to measure, and a fresh fetch of the fixed targets' names.
    std::function<QString(const QString&)> resolveUrl;
    std::function<QStringList()> fetchCheckNames;

    // Starts a run for the URL box text: 0 when the worker was started, -1 when the run was refused.
    int startRun(const QString& urlBoxText);
    // The stop command.
    void stop();
    // A transfer runs, or a run is being prepared: the window must not close.
    bool busy() const { return intExecflg == 1 || m_checking; }
    bool workerFinished() const { return m_workerFinished; }

    // Completion processing for a finished transfer; returns false when a result could not be stored.
    [[nodiscard]] bool completeMeasurement(const CompletionInput& input);
    // Recomputes the best line's index after the history changed.
    void lookupPersonalBestLine();

    // Fields of the run, named as the window's code knows them.
    QString sSURL;
    int intExecflg = 0;
    int intErrorFlg = 0;
    int64_t intMAXFILESIZE = 0;
    int64_t URLFileSizeA = 0;
    int64_t URLFileSizeB = 0;
    int iStopBtn = 0;
    std::unique_ptr<DownloadWorker> AThead2;

signals:
    // The run is over and the window is idle again.
    void runEnded(DownloadWorker::Outcome outcome);

private:
    // A check refused the run; with the timer on, the timer goes off and the message says so.
    void refuse(const QString& message);
    void showIdleButtons();
    void onTransferBegun(const QDateTime& date);
    void onWorkerFinished();
    void refreshProgress();
    void failRun();

    MeasurementView& m_view;
    MeasurementStore& m_store;
    Options m_options;
    PersonalBest m_best;
    bool m_timerOn = false;
    bool m_checking = false;
    bool m_workerFinished = true;
    QTimer m_progressTimer;
};
