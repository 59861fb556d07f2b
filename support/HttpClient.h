#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Which address family a request may use.
enum class IpFamily { Any, V4, V6 };

// Which HTTP version a request may speak: whatever libcurl negotiates (HTTP/2 over TLS where the server
// offers it), or HTTP/1.1 only.
enum class HttpVersion { Negotiated, Http11 };

struct HttpOptions
{
    IpFamily family = IpFamily::Any;
    bool noCache = false;        // ask caches on the way not to answer from a stored copy
    QString caFile;              // extra CA bundle that is trusted besides the system's (self-hosted service)
    QString user;                // Basic authentication when not empty
    QString password;
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 0;     // 0: no limit on the whole request (also enforced while a compressed body expands)
    long stallTimeoutMs = 60000; // give up when no byte arrives for this long (0: never)
    bool acceptCompressed = false;
    int maxRedirects = 5;
    // Asked for every redirect target before it is followed; false ends the request with an error. An https
    // request never follows a redirect to http, whatever this says.
    std::function<bool(const QString& target)> allowRedirect;
    QByteArray userAgent;        // empty: no User-Agent header (the program names itself from its build version)
    QByteArray accept;           // empty: libcurl's "*/*"
    HttpVersion version = HttpVersion::Negotiated;

    // A body kept in memory (get(url, &body), a post reply) larger than this, counted after decoding, fails
    // the request: a hostile or broken server must not fill the memory. 0: no cap. A body handed on chunk by
    // chunk through HttpEvents is not kept and not capped.
    int64_t maxBodyBytes = 8 * 1024 * 1024;
    // Low-speed floor: a transfer slower than lowSpeedBytesPerSecond for lowSpeedTimeMs in a row fails.
    // No real line is that slow for that long; a trickling server is. 0: no floor.
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedTimeMs = 60000;
};

// Why a request failed.
enum class HttpFailure {
    None,
    Stopped,         // requestStop() or the data handler ended it
    Timeout,         // the connect or total time limit ran out
    TooSlow,         // below the low-speed floor, or no byte for the stall time
    Refused,         // the server refused the connection
    HostNotFound,
    TlsUnknownCa,    // the certificate chain ends in no trusted authority
    TlsExpired,      // the certificate is expired or not yet valid
    TlsWrongHost,    // the certificate is for another host name
    Tls,             // any other TLS failure
    BodyTooLarge,    // over HttpOptions::maxBodyBytes
    HttpStatus,      // the exchange completed with an error status
    Transport,       // any other network or protocol failure
};

// Points in time of one request, in milliseconds from its start, each at or after the one before.
struct HttpTimings
{
    double nameLookupMs = 0;
    double connectMs = 0;
    std::optional<double> tlsMs; // end of the TLS handshake; none for a request without TLS
    double firstByteMs = 0;
    double totalMs = 0;

    double bodyMs() const { return totalMs - firstByteMs; }
};

struct HttpResult
{
    bool completed = false;      // the exchange finished without a transport error or abort
    bool aborted = false;        // stopped by requestStop() or by the data handler
    long status = 0;
    QString reason;
    int64_t contentLength = -1;  // -1 when the server announced none
    QString error;               // transport error text when !completed
    HttpFailure failure = HttpFailure::None;
    HttpTimings timings;

    // A request "fails" on a transport error, an abort, or a status of 400 or more other than 401 and 407.
    bool succeeded() const { return completed && !(status >= 400 && status != 401 && status != 407); }

    // The cause of a failure in words, to show as an error's detail ("HTTP 404 Not Found", "TLS: …",
    // "connection refused: …"); empty when the request succeeded.
    QString detail() const;
    // "HTTP 404 Not Found", or "HTTP 404" when the server gave no reason phrase.
    QString statusText() const;
};

// Events of one GET, delivered on the thread that runs the request.
struct HttpEvents
{
    // Headers of the final response are in; the body is about to arrive.
    std::function<void(const HttpResult& headers)> documentBegin;
    // A chunk of the body. Return false to abort the transfer.
    std::function<bool(const char* data, std::size_t length)> data;
    // The last byte of the body has arrived.
    std::function<void()> documentEnd;
};

// A synchronous HTTP/HTTPS client on libcurl. One instance per thread; requestStop() may be called from any
// thread and ends the running request at once, even while no data arrives.
// TLS is 1.2 or later with ECDHE key exchange and AEAD or SHA-2 suites only, no session reuse, and the
// server certificate is always verified.
class HttpClient
{
public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpOptions& options() { return m_options; }

    [[nodiscard]] HttpResult head(const QString& url);
    [[nodiscard]] HttpResult get(const QString& url, const HttpEvents& events);
    [[nodiscard]] HttpResult get(const QString& url, QByteArray* body);
    [[nodiscard]] HttpResult post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                                  QByteArray* reply);

    void requestStop();
    void resetStop();
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }

    // The sockets of the running request, so that a stop can shut them down from another thread.
    struct Sockets;

private:
    enum class Method { Head, Get, Post };
    HttpResult perform(Method method, const QString& url, const HttpEvents* events, QByteArray* sink,
                       const QByteArray* postBody, const QByteArray& contentType);

    HttpOptions m_options;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<Sockets> m_sockets;
};
