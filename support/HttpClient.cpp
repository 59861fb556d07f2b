#include "support/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace {

// libcurl wants its global state set up once per process, before any thread uses it.
void ensureCurlGlobal()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// TLS 1.2 suites: ECDHE key exchange with AES-GCM, ChaCha20-Poly1305 or AES with SHA-256/384; level 2 of
// OpenSSL's security levels is the 112-bit minimum. TLS 1.3 suites are all AEAD and stay at their defaults.
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:ECDHE+AES+SHA256:ECDHE+AES+SHA384:@SECLEVEL=2";

struct Transfer
{
    CURL* easy = nullptr;
    const HttpEvents* events = nullptr;
    const std::atomic<bool>* stop = nullptr;
    HttpResult result;
    bool followRedirects = true;
    bool begun = false;
    bool abortedByHandler = false;
};

size_t onHeader(char* buffer, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    const QByteArray line = QByteArray::fromRawData(buffer, static_cast<qsizetype>(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        // "HTTP/1.1 404 Not Found": everything after the code is the reason phrase (HTTP/2 has none).
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        t->result.reason = second < 0 ? QString() : QString::fromLatin1(line.mid(second + 1));
        return length;
    }
    if (!line.isEmpty())
        return length;

    // An empty line ends one response's headers. Interim (1xx) responses and redirects that libcurl
    // follows are not the document.
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code / 100 == 1)
        return length;
    if (code / 100 == 3 && t->followRedirects) {
        char* location = nullptr;
        curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location);
        if (location)
            return length;
    }
    t->result.status = code;
    curl_off_t contentLength = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
    t->result.contentLength = contentLength;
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

} // namespace

HttpClient::HttpClient(HttpOptions options) : m_options(std::move(options))
{
    ensureCurlGlobal();
}

HttpClient::~HttpClient() = default;

void HttpClient::requestStop()
{
    m_stop.store(true, std::memory_order_relaxed);
    std::lock_guard lock(m_multiMutex);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

void HttpClient::resetStop()
{
    m_stop.store(false, std::memory_order_relaxed);
}

HttpResult HttpClient::head(const QString& url)
{
    return perform(Method::Head, url, nullptr, nullptr, {});
}

HttpResult HttpClient::get(const QString& url, const HttpEvents& events)
{
    return perform(Method::Get, url, &events, nullptr, {});
}

HttpResult HttpClient::get(const QString& url, QByteArray* body)
{
    HttpEvents events;
    events.data = [body](const char* data, std::size_t length) {
        if (body)
            body->append(data, static_cast<qsizetype>(length));
        return true;
    };
    return perform(Method::Get, url, &events, nullptr, {});
}

HttpResult HttpClient::post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                            QByteArray* reply)
{
    HttpEvents events;
    events.data = [reply](const char* data, std::size_t length) {
        if (reply)
            reply->append(data, static_cast<qsizetype>(length));
        return true;
    };
    return perform(Method::Post, url, &events, &body, contentType);
}

HttpResult HttpClient::perform(Method method, const QString& url, const HttpEvents* events,
                               const QByteArray* postBody, const QByteArray& contentType)
{
    Transfer t;
    t.events = events;
    t.stop = &m_stop;
    t.followRedirects = m_options.maxRedirects > 0;
    if (m_stop.load()) {
        t.result.aborted = true;
        t.result.error = QStringLiteral("stopped");
        return t.result;
    }

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi) {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        t.result.error = QStringLiteral("cannot create HTTP handle");
        return t.result;
    }
    t.easy = easy;

    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caFile = m_options.caFile.toLocal8Bit();
    const QByteArray user = m_options.user.toUtf8();
    const QByteArray password = m_options.password.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(easy, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_options.userAgent.constData());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 100L * 1024L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, t.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(m_options.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_options.connectTimeoutMs);
    if (m_options.totalTimeoutMs > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, m_options.totalTimeoutMs);
    if (m_options.stallTimeoutMs > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, m_options.stallTimeoutMs / 1000));
    }
    switch (m_options.family) {
    case IpFamily::V4:
        curl_easy_setopt(easy, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
        break;
    case IpFamily::V6:
        curl_easy_setopt(easy, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V6);
        break;
    case IpFamily::Any:
        break;
    }

    curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(easy, CURLOPT_SSL_CIPHER_LIST, kTls12Ciphers);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        // The named bundle is trusted in addition to the system's certificate folder.
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
    }

    if (!m_options.user.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    }
    if (m_options.acceptCompressed)
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

    curl_slist* headers = nullptr;
    if (m_options.noCache) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    const QByteArray contentTypeHeader = "Content-Type: " + contentType;
    if (method == Method::Post && !contentType.isEmpty())
        headers = curl_slist_append(headers, contentTypeHeader.constData());
    if (headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    if (method == Method::Head) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    } else {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    }
    if (method == Method::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    }

    curl_multi_add_handle(multi, easy);
    {
        std::lock_guard lock(m_multiMutex);
        m_multi = multi;
    }

    // The multi interface lets a stop request wake the wait at once, even when no data arrives.
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            code = CURLE_RECV_ERROR;
            break;
        }
        int pending = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (m_stop.load(std::memory_order_relaxed)) {
            t.abortedByHandler = true;
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    if (code == CURLE_OK) {
        t.result.completed = true;
        if (!t.begun) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            curl_off_t contentLength = -1;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
            t.result.status = status;
            t.result.contentLength = contentLength;
        }
        if (method == Method::Get && events && events->documentEnd)
            events->documentEnd();
    } else {
        t.result.aborted = t.abortedByHandler || code == CURLE_ABORTED_BY_CALLBACK;
        t.result.error = errorBuffer[0] ? QString::fromLocal8Bit(errorBuffer)
                                        : QString::fromLatin1(curl_easy_strerror(code));
    }

    {
        std::lock_guard lock(m_multiMutex);
        m_multi = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    return t.result;
}
