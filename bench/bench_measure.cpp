// Kestrin's timed download against curl on the same loopback server and file, in the same run.
// Prints one table. Usage: bench_measure [size in bytes, default 1000000000]
#include "gui/MessageBox.h"
#include "gui/MainWindow.h"

#include "tests/testsupport/EventLoop.h"
#include "tests/testsupport/LocalServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

LocalServer* server = nullptr;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// curl's own figure: bytes per second over the whole request.
double curlBytesPerSecond(const QString& url)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"-s", "-o", "/dev/null", "--cacert", server->caFile(), "-w", "%{speed_download}", url});
    curl.waitForFinished(600000);
    return curl.readAllStandardOutput().trimmed().toDouble();
}

struct KestrinRun
{
    double bytesPerSecond = 0;
    long peakRssAboveIdleKiB = 0;
    double worstEventDelayMs = 0;
};

KestrinRun kestrinMeasure(MainWindow& window, const QString& url, bool observe = false)
{
    KestrinRun result;
    bool ended = false;
    const auto connection =
        QObject::connect(&window.run(), &MeasurementRun::runEnded, [&] { ended = true; });

    // The main thread's lateness: a 5 ms timer that notes how late each tick comes.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    double worst = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (qEnvironmentVariableIsSet("KESTRIN_BENCH_TRACE") && now - last - 5 > 20)
            std::fprintf(stderr, "late by %lld ms at %lld ms (position %lld)\n", now - last - 5, now,
                         window.run().AThead2 ? (long long)window.run().AThead2->FPosition() : -1LL);
        worst = std::max(worst, double(now - last - 5));
        last = now;
    });

    const long idle = residentKiB();
    std::atomic<bool> sampling{true};
    std::atomic<long> peak{idle};
    std::thread sampler([&] {
        while (sampling && observe) {
            peak = std::max(peak.load(), residentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    // The observers take CPU from the transfer on a small machine: throughput runs go without them.
    if (observe)
        ticker.start();
    last = clock.elapsed();
    if (window.run().startRun(url) == 0)
        processEventsUntil([&] { return ended; }, 600000);
    ticker.stop();
    sampling = false;
    sampler.join();
    QObject::disconnect(connection);

    if (window.run().AThead2 && window.run().AThead2->outcome() == DownloadWorker::Outcome::Completed) {
        const double seconds = window.run().AThead2->elapsedMs() / 1000.0;
        result.bytesPerSecond = seconds > 0 ? double(window.run().AThead2->announcedSize()) / seconds : 0;
    }
    result.peakRssAboveIdleKiB = peak - idle;
    result.worstEventDelayMs = worst;
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1'000'000'000LL;
    const int repeats = 5;

    LocalServer localServer;
    if (!localServer.start()) {
        std::fprintf(stderr, "kestrin-server: %s\n", qPrintable(localServer.errorText()));
        return 1;
    }
    server = &localServer;

    MessageBox::setAutomatic(true);
    MemoryMeasurementStore store;
    MainWindow window(store);
    window.run().options().http.caFile = localServer.caFile();
    window.run().options().progressDisplay = true;
    window.run().options().speedInProgress = true;
    window.run().options().highResolution = true;
    window.show();

    // Warm up: first paint, fonts, the TLS library.
    kestrinMeasure(window, localServer.httpsUrl(QStringLiteral("/ksts/size/1000000.jpg")));

    std::printf("%-34s %14s %14s %10s\n", "case", "Kestrin", "curl", "ratio");

    long worstRss = 0;
    double worstDelay = 0;
    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
        const QString path = QStringLiteral("/ksts/size/%1.jpg").arg(size);
        const QString url = scheme == QLatin1String("http") ? localServer.httpUrl(path) : localServer.httpsUrl(path);
        std::vector<double> ours, theirs;
        for (int i = 0; i < repeats; ++i) {
            ours.push_back(kestrinMeasure(window, url).bytesPerSecond);
            theirs.push_back(curlBytesPerSecond(url));
        }
        const KestrinRun observed = kestrinMeasure(window, url, true);
        worstRss = std::max(worstRss, observed.peakRssAboveIdleKiB);
        worstDelay = std::max(worstDelay, observed.worstEventDelayMs);
        const double k = median(ours) * 8 / 1e6, c = median(theirs) * 8 / 1e6;
        std::printf("%-34s %9.0f Mbit/s %9.0f Mbit/s %10.3f   (target >= 0.95)\n",
                    qPrintable(QStringLiteral("full speed %1, %2 MB").arg(scheme).arg(size / 1'000'000)), k, c,
                    c > 0 ? k / c : 0.0);
    }

    // Paced bodies: how far each tool's figure is from the pace.
    const std::pair<qint64, qint64> paces[] = {{100'000'000, 50'000'000}, {1'000'000'000, 250'000'000}};
    for (const auto& [bitsPerSecond, bytes] : paces) {
        const QString url = localServer.httpUrl(QStringLiteral("/ksts/rate=%1/size/%2.jpg").arg(bitsPerSecond).arg(bytes));
        const KestrinRun run = kestrinMeasure(window, url);
        const double ours = run.bytesPerSecond * 8;
        const double theirs = curlBytesPerSecond(url) * 8;
        const double ourError = std::abs(ours - bitsPerSecond) / bitsPerSecond * 100;
        const double theirError = std::abs(theirs - bitsPerSecond) / bitsPerSecond * 100;
        std::printf("%-34s %12.3f %% %12.3f %% %10s   (target: Kestrin < 1 %%, closer than curl)\n",
                    qPrintable(QStringLiteral("error vs pace %1 Mbit/s").arg(bitsPerSecond / 1'000'000)), ourError,
                    theirError, ourError < theirError ? "closer" : "not closer");
    }

    std::printf("%-34s %11.1f MB %14s %10s   (target < 64 MB)\n", "peak RSS above idle, transfer", worstRss / 1024.0,
                "-", "-");
    std::printf("%-34s %11.1f ms %14s %10s   (target < 50 ms)\n", "worst main-thread event delay", worstDelay, "-",
                "-");
    return 0;
}
