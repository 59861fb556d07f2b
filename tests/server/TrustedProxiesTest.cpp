#include "server/TrustedProxies.h"
#include "server/WebText.h"
#include "tests/server/Fetch.h"
#include "tests/testsupport/LocalServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <string>

namespace {

TEST(TrustedProxies, ClientBehindThePeer)
{
    struct Case
    {
        const char* trusted;
        const char* peer;
        const char* forwardedFor;
        const char* client;
    };
    const Case cases[] = {
        // From a peer that is no proxy of ours the header is anyone's invention.
        {"10.0.0.1", "127.0.0.1", "198.51.100.7", "127.0.0.1"},
        {"", "127.0.0.1", "198.51.100.7", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", "198.51.100.7", "198.51.100.7"},
        {"127.0.0.1", "127.0.0.1", "", "127.0.0.1"},
        // A chain: what the client wrote itself stands left of what our proxy appended.
        {"127.0.0.1", "127.0.0.1", "203.0.113.9, 198.51.100.7", "198.51.100.7"},
        {"127.0.0.1,10.0.0.2", "127.0.0.1", "203.0.113.9, 198.51.100.7, 10.0.0.2", "198.51.100.7"},
        {"127.0.0.0/8,10.0.0.0/8", "127.0.0.1", "198.51.100.7,10.1.2.3,10.9.9.9", "198.51.100.7"},
        // Every hop trusted: the left-most is as far as anyone can tell.
        {"127.0.0.1,10.0.0.2", "127.0.0.1", "10.0.0.2", "10.0.0.2"},
        // A value that is no address ends the walk at the proxy that passed it on.
        {"127.0.0.1", "127.0.0.1", "unknown", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", "198.51.100.7:4711", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", "198.51.100.7,", "127.0.0.1"},
        {"127.0.0.1,10.0.0.2", "127.0.0.1", "198.51.100.7, garbage, 10.0.0.2", "10.0.0.2"},
        {"127.0.0.1", "127.0.0.1", "198.51.100.7\r\nX: y", "127.0.0.1"},
        // IPv6, in whatever spelling: one canonical text for the rules.
        {"::1", "::1", "2001:DB8:0:0::7", "2001:db8::7"},
        {"::1", "::1", "[2001:db8::7]", "2001:db8::7"},
        {"127.0.0.1", "127.0.0.1", "::ffff:198.51.100.7", "198.51.100.7"},
        {"fd00::/8", "fd12::1", "198.51.100.7", "198.51.100.7"},
        {"fd00::/8", "fe80::1", "198.51.100.7", "fe80::1"},
        {"::ffff:127.0.0.1", "127.0.0.1", "198.51.100.7", "198.51.100.7"},
        // Networks end where their prefix says.
        {"192.168.4.0/22", "192.168.7.255", "198.51.100.7", "198.51.100.7"},
        {"192.168.4.0/22", "192.168.8.0", "198.51.100.7", "192.168.8.0"},
        {"0.0.0.0/0", "203.0.113.1", "198.51.100.7", "198.51.100.7"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto proxies = std::string(c.trusted).empty() ? TrustedProxies() : TrustedProxies::parse(c.trusted, error);
        ASSERT_TRUE(proxies) << c.trusted << ": " << error;
        EXPECT_EQ(proxies->clientOf(c.peer, c.forwardedFor), c.client)
            << "trusted " << c.trusted << ", peer " << c.peer << ", X-Forwarded-For " << c.forwardedFor;
    }
}

TEST(TrustedProxies, BadListsAreRefusedWithTheEntry)
{
    for (const char* list : {"", "nginx", "127.0.0.1,", "127.0.0.1/33", "::1/129", "10.0.0.0/", "10.0.0.0/-1",
                             "127.0.0.1:8080", "1.2.3"}) {
        std::string error;
        EXPECT_FALSE(TrustedProxies::parse(list, error)) << list;
        EXPECT_NE(error.find("--trusted-proxy"), std::string::npos) << list;
    }
}

// The address the board's rules and the stored post see, through a real
// server, with and without the proxy trusted.
class ForwardedPosts : public testing::Test
{
protected:
    static FetchResult post(LocalServer& server, const std::string& forwardedFor, const std::string& comment)
    {
        const std::string body = "mode=regist&name=proxy&sub=&comment=" + comment + "&color=000000";
        FetchOptions options;
        options.postBody = &body;
        options.headers = {"X-Forwarded-For: " + forwardedFor};
        return fetch(server.httpUrl(QStringLiteral("/.cgi-bin/kestrine/regist_kestrin_regreg.cgi")).toStdString(),
                     options);
    }
    static bool accepted(const FetchResult& result)
    {
        return WebText::shiftJisToUtf8(result.body).value_or("").find("投稿は正常に処理されました")
            != std::string::npos;
    }
    // The server logs a request once its answer is out: the line may come a moment after the answer.
    static QByteArray logOnceItHas(const LocalServer& server, const QByteArray& line, int times = 1)
    {
        QByteArray text;
        for (int attempt = 0; attempt < 200 && text.count(line) < times; ++attempt) {
            if (attempt > 0)
                QThread::msleep(10);
            QFile file(server.logFile());
            text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        return text;
    }
};

TEST_F(ForwardedPosts, RulesSeeTheForwardedAddressOnlyFromATrustedProxy)
{
    LocalServer trusting;
    trusting.setExtraArguments({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1,::1")});
    ASSERT_TRUE(trusting.start()) << trusting.errorText().toStdString();
    // Two users behind the proxy within the interval: both posts count.
    EXPECT_TRUE(accepted(post(trusting, "198.51.100.7", "one")));
    EXPECT_TRUE(accepted(post(trusting, "198.51.100.8", "two")));
    // The same user again within the interval: refused, whatever else it forwards.
    const FetchResult again = post(trusting, "203.0.113.5, 198.51.100.7", "three");
    EXPECT_NE(WebText::shiftJisToUtf8(again.body).value_or("").find("連続投稿"), std::string::npos);
    for (const QByteArray line : {"198.51.100.7 POST /.cgi-bin/kestrine/regist_kestrin_regreg.cgi 200 ",
                                  "198.51.100.8 POST /.cgi-bin/kestrine/regist_kestrin_regreg.cgi 200 "}) {
        const QByteArray text = logOnceItHas(trusting, line);
        EXPECT_TRUE(text.contains(line)) << text.toStdString();
    }

    // Without --trusted-proxy the header changes nothing: both come from 127.0.0.1.
    LocalServer plain;
    ASSERT_TRUE(plain.start()) << plain.errorText().toStdString();
    EXPECT_TRUE(accepted(post(plain, "198.51.100.7", "one")));
    EXPECT_FALSE(accepted(post(plain, "198.51.100.8", "two")));
    const QByteArray plainLog = logOnceItHas(plain, "127.0.0.1 POST ", 2);
    EXPECT_EQ(plainLog.count("127.0.0.1 POST "), 2) << plainLog.toStdString();
    EXPECT_FALSE(plainLog.contains("198.51.100.")) << plainLog.toStdString();
}

} // namespace
