#pragma once

#include "LoopbackListener.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// An HTTP/1.1 server on a free loopback port that notes what each request sent and answers every one
// with the same reply, sent in pieces a pause apart (a slow or stalling server). With a certificate and
// key it speaks TLS and also notes the protocols the client offered (ALPN); it always picks http/1.1.
// One connection at a time, one request per connection; for tests only.
class RecordingServer
{
public:
    struct Reply
    {
        QByteArrayList pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK"};
        std::chrono::milliseconds pause{0};   // before each piece after the first
        bool holdOpen = false;                // after the last piece: keep silent until the server goes
    };

    struct Request
    {
        QByteArray head;          // request line and headers, as sent
        QByteArrayList offered;   // ALPN protocols a TLS client offered
        QByteArray line() const { return head.left(head.indexOf("\r\n")); }
        // The value of the first header `name` (any case); none when it was not sent.
        std::optional<QByteArray> find(const QByteArray& name) const;
    };

    explicit RecordingServer(Reply reply, const QString& certificateFile = {}, const QString& keyFile = {});
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    // "<scheme>://127.0.0.1:<port><path>"
    QString url(const QString& path) const;
    std::vector<Request> requests() const;
    // Empty while the server works; otherwise what went wrong (a bad certificate, say).
    QString errorText() const;

private:
    struct Tls;
    void serve();
    void serveOne(int fd);
    bool pause(std::chrono::milliseconds length);

    Reply m_reply;
    LoopbackListener m_listener;
    std::unique_ptr<Tls> m_tls;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<Request> m_requests;
    QString m_error;
    std::thread m_thread;
};
