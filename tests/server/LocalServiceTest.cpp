/*
 * Exercises the local test service that ServerSuite shares across tests: built-in files over HTTP
 * and HTTPS, the certificate under every loopback name, the TLS suites, IPv6, sizes past 32 bits,
 * the body's byte stream, a table of path switches, per-path request counters, pacing and stalls,
 * abandoned transfers, and the authenticated target and reference lists with their control modes.
 * The fixture's helpers build URLs and FetchOptions for fetch(). TearDown resets the server
 * through /_control after every test, so modes set by one test do not leak into the next.
 */
#include "tests/server/Fetch.h"
#include "tests/testsupport/ServerSuite.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// user:password pair accepted by the /kstdat endpoints.
const std::string kAuth = "kestrin:Hb7wKpL2mZr9QdXe4VnT8yUj3GsAc6Rf";

// out starts as long as the input, which is at least the decoded length. EVP_DecodeBlock returns
// -1 on invalid input, reported through ok. Otherwise its count includes a zero byte per trailing
// '=', which is then trimmed: "QQ==" yields n = 3, two '=' leave 1 byte.
std::string decodeBase64(const std::string& text, bool* ok = nullptr)
{
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (ok)
        *ok = n >= 0;
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(n);
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it)
        --size;
    out.resize(size);
    return out;
}

// Substring match over all header text, so a header name alone matches any value.
bool hasHeader(const FetchResult& result, const std::string& line)
{
    return result.headers.find(line) != std::string::npos;
}

class LocalService : public ServerSuite
{
protected:
    // The server is shared by every test, so switches set through /_control are cleared after each
    // one.
    void TearDown() override { ASSERT_TRUE(server->control("/_control/reset", "")); }

    static std::string http(const std::string& path) { return server->httpUrl(QString::fromStdString(path)).toStdString(); }
    static std::string https(const std::string& path)
    {
        return server->httpsUrl(QString::fromStdString(path)).toStdString();
    }
    // Trusts only the server's own CA file.
    static FetchOptions verified()
    {
        FetchOptions options;
        options.caFile = server->caFile().toStdString();
        return options;
    }
    static FetchOptions head()
    {
        FetchOptions options;
        options.head = true;
        return options;
    }
    static FetchOptions withAuth()
    {
        FetchOptions options = verified();
        options.userPassword = kAuth;
        return options;
    }
};

// Every built-in file is checked with HEAD then GET on both schemes; the sizes are decimal
// megabytes.
TEST_F(LocalService, BuiltInFilesOverHttpAndHttps)
{
    const std::vector<std::pair<std::string, curl_off_t>> files = {
        {"nnn28.jpg", 28'000'000},   {"nnn50.jpg", 50'000'000},   {"nnn100.jpg", 100'000'000},
        {"nnn150.jpg", 150'000'000}, {"nn300.jpg", 300'000'000},
    };
    for (const auto& [name, size] : files) {
        const std::string path = "/ksts/" + name;
        for (const std::string& url : {http(path), https(path)}) {
            FetchOptions options = verified();
            options.head = true;
            const FetchResult headed = fetch(url, options);
            EXPECT_EQ(headed.code, CURLE_OK) << url;
            EXPECT_EQ(headed.status, 200) << url;
            EXPECT_EQ(headed.contentLength, size) << url;
            EXPECT_TRUE(hasHeader(headed, "Content-Type: image/jpeg")) << url;

            // The same options are reused for the GET; keepBody off lets the 300 MB file be
            // counted without being stored.
            options.head = false;
            options.keepBody = false;
            const FetchResult got = fetch(url, options);
            EXPECT_EQ(got.code, CURLE_OK) << url;
            EXPECT_EQ(got.status, 200) << url;
            EXPECT_EQ(got.contentLength, size) << url;
            EXPECT_EQ(got.received, size) << url;
            // No Content-Encoding means the body travels as-is, so received equals the real size.
            EXPECT_FALSE(hasHeader(got, "Content-Encoding")) << url;
        }
    }
}

TEST_F(LocalService, CertificateIsVerifiedForEveryLoopbackName)
{
    const QString path = QStringLiteral("/ksts/size/10.jpg");
    QStringList urls = {server->httpsUrl(path), server->httpsLocalhostUrl(path)};
    if (LocalServer::ipv6LoopbackAvailable())
        urls.append(server->https6Url(path));
    else
        std::cout << "[   INFO   ] no IPv6 loopback (::1) here: [::1] not checked\n";
    for (const QString& url : urls) {
        const FetchResult result = fetch(url.toStdString(), verified());
        EXPECT_EQ(result.code, CURLE_OK) << url.toStdString();
        EXPECT_EQ(result.received, 10) << url.toStdString();
    }
    // The system's CA store must not trust it.
    EXPECT_EQ(fetch(https("/ksts/size/10.jpg")).code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(LocalService, AcceptsTheSuitesTheClientRestrictsItselfTo)
{
    struct Case
    {
        long version;
        const char* ciphers;
    };
    // The minimum and maximum version flags are ORed into one CURLOPT_SSLVERSION value, pinning
    // the transfer to exactly TLS 1.2.
    const long tls12Only = long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2};
    const Case cases[] = {
        {tls12Only, "ECDHE+AESGCM"},
        {tls12Only, "ECDHE+CHACHA20"},
        {CURL_SSLVERSION_TLSv1_3, ""},
    };
    // The TLS 1.3 case leaves the cipher string empty, which fetch does not pass to libcurl.
    for (const Case& c : cases) {
        FetchOptions options = verified();
        options.sslVersion = c.version;
        options.tls12Ciphers = c.ciphers;
        const FetchResult result = fetch(https("/ksts/size/100.jpg"), options);
        EXPECT_EQ(result.code, CURLE_OK) << c.ciphers;
        EXPECT_EQ(result.received, 100) << c.ciphers;
    }
}

TEST_F(LocalService, Ipv6LoopbackUsesIpv6)
{
    if (!LocalServer::ipv6LoopbackAvailable())
        GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    const FetchResult result = fetch(server->http6Url(QStringLiteral("/ksts/size/1000.jpg")).toStdString());
    EXPECT_EQ(result.code, CURLE_OK);
    // The peer address proves the connection really went over ::1 and not over IPv4.
    EXPECT_EQ(result.primaryIp, "::1");
    EXPECT_EQ(result.received, 1000);
}

TEST_F(LocalService, SizesBeyond32Bits)
{
    // Lengths at 2^31 - 1, 2^31, 2^32 and beyond, so a 32-bit overflow anywhere in the length
    // would show.
    for (const curl_off_t size : {2147483647LL, 2147483648LL, 4294967296LL, 5000000000LL}) {
        const FetchResult result = fetch(http("/ksts/size/" + std::to_string(size) + ".jpg"), head());
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.contentLength, size);
    }
    // Offsets past 2 GiB in the body itself.
    FetchOptions options;
    options.keepBody = false;
    // 2,147,483,648 + 12,345 = 2,147,495,993 bytes, counted but not stored.
    const curl_off_t size = (1LL << 31) + 12345;
    const FetchResult result = fetch(http("/ksts/size/" + std::to_string(size) + ".jpg"), options);
    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.received, size);
}

// The same bytes must come back whether the body is short, long, chunked without a length or paced
// over TLS.
TEST_F(LocalService, BodyIsTheSameStreamWhateverItsLength)
{
    const FetchResult shortBody = fetch(http("/ksts/size/1000.jpg"));
    const FetchResult longBody = fetch(http("/ksts/size/600000.jpg"));
    const FetchResult chunked = fetch(http("/ksts/nolength/size/600000.jpg"));
    // By RatePacesTheBody's reckoning this rate is 1 Gbit/s, fast enough to keep the test short.
    const FetchResult paced = fetch(https("/ksts/rate=1000000000/size/600000.jpg"), verified());
    // ASSERT rather than EXPECT, because the substr and comparisons below rely on the full length.
    ASSERT_EQ(longBody.body.size(), 600000u);
    // A shorter body is a prefix of a longer one, so the content depends only on the byte offset.
    EXPECT_EQ(longBody.body.substr(0, 1000), shortBody.body);
    EXPECT_EQ(chunked.body, longBody.body);
    EXPECT_EQ(paced.body, longBody.body);
    // Not a constant filler that a compressing proxy could shrink.
    EXPECT_NE(longBody.body.find_first_not_of(longBody.body[0]), std::string::npos);
}

// Both sentinels are negative, so they can never match a real length or byte count.
constexpr curl_off_t kNone = -1;
constexpr curl_off_t kAny = -2;

struct SwitchCase
{
    const char* path;
    bool head;
    long status;
    curl_off_t contentLength; // kNone: none announced; kAny: not checked
    curl_off_t received;      // kAny: not checked
};

// gtest prints a parameter through PrintTo, so failures name the method and path.
void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << (c.head ? "HEAD " : "GET ") << c.path;
}

class LocalServiceSwitches : public LocalService, public testing::WithParamInterface<SwitchCase>
{
};

TEST_P(LocalServiceSwitches, Answer)
{
    const SwitchCase& c = GetParam();
    FetchOptions options;
    options.head = c.head;
    const FetchResult result = fetch(http(c.path), options);
    const std::string what = std::string(c.head ? "HEAD " : "GET ") + c.path;
    // HTTP error statuses are not curl errors here, so even 404 and 503 answers end with CURLE_OK.
    EXPECT_EQ(result.code, CURLE_OK) << what;
    EXPECT_EQ(result.status, c.status) << what;
    // kAny (-2) fails both tests below, so it skips the length check entirely.
    if (c.contentLength >= 0) {
        EXPECT_EQ(result.contentLength, c.contentLength) << what;
    } else if (c.contentLength == kNone) {
        EXPECT_FALSE(hasHeader(result, "Content-Length")) << what << "\n" << result.headers;
    }
    if (c.received >= 0) {
        EXPECT_EQ(result.received, c.received) << what;
    }
}

// Among the rows: getstatus= and getsize= change only the GET, so HEAD still reports 1000; nohead
// refuses HEAD with 405; chunkedget and nolength send no length; redirect= with no value and
// trickle=0 make the whole path 404.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalServiceSwitches,
    testing::Values(SwitchCase{"/ksts/size/0.jpg", false, 200, 0, 0},
                    SwitchCase{"/ksts/nolength/size/1000.jpg", false, 200, kNone, 1000},
                    SwitchCase{"/ksts/nolength/size/1000.jpg", true, 200, kNone, 0},
                    SwitchCase{"/ksts/nohead/size/1000.jpg", true, 405, kAny, kAny},
                    SwitchCase{"/ksts/nohead/size/1000.jpg", false, 200, 1000, 1000},
                    SwitchCase{"/ksts/status=404/size/1000.jpg", true, 404, kAny, kAny},
                    SwitchCase{"/ksts/status=404/size/1000.jpg", false, 404, kAny, kAny},
                    SwitchCase{"/ksts/status=503/nnn28.jpg", false, 503, kAny, kAny},
                    SwitchCase{"/ksts/getstatus=500/size/1000.jpg", true, 200, 1000, 0},
                    SwitchCase{"/ksts/getstatus=500/size/1000.jpg", false, 500, kAny, kAny},
                    SwitchCase{"/ksts/getsize=500/size/1000.jpg", true, 200, 1000, 0},
                    SwitchCase{"/ksts/getsize=500/size/1000.jpg", false, 200, 500, 500},
                    SwitchCase{"/ksts/id=anything/size/1000.jpg", false, 200, 1000, 1000},
                    SwitchCase{"/ksts/nnn29.jpg", true, 404, kAny, kAny},
                    SwitchCase{"/ksts/unknown/nnn28.jpg", false, 404, kAny, kAny},
                    SwitchCase{"/ksts/size/1000.gif", false, 404, kAny, kAny},
                    // Served, so that a client that followed a redirect to one would be seen measuring it.
                    SwitchCase{"/ksts/size/1000.png", false, 200, 1000, 1000},
                    SwitchCase{"/ksts/nnn28.png", true, 200, 28'000'000, 0},
                    // Faults a client must survive.
                    SwitchCase{"/ksts/chunkedget/size/1000.jpg", true, 200, 1000, 0},
                    SwitchCase{"/ksts/chunkedget/size/1000.jpg", false, 200, kNone, 1000},
                    SwitchCase{"/ksts/endless/size/1000.jpg", true, 200, 1000, 0},
                    SwitchCase{"/ksts/announce=5000/size/1000.jpg", true, 200, 1000, 0},
                    SwitchCase{"/ksts/getstatus=204/size/1000.jpg", false, 204, kAny, 0},
                    SwitchCase{"/ksts/getstatus=304/size/1000.jpg", false, 304, kAny, 0},
                    SwitchCase{"/ksts/getstatus=401/size/1000.jpg", false, 401, kAny, kAny},
                    SwitchCase{"/ksts/getstatus=407/size/1000.jpg", false, 407, kAny, kAny},
                    SwitchCase{"/ksts/getstatus=301/size/1000.jpg", false, 301, kAny, kAny},
                    SwitchCase{"/ksts/redirect=/size/1000.jpg", false, 404, kAny, kAny},
                    SwitchCase{"/ksts/trickle=0/size/1000.jpg", false, 404, kAny, kAny}));

TEST_F(LocalService, ChangeCountsRequestsPerPath)
{
    // The client's HEAD, GET, HEAD: the last one sees a different size.
    const std::string path = "/ksts/change=2/id=sequence/size/1000.jpg";
    // HEAD and GET each count as a request to this path: the first two see 1000 bytes, and the
    // third and fourth see 1001.
    EXPECT_EQ(fetch(http(path), head()).contentLength, 1000);
    const FetchResult got = fetch(http(path));
    EXPECT_EQ(got.contentLength, 1000);
    EXPECT_EQ(got.received, 1000);
    EXPECT_EQ(fetch(http(path), head()).contentLength, 1001);
    EXPECT_EQ(fetch(http(path)).received, 1001);

    // Another id is another path with its own count.
    EXPECT_EQ(fetch(http("/ksts/change=2/id=other/size/1000.jpg"), head()).contentLength, 1000);
}

// The existing tolerance of 0.9 s to 1.5 s allows for connection setup and timer slack.
TEST_F(LocalService, RatePacesTheBody)
{
    // 2,000,000 bytes at 16 Mbit/s take 1 s.
    FetchOptions options;
    options.keepBody = false;
    const FetchResult result = fetch(http("/ksts/rate=16000000/size/2000000.jpg"), options);
    EXPECT_EQ(result.received, 2'000'000);
    EXPECT_GE(result.seconds, 0.9);
    EXPECT_LE(result.seconds, 1.5);
}

TEST_F(LocalService, StallHoldsTheBodyThenFinishes)
{
    const FetchResult result = fetch(http("/ksts/stall=100000:600/size/200000.jpg"));
    EXPECT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.received, 200000);
    // The hold makes the transfer last at least 0.6 s, yet it still completes with every byte.
    EXPECT_GE(result.seconds, 0.6);
}

TEST_F(LocalService, AbandonedStallsFreeTheServer)
{
    // More abandoned transfers than the server has threads per socket: if a
    // stalled transfer did not notice its client leaving, the last request
    // would queue behind them for a minute.
    std::vector<std::thread> clients;
    // Atomic because all 24 threads may increment it at once.
    std::atomic<int> aborted = 0;
    for (int i = 0; i < 24; ++i) {
        // i is captured by value, so each thread asks for its own id and thus its own path.
        clients.emplace_back([&aborted, i] {
            FetchOptions options;
            // Each client gives up after 300 ms, long before the stall ends, which ends its
            // transfer with CURLE_ABORTED_BY_CALLBACK.
            options.abortAfterMs = 300;
            const FetchResult result =
                fetch(http("/ksts/stall=1000:60000/id=" + std::to_string(i) + "/size/100000.jpg"), options);
            if (result.code == CURLE_ABORTED_BY_CALLBACK)
                ++aborted;
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(aborted, 24);

    FetchOptions options;
    // If stalled handlers still held the server's threads, this request would queue and hit the 5
    // s limit instead of succeeding.
    options.timeoutMs = 5000;
    const FetchResult after = fetch(http("/ksts/size/1000.jpg"), options);
    EXPECT_EQ(after.code, CURLE_OK);
    EXPECT_EQ(after.received, 1000);
}

TEST_F(LocalService, TargetListNeedsTheCredentials)
{
    const FetchResult anonymous = fetch(https("/kstdat/url.php"), verified());
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_TRUE(hasHeader(anonymous, "WWW-Authenticate: Basic"));

    FetchOptions wrong = verified();
    // Differs from kAuth only in the case of its last character, so the password check must be
    // case-sensitive.
    wrong.userPassword = "kestrin:Hb7wKpL2mZr9QdXe4VnT8yUj3GsAc6RF";
    EXPECT_EQ(fetch(https("/kstdat/url.php"), wrong).status, 401);

    // The credentials are accepted over plain HTTP as well as over HTTPS.
    for (const std::string& url : {https("/kstdat/url.php"), http("/kstdat/url.php")}) {
        const FetchResult result = fetch(url, withAuth());
        EXPECT_EQ(result.status, 200) << url;
        EXPECT_EQ(result.body.find_first_of("\r\n"), std::string::npos) << "one line of Base64";
        const std::string base = "http://127.0.0.1:" + std::to_string(server->httpPort()) + "/ksts/";
        // Entries are joined by CRLF with none after the last, and each label is padded to the
        // same width.
        EXPECT_EQ(decodeBase64(result.body), "Suite  28MB," + base + "nnn28.jpg\r\nSuite  50MB," + base
                                                 + "nnn50.jpg\r\nSuite 100MB," + base + "nnn100.jpg\r\nSuite 150MB,"
                                                 + base + "nnn150.jpg\r\nSuite 300MB," + base + "nn300.jpg");
    }
}

TEST_F(LocalService, TargetListControl)
{
    // A non-ASCII label and a line without a comma: the server returns the list as given, with no
    // check of its content.
    const std::string list = "測定先 一,http://[::1]:1/ksts/nnn28.jpg\r\nno comma here\r\n";
    ASSERT_TRUE(server->control("/_control/urllist", QByteArray::fromStdString(list)));
    EXPECT_EQ(decodeBase64(fetch(https("/kstdat/url.php"), withAuth()).body), list);

    ASSERT_TRUE(server->control("/_control/urlmode", "404"));
    EXPECT_EQ(fetch(https("/kstdat/url.php"), withAuth()).status, 404);

    ASSERT_TRUE(server->control("/_control/urlmode", "empty"));
    const FetchResult empty = fetch(https("/kstdat/url.php"), withAuth());
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.empty());

    ASSERT_TRUE(server->control("/_control/urlmode", "malformed"));
    const FetchResult malformed = fetch(https("/kstdat/url.php"), withAuth());
    EXPECT_EQ(malformed.status, 200);
    // Starting true means a false afterwards can only come from decodeBase64 reporting invalid
    // input.
    bool decoded = true;
    decodeBase64(malformed.body, &decoded);
    EXPECT_FALSE(decoded) << malformed.body;

    ASSERT_TRUE(server->control("/_control/urlmode", "timeout"));
    FetchOptions impatient = withAuth();
    impatient.timeoutMs = 1000;
    EXPECT_EQ(fetch(https("/kstdat/url.php"), impatient).code, CURLE_OPERATION_TIMEDOUT);

    // "normal" keeps the replaced list; "reset" restores the default one.
    ASSERT_TRUE(server->control("/_control/urlmode", "normal"));
    EXPECT_EQ(decodeBase64(fetch(https("/kstdat/url.php"), withAuth()).body), list);
    ASSERT_TRUE(server->control("/_control/urlmode", "reset"));
    // The first entry of the default list shows that reset brought it back.
    EXPECT_EQ(decodeBase64(fetch(https("/kstdat/url.php"), withAuth()).body).substr(0, 12), "Suite  28MB,");

    // An unknown mode is refused, and control() reports that as false.
    EXPECT_FALSE(server->control("/_control/urlmode", "sometimes"));
}

TEST_F(LocalService, LongTargetListSentAsAFormBody)
{
    // Well past the 8 KiB to which form-encoded bodies are often limited.
    std::string list;
    // 500 lines add up to 27,780 bytes, well past 8 KiB.
    for (int i = 0; i < 500; ++i)
        list += "測定先 " + std::to_string(i) + ",http://127.0.0.1:1/ksts/id=" + std::to_string(i) + "/nnn28.jpg\r\n";
    FetchOptions put;
    // Sent as PUT with a form content type, straight to the control path through fetch instead of
    // through control().
    put.putBody = &list;
    EXPECT_EQ(fetch(http("/_control/urllist"), put).status, 204);
    EXPECT_EQ(decodeBase64(fetch(https("/kstdat/url.php"), withAuth()).body), list);
}

TEST_F(LocalService, ReferenceLists)
{
    // "\r\n" only checks that a list has more than one line; line_kind is checked for a known
    // entry.
    const std::pair<const char*, const char*> lists[] = {
        {"/kstdat/line_kind.php", "光回線"},
        {"/kstdat/line_supplier.php", "\r\n"},
        {"/kstdat/provider.php", "\r\n"},
    };
    for (const auto& [path, sample] : lists) {
        // Every reference list refuses a request without credentials.
        EXPECT_EQ(fetch(https(path), verified()).status, 401) << path;
        const FetchResult result = fetch(https(path), withAuth());
        EXPECT_EQ(result.status, 200) << path;
        EXPECT_NE(result.body.find(sample), std::string::npos) << path;
    }
}

} // namespace
