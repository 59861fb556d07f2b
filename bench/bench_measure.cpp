// Kestrin's timed download against curl on the same loopback server and file, in the same run.
// Kestrin is timed through the real program (kestrin-cli measure --json) and curl through its own tool;
// each pair runs interleaved and the table shows medians and their ratio.
// Usage: bench_measure [size in bytes, default 1073741824] [runs per row, default 11]
#include "gui/MessageBox.h"
#include "tests/gui/GuiTestApp.h"

#include "tests/testsupport/LocalServer.h"

#include "BenchStats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

namespace {

LocalServer* server = nullptr;
QProcessEnvironment clientEnvironment;

// Runs a client program to its end, on processor `cpu` when cpu >= 0; returns its standard output.
QByteArray runClient(const QString& program, QStringList arguments, int cpu)
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment);
    if (cpu >= 0) {
        arguments.prepend(program);
        arguments.prepend(QString::number(cpu));
        arguments.prepend(QStringLiteral("-c"));
        process.start(QStringLiteral("taskset"), arguments);
    } else {
        process.start(program, arguments);
    }
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

// curl's own figure: bytes per second over the whole request.
double curlBytesPerSecond(const QString& url, int cpu)
{
    return runClient(QStringLiteral("curl"),
                     {"-s", "-o", "/dev/null", "--cacert", server->caFile(), "-w", "%{speed_download}", url}, cpu)
        .trimmed()
        .toDouble();
}

// Kestrin's figure as the program reports it: bytes per second over the body.
double kestrinBytesPerSecond(const QString& url, int cpu)
{
    const QByteArray json = runClient(QStringLiteral(KESTRIN_CLI_BIN), {"measure", url, "--json"}, cpu);
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("bytes_per_s")).toDouble();
}

struct Pair
{
    double kestrin = 0;
    double curl = 0;
};

// Medians of `runs` interleaved runs, the order alternating so that neither tool always goes first.
Pair medians(const QString& url, int runs, int cpu)
{
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            ours.push_back(kestrinBytesPerSecond(url, cpu));
            theirs.push_back(curlBytesPerSecond(url, cpu));
        } else {
            theirs.push_back(curlBytesPerSecond(url, cpu));
            ours.push_back(kestrinBytesPerSecond(url, cpu));
        }
    }
    return {median(ours), median(theirs)};
}

// The main thread's worst lateness while the window measures: a 5 ms timer notes how late each tick comes.
// The wait is an event loop, as in the program.
double worstEventDelayMs(MainWindow& window, const QString& url)
{
    QEventLoop loop;
    const auto connection = QObject::connect(&window.run(), &MeasurementRun::runEnded, &loop, &QEventLoop::quit,
                                             Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    double worst = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, double(now - last - 5));
        last = now;
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    ticker.start();
    last = clock.elapsed();
    if (window.run().start(url))
        loop.exec();
    ticker.stop();
    QObject::disconnect(connection);
    return worst;
}

long childrenPeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

void printRatio(const QString& name, const Pair& p, double target)
{
    const double k = p.kestrin * 8 / 1e6, c = p.curl * 8 / 1e6;
    const double ratio = c > 0 ? k / c : 0.0;
    std::printf("%-40s %9.0f Mbit/s %9.0f Mbit/s %8.3f   (target >= %.2f%s)\n", qPrintable(name), k, c, ratio, target,
                ratio >= target ? "" : ", MISSED");
}

bool setAffinity(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024LL * 1024 * 1024;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 11;
    const int processors = int(sysconf(_SC_NPROCESSORS_ONLN));

    // The server is started on processor 0 (it inherits this thread's placement) so that the pinned rows
    // can put each client on processor 1: the receiving processor is then the limit, as on a slow machine.
    const bool pinned = processors >= 2 && setAffinity({0});
    LocalServer localServer;
    const bool started = localServer.start();
    std::vector<int> all;
    for (int cpu = 0; cpu < processors; ++cpu)
        all.push_back(cpu);
    setAffinity(all);
    if (!started) {
        std::fprintf(stderr, "kestrin-server: %s\n", qPrintable(localServer.errorText()));
        return 1;
    }
    server = &localServer;

    // Kestrin's data folder is a throwaway one pointed at the local service.
    QTemporaryDir data;
    clientEnvironment = QProcessEnvironment::systemEnvironment();
    clientEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    if (runClient(QStringLiteral(KESTRIN_CLI_BIN),
                  {"servers", "--list", localServer.httpUrl(QStringLiteral("/")).chopped(1), "--testfile",
                   localServer.httpUrl(QStringLiteral("/")).chopped(1), "--ca", localServer.caFile()},
                  -1)
            .isEmpty()) {
        return 1;
    }

    // Warm up the caches and the page cache of both programs; note the program's memory for a small body.
    const QString warmUrl = localServer.httpsUrl(QStringLiteral("/ksts/size/1000000.jpg"));
    kestrinBytesPerSecond(warmUrl, -1);
    const long smallRss = childrenPeakRssKiB();
    kestrinBytesPerSecond(localServer.httpUrl(QStringLiteral("/ksts/size/%1.jpg").arg(size)), -1);
    const long largeRss = childrenPeakRssKiB();
    curlBytesPerSecond(warmUrl, -1);

    std::printf("%-40s %16s %16s %8s\n", "case", "Kestrin", "curl", "ratio");
    const QString path = QStringLiteral("/ksts/size/%1.jpg").arg(size);
    for (const bool https : {false, true}) {
        const QString url = https ? localServer.httpsUrl(path) : localServer.httpUrl(path);
        const QString scheme = https ? QStringLiteral("https") : QStringLiteral("http");
        const QString sizeText = QStringLiteral("%1 MB").arg(size / 1'000'000);
        if (pinned)
            printRatio(QStringLiteral("pinned %1, %2, n=%3").arg(scheme, sizeText).arg(runs), medians(url, runs, 1),
                       0.95);
        printRatio(QStringLiteral("unpinned %1, %2, n=%3").arg(scheme, sizeText).arg(std::max(1, runs / 2)),
                   medians(url, std::max(1, runs / 2), -1), 0.95);
    }

    // Paced bodies: how far each tool's figure is from the pace, the median of three runs each.
    const std::pair<qint64, qint64> paces[] = {
        {100'000'000, 50'000'000}, {1'000'000'000, 250'000'000}, {10'000'000'000, 2'500'000'000}};
    for (const auto& [bitsPerSecond, bytes] : paces) {
        const QString url =
            localServer.httpUrl(QStringLiteral("/ksts/rate=%1/size/%2.jpg").arg(bitsPerSecond).arg(bytes));
        const Pair p = medians(url, 3, -1);
        const double ourError = std::abs(p.kestrin * 8 - bitsPerSecond) / bitsPerSecond * 100;
        const double theirError = std::abs(p.curl * 8 - bitsPerSecond) / bitsPerSecond * 100;
        // When curl too is far off, the machine could not send at that pace and the row tells nothing.
        const char* verdict = ourError <= 0.1 ? "ok" : theirError > 1.0 ? "unpaced" : "MISSED";
        std::printf("%-40s %14.3f %% %14.3f %% %8s   (target: Kestrin within 0.1 %%)\n",
                    qPrintable(QStringLiteral("error vs pace %1 Mbit/s").arg(bitsPerSecond / 1'000'000)), ourError,
                    theirError, verdict);
    }

    std::printf("%-40s %13.1f MB %13.1f MB %8s   (target: flat, < 64 MB more)\n",
                "kestrin-cli peak RSS, large | 1 MB body", largeRss / 1024.0, smallRss / 1024.0, "-");

    // The window: the main thread must stay responsive while the worker receives at full speed.
    MessageBox::setAutomatic(true);
    // The program as main() starts it, in a folder of its own, trusting the local service.
    QTemporaryDir windowFolder;
    TestStart start(windowFolder.path(), TestServers{{}, localServer.httpUrl({}), localServer.caFile()});
    MainWindow& window = start.window;
    window.run().options().progressDisplay = true;
    window.run().options().speedInProgress = true;
    window.run().options().highResolution = true;
    window.show();
    worstEventDelayMs(window, warmUrl);
    double worstDelay = 0;
    for (const QString& url : {localServer.httpUrl(path), localServer.httpsUrl(path)})
        worstDelay = std::max(worstDelay, worstEventDelayMs(window, url));
    std::printf("%-40s %13.1f ms %16s %8s   (target < 50 ms)\n", "worst main-thread event delay, window", worstDelay,
                "-", "-");
    return 0;
}
