#pragma once

#include "measure/MeasureMessages.h"
#include "measure/TargetList.h"
#include "support/BackgroundTask.h"
#include "support/HttpClient.h"

#include <QDateTime>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

// Everything of a measurement that waits on the network, on a thread of its own: the checks (with a fresh
// fetch of the fixed targets when the URL box names one), the HEAD that asks for the size, the timed GET
// of the test file and the HEAD that asks for the size again. The body is counted, never stored. The
// thread publishes its byte count and never waits for the main thread, so the display cannot slow the
// transfer.
class DownloadWorker : public QObject
{
    Q_OBJECT

public:
    // The fixed targets as the list server offers them now. Called on the worker thread.
    using CheckListSource = std::function<FixedTargets()>;

    struct Settings
    {
        QString urlBoxText;
        QString url;                  // the URL box text resolved through the menu list
        CheckListSource checkList;    // empty: the check finds no fixed target
        HttpOptions http;             // TLS trust and time-outs; the worker sets the family and no-cache
        bool highResolution = false;  // nanosecond clock ("/time1"); otherwise the millisecond timer
    };

    enum class Outcome { Running, Refused, Completed, Cancelled, Failed };

    explicit DownloadWorker(Settings settings, QObject* parent = nullptr);
    // Stops the transfer and waits for its thread.
    ~DownloadWorker() override;

    // Runs the checks and the transfer on the worker's own thread; finished() follows on this object's.
    void start();
    bool isFinished() const { return m_started && !m_task.isRunning(); }

    // The stop command: ends the transfer at once, also while no data arrives. Any thread.
    void cancel();
    bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }

    // Live values, readable from any thread while the transfer runs.
    int64_t position() const { return m_position.load(std::memory_order_relaxed); }
    int64_t announcedSizeSoFar() const { return m_fileSize.load(std::memory_order_relaxed); }
    bool bodyStarted() const { return m_begun.load(std::memory_order_acquire); }
    // Elapsed milliseconds since the body began to arrive, with the transfer's own clock.
    double elapsedSoFarMs() const;

    // Results; valid once the thread has finished (the URL and check list once sizeChecked arrived).
    Outcome outcome() const { return m_outcome; }
    std::optional<MeasureError> refusal() const { return m_refusal; }
    QString url() const { return m_settings.url; }
    // The fresh list when the checks fetched one.
    const std::optional<FixedTargets>& checkList() const { return m_checkList; }
    QDateTime measurementDate() const { return m_date; }
    double elapsedMs() const { return m_elapsedMs; }
    int64_t sizeBefore() const { return m_sizeBefore; }
    int64_t announcedSize() const { return m_announced; }
    int64_t receivedSize() const { return m_received; }
    int64_t sizeAfter() const { return m_sizeAfter; }
    // Phases of the timed GET as libcurl saw them.
    HttpTimings timings() const { return m_timings; }
    QString failureText() const { return m_failure; }

signals:
    // The checks passed and the size is known; the GET starts next.
    void sizeChecked(qint64 size);
    // The headers are in and the body is about to arrive.
    void transferBegun(const QDateTime& measurementDate);
    // The worker's thread is done; the results can be read.
    void finished();

private:
    void run();
    [[nodiscard]] bool check();
    void transfer();
    void startClock();
    void stopClock();
    // The cause of a failed request in words.
    static QString causeOf(const HttpResult& result);

    Settings m_settings;
    HttpClient m_client;

    std::atomic<bool> m_cancel{false};
    std::atomic<int64_t> m_position{0};
    std::atomic<int64_t> m_fileSize{0};
    std::atomic<bool> m_begun{false};
    std::atomic<int64_t> m_startNs{0};
    std::atomic<uint32_t> m_startMs{0};

    Outcome m_outcome = Outcome::Running;
    std::optional<MeasureError> m_refusal;
    std::optional<FixedTargets> m_checkList;
    QDateTime m_date;
    double m_elapsedMs = 0.0;
    bool m_clockStopped = false;
    int64_t m_sizeBefore = 0;
    int64_t m_announced = -1;
    int64_t m_received = 0;
    int64_t m_sizeAfter = 0;
    HttpTimings m_timings;
    QString m_failure;
    bool m_started = false;
    BackgroundTask m_task;  // last: it ends before the members the transfer uses
};
