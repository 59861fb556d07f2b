// The service under load, against nginx in the same run: the board page from kestrin-server (alone and
// behind nginx) and the same page as a static file from nginx, at 64 and 400 connections; board posts per
// second on SQLite and on PostgreSQL. The load comes from wrk on loopback, a few seconds per row. Prints
// one table.
#include "tests/server/Fetch.h"
#include "tests/testsupport/LocalServer.h"
#include "tests/testsupport/NginxProcess.h"
#include "tests/testsupport/PostgresCluster.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

// wrk's fixed path; main refuses to run unless it is executable.
constexpr const char* kWrk = "/usr/bin/wrk";
// Seconds of load per wrk run.
constexpr int kSeconds = 5;
constexpr const char* kBoardPage = "/.cgi-bin/kestrine/joyful.cgi";

// Figures parsed from one wrk run; a non-empty failure means the numbers are not to be printed.
struct Load
{
    double requestsPerSecond = 0;
    // wrk's maximum latency, not its average.
    double worstMs = 0;
    long timeouts = 0;
    long otherErrors = 0; // connect, read and write errors, and answers other than 2xx/3xx
    long requests = 0;
    QString failure;
};

// Converts a wrk number and unit to milliseconds, for example "1.50" with "s" gives 1500; "ms" and
// any unknown unit return the number unchanged.
double toMs(const QString& number, const QString& unit)
{
    const double value = number.toDouble();
    if (unit == QLatin1String("us"))
        return value / 1000;
    if (unit == QLatin1String("s"))
        return value * 1000;
    if (unit == QLatin1String("m"))
        return value * 60'000;
    return value;
}

// wrk's summary: "Latency avg stdev max", "N requests in", "Socket errors: connect a, read b, write c,
// timeout d", "Non-2xx or 3xx responses: n", "Requests/sec: r".
Load runWrk(const QString& url, int connections, const QString& script = {})
{
    // Two threads, and a two-second timeout, after which wrk counts a request as timed out.
    QStringList arguments{QStringLiteral("-t2"), QStringLiteral("-c%1").arg(connections),
                          QStringLiteral("-d%1s").arg(kSeconds), QStringLiteral("--timeout"), QStringLiteral("2s")};
    if (!script.isEmpty())
        arguments << QStringLiteral("-s") << script;
    arguments << url;
    QProcess wrk;
    // Merged channels, so wrk's error text lands in failure along with its normal output.
    wrk.setProcessChannelMode(QProcess::MergedChannels);
    wrk.start(QString::fromLatin1(kWrk), arguments);
    Load load;
    // Allows 30 seconds beyond the run for start-up and the summary; an overrun or a non-zero exit
    // is a failure.
    if (!wrk.waitForFinished((kSeconds + 30) * 1000) || wrk.exitCode() != 0) {
        load.failure = QStringLiteral("wrk failed: ") + QString::fromLocal8Bit(wrk.readAll());
        return load;
    }
    const QString out = QString::fromLocal8Bit(wrk.readAll());
    // The third figure after "Latency" is the maximum; the average and spread are skipped.
    static const QRegularExpression latency(QStringLiteral(R"(Latency\s+\S+\s+\S+\s+([\d.]+)(us|ms|s|m)\s)"));
    static const QRegularExpression total(QStringLiteral(R"((\d+) requests in)"));
    static const QRegularExpression socket(
        QStringLiteral(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))"));
    static const QRegularExpression non2xx(QStringLiteral(R"(Non-2xx or 3xx responses: (\d+))"));
    static const QRegularExpression rate(QStringLiteral(R"(Requests/sec:\s+([\d.]+))"));
    if (const auto m = latency.match(out); m.hasMatch())
        load.worstMs = toMs(m.captured(1), m.captured(2));
    if (const auto m = total.match(out); m.hasMatch())
        load.requests = m.captured(1).toLong();
    // Connect, read and write errors add up to otherErrors, while timeouts are kept apart; a
    // missing line leaves both at zero.
    if (const auto m = socket.match(out); m.hasMatch()) {
        load.otherErrors = m.captured(1).toLong() + m.captured(2).toLong() + m.captured(3).toLong();
        load.timeouts = m.captured(4).toLong();
    }
    if (const auto m = non2xx.match(out); m.hasMatch())
        load.otherErrors += m.captured(1).toLong();
    // The requests-per-second line decides success: without it the run counts as failed whatever
    // else was parsed.
    if (const auto m = rate.match(out); m.hasMatch())
        load.requestsPerSecond = m.captured(1).toDouble();
    else
        load.failure = QStringLiteral("no figures from wrk: ") + out;
    return load;
}

// The body of a page, or a post's answer, as a client behind the forwarding proxy would get it; empty on
// failure.
std::string get(const std::string& url, const std::string& forwardedFor = {}, const std::string* postBody = nullptr)
{
    // Only the transfer's own success is checked, not the HTTP status, so an error page's body is
    // returned like any other.
    FetchOptions options;
    options.timeoutMs = 10'000;
    options.postBody = postBody;
    // The header is sent only when an address is given; the seeding posts give each one its own.
    if (!forwardedFor.empty())
        options.headers.push_back("X-Forwarded-For: " + forwardedFor);
    const FetchResult result = fetch(url, options);
    return result.code == CURLE_OK ? result.body : std::string();
}

// The post count the board page prints inside the pattern's text; -1 when the page cannot be
// fetched or the text is missing.
long storedPosts(const LocalServer& server)
{
    static const QRegularExpression count(QStringLiteral("投稿 (\\d+) 件"));
    const auto m = count.match(QString::fromStdString(get(server.httpUrl(QString::fromLatin1(kBoardPage)).toStdString())));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

// Every request a new post from its own forwarded address, so that neither rule refuses it.
QString writePostScript(const QTemporaryDir& dir)
{
    // Returns an empty path if the file cannot be written; runWrk then runs with no script,
    // sending plain GET requests.
    const QString path = dir.filePath(QStringLiteral("post.lua"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // setup runs once per wrk thread, numbering the threads 1 and 2; each thread counts its own
    // requests, so the address 10.id.x.y repeats only after 65,536 requests on one thread, and the
    // comment text is always distinct.
    file.write(R"(local threads = 0
function setup(thread)
    threads = threads + 1
    thread:set("id", threads)
end
local n = 0
function request()
    n = n + 1
    local client = string.format("10.%d.%d.%d", id, math.floor(n / 256) % 256, n % 256)
    local body = "mode=regist&name=bench&sub=&comment=post-" .. id .. "-" .. n .. "&color=000000"
    return wrk.format("POST", "/.cgi-bin/kestrine/regist_kestrin_regreg.cgi",
        {["Content-Type"] = "application/x-www-form-urlencoded", ["X-Forwarded-For"] = client}, body)
end
)");
    return path;
}

bool startService(LocalServer& server, const QString& databaseUrl)
{
    server.setDatabaseUrl(databaseUrl);
    // Loopback is passed as the trusted proxy, the address from which the seeding posts, nginx and
    // the post script all send their forwarded headers.
    server.setExtraArguments({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")});
    if (!server.start()) {
        std::fprintf(stderr, "kestrin-server: %s\n", qPrintable(server.errorText()));
        return false;
    }
    // A full first page, as a community's board has.
    for (int i = 0; i < 20; ++i) {
        const std::string body = "mode=regist&name=bench&sub=&comment=page-" + std::to_string(i) + "&color=000000";
        get(server.httpUrl(QStringLiteral("/.cgi-bin/kestrine/regist_kestrin_regreg.cgi")).toStdString(),
            "192.0.2." + std::to_string(i + 1), &body);
    }
    return true;
}

// Prints one load row; the ratio is this run's rate over the peer's, cut to four characters, so
// 0.8734 shows as "0.87", and it stays blank when the peer's rate is zero.
void row(const char* what, int connections, const Load& load, double peer)
{
    if (!load.failure.isEmpty()) {
        // A failure prints its text, cut to 200 characters, in place of the figures.
        std::printf("| %-40s | %5d | %s |\n", what, connections, qPrintable(load.failure.left(200)));
        return;
    }
    const std::string ratio = peer > 0 ? std::to_string(load.requestsPerSecond / peer).substr(0, 4) : "";
    std::printf("| %-40s | %5d | %9.0f | %5s | %8.1f | %8ld | %6ld |\n", what, connections, load.requestsPerSecond,
                ratio.c_str(), load.worstMs, load.timeouts, load.otherErrors);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (::access(kWrk, X_OK) != 0 || !NginxProcess::available()) {
        std::fprintf(stderr, "bench_server needs wrk and nginx (Debian packages wrk, nginx-light)\n");
        return 1;
    }
    // libcurl's global setup before any fetch, paired with the cleanup at the end.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QTemporaryDir scratch;

    LocalServer sqlite;
    if (!startService(sqlite, {}))
        return 1;
    // The page is fetched once and copied to nginx's root as a static file, so nginx serves the
    // same bytes.
    const std::string page = get(sqlite.httpUrl(QString::fromLatin1(kBoardPage)).toStdString());
    NginxProcess nginx;
    // The peer serving the static copy may use every processor, as kestrin-server's threads do.
    nginx.setWorkerProcesses(QStringLiteral("auto"));
    // The exact location serves /joyful.html from disk; everything else goes to kestrin-server
    // over HTTP/1.1 with the Connection header cleared, which upstream keepalive needs, and the
    // client's address appended to X-Forwarded-For.
    if (!nginx.start(QStringLiteral("    upstream kestrin { server 127.0.0.1:%1; keepalive 64; }\n").arg(sqlite.httpPort()),
                     QStringLiteral(R"(        location = /joyful.html { root @ROOT@; }
        location / {
            proxy_pass http://kestrin;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
        }
)"))) {
        std::fprintf(stderr, "%s\n", qPrintable(nginx.errorText()));
        return 1;
    }
    QFile staticPage(nginx.root() + QStringLiteral("/joyful.html"));
    // An empty page means the fetch failed, and there is nothing to copy.
    if (page.empty() || !staticPage.open(QIODevice::WriteOnly) || staticPage.write(page.data(), static_cast<qint64>(page.size())) < 0) {
        std::fprintf(stderr, "cannot copy the board page for nginx\n");
        return 1;
    }
    staticPage.close();

    std::printf("Board page (%zu bytes), wrk -t2 -d%ds --timeout 2s, loopback; ratio = requests/s over nginx's static file\n\n",
                page.size(), kSeconds);
    std::printf("| %-40s | %5s | %9s | %5s | %8s | %8s | %6s |\n", "what", "conns", "req/s", "ratio", "worst ms",
                "timeouts", "errors");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(7, '-').c_str(),
                std::string(11, '-').c_str(), std::string(7, '-').c_str(), std::string(10, '-').c_str(),
                std::string(10, '-').c_str(), std::string(8, '-').c_str());
    for (const int connections : {64, 400}) {
        // nginx's static rate is measured first at each connection count, and the three rows that
        // follow take their ratios against it, so the nginx row itself shows 1.00.
        const Load peer = runWrk(nginx.url(QStringLiteral("/joyful.html")), connections);
        row("nginx, static copy of the page", connections, peer, peer.requestsPerSecond);
        row("kestrin-server, board page", connections,
            runWrk(sqlite.httpUrl(QString::fromLatin1(kBoardPage)), connections), peer.requestsPerSecond);
        row("kestrin-server behind nginx, board page", connections,
            runWrk(nginx.url(QString::fromLatin1(kBoardPage)), connections), peer.requestsPerSecond);
    }

    const QString script = writePostScript(scratch);
    std::printf("\nBoard posts, each from its own forwarded address, 64 connections, %d s\n\n", kSeconds);
    std::printf("| %-12s | %9s | %8s | %8s | %6s |\n", "storage", "posts/s", "worst ms", "timeouts", "errors");
    std::printf("|--------------|-----------|----------|----------|--------|\n");
    // The posts-per-second figure is the growth of the board's post count over kSeconds, not wrk's
    // own rate, so answers that stored nothing do not count.
    const auto posts = [&](const char* name, LocalServer& server) {
        const long before = storedPosts(server);
        const Load load = runWrk(server.httpUrl(QStringLiteral("/")), 64, script);
        const long stored = storedPosts(server) - before;
        if (!load.failure.isEmpty()) {
            std::printf("| %-12s | %s |\n", name, qPrintable(load.failure.left(200)));
            return;
        }
        std::printf("| %-12s | %9.0f | %8.1f | %8ld | %6ld |   (%ld stored of %ld answered)\n", name,
                    static_cast<double>(stored) / kSeconds, load.worstMs, load.timeouts, load.otherErrors, stored,
                    load.requests);
    };
    posts("SQLite", sqlite);

    // Declared outside the branch so the cluster outlives the PostgreSQL service, which is
    // destroyed when its block ends.
    std::optional<PostgresCluster> cluster;
    if (PostgresCluster::available()) {
        cluster.emplace();
        if (cluster->start()) {
            LocalServer postgres;
            const QString url = cluster->createDatabase(QStringLiteral("bench"));
            if (!url.isEmpty() && startService(postgres, url))
                posts("PostgreSQL", postgres);
        } else {
            std::printf("| PostgreSQL   | %s |\n", qPrintable(cluster->errorText().left(200)));
        }
    } else {
        std::printf("| PostgreSQL   | %s |\n", qPrintable(PostgresCluster::unavailableReason()));
    }
    curl_global_cleanup();
    return 0;
}
