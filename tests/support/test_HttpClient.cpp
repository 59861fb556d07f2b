/*
 * Tests HttpClient against local servers. The shared ServerSuite service is reached by httpUrl and
 * httpsUrl, whose paths select a body size, a status, a stall or a pace. Small servers built here
 * cover the rest: OneReplyServer replays fixed bytes the service cannot give,
 * ExpiredCertificateServer offers a self-signed certificate that has run out, and EndlessDeflate
 * feeds a compressed body that never ends. The tests check that each failure gets its HttpFailure
 * kind and a readable detail, that body caps count decoded bytes, that time limits and requestStop
 * end transfers quickly, and that timings come in order.
 */
#include "support/HttpClient.h"

#include "../testsupport/LoopbackListener.h"
#include "../testsupport/ServerSuite.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Answers one request on a loopback port with a reply given byte for byte: for answers the local service
// does not give (a reply to POST, a compressed body).
class OneReplyServer
{
public:
    // `more`, when given, is sent after the reply again and again until the client goes away.
    explicit OneReplyServer(QByteArray reply, std::function<QByteArray()> more = {})
        : m_reply(std::move(reply)), m_more(std::move(more))
    {
        // With port 0 no thread is started, so a listener without a port never serves.
        if (m_listener.port() != 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~OneReplyServer()
    {
        // The listener is shut down before the join, since the serving thread may still be waiting
        // in accept.
        m_listener.shutdown();
        if (m_thread.joinable())
            m_thread.join();
    }

    QString url() const { return m_listener.url("http") + QStringLiteral("/reply"); }

private:
    void serve()
    {
        // Only the first connection is served; a failed accept ends the thread.
        const int connection = ::accept(m_listener.fd(), nullptr, nullptr);
        if (connection < 0)
            return;
        // The request's headers and its (small) body: read until the head ends and as much again as announced.
        QByteArray request;
        char buffer[4096];
        qsizetype needed = -1;
        // needed stays -1 until the head is complete; it then covers the head, its blank line and
        // the announced body, and reading stops there or when the client closes.
        while (needed < 0 || request.size() < needed) {
            const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
            const qsizetype headEnd = request.indexOf("\r\n\r\n");
            if (needed < 0 && headEnd >= 0) {
                const qsizetype at = request.toLower().indexOf("content-length:");
                // 15 is the length of "content-length:", and the lowered copy keeps the original's
                // positions. For "Content-Length: 3\r\n" the slice " 3" trims to 3; with the head
                // ending at 80, needed is 80 + 4 + 3 = 87.
                const qsizetype body = at < 0 ? 0 : request.mid(at + 15, request.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                needed = headEnd + 4 + body;
            }
        }
        // Sends the reply, then, when more is set, one chunk after another until a send fails
        // because the client has gone.
        for (QByteArray chunk = m_reply; sendAll(connection, chunk) && m_more;)
            chunk = m_more();
        ::close(connection);
    }

    static bool sendAll(int connection, const QByteArray& bytes)
    {
        for (qsizetype sent = 0; sent < bytes.size();) {
            // MSG_NOSIGNAL turns a closed peer into a send error instead of a SIGPIPE that would
            // end the test process.
            const ssize_t put = ::send(connection, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            sent += put;
        }
        return true;
    }

    QByteArray m_reply;
    std::function<QByteArray()> m_more;
    LoopbackListener m_listener;
    std::thread m_thread;
};

// A TLS server for one handshake whose certificate names 127.0.0.1 and expired yesterday.
class ExpiredCertificateServer
{
public:
    ExpiredCertificateServer()
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from two days ago until one day ago, so the certificate has expired while its name
        // and signature are in order.
        X509_gmtime_adj(X509_getm_notBefore(cert), -2 * 86400L);
        X509_gmtime_adj(X509_getm_notAfter(cert), -86400L);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same and the certificate signs itself below, so the written
        // PEM can serve as the client's CA file.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(cert, key, EVP_sha256());

        m_caFile = m_folder.filePath(QStringLiteral("expired.pem"));
        if (FILE* file = std::fopen(m_caFile.toLocal8Bit().constData(), "w")) {
            PEM_write_X509(file, cert);
            std::fclose(file);
        }
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, cert);
        SSL_CTX_use_PrivateKey(m_context, key);
        // The context keeps its own references to the certificate and key, so the local ones are
        // released here.
        X509_free(cert);
        EVP_PKEY_free(key);

        if (m_listener.port() == 0)
            return;
        m_thread = std::thread([this] {
            const int connection = ::accept(m_listener.fd(), nullptr, nullptr);
            if (connection < 0)
                return;
            SSL* ssl = SSL_new(m_context);
            SSL_set_fd(ssl, connection);
            (void)SSL_accept(ssl);  // the client refuses the certificate
            SSL_free(ssl);
            ::close(connection);
        });
    }
    ~ExpiredCertificateServer()
    {
        m_listener.shutdown();
        if (m_thread.joinable())
            m_thread.join();
        SSL_CTX_free(m_context);
    }

    QString url() const { return m_listener.url("https") + QStringLiteral("/ksts/size/10.jpg"); }
    QString caFile() const { return m_caFile; }

private:
    QTemporaryDir m_folder;
    QString m_caFile;
    SSL_CTX* m_context = nullptr;
    LoopbackListener m_listener;
    std::thread m_thread;
};

// A deflate stream that never ends: one literal, then "copy 258 bytes from 1 back" for ever, each copy
// 13 bits on the wire (fixed Huffman codes), so every byte sent expands to about 160.
class EndlessDeflate
{
public:
    // The first chunk holds the two-byte zlib header, then more() adds the block header bits, the
    // literal and the first 64 KiB of copies.
    QByteArray start()
    {
        QByteArray head("\x78\x01", 2);  // zlib header: deflate, no dictionary
        putBits(0, 1);                      // not the last block
        putBits(1, 2);                      // fixed Huffman codes
        putCode(0x30 + 'A', 8);             // the literal 'A'
        return head + more();
    }
    QByteArray more()
    {
        // Each copy adds 13 bits, so 64 KiB is 524288 bits, about 40330 copies or some 10.4 MB of
        // output per chunk. Bits that do not fill a byte stay in m_byte for the next call, so the
        // chunks join without a gap.
        while (m_bytes.size() < 64 * 1024) {
            putCode(0xC5, 8);  // length 258 (code 285)
            putCode(0, 5);     // distance 1
        }
        QByteArray chunk;
        chunk.swap(m_bytes);
        return chunk;
    }

private:
    void putBits(unsigned value, int count)  // least significant bit first
    {
        for (int i = 0; i < count; ++i)
            putBit((value >> i) & 1U);
    }
    void putCode(unsigned code, int length)  // Huffman codes go most significant bit first
    {
        for (int i = length - 1; i >= 0; --i)
            putBit((code >> i) & 1U);
    }
    // Bits fill each byte from its lowest bit up, and the byte is appended once all eight are
    // used.
    void putBit(unsigned bit)
    {
        m_byte |= bit << m_used;
        if (++m_used == 8) {
            m_bytes.append(char(m_byte));
            m_byte = 0;
            m_used = 0;
        }
    }

    // Complete bytes not yet handed out; the byte being filled and its count of used bits follow.
    QByteArray m_bytes;
    unsigned m_byte = 0;
    int m_used = 0;
};

// Builds a whole 200 reply whose Content-Length is the body's size, with any extra header lines
// placed before Connection: close.
QByteArray replyWithBody(const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders
        + "Connection: close\r\n\r\n" + body;
}

class HttpClientTest : public ServerSuite
{
protected:
    // Options that trust the shared service's CA file, so HTTPS requests to it can succeed.
    static HttpOptions trusting()
    {
        HttpOptions options;
        options.caFile = server->caFile();
        return options;
    }

};

TEST_F(HttpClientTest, EachFailureHasItsKindAndACause)
{
    struct Case
    {
        const char* name;
        std::function<QString()> url;
        std::function<void(HttpOptions&)> adjust;
        HttpFailure failure;
        const char* causeContains;
    };
    // Port 1 on loopback is expected to have no listener. The unknown-CA case clears the trusted
    // file, and the stall cases differ only in whether the low-speed floor stays on.
    const Case cases[] = {
        {"refused", [] { return QStringLiteral("http://127.0.0.1:1/ksts/nnn28.jpg"); }, {}, HttpFailure::Refused,
         "refused"},
        {"unknown CA", [] { return server->httpsUrl("/ksts/size/10.jpg"); },
         [](HttpOptions& o) { o.caFile.clear(); }, HttpFailure::TlsUnknownCa, "TLS"},
        // The certificate names 127.0.0.1, not the same address written as IPv4-mapped IPv6.
        {"wrong host",
         [] { return QStringLiteral("https://[::ffff:127.0.0.1]:%1/ksts/size/10.jpg").arg(server->httpsPort()); },
         {}, HttpFailure::TlsWrongHost, "host name"},
        {"HTTP status", [] { return server->httpUrl("/ksts/status=404/size/10.jpg"); }, {},
         HttpFailure::HttpStatus, "HTTP 404"},
        {"time limit", [] { return server->httpUrl("/ksts/stall=1000:30000/size/100000.jpg"); },
         [](HttpOptions& o) { o.totalTimeoutMs = 500; }, HttpFailure::Timeout, "timed out"},
        // No byte for the stall time, once as libcurl's own check and once beside the low-speed floor.
        {"stall without floor", [] { return server->httpUrl("/ksts/stall=1000:30000/size/100000.jpg"); },
         [](HttpOptions& o) {
             // A floor of 0 turns the low-speed check off, leaving only the stall time.
             o.lowSpeedBytesPerSecond = 0;
             o.stallTimeoutMs = 1000;
         },
         HttpFailure::TooSlow, "slow"},
        {"stall beside floor", [] { return server->httpUrl("/ksts/stall=1000:30000/size/100000.jpg"); },
         [](HttpOptions& o) { o.stallTimeoutMs = 1000; }, HttpFailure::TooSlow, "no data for 1 seconds"},
        // 512 bytes a second: data keeps coming, but below a floor of 1 KB/s.
        {"trickle below floor", [] { return server->httpUrl("/ksts/rate=4096/size/100000.jpg"); },
         [](HttpOptions& o) { o.lowSpeedTimeMs = 2000; }, HttpFailure::TooSlow, "too slow"},
        {"body over cap", [] { return server->httpUrl("/ksts/size/1000001.jpg"); },
         [](HttpOptions& o) { o.maxBodyBytes = 1000000; }, HttpFailure::BodyTooLarge, "larger than 1000000"},
    };
    for (const Case& c : cases) {
        // Every case starts from the trusting options and changes only what it needs.
        HttpOptions options = trusting();
        if (c.adjust)
            c.adjust(options);
        HttpClient client(options);
        QByteArray body;
        QElapsedTimer timer;
        timer.start();
        const HttpResult result = client.get(c.url(), &body);
        EXPECT_FALSE(result.succeeded()) << c.name;
        EXPECT_FALSE(result.aborted) << c.name;
        EXPECT_EQ(result.failure, c.failure) << c.name << ": " << result.detail().toStdString();
        EXPECT_TRUE(result.detail().contains(QLatin1String(c.causeContains))) << c.name << ": " << result.detail().toStdString();
        // No failure may take as long as 10 seconds to be reported.
        EXPECT_LT(timer.elapsed(), 10000) << c.name;
        // Whatever was kept before the failure stays within the body cap.
        EXPECT_LE(body.size(), qsizetype(options.maxBodyBytes)) << c.name;
    }
}

TEST_F(HttpClientTest, ExpiredCertificateIsToldApart)
{
    ExpiredCertificateServer expired;
    HttpOptions options;
    options.caFile = expired.caFile();
    HttpClient client(options);
    QByteArray body;
    const HttpResult result = client.get(expired.url(), &body);
    // The certificate is trusted and names the host, so the failure has to be told apart as
    // TlsExpired rather than as an unknown CA or a wrong host.
    EXPECT_EQ(result.failure, HttpFailure::TlsExpired) << result.detail().toStdString();
    EXPECT_TRUE(result.detail().contains(QLatin1String("expired"))) << result.detail().toStdString();
}

TEST_F(HttpClientTest, BodyCapCountsTheKeptBodyAndAppliesToPostReplies)
{
    HttpOptions options = trusting();
    options.maxBodyBytes = 100000;
    HttpClient client(options);

    QByteArray body;
    // A body of exactly the cap succeeds, so the cap is inclusive.
    const HttpResult exact = client.get(server->httpUrl("/ksts/size/100000.jpg"), &body);
    EXPECT_TRUE(exact.succeeded()) << exact.detail().toStdString();
    EXPECT_EQ(body.size(), 100000);

    // A body handed on chunk by chunk is not kept, so the cap does not apply to it.
    qint64 streamed = 0;
    HttpEvents events;
    events.data = [&](const char*, std::size_t length) {
        streamed += qint64(length);
        return true;
    };
    const HttpResult measured = client.get(server->httpUrl("/ksts/size/300000.jpg"), events);
    EXPECT_TRUE(measured.succeeded()) << measured.detail().toStdString();
    EXPECT_EQ(streamed, 300000);

    // A reply to a post is kept, so it is capped.
    options.maxBodyBytes = 10;
    HttpClient small(options);
    {
        OneReplyServer board(replyWithBody("0123456789"));
        QByteArray reply;
        // Ten bytes fit a cap of 10; the eleven in the next block fail with BodyTooLarge and keep
        // at most 10.
        const HttpResult posted = small.post(board.url(), "a=1", "application/x-www-form-urlencoded", &reply);
        EXPECT_TRUE(posted.succeeded()) << posted.detail().toStdString();
        EXPECT_EQ(reply, QByteArray("0123456789"));
    }
    {
        OneReplyServer board(replyWithBody("0123456789A"));
        QByteArray reply;
        const HttpResult posted = small.post(board.url(), "a=1", "application/x-www-form-urlencoded", &reply);
        EXPECT_EQ(posted.failure, HttpFailure::BodyTooLarge) << posted.detail().toStdString();
        EXPECT_LE(reply.size(), 10);
    }
}

TEST_F(HttpClientTest, CapCountsTheDecodedSizeOfACompressedBody)
{
    // 16 MB of one letter shrinks to some 16 kB: the cap must see what it expands to.
    const QByteArray expanded(16 * 1024 * 1024, 'A');
    const QByteArray deflated = qCompress(expanded, 9).mid(4);  // zlib stream without Qt's length prefix
    OneReplyServer list(replyWithBody(deflated, "Content-Encoding: deflate\r\n"));
    HttpOptions options = trusting();
    options.acceptCompressed = true;
    options.maxBodyBytes = 1024 * 1024;
    HttpClient client(options);
    QByteArray body;
    const HttpResult result = client.get(list.url(), &body);
    EXPECT_EQ(result.failure, HttpFailure::BodyTooLarge) << result.detail().toStdString();
    // The kept body stops at 1 MB yet is larger than the compressed stream, so the cap counted
    // decoded bytes, not bytes on the wire.
    EXPECT_LE(body.size(), 1024 * 1024);
    EXPECT_GT(body.size(), deflated.size());
}

TEST_F(HttpClientTest, TimeLimitHoldsWhileAnEndlessCompressedBodyExpands)
{
    auto deflate = std::make_shared<EndlessDeflate>();
    // The shared pointer lets the server's more callback keep the encoder alive and continue the
    // same bit stream.
    OneReplyServer bomb("HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nConnection: close\r\n\r\n" + deflate->start(),
                        [deflate] { return deflate->more(); });
    HttpOptions options = trusting();
    options.acceptCompressed = true;
    options.totalTimeoutMs = 300;
    HttpClient client(options);
    qint64 expanded = 0;
    HttpEvents events;
    events.data = [&](const char*, std::size_t length) {
        expanded += qint64(length);
        return true;
    };
    QElapsedTimer timer;
    timer.start();
    const HttpResult result = client.get(bomb.url(), events);
    EXPECT_EQ(result.failure, HttpFailure::Timeout) << result.detail().toStdString();
    // More than 1 MB decoded shows the client was busy expanding when the 300 ms limit cut in; 600
    // ms allows double the limit.
    EXPECT_GT(expanded, 1000000) << "the body did expand";
    EXPECT_LT(timer.elapsed(), 600);
}

TEST_F(HttpClientTest, StopEndsAStalledOrRunningTransferAtOnce)
{
    const QString urls[] = {
        server->httpUrl("/ksts/stall=100000:60000/size/50000000.jpg"),
        server->httpsUrl("/ksts/stall=100000:60000/size/50000000.jpg"),
        server->httpUrl("/ksts/rate=8000000/size/50000000.jpg"),
    };
    for (const QString& url : urls) {
        HttpClient client(trusting());
        std::atomic<qint64> received{0};
        HttpEvents events;
        events.data = [&](const char*, std::size_t length) {
            received += qint64(length);
            return true;
        };
        HttpResult result;
        std::thread worker([&] { result = client.get(url, events); });
        // For the stalling URLs it waits until 100000 bytes have arrived, so the stop falls inside
        // the stall rather than before the body starts; the paced URL waits only the fixed 200 ms.
        while (received.load() < 100000 && url.contains(QLatin1String("stall")))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well inside the stall or the pace

        QElapsedTimer timer;
        timer.start();
        // requestStop is called from this thread while get runs on the worker; it must return in
        // under 50 ms and the worker within 500 ms.
        client.requestStop();
        const qint64 stopCallMs = timer.elapsed();
        worker.join();
        EXPECT_LT(stopCallMs, 50) << "the caller must not wait for the transfer";
        EXPECT_LT(timer.elapsed(), 500) << url.toStdString();
        EXPECT_TRUE(result.aborted) << url.toStdString();
        EXPECT_EQ(result.failure, HttpFailure::Stopped) << url.toStdString();
    }

    // A stop before the request leaves it undone; after resetStop() the client works again.
    HttpClient client(trusting());
    client.requestStop();
    QByteArray body;
    EXPECT_EQ(client.get(server->httpUrl("/ksts/size/10.jpg"), &body).failure, HttpFailure::Stopped);
    client.resetStop();
    // The full 10-byte body shows the request after resetStop ran to its end.
    EXPECT_TRUE(client.get(server->httpUrl("/ksts/size/10.jpg"), &body).succeeded());
    EXPECT_EQ(body.size(), 10);
}

TEST_F(HttpClientTest, TimingsAreInOrder)
{
    for (const QString& url : {server->httpUrl("/ksts/size/2000000.jpg"), server->httpsUrl("/ksts/size/2000000.jpg")}) {
        HttpClient client(trusting());
        QByteArray body;
        const HttpResult result = client.get(url, &body);
        ASSERT_TRUE(result.succeeded()) << result.detail().toStdString();
        const HttpTimings& t = result.timings;
        EXPECT_GE(t.nameLookupMs, 0) << url.toStdString();
        EXPECT_LE(t.nameLookupMs, t.connectMs);
        // value_or(connectMs) puts the TLS step on top of connect for plain HTTP, so one chain of
        // comparisons covers both schemes.
        EXPECT_LE(t.connectMs, t.tlsMs.value_or(t.connectMs));
        EXPECT_LE(t.tlsMs.value_or(t.connectMs), t.firstByteMs);
        EXPECT_LE(t.firstByteMs, t.totalMs);
        EXPECT_GT(t.totalMs, 0);
        EXPECT_GE(t.bodyMs(), 0);
        if (url.startsWith(QLatin1String("https"))) {
            ASSERT_TRUE(t.tlsMs.has_value());
            EXPECT_GT(*t.tlsMs, t.connectMs) << "the handshake takes time";
        } else {
            EXPECT_FALSE(t.tlsMs.has_value()) << "no handshake over plain HTTP";
        }
    }
}

TEST_F(HttpClientTest, SucceededRequestHasNoDetail)
{
    HttpClient client(trusting());
    // A HEAD reply has no body; contentLength comes from its headers, and detail stays empty on
    // success.
    const HttpResult head = client.head(server->httpsUrl("/ksts/size/1234.jpg"));
    EXPECT_TRUE(head.succeeded()) << head.detail().toStdString();
    EXPECT_EQ(head.failure, HttpFailure::None);
    EXPECT_EQ(head.contentLength, 1234);
    EXPECT_TRUE(head.detail().isEmpty());
}

} // namespace
