#include "tests/server/Fetch.h"
#include "tests/testsupport/LocalServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A download on a slow line: the request goes out, the answer trickles in at
// about 1 kB/s and nobody hurries to read it.
class SlowDownload
{
public:
    SlowDownload(int port, int id)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        const std::string request = "GET /ksts/trickle=1000/id=slow" + std::to_string(id)
            + "/nnn28.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        m_sent = ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    ~SlowDownload()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SlowDownload(const SlowDownload&) = delete;
    SlowDownload& operator=(const SlowDownload&) = delete;

    // Whether the answer has begun by the deadline: the server gave this download a thread.
    bool answeredBy(Clock::time_point deadline)
    {
        if (!m_sent)
            return false;
        char buffer[512];
        for (;;) {
            if (m_received.find("\r\n\r\n") != std::string::npos)
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            m_received.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd = -1;
    bool m_sent = false;
    std::string m_received;
};

// Users on slow lines hold their downloads open for minutes; the board, the
// ranking and the lists must still answer everyone else at once.
TEST(SlowClients, BoardAnswersWhileManySlowDownloadsAreOpen)
{
    constexpr int kDownloads = 64;
    LocalServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();

    std::vector<std::unique_ptr<SlowDownload>> downloads;
    for (int i = 0; i < kDownloads; ++i)
        downloads.push_back(std::make_unique<SlowDownload>(server.httpPort(), i));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    const long started = std::count_if(downloads.begin(), downloads.end(),
                                       [deadline](const auto& download) { return download->answeredBy(deadline); });
    EXPECT_EQ(started, kDownloads) << "downloads left waiting for a thread";

    FetchOptions options;
    options.timeoutMs = 3000;
    std::vector<double> seconds;
    for (const char* path : {"/.cgi-bin/kestrine/joyful.cgi", "/ranking/", "/healthz",
                             "/.cgi-bin/kestrine/joyful.cgi", "/.cgi-bin/kestrine/joyful.cgi"}) {
        const FetchResult result = fetch(server.httpUrl(QString::fromLatin1(path)).toStdString(), options);
        EXPECT_EQ(result.code, CURLE_OK) << path;
        EXPECT_EQ(result.status, 200) << path;
        seconds.push_back(result.seconds);
    }
    // The median, so that one scheduling hiccup of a busy test machine does not decide.
    std::sort(seconds.begin(), seconds.end());
    EXPECT_LT(seconds[seconds.size() / 2], 0.100) << "slowest " << seconds.back() << " s";
}

} // namespace
