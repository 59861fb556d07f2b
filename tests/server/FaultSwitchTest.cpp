/*
 * Checks that each fault switch in a /ksts path, and each list mode set through /_control, yields
 * exactly the broken answer it names, on the server that ServerSuite shares across tests. Each
 * test builds a URL with the fixture's helpers, makes one or more requests with fetch() and
 * FetchOptions, and reads the status, the raw header text, the byte count and the curl result code
 * from FetchResult. ReferenceListModes changes the server's list state through control() in a
 * fixed order and resets it at its end, since this fixture has no TearDown of its own.
 */
#include "tests/server/Fetch.h"
#include "tests/testsupport/ServerSuite.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The switches with which the client's tests provoke hostile servers: each
// fault must be exactly the one asked for.
class FaultSwitches : public ServerSuite
{
protected:
    // Builds a plain-HTTP URL for path on the suite's shared server.
    static std::string http(const std::string& path)
    {
        return server->httpUrl(QString::fromStdString(path)).toStdString();
    }
    // Same as http() but on the server's HTTPS port, which needs options.caFile to verify the
    // certificate.
    static std::string https(const std::string& path)
    {
        return server->httpsUrl(QString::fromStdString(path)).toStdString();
    }
    // Substring search over all received header text, so a bare name such as "Location" matches
    // whatever value follows it.
    static bool hasHeader(const FetchResult& result, const std::string& line)
    {
        return result.headers.find(line) != std::string::npos;
    }
};

// A HEAD for this path announces 1000 bytes (see the switch table in LocalServiceTest), yet the
// GET carries no length and never stops sending.
TEST_F(FaultSwitches, EndlessBodyNeverEnds)
{
    FetchOptions options;
    // Bytes are counted but not stored, so an unbounded body cannot fill memory before the
    // timeout.
    options.keepBody = false;
    // The 700 ms limit is the only thing that ends this transfer, which is why the expected code
    // is a timeout and not success.
    options.timeoutMs = 700;
    const FetchResult result = fetch(http("/ksts/endless/size/1000.jpg"), options);
    EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
    // -1 is fetch's value for "no Content-Length announced".
    EXPECT_EQ(result.contentLength, -1);
    EXPECT_GT(result.received, 1000) << "well past the size HEAD announced";
}

// Within the 2.5 s limit only a handful of bytes arrive, at least 3 and at most 6, so the body is
// neither sent whole nor withheld.
TEST_F(FaultSwitches, TrickleSendsSingleBytesAtItsPace)
{
    FetchOptions options;
    options.timeoutMs = 2500;
    const FetchResult result = fetch(http("/ksts/trickle=2/size/1000.jpg"), options);
    EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_GE(result.received, 3);
    EXPECT_LE(result.received, 6);
}

// The announced length is sent unchanged in the header, while the body itself stays 1000 bytes.
TEST_F(FaultSwitches, AnnouncedLengthFarBeyondTheBody)
{
    // The largest signed 64-bit value, 2^63 - 1, and one past it.
    for (const char* announced : {"9223372036854775807", "9223372036854775808"}) {
        const FetchResult result = fetch(http(std::string("/ksts/announce=") + announced + "/size/1000.jpg"));
        EXPECT_TRUE(hasHeader(result, std::string("Content-Length: ") + announced)) << result.headers;
        // In both cases only the real 1000 bytes arrive, whatever the header claims.
        EXPECT_EQ(result.received, 1000) << announced;
    }
    // libcurl takes 2^63 for no length at all and reports success: a client
    // must not trust a transfer's outcome alone.
    EXPECT_EQ(fetch(http("/ksts/announce=9223372036854775807/size/1000.jpg")).code, CURLE_PARTIAL_FILE);
}

// A response far larger when decoded than on the wire: read once raw and once decoded by libcurl.
TEST_F(FaultSwitches, GzipBombDecodesToItsSize)
{
    FetchOptions raw;
    raw.keepBody = false;
    // raw has acceptGzip off, yet the server still answers with Content-Encoding gzip, so received
    // counts the compressed bytes.
    const FetchResult encoded = fetch(http("/ksts/gzip=50000000/nnn28.jpg"), raw);
    EXPECT_TRUE(hasHeader(encoded, "Content-Encoding: gzip"));
    EXPECT_LT(encoded.received, 200'000) << "tiny on the wire";

    FetchOptions decoding;
    decoding.acceptGzip = true;
    // With acceptGzip, libcurl inflates the body before onBody sees it, so received counts
    // 50,000,000 decoded bytes, all kept in body.
    const FetchResult decoded = fetch(http("/ksts/gzip=50000000/nnn28.jpg"), decoding);
    EXPECT_EQ(decoded.code, CURLE_OK);
    EXPECT_EQ(decoded.received, 50'000'000);
    // find_first_not_of returning npos means every decoded byte is 'A'.
    EXPECT_EQ(decoded.body.find_first_not_of('A'), std::string::npos);
}

// getstatus= changes only the GET's status, and each answer lacks what that status normally
// carries, or carries it bare.
TEST_F(FaultSwitches, StatusesWithoutWhatTheyNeed)
{
    const FetchResult noContent = fetch(http("/ksts/getstatus=204/size/1000.jpg"));
    EXPECT_EQ(noContent.status, 204);
    EXPECT_TRUE(noContent.body.empty());
    const FetchResult moved = fetch(http("/ksts/getstatus=301/size/1000.jpg"));
    EXPECT_EQ(moved.status, 301);
    // A 301 without a Location header, so a client has nowhere to go.
    EXPECT_FALSE(hasHeader(moved, "Location"));
    EXPECT_TRUE(hasHeader(fetch(http("/ksts/getstatus=401/size/1000.jpg")), "WWW-Authenticate: Basic"));
    EXPECT_TRUE(hasHeader(fetch(http("/ksts/getstatus=407/size/1000.jpg")), "Proxy-Authenticate: Basic"));
    // HEAD is not affected: the client's size check passes and the GET fails.
    FetchOptions head;
    head.head = true;
    EXPECT_EQ(fetch(http("/ksts/getstatus=401/size/1000.jpg"), head).status, 200);
}

// Each case checks the first 302 and its Location header, then, unless finalSuffix is empty,
// follows the redirect to a 200.
TEST_F(FaultSwitches, Redirects)
{
    struct Case
    {
        std::string url;
        std::string location;
        std::string finalSuffix;
    };
    // Expected absolute Location for the HTTPS-to-HTTP case: the plain port on 127.0.0.1.
    const std::string httpBase = "http://127.0.0.1:" + std::to_string(server->httpPort());
    const Case cases[] = {
        {http("/ksts/redirect=nnn28.png/id=a/size/1000.jpg"), "Location: /ksts/id=a/size/nnn28.png", ""},
        {http("/ksts/redirect=1000.png/size/1000.jpg"), "Location: /ksts/size/1000.png", "/ksts/size/1000.png"},
        {http("/ksts/redirect=nnn50.jpg/nnn28.jpg"), "Location: /ksts/nnn50.jpg", "/ksts/nnn50.jpg"},
        {https("/ksts/tohttp/id=b/size/1000.jpg"), "Location: " + httpBase + "/ksts/id=b/size/1000.jpg",
         "/ksts/id=b/size/1000.jpg"},
    };
    // The first case's target keeps id=a and puts the redirect's file name in place of 1000.jpg;
    // it is not followed, because finalSuffix is empty.
    for (const Case& c : cases) {
        FetchOptions once;
        once.head = true;
        // The CA file is needed for the tohttp case, whose first request goes over HTTPS.
        once.caFile = server->caFile().toStdString();
        const FetchResult first = fetch(c.url, once);
        EXPECT_EQ(first.status, 302) << c.url;
        EXPECT_TRUE(hasHeader(first, c.location)) << c.url << "\n" << first.headers;
        if (c.finalSuffix.empty())
            continue;
        // follow copies once, so the followed request is still a HEAD, and a positive
        // contentLength shows the final resource announced a size.
        FetchOptions follow = once;
        follow.maxRedirects = 3;
        const FetchResult followed = fetch(c.url, follow);
        EXPECT_EQ(followed.status, 200) << c.url;
        EXPECT_GT(followed.contentLength, 0) << c.url;
    }
}

TEST_F(FaultSwitches, ReferenceListModes)
{
    // user:password pair sent as Basic authentication for the /kstdat lists.
    const std::string kAuth = "kestrin:Hb7wKpL2mZr9QdXe4VnT8yUj3GsAc6Rf";
    FetchOptions auth;
    auth.userPassword = kAuth;
    auth.caFile = server->caFile().toStdString();
    const std::string url = https("/kstdat/provider.php");

    // Replaces the provider list with two CRLF-terminated lines, which the next GET must return
    // byte for byte.
    ASSERT_TRUE(server->control("/_control/list/provider", "甲社\r\n乙社\r\n"));
    EXPECT_EQ(fetch(url, auth).body, "甲社\r\n乙社\r\n");
    ASSERT_TRUE(server->control("/_control/listmode/provider", "404"));
    EXPECT_EQ(fetch(url, auth).status, 404);
    // A mode set on provider must not change line_kind, which still answers 200.
    EXPECT_EQ(fetch(https("/kstdat/line_kind.php"), auth).status, 200) << "one list's mode leaves the others alone";
    ASSERT_TRUE(server->control("/_control/listmode/provider", "empty"));
    const FetchResult empty = fetch(url, auth);
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.empty());
    ASSERT_TRUE(server->control("/_control/listmode/provider", "malformed"));
    const std::string malformed = fetch(url, auth).body;
    // A 0xFF byte cannot occur in valid UTF-8, so its presence proves the malformed mode broke the
    // encoding.
    EXPECT_NE(malformed.find('\xff'), std::string::npos) << "not UTF-8";
    ASSERT_TRUE(server->control("/_control/listmode/provider", "timeout:2000"));
    FetchOptions impatient = auth;
    impatient.timeoutMs = 500;
    // With the list set to time out, the client's own 500 ms limit runs out first.
    EXPECT_EQ(fetch(url, impatient).code, CURLE_OPERATION_TIMEDOUT);
    // gzip mode on another list; keepBody is off, so the decoded 20,000,000 bytes are counted, not
    // stored.
    ASSERT_TRUE(server->control("/_control/listmode/line_supplier", "gzip:20000000"));
    FetchOptions decoding = auth;
    decoding.acceptGzip = true;
    decoding.keepBody = false;
    EXPECT_EQ(fetch(https("/kstdat/line_supplier.php"), decoding).received, 20'000'000);
    // urlmode is the separate switch for url.php and takes the same gzip form.
    ASSERT_TRUE(server->control("/_control/urlmode", "gzip:3000000"));
    EXPECT_EQ(fetch(https("/kstdat/url.php"), decoding).received, 3'000'000);

    // A gzip mode without a size is rejected, as is a list name the server does not know.
    EXPECT_FALSE(server->control("/_control/listmode/provider", "gzip:"));
    EXPECT_FALSE(server->control("/_control/listmode/nosuchlist", "404"));
    // Puts back the default lists and modes; this fixture does not reset after each test, so later
    // tests would otherwise see the changes made here.
    ASSERT_TRUE(server->control("/_control/reset", ""));
    // The default provider list contains this entry, which proves the reset took effect.
    EXPECT_NE(fetch(url, auth).body.find("その他"), std::string::npos);
}

} // namespace
