#pragma once

#include "support/HttpClient.h"

#include <QDateTime>
#include <QThread>

#include <atomic>
#include <cstdint>

// The one timed transfer of a measurement: a GET of the test file on a thread of its own, then a HEAD
// that asks for the size again. The body is counted, never stored. The thread publishes its byte count
// and never waits for the main thread, so the display cannot slow the transfer.
class DownloadWorker : public QThread
{
    Q_OBJECT

public:
    struct Settings
    {
        QString FUrl;
        HttpOptions http;         // family, TLS trust; the worker adds no-cache
        bool highResolution = false;  // nanosecond clock ("/time1"); otherwise the millisecond timer
    };

    enum class Outcome { Running, Completed, Cancelled, Failed };

    explicit DownloadWorker(Settings settings, QObject* parent = nullptr);
    ~DownloadWorker() override;

    // The stop command: ends the transfer at once, also while no data arrives. Any thread.
    void cancel();
    bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }

    // Live values, readable from any thread while the transfer runs.
    int64_t FPosition() const { return m_position.load(std::memory_order_relaxed); }
    int64_t FFileSize() const { return m_fileSize.load(std::memory_order_relaxed); }
    bool bodyStarted() const { return m_begun.load(std::memory_order_acquire); }
    // Elapsed milliseconds since the body began to arrive, with the transfer's own clock.
    double elapsedSoFarMs() const;

    // Results; valid once the thread has finished.
    Outcome outcome() const { return m_outcome; }
    QDateTime measurementDate() const { return m_date; }
    double elapsedMs() const { return m_elapsedMs; }
    int64_t announcedSize() const { return m_announced; }
    int64_t receivedSize() const { return m_received; }
    int64_t sizeAfter() const { return m_sizeAfter; }
    QString failureText() const { return m_failure; }

signals:
    // The headers are in and the body is about to arrive (queued to the receiver's thread).
    void transferBegun(const QDateTime& measurementDate);

protected:
    void run() override;

private:
    void startClock();
    void stopClock();

    Settings m_settings;
    HttpClient m_client;

    std::atomic<bool> m_cancel{false};
    std::atomic<int64_t> m_position{0};
    std::atomic<int64_t> m_fileSize{0};
    std::atomic<bool> m_begun{false};
    std::atomic<int64_t> m_startNs{0};
    std::atomic<uint32_t> m_startMs{0};

    Outcome m_outcome = Outcome::Running;
    QDateTime m_date;
    double m_elapsedMs = 0.0;
    int64_t m_announced = -1;
    int64_t m_received = 0;
    int64_t m_sizeAfter = 0;
    QString m_failure;
};
