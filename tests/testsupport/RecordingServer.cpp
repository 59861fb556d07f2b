/*
 * Runs a one-thread HTTP/1.1 server on a LoopbackListener: serve() accepts connections one after
 * another and serveOne() reads a request head plus body, records it under m_mutex, then writes the
 * configured reply pieces. With a certificate, each Connection does a TLS handshake on a shared
 * OpenSSL context whose ALPN callback records the offered protocols. The destructor sets
 * m_stopping, wakes any pause or hold, shuts the listener to end accept4, and joins the thread.
 */
#include "RecordingServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/socket.h>
#include <unistd.h>

// Owns the OpenSSL context; freeing it with the Tls object keeps it alive as long as the server.
struct RecordingServer::Tls
{
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

namespace {

// Picks http/1.1 and notes every protocol the client offered.
int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                   unsigned int inLength, void* user)
{
    // ALPN's list is length-prefixed names: "\x02h2\x08http/1.1" records h2 and http/1.1 and
    // points out at the second name inside `in`, as OpenSSL requires.
    auto* offered = static_cast<QByteArrayList*>(user);
    bool hasHttp11 = false;
    for (unsigned int at = 0; at < inLength;) {
        const unsigned int length = in[at];
        const QByteArray name(reinterpret_cast<const char*>(in + at + 1), int(length));
        offered->append(name);
        if (name == "http/1.1") {
            *out = in + at + 1;
            *outLength = static_cast<unsigned char>(length);
            hasHttp11 = true;
        }
        at += 1 + length;
    }
    // NOACK lets the handshake go on without ALPN rather than failing it.
    return hasHttp11 ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_NOACK;
}

// Plain or TLS reads and writes on one accepted connection.
class Connection
{
public:
    Connection(int fd, SSL_CTX* context, QByteArrayList* offered) : m_fd(fd)
    {
        if (!context)
            return;
        m_ssl = SSL_new(context);
        SSL_set_fd(m_ssl, fd);
        // Set on the shared context per connection so the callback fills this request's list; safe
        // only because one connection is served at a time.
        SSL_CTX_set_alpn_select_cb(context, selectProtocol, offered);
        // Plain connections keep m_ok true; a failed handshake makes serveOne drop the connection
        // unrecorded.
        m_ok = SSL_accept(m_ssl) == 1;
    }
    ~Connection()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    bool ok() const { return m_ok; }
    long read(char* buffer, int length)
    {
        return m_ssl ? SSL_read(m_ssl, buffer, length) : ::recv(m_fd, buffer, size_t(length), 0);
    }
    bool write(const QByteArray& data)
    {
        // An empty piece counts as written without calling SSL_write.
        if (m_ssl)
            return data.isEmpty() || SSL_write(m_ssl, data.constData(), int(data.size())) == int(data.size());
        // MSG_NOSIGNAL makes a closed client give an error, not a SIGPIPE that would end the test
        // process.
        return ::send(m_fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) == data.size();
    }

private:
    int m_fd;
    SSL* m_ssl = nullptr;
    bool m_ok = true;
};

} // namespace

std::optional<QByteArray> RecordingServer::Request::find(const QByteArray& name) const
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Lines keep their '\r', which trimmed() removes; colon > 0 skips lines starting with a
        // colon.
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

RecordingServer::RecordingServer(Reply reply, const QString& certificateFile, const QString& keyFile)
    : m_reply(std::move(reply))
{
    if (!certificateFile.isEmpty()) {
        m_tls = std::make_unique<Tls>();
        m_tls->context = SSL_CTX_new(TLS_server_method());
        if (!m_tls->context
            || SSL_CTX_use_certificate_chain_file(m_tls->context, certificateFile.toLocal8Bit().constData()) != 1
            || SSL_CTX_use_PrivateKey_file(m_tls->context, keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
            m_error = QStringLiteral("cannot load %1 and %2").arg(certificateFile, keyFile);
    }
    if (m_listener.port() == 0)
        m_error = QStringLiteral("no loopback port");
    // With a bad certificate or no port no thread starts, so nothing ever accepts and errorText()
    // says why.
    if (m_error.isEmpty())
        m_thread = std::thread([this] { serve(); });
}

RecordingServer::~RecordingServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Makes the blocked accept4 fail, which ends serve().
    m_listener.shutdown();
    if (m_thread.joinable())
        m_thread.join();
}

QString RecordingServer::url(const QString& path) const
{
    return m_listener.url(m_tls ? "https" : "http") + path;
}

std::vector<RecordingServer::Request> RecordingServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QString RecordingServer::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool RecordingServer::pause(std::chrono::milliseconds length)
{
    std::unique_lock lock(m_mutex);
    // True after waiting the full length, false as soon as the server is stopping.
    return !m_wake.wait_for(lock, length, [this] { return m_stopping; });
}

void RecordingServer::serve()
{
    for (;;) {
        // Connections are served strictly one after another; any accept failure ends the thread.
        const int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        serveOne(fd);
        ::close(fd);
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
}

void RecordingServer::serveOne(int fd)
{
    Request request;
    Connection connection(fd, m_tls ? m_tls->context : nullptr, &request.offered);
    if (!connection.ok())
        return;
    // The head, then as much of a body as Content-Length announces.
    QByteArray received;
    qsizetype headEnd = -1;
    char buffer[16384];
    while ((headEnd = received.indexOf("\r\n\r\n")) < 0) {
        const long got = connection.read(buffer, sizeof buffer);
        if (got <= 0)
            return;
        received.append(buffer, got);
    }
    // Keeps the last header's CRLF but drops the blank line: "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
    // has headEnd 23, so head is its first 25 bytes.
    request.head = received.left(headEnd + 2);
    // No or non-numeric Content-Length reads as 0.
    const qsizetype bodyLength = request.find("Content-Length").value_or("0").toLongLong();
    // The body is read only to drain it, not stored; an early close just ends reading.
    while (received.size() < headEnd + 4 + bodyLength) {
        const long got = connection.read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        received.append(buffer, got);
    }
    {
        std::lock_guard lock(m_mutex);
        // Recorded before replying, so a test sees the request even while the reply stalls.
        m_requests.push_back(request);
    }
    for (qsizetype i = 0; i < m_reply.pieces.size(); ++i) {
        if (i > 0 && !pause(m_reply.pause))
            return;
        if (!connection.write(m_reply.pieces.at(i)))
            return;
    }
    if (m_reply.holdOpen) {
        std::unique_lock lock(m_mutex);
        // Keeps the socket open, sending nothing, until the destructor sets m_stopping.
        m_wake.wait(lock, [this] { return m_stopping; });
    }
}
