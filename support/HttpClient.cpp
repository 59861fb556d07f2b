#include "support/HttpClient.h"

#include <QUrl>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

struct HttpClient::Sockets
{
    std::mutex mutex;
    std::vector<curl_socket_t> open;
    const std::atomic<bool>* stop = nullptr;
};

namespace {

// libcurl wants its global state set up once per process, before any thread uses it.
CURLcode curlGlobal()
{
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

// TLS 1.2 suites: ECDHE key exchange with AES-GCM, ChaCha20-Poly1305 or AES with SHA-256/384; level 2 of
// OpenSSL's security levels is the 112-bit minimum. TLS 1.3 suites are all AEAD and stay at their defaults.
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:ECDHE+AES+SHA256:ECDHE+AES+SHA384:@SECLEVEL=2";

// Read size per receive call: the same as curl's own tool, so the transfer costs no more system calls.
constexpr long kReceiveBufferBytes = 100L * 1024L;

struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Sets options in a row and keeps the first failure, so that one check after the last covers them all.
class OptionSetter
{
public:
    explicit OptionSetter(CURL* easy) : m_easy(easy) {}

    template <typename T>
    void set(CURLoption option, T value)
    {
        if (m_code != CURLE_OK)
            return;
        m_code = curl_easy_setopt(m_easy, option, value);
        if (m_code != CURLE_OK)
            m_option = option;
    }

    bool ok() const { return m_code == CURLE_OK; }
    QString errorText() const
    {
        const curl_easyoption* known = curl_easy_option_by_id(m_option);
        const QString name = known ? QString::fromLatin1(known->name) : QString::number(int(m_option));
        return QStringLiteral("libcurl refused option %1: %2").arg(name, QString::fromLatin1(curl_easy_strerror(m_code)));
    }

private:
    CURL* m_easy;
    CURLcode m_code = CURLE_OK;
    CURLoption m_option = CURLoption(0);
};

using SteadyClock = std::chrono::steady_clock;

struct Transfer
{
    CURL* easy = nullptr;
    const HttpEvents* events = nullptr;
    QByteArray* sink = nullptr;
    int64_t sinkCap = 0;
    const std::atomic<bool>* stop = nullptr;
    HttpResult result;
    bool followRedirects = true;
    const std::function<bool(const QString&)>* allowRedirect = nullptr;
    QByteArray location; // the Location header of the response being read
    bool begun = false;
    bool abortedByHandler = false;

    // Failures found in the callbacks, which libcurl only sees as an abort.
    HttpFailure callbackFailure = HttpFailure::None;
    QString callbackError;

    bool hasDeadline = false;
    SteadyClock::time_point deadline;
    long totalTimeoutMs = 0;

    // Stall watch when libcurl's own low-speed check holds the floor.
    long stallTimeoutMs = 0;
    curl_off_t lastProgressBytes = -1;
    SteadyClock::time_point lastProgressAt;

    void fail(HttpFailure failure, QString text)
    {
        if (callbackFailure != HttpFailure::None)
            return;
        callbackFailure = failure;
        callbackError = std::move(text);
    }

    bool pastDeadline()
    {
        if (!hasDeadline || SteadyClock::now() < deadline)
            return false;
        fail(HttpFailure::Timeout, QStringLiteral("Operation timed out after %1 milliseconds").arg(totalTimeoutMs));
        return true;
    }
};

// What libcurl knows of the transfer, or `fallback` when it cannot tell.
template <typename T>
T infoOr(CURL* easy, CURLINFO what, T fallback)
{
    T value = fallback;
    return curl_easy_getinfo(easy, what, &value) == CURLE_OK ? value : fallback;
}

// The body length the answer announced; -1 when it announced none.
int64_t announcedLength(CURL* easy)
{
    return infoOr<curl_off_t>(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, -1);
}

size_t onHeader(char* buffer, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    const QByteArray line = QByteArray::fromRawData(buffer, static_cast<qsizetype>(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->location.clear();
        // "HTTP/1.1 404 Not Found": everything after the code is the reason phrase (HTTP/2 has none).
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        t->result.reason = second < 0 ? QString() : QString::fromLatin1(line.mid(second + 1));
        return length;
    }
    if (line.size() > 9 && line.first(9).toLower() == "location:") {
        t->location = line.sliced(9).trimmed();
        return length;
    }
    if (!line.isEmpty())
        return length;

    // An empty line ends one response's headers. Interim (1xx) responses and redirects that libcurl
    // follows are not the document.
    const long code = infoOr<long>(t->easy, CURLINFO_RESPONSE_CODE, -1);
    if (code < 0) {
        t->fail(HttpFailure::Transport, QStringLiteral("libcurl gave no response code"));
        return 0;
    }
    if (code / 100 == 1)
        return length;
    // libcurl follows a redirect that names a target; the answer to read is the one after it. (Its own
    // CURLINFO_REDIRECT_URL is only filled when it would not follow.)
    if (code / 100 == 3 && t->followRedirects && !t->location.isEmpty()) {
        char* current = nullptr;
        const QUrl base(curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK && current
                            ? QString::fromUtf8(current)
                            : QString());
        const QString target = base.resolved(QUrl(QString::fromUtf8(t->location))).toString();
        // libcurl refuses it too (see CURLOPT_REDIR_PROTOCOLS_STR), but only as "protocol not supported".
        if (base.scheme() == QLatin1String("https") && QUrl(target).scheme() != QLatin1String("https")) {
            t->fail(HttpFailure::Transport, QStringLiteral("redirect from https to %1 refused").arg(target));
            return 0;
        }
        if (t->allowRedirect && *t->allowRedirect && !(*t->allowRedirect)(target)) {
            t->fail(HttpFailure::Transport, QStringLiteral("redirect to %1 refused").arg(target));
            return 0;
        }
        return length;
    }
    t->result.status = code;
    t->result.contentLength = announcedLength(t->easy);
    if (!t->begun) {
        t->begun = true;
        if (t->events && t->events->documentBegin)
            t->events->documentBegin(t->result);
    }
    return length;
}

size_t onData(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (t->stop->load(std::memory_order_relaxed)) {
        t->abortedByHandler = true;
        return 0;
    }
    // A compressed body can expand for a long time out of one read: the time limit holds here too.
    if (t->pastDeadline())
        return 0;
    if (t->sink) {
        if (t->sinkCap > 0 && t->sink->size() + int64_t(length) > t->sinkCap) {
            t->fail(HttpFailure::BodyTooLarge, QStringLiteral("reply body larger than %1 bytes").arg(t->sinkCap));
            return 0;
        }
        t->sink->append(data, static_cast<qsizetype>(length));
    }
    if (t->events && t->events->data && !t->events->data(data, length)) {
        t->abortedByHandler = true;
        return 0;
    }
    return length;
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Called on every turn of libcurl's loop and at least once a second while nothing arrives.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->stop->load(std::memory_order_relaxed)) {
        t->abortedByHandler = true;
        return 1;
    }
    if (t->stallTimeoutMs > 0) {
        const SteadyClock::time_point now = SteadyClock::now();
        const curl_off_t moved = downloaded + uploaded;
        if (moved != t->lastProgressBytes) {
            t->lastProgressBytes = moved;
            t->lastProgressAt = now;
        } else if (now - t->lastProgressAt >= std::chrono::milliseconds(t->stallTimeoutMs)) {
            t->fail(HttpFailure::TooSlow, QStringLiteral("no data for %1 seconds").arg(t->stallTimeoutMs / 1000.0));
            return 1;
        }
    }
    return 0;
}

curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto* sockets = static_cast<HttpClient::Sockets*>(user);
    std::lock_guard lock(sockets->mutex);
    // A stop that came before the connection leaves nothing to connect.
    if (sockets->stop->load(std::memory_order_relaxed))
        return CURL_SOCKET_BAD;
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD)
        sockets->open.push_back(fd);
    return fd;
}

int closeSocket(void* user, curl_socket_t fd)
{
    auto* sockets = static_cast<HttpClient::Sockets*>(user);
    {
        // Forgotten before it is closed, so that a stop never shuts down a number the system gave out again.
        std::lock_guard lock(sockets->mutex);
        sockets->open.erase(std::remove(sockets->open.begin(), sockets->open.end(), fd), sockets->open.end());
    }
    return ::close(fd);
}

double milliseconds(CURL* easy, CURLINFO info)
{
    curl_off_t microseconds = 0;
    if (curl_easy_getinfo(easy, info, &microseconds) != CURLE_OK || microseconds < 0)
        return 0;
    return double(microseconds) / 1000.0;
}

HttpTimings timingsOf(CURL* easy)
{
    HttpTimings t;
    t.nameLookupMs = milliseconds(easy, CURLINFO_NAMELOOKUP_TIME_T);
    t.connectMs = std::max(t.nameLookupMs, milliseconds(easy, CURLINFO_CONNECT_TIME_T));
    // libcurl gives zero when no handshake ended: plain HTTP, or TLS that failed.
    const double handshakeEnd = milliseconds(easy, CURLINFO_APPCONNECT_TIME_T);
    if (handshakeEnd > 0)
        t.tlsMs = std::max(t.connectMs, handshakeEnd);
    const double firstByte = milliseconds(easy, CURLINFO_STARTTRANSFER_TIME_T);
    t.totalMs = milliseconds(easy, CURLINFO_TOTAL_TIME_T);
    // A request that failed before its first byte has no first byte: it then ends with the total.
    t.firstByteMs = std::max(t.tlsMs.value_or(t.connectMs), firstByte > 0 ? firstByte : t.totalMs);
    t.totalMs = std::max(t.totalMs, t.firstByteMs);
    return t;
}

// libcurl's code of a failed exchange in the words a user can act on.
void describeFailure(CURL* easy, CURLcode code, const char* errorBuffer, HttpResult& result)
{
    const QString curlText =
        errorBuffer[0] ? QString::fromLocal8Bit(errorBuffer) : QString::fromLatin1(curl_easy_strerror(code));
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        // libcurl reports its low-speed floor with the time-out code.
        if (curlText.startsWith(QLatin1String("Operation too slow"))) {
            result.failure = HttpFailure::TooSlow;
            result.error = QStringLiteral("transfer too slow: ") + curlText;
        } else {
            result.failure = HttpFailure::Timeout;
            result.error = QStringLiteral("timed out: ") + curlText;
        }
        return;
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError == ECONNREFUSED) {
            result.failure = HttpFailure::Refused;
            result.error = QStringLiteral("connection refused: ") + curlText;
        } else {
            result.failure = HttpFailure::Transport;
            result.error = QStringLiteral("cannot connect: ") + curlText;
        }
        return;
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        result.failure = HttpFailure::HostNotFound;
        result.error = QStringLiteral("host not found: ") + curlText;
        return;
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verdict = X509_V_OK;
        if (curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verdict) != CURLE_OK)
            verdict = X509_V_OK;
        // libcurl checks the host name itself after OpenSSL trusted the chain, and says so in its text.
        if (verdict == X509_V_ERR_HOSTNAME_MISMATCH || curlText.contains(QLatin1String("target host name"))) {
            result.failure = HttpFailure::TlsWrongHost;
            result.error = QStringLiteral("TLS: the server's certificate is for another host name: ") + curlText;
            return;
        }
        switch (verdict) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            result.failure = HttpFailure::TlsExpired;
            result.error = QStringLiteral("TLS: the server's certificate is expired or not yet valid: ") + curlText;
            return;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            result.failure = HttpFailure::TlsUnknownCa;
            result.error = QStringLiteral("TLS: the server's certificate is not from a trusted authority: ") + curlText;
            return;
        default:
            result.failure = HttpFailure::Tls;
            result.error = QStringLiteral("TLS: the server's certificate was refused: ") + curlText;
            return;
        }
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        result.failure = HttpFailure::Tls;
        result.error = QStringLiteral("TLS: ") + curlText;
        return;
    default:
        result.failure = HttpFailure::Transport;
        result.error = curlText;
        return;
    }
}

} // namespace

QString HttpResult::detail() const
{
    if (succeeded())
        return {};
    if (!completed)
        return error;
    return statusText();
}

QString HttpResult::statusText() const
{
    return reason.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("HTTP %1 %2").arg(status).arg(reason);
}

HttpClient::HttpClient(HttpOptions options) : m_options(std::move(options)), m_sockets(std::make_unique<Sockets>())
{
    m_sockets->stop = &m_stop;
}

HttpClient::~HttpClient() = default;

void HttpClient::requestStop()
{
    m_stop.store(true, std::memory_order_relaxed);
    // Shutting the sockets down wakes libcurl's wait at once, even when no data arrives; the callbacks then
    // see the stop and end the request.
    std::lock_guard lock(m_sockets->mutex);
    for (const curl_socket_t fd : m_sockets->open)
        ::shutdown(fd, SHUT_RDWR);
}

void HttpClient::resetStop()
{
    m_stop.store(false, std::memory_order_relaxed);
}

HttpResult HttpClient::head(const QString& url)
{
    return perform(Method::Head, url, nullptr, nullptr, nullptr, {});
}

HttpResult HttpClient::get(const QString& url, const HttpEvents& events)
{
    return perform(Method::Get, url, &events, nullptr, nullptr, {});
}

HttpResult HttpClient::get(const QString& url, QByteArray* body)
{
    QByteArray discarded;
    return perform(Method::Get, url, nullptr, body ? body : &discarded, nullptr, {});
}

HttpResult HttpClient::post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                            QByteArray* reply)
{
    QByteArray discarded;
    return perform(Method::Post, url, nullptr, reply ? reply : &discarded, &body, contentType);
}

HttpResult HttpClient::perform(Method method, const QString& url, const HttpEvents* events, QByteArray* sink,
                               const QByteArray* postBody, const QByteArray& contentType)
{
    Transfer t;
    t.events = events;
    t.sink = sink;
    t.sinkCap = m_options.maxBodyBytes;
    t.stop = &m_stop;
    t.followRedirects = m_options.maxRedirects > 0;
    t.allowRedirect = &m_options.allowRedirect;
    if (m_stop.load()) {
        t.result.aborted = true;
        t.result.failure = HttpFailure::Stopped;
        t.result.error = QStringLiteral("stopped");
        return t.result;
    }
    if (const CURLcode global = curlGlobal(); global != CURLE_OK) {
        t.result.failure = HttpFailure::Transport;
        t.result.error = QStringLiteral("libcurl could not start: ") + QString::fromLatin1(curl_easy_strerror(global));
        return t.result;
    }

    const EasyHandle handle(curl_easy_init());
    if (!handle) {
        t.result.failure = HttpFailure::Transport;
        t.result.error = QStringLiteral("cannot create HTTP handle");
        return t.result;
    }
    CURL* easy = handle.get();
    t.easy = easy;

    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caFile = m_options.caFile.toLocal8Bit();
    const QByteArray user = m_options.user.toUtf8();
    const QByteArray password = m_options.password.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    OptionSetter o(easy);
    o.set(CURLOPT_URL, urlBytes.constData());
    o.set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Once a request is encrypted it stays so: a redirect from https to http would hand the rest of the
    // exchange, and the result, to anyone on the way.
    o.set(CURLOPT_REDIR_PROTOCOLS_STR,
          url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ? "https" : "http,https");
    o.set(CURLOPT_NOSIGNAL, 1L);
    o.set(CURLOPT_ERRORBUFFER, errorBuffer);
    if (!m_options.userAgent.isEmpty())
        o.set(CURLOPT_USERAGENT, m_options.userAgent.constData());
    if (m_options.version == HttpVersion::Http11)
        o.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    o.set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    o.set(CURLOPT_FOLLOWLOCATION, t.followRedirects ? 1L : 0L);
    o.set(CURLOPT_MAXREDIRS, static_cast<long>(m_options.maxRedirects));
    o.set(CURLOPT_CONNECTTIMEOUT_MS, m_options.connectTimeoutMs);
    if (m_options.totalTimeoutMs > 0) {
        o.set(CURLOPT_TIMEOUT_MS, m_options.totalTimeoutMs);
        t.hasDeadline = true;
        t.totalTimeoutMs = m_options.totalTimeoutMs;
        t.deadline = SteadyClock::now() + std::chrono::milliseconds(m_options.totalTimeoutMs);
    }
    // libcurl has one low-speed check: the floor takes it when set, and the stall time is then watched from
    // the progress callback; otherwise "no byte for the stall time" is a floor of one byte a second.
    const bool floor = m_options.lowSpeedBytesPerSecond > 0 && m_options.lowSpeedTimeMs > 0;
    if (floor) {
        o.set(CURLOPT_LOW_SPEED_LIMIT, m_options.lowSpeedBytesPerSecond);
        o.set(CURLOPT_LOW_SPEED_TIME, std::max(1L, m_options.lowSpeedTimeMs / 1000));
        if (m_options.stallTimeoutMs > 0 && m_options.stallTimeoutMs < m_options.lowSpeedTimeMs) {
            t.stallTimeoutMs = m_options.stallTimeoutMs;
            t.lastProgressAt = SteadyClock::now();
        }
    } else if (m_options.stallTimeoutMs > 0) {
        o.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        o.set(CURLOPT_LOW_SPEED_TIME, std::max(1L, m_options.stallTimeoutMs / 1000));
    }
    switch (m_options.family) {
    case IpFamily::V4:
        o.set(CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
        break;
    case IpFamily::V6:
        o.set(CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V6);
        break;
    case IpFamily::Any:
        break;
    }

    o.set(CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    o.set(CURLOPT_SSL_CIPHER_LIST, kTls12Ciphers);
    o.set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    o.set(CURLOPT_SSL_VERIFYPEER, 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        // The named bundle is trusted in addition to the system's certificate folder.
        o.set(CURLOPT_CAINFO, caFile.constData());
        o.set(CURLOPT_CAPATH, "/etc/ssl/certs");
    }

    if (!m_options.user.isEmpty()) {
        o.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        o.set(CURLOPT_USERNAME, user.constData());
        o.set(CURLOPT_PASSWORD, password.constData());
    }
    if (m_options.acceptCompressed)
        o.set(CURLOPT_ACCEPT_ENCODING, "");

    HeaderList headers;
    const auto addHeader = [&headers](const char* line) {
        curl_slist* longer = curl_slist_append(headers.get(), line);
        if (!longer)
            return false;
        (void)headers.release();  // the longer list owns the old nodes
        headers.reset(longer);
        return true;
    };
    bool headersBuilt = true;
    if (m_options.noCache)
        headersBuilt = addHeader("Cache-Control: no-cache") && addHeader("Pragma: no-cache");
    const QByteArray acceptHeader = "Accept: " + m_options.accept;
    if (headersBuilt && !m_options.accept.isEmpty())
        headersBuilt = addHeader(acceptHeader.constData());
    const QByteArray contentTypeHeader = "Content-Type: " + contentType;
    if (headersBuilt && method == Method::Post && !contentType.isEmpty())
        headersBuilt = addHeader(contentTypeHeader.constData());
    if (!headersBuilt) {
        t.result.failure = HttpFailure::Transport;
        t.result.error = QStringLiteral("out of memory for request headers");
        return t.result;
    }
    if (headers)
        o.set(CURLOPT_HTTPHEADER, headers.get());

    // The stop request reaches a waiting transfer through its sockets and a running one through these callbacks.
    o.set(CURLOPT_OPENSOCKETFUNCTION, openSocket);
    o.set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(m_sockets.get()));
    o.set(CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    o.set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(m_sockets.get()));
    o.set(CURLOPT_NOPROGRESS, 0L);
    o.set(CURLOPT_XFERINFOFUNCTION, onProgress);
    o.set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));

    o.set(CURLOPT_HEADERFUNCTION, onHeader);
    o.set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    if (method == Method::Head) {
        o.set(CURLOPT_NOBODY, 1L);
        o.set(CURLOPT_WRITEFUNCTION, discard);
    } else {
        o.set(CURLOPT_WRITEFUNCTION, onData);
        o.set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    }
    if (method == Method::Post) {
        o.set(CURLOPT_POST, 1L);
        o.set(CURLOPT_POSTFIELDS, postBody->constData());
        o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    }
    if (!o.ok()) {
        t.result.failure = HttpFailure::Transport;
        t.result.error = o.errorText();
        return t.result;
    }

    // The transfer runs on this thread in libcurl's own loop: one wait per read, as in curl's own tool.
    const CURLcode code = curl_easy_perform(easy);
    t.result.timings = timingsOf(easy);

    if (code == CURLE_OK) {
        t.result.completed = true;
        if (!t.begun) {
            t.result.status = infoOr<long>(easy, CURLINFO_RESPONSE_CODE, 0);
            t.result.contentLength = announcedLength(easy);
        }
        if (!t.result.succeeded())
            t.result.failure = HttpFailure::HttpStatus;
        if (method == Method::Get && events && events->documentEnd)
            events->documentEnd();
    } else if (t.abortedByHandler || m_stop.load(std::memory_order_relaxed)) {
        t.result.aborted = true;
        t.result.failure = HttpFailure::Stopped;
        t.result.error = QStringLiteral("stopped");
    } else if (t.callbackFailure != HttpFailure::None) {
        t.result.failure = t.callbackFailure;
        t.result.error = t.callbackError;
    } else {
        describeFailure(easy, code, errorBuffer, t.result);
    }
    return t.result;
}
