/*
 * Starts a real KestrinServer on loopback in a temporary directory and checks three things: what
 * --test-controls switches on, the cap on request bodies, and serving a given certificate pair.
 * start(error) reports the cause of a failure, and each server is stopped before the next one
 * starts.
 */
#include "server/Certificate.h"
#include "server/KestrinServer.h"
#include "tests/server/Fetch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

namespace {

// Port 0 for both leaves the choice of free ports to the system, read back through httpPort() and
// httpsPort(). State and data share the temporary directory, which has to outlive the server.
ServerOptions loopbackOptions(const QTemporaryDir& dir)
{
    ServerOptions options;
    options.httpPort = 0;
    options.httpsPort = 0;
    options.stateDir = dir.path().toStdString();
    options.dataDir = options.stateDir;
    return options;
}

// Returns the status as text, so it compares directly with "204" or "404".
std::string put(int port, const std::string& path, const std::string& body)
{
    FetchOptions options;
    options.putBody = &body;
    return std::to_string(fetch("http://127.0.0.1:" + std::to_string(port) + path, options).status);
}

TEST(ServerSwitches, ControlsExistOnlyWhenAskedFor)
{
    const char* const paths[] = {"/_control/urlmode", "/_control/urllist", "/_control/listmode/provider",
                                 "/_control/boardreply", "/_control/rankingreply", "/_control/postinterval",
                                 "/_control/reset"};
    for (const bool enabled : {false, true}) {
        QTemporaryDir dir;
        ServerOptions options = loopbackOptions(dir);
        options.testControls = enabled;
        KestrinServer server(options);
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        for (const char* path : paths) {
            // postinterval takes a number, so it gets "0"; the other controls are sent "reset".
            const std::string body = std::string(path) == "/_control/postinterval" ? "0" : "reset";
            // With controls on, each path answers 204; without them, it answers 404 as if it did
            // not exist.
            EXPECT_EQ(put(server.httpPort(), path, body), enabled ? "204" : "404") << path;
        }
        server.stop();
    }
}

// A public server (no --test-controls) serves the five named files and
// nothing a client could use to steer it.
TEST(ServerSwitches, TestFilesArePlainWithoutTheSwitch)
{
    struct Case
    {
        const char* path;
        long withoutSwitches; // status of a HEAD
        long withSwitches;
    };
    // Without the switch, only the two named JPEG paths and /healthz answer 200. The sized,
    // endless, compressed, trickling, stalling and tagged variants exist only with the switch,
    // status=500 then forces that status, and a trailing slash matches nothing either way.
    const Case cases[] = {
        {"/ksts/nnn28.jpg", 200, 200},
        {"/ksts/nn300.jpg", 200, 200},
        {"/ksts/nnn28.png", 404, 200},
        {"/ksts/size/10.jpg", 404, 200},
        {"/ksts/endless/nnn28.jpg", 404, 200},
        {"/ksts/gzip=1000/nnn28.jpg", 404, 200},
        {"/ksts/trickle=1/nnn28.jpg", 404, 200},
        {"/ksts/stall=0:1000/nnn28.jpg", 404, 200},
        {"/ksts/status=500/nnn28.jpg", 404, 500},
        {"/ksts/id=x/nnn28.jpg", 404, 200},
        {"/ksts/nnn28.jpg/", 404, 404},
        {"/healthz", 200, 200},
    };
    for (const bool enabled : {false, true}) {
        QTemporaryDir dir;
        ServerOptions options = loopbackOptions(dir);
        options.testControls = enabled;
        KestrinServer server(options);
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        FetchOptions head;
        head.head = true;
        for (const Case& c : cases) {
            const FetchResult result = fetch("http://127.0.0.1:" + std::to_string(server.httpPort()) + c.path, head);
            EXPECT_EQ(result.status, enabled ? c.withSwitches : c.withoutSwitches) << c.path << " switches " << enabled;
            if (result.status == 200 && std::string(c.path) == "/ksts/nnn28.jpg") {
                // The HEAD reports the file's full 28,000,000-byte length.
                EXPECT_EQ(result.contentLength, 28'000'000);
            }
        }
        server.stop();
    }
}

TEST(ServerSwitches, RequestBodiesAreCapped)
{
    QTemporaryDir dir;
    KestrinServer server(loopbackOptions(dir));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.httpPort()) + "/ranking/rankinginsert.php";

    // One byte over the cap is enough for 413.
    const std::string huge(KestrinServer::kMaxRequestBody + 1, 'x');
    FetchOptions tooLarge;
    tooLarge.postBody = &huge;
    EXPECT_EQ(fetch(url, tooLarge).status, 413);

    // Bodies that could grow while read are refused before reading.
    struct Case
    {
        const char* header;
        long status;
    };
    // A chunked body is refused with 411 and a gzip-encoded one with 415, before any of it is
    // read.
    for (const Case& c : {Case{"Transfer-Encoding: chunked", 411}, Case{"Content-Encoding: gzip", 415}}) {
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, c.header);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Keeps any proxy set in the environment out of the loopback request.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "NAME=x");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        // Discards the reply body by claiming every byte; the unary plus turns the lambda into the
        // plain function pointer libcurl takes.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
        EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << c.header;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        EXPECT_EQ(status, c.status) << c.header;
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
}

TEST(ServerSwitches, GivenCertificateIsServed)
{
    // A pair from elsewhere, as a community host would get one.
    QTemporaryDir issuer;
    Certificate made;
    std::string error;
    // loadOrCreate makes a fresh pair in the issuer directory, away from the server's own state
    // directory.
    ASSERT_TRUE(made.loadOrCreate(issuer.path().toStdString(), error)) << error;

    QTemporaryDir dir;
    ServerOptions options = loopbackOptions(dir);
    options.testControls = true; // for a small file of its own size
    options.certFile = made.certFile();
    options.keyFile = made.keyFile();
    KestrinServer server(options);
    ASSERT_TRUE(server.start(error)) << error;
    // The server reports the given certificate as its CA file, so clients can verify it directly.
    EXPECT_EQ(server.caFile(), made.certFile());
    FetchOptions verified;
    verified.caFile = made.certFile();
    const FetchResult result =
        fetch("https://127.0.0.1:" + std::to_string(server.httpsPort()) + "/ksts/size/10.jpg", verified);
    EXPECT_EQ(result.code, CURLE_OK);
    // The sized test file delivers exactly 10 bytes over verified HTTPS.
    EXPECT_EQ(result.received, 10);
    server.stop();

    // Mismatched or missing files stop the start with the cause.
    QTemporaryDir other;
    Certificate otherPair;
    ASSERT_TRUE(otherPair.loadOrCreate(other.path().toStdString(), error)) << error;
    // A key from another pair, a key file that does not exist, and the key file given as the
    // certificate.
    const std::pair<std::string, std::string> bad[] = {
        {made.certFile(), otherPair.keyFile()},
        {made.certFile(), dir.path().toStdString() + "/missing.key"},
        {made.keyFile(), made.keyFile()},
    };
    for (const auto& [cert, key] : bad) {
        ServerOptions badOptions = loopbackOptions(dir);
        badOptions.certFile = cert;
        badOptions.keyFile = key;
        KestrinServer refused(badOptions);
        std::string cause;
        // Each bad pair makes start fail with a non-empty cause; reusing dir is possible because
        // none of these servers starts.
        EXPECT_FALSE(refused.start(cause)) << cert << " " << key;
        EXPECT_FALSE(cause.empty());
    }
}

} // namespace
