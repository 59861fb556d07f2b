/*
 * Tests that requestOptions sets up each RequestKind so that an HttpClient shows the expected
 * behaviour on the wire and waits the expected time on a stalled reply. Requests go to
 * RecordingServer instances, which either record each request's line, headers and TLS protocol
 * offers, or play a scripted reply in timed pieces. The recorder reuses the CA and key files of
 * the suite's `server`, so a client given that CA file accepts the recorder's certificate.
 */
#include "support/HttpClient.h"
#include "support/RequestProfile.h"

#include "../testsupport/RecordingServer.h"
#include "../testsupport/ServerSuite.h"

#include <future>

namespace {

constexpr const char* kBrowserAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

class RequestProfileTest : public ServerSuite
{
};

// libcurl sends "Accept: */*" of its own when it is told nothing else.
TEST_F(RequestProfileTest, EachKindSendsItsVersionAgentAndAcceptList)
{
    struct Case
    {
        RequestKind kind;
        const char* name;
        bool post;
        bool http11Only;  // offers no HTTP/2 in the TLS handshake
        QByteArray agent;
        QByteArray accept;
    };
    const Case cases[] = {
        {RequestKind::TargetList, "target-list", false, false, "Kestrin 9.9", "*/*"},
        {RequestKind::ReferenceList, "reference-list", false, true, "Mozilla/4.0", kBrowserAccept},
        {RequestKind::BoardPost, "board", true, true, "Mozilla/4.0", kBrowserAccept},
        {RequestKind::RankingPost, "ranking", true, true, "Mozilla/4.0", kBrowserAccept},
        {RequestKind::Measurement, "measurement", false, false, "Kestrin 9.9", "*/*"},
    };
    // An empty Reply; an empty errorText afterwards shows the recorder started listening.
    RecordingServer recorder(RecordingServer::Reply{}, server->caFile(), server->keyFile());
    ASSERT_TRUE(recorder.errorText().isEmpty()) << recorder.errorText().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpOptions options = requestOptions(c.kind, "Kestrin 9.9");
        // Without this CA file, the TLS check against the recorder's certificate would fail before
        // any request was recorded.
        options.caFile = server->caFile();
        HttpClient client(options);
        const QString url = recorder.url(QStringLiteral("/") + QLatin1String(c.name));
        QByteArray reply;
        const HttpResult result = c.post ? client.post(url, "a=1", "application/x-www-form-urlencoded", &reply)
                                         : client.get(url, &reply);
        ASSERT_TRUE(result.succeeded()) << result.detail().toStdString();
        ASSERT_FALSE(recorder.requests().empty());
        const RecordingServer::Request request = recorder.requests().back();
        // Every kind's request line says HTTP/1.1; the kinds differ only in whether h2 was offered
        // during the handshake.
        EXPECT_EQ(request.line(), QByteArray(c.post ? "POST /" : "GET /") + c.name + " HTTP/1.1");
        EXPECT_TRUE(request.offered.contains("http/1.1"));
        EXPECT_EQ(request.offered.contains("h2"), !c.http11Only) << request.offered.join(',').toStdString();
        EXPECT_EQ(request.find("User-Agent"), c.agent);
        EXPECT_EQ(request.find("Accept"), c.accept);
    }
}

// A list that keeps arriving is read to its end however long it takes; one that stops is given up 30 s
// after its last byte. Both run at once, so the test takes as long as the slow list.
TEST_F(RequestProfileTest, ListsAreGivenUpAfterThirtySecondsWithoutABytePassingNotForBeingSlow)
{
    using namespace std::chrono;
    // 41 pieces of 16 bytes (15 'a' and a newline) make 656 bytes, the Content-Length sent. One
    // piece follows each one-second pause, so the body takes about 41 s while bytes never stop for
    // 30 s.
    constexpr int kPieces = 41;
    RecordingServer::Reply slow;
    slow.pieces = {QByteArray("HTTP/1.1 200 OK\r\nContent-Length: ") + QByteArray::number(kPieces * 16)
                   + "\r\nConnection: close\r\n\r\n"};
    for (int i = 0; i < kPieces; ++i)
        slow.pieces << QByteArray(15, 'a') + '\n';
    slow.pause = seconds(1);
    RecordingServer steady(slow);

    RecordingServer::Reply stalled;
    stalled.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n", "half"};
    // Keeps the connection open after 4 of the promised 100 bytes, so the client meets silence
    // rather than a closed connection.
    stalled.holdOpen = true;
    RecordingServer silent(stalled);

    const auto fetch = [](const QString& url) {
        const auto started = steady_clock::now();
        HttpClient client(requestOptions(RequestKind::ReferenceList));
        QByteArray body;
        const HttpResult result = client.get(url, &body);
        return std::make_tuple(result, body, duration_cast<milliseconds>(steady_clock::now() - started));
    };
    // The stalled fetch runs on its own thread while the slow one runs here, so the two waits
    // overlap.
    auto givenUp = std::async(std::launch::async, fetch, silent.url(QStringLiteral("/kstdat/provider.php")));
    const auto [whole, body, slowTime] = fetch(steady.url(QStringLiteral("/kstdat/provider.php")));
    EXPECT_TRUE(whole.succeeded()) << whole.detail().toStdString();
    EXPECT_EQ(body.size(), kPieces * 16);
    // At least 40 s, from the one-second pauses between pieces, shows the client kept reading well
    // past 30 s because bytes kept coming.
    EXPECT_GE(slowTime, seconds(40));

    const auto [cut, part, stallTime] = givenUp.get();
    EXPECT_EQ(cut.failure, HttpFailure::TooSlow) << cut.detail().toStdString();
    // Given up between 29 and 40 s: near the 30-second idle limit, with slack for timing, and
    // before the slow list could finish.
    EXPECT_GE(stallTime, seconds(29));
    EXPECT_LT(stallTime, seconds(40));
}

} // namespace
