// Kestrin's timed download against curl on the same loopback server and file, in the same run, from two
// servers: the local service and nginx. The servers' own processor time is noted too: a server busy all
// the time a body came was the limit of the pipe, and the row says so. Kestrin is timed
// through the real program (kestrin-cli measure --json) and curl through its own tool; each pair runs
// interleaved and the table shows medians, their ratio, and each client's processor and wall time per GiB
// (the whole process, start-up included). Pinned rows put the servers on processor 0 and the clients on
// processor 1.
// Usage: bench_measure [size in bytes, default 1073741824] [runs per row, default 11]
// KESTRIN_CLI=<path> times another build of kestrin-cli (an earlier one, to compare).
#include "gui/MessageBox.h"
#include "tests/gui/GuiTestApp.h"

#include "tests/testsupport/LocalServer.h"
#include "tests/testsupport/LoopbackListener.h"
#include "tests/testsupport/NginxProcess.h"

#include "BenchStats.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

QString caFile;
QProcessEnvironment clientEnvironment;

QString kestrinCli()
{
    const QString other = qEnvironmentVariable("KESTRIN_CLI");
    return other.isEmpty() ? QStringLiteral(KESTRIN_CLI_BIN) : other;
}

struct Run
{
    QByteArray output;
    double cpuMs = 0;   // user and system time of the client process
    double wallMs = 0;
    double serverCpuMs = 0; // the server's processor time meanwhile
};

double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The server of the row being measured, whose processor time is noted around each client run.
pid_t serverPid = -1;

// A server process and its children (nginx's worker is the master's child).
std::vector<pid_t> processFamily(pid_t pid)
{
    std::vector<pid_t> family;
    if (pid <= 0)
        return family;
    family.push_back(pid);
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray& child : children.readAll().simplified().split(' '))
            if (!child.isEmpty())
                family.push_back(pid_t(child.toInt()));
    }
    return family;
}

// User and system time of a process and its children so far, from /proc (in clock ticks of 10 ms, summed
// over many runs).
double processCpuMs(pid_t pid)
{
    double ms = 0;
    for (const pid_t member : processFamily(pid)) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(member));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        // Fields after the command name, which may hold spaces: state is the 3rd, utime the 14th, stime the
        // 15th.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 13)
            ms += (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    return ms;
}

// Runs a client program to its end, on processor `cpu` when cpu >= 0.
Run runClient(const QString& program, QStringList arguments, int cpu)
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment);
    const double cpuBefore = childrenCpuMs();
    const double serverBefore = processCpuMs(serverPid);
    QElapsedTimer wall;
    wall.start();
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
    Run run;
    run.wallMs = double(wall.nsecsElapsed()) / 1e6;
    run.cpuMs = childrenCpuMs() - cpuBefore;
    run.serverCpuMs = processCpuMs(serverPid) - serverBefore;
    run.output = process.readAllStandardOutput();
    return run;
}

struct Sample
{
    double bytesPerSecond = 0;
    double cpuMs = 0;
    double wallMs = 0;
    double serverCpuMs = 0;
};

// curl's own figure: bytes per second over the whole request.
Sample curlSample(const QString& url, int cpu)
{
    const Run run = runClient(QStringLiteral("curl"),
                              {"-s", "-o", "/dev/null", "--cacert", caFile, "-w", "%{speed_download}", url}, cpu);
    return {run.output.trimmed().toDouble(), run.cpuMs, run.wallMs, run.serverCpuMs};
}

// Kestrin's figure as the program reports it: bytes per second over the body.
Sample kestrinSample(const QString& url, int cpu)
{
    const Run run = runClient(kestrinCli(), {"measure", url, "--json"}, cpu);
    return {QJsonDocument::fromJson(run.output).object().value(QStringLiteral("bytes_per_s")).toDouble(),
            run.cpuMs, run.wallMs, run.serverCpuMs};
}

double kestrinBytesPerSecond(const QString& url, int cpu)
{
    return kestrinSample(url, cpu).bytesPerSecond;
}

struct Pair
{
    double kestrin = 0;
    double curl = 0;
};

struct Row
{
    Pair speed, cpuMs, wallMs;
    Pair serverCpuMs; // per run, the mean over the runs
    Pair serverBusy;  // the server's processor time over the bodies' time, all runs together
};

// Medians of `runs` interleaved runs, the order alternating so that neither tool always goes first.
Row medians(const QString& url, int runs, int cpu, double sizeBytes)
{
    std::vector<double> speed[2], cpuMs[2], wallMs[2];
    double serverMs[2] = {0, 0}, bodyMs[2] = {0, 0};
    const auto note = [&](int tool, const Sample& s) {
        speed[tool].push_back(s.bytesPerSecond);
        cpuMs[tool].push_back(s.cpuMs);
        wallMs[tool].push_back(s.wallMs);
        serverMs[tool] += s.serverCpuMs;
        bodyMs[tool] += s.bytesPerSecond > 0 ? sizeBytes / s.bytesPerSecond * 1000.0 : 0.0;
    };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            note(0, kestrinSample(url, cpu));
            note(1, curlSample(url, cpu));
        } else {
            note(1, curlSample(url, cpu));
            note(0, kestrinSample(url, cpu));
        }
    }
    return {{median(speed[0]), median(speed[1])},
            {median(cpuMs[0]), median(cpuMs[1])},
            {median(wallMs[0]), median(wallMs[1])},
            {serverMs[0] / runs, serverMs[1] / runs},
            {bodyMs[0] > 0 ? serverMs[0] / bodyMs[0] : 0.0, bodyMs[1] > 0 ? serverMs[1] / bodyMs[1] : 0.0}};
}

// A server busier than this while a client received was the limit of the pipe: the clients then only
// share out the server's speed, and the ratio says little about them.
constexpr double kServerBound = 0.9;

void printRow(const QString& name, const Row& row, double sizeBytes, double target)
{
    const double k = row.speed.kestrin / 1e6, c = row.speed.curl / 1e6;
    const double ratio = c > 0 ? k / c : 0.0;
    const double gib = sizeBytes / kGiB;
    const bool serverBound = row.serverBusy.kestrin >= kServerBound && row.serverBusy.curl >= kServerBound;
    const char* verdict = ratio >= target ? "" : serverBound ? ", below, server-bound" : ", MISSED";
    std::printf("%-44s %8.0f MB/s %8.0f MB/s %6.3f %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f %4.0f%% %4.0f%%   "
                "(target >= %.2f%s)\n",
                qPrintable(name), k, c, ratio, row.cpuMs.kestrin / gib, row.cpuMs.curl / gib,
                row.wallMs.kestrin / gib, row.wallMs.curl / gib, row.serverCpuMs.kestrin / gib,
                row.serverCpuMs.curl / gib, row.serverBusy.kestrin * 100, row.serverBusy.curl * 100, target,
                verdict);
}

int freePort()
{
    const LoopbackListener listener;
    return listener.port();
}

// Sends a body of `bytes` at `bitsPerSecond`, chunk by chunk at their due times on the monotonic clock, to
// one connection after another (HEAD answered with the headers alone). A client that cannot keep up
// makes the chunks late; the error row then shows the client's limit.
class Pacer
{
public:
    Pacer(int64_t bitsPerSecond, int64_t bytes) : m_bitsPerSecond(bitsPerSecond), m_bytes(bytes)
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~Pacer()
    {
        m_stop = true;
        m_listener.shutdown();
        m_thread.join();
    }
    QString url() const { return m_listener.url("http") + QStringLiteral("/paced.jpg"); }

private:
    void serve()
    {
        static const std::vector<char> chunk(256 * 1024, 'k');
        for (;;) {
            const int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || m_stop)
                return;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, got);
            }
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: "
                                    + QByteArray::number(m_bytes) + "\r\nConnection: close\r\n\r\n";
            bool ok = ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
            timespec start{};
            clock_gettime(CLOCK_MONOTONIC, &start);
            const double nsPerByte = 8e9 / double(m_bitsPerSecond);
            for (int64_t sent = 0; ok && !request.startsWith("HEAD") && sent < m_bytes && !m_stop;) {
                // Each chunk leaves when the bytes before it are due.
                const int64_t dueNs = int64_t(double(sent) * nsPerByte);
                timespec due = start;
                due.tv_sec += dueNs / 1'000'000'000;
                due.tv_nsec += dueNs % 1'000'000'000;
                if (due.tv_nsec >= 1'000'000'000) {
                    ++due.tv_sec;
                    due.tv_nsec -= 1'000'000'000;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
                const size_t length = size_t(std::min<int64_t>(int64_t(chunk.size()), m_bytes - sent));
                const ssize_t put = ::send(fd, chunk.data(), length, MSG_NOSIGNAL);
                ok = put > 0;
                sent += ok ? put : 0;
            }
            ::close(fd);
        }
    }

    int64_t m_bitsPerSecond;
    int64_t m_bytes;
    LoopbackListener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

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

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QStringLiteral("?");
}

cpu_set_t cpuSet(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return set;
}

// Places every thread of a running server process and its children (threads started later inherit the
// placement of the one that starts them).
bool placeProcess(pid_t pid, const std::vector<int>& cpus)
{
    const cpu_set_t set = cpuSet(cpus);
    bool placed = pid > 0;
    for (const pid_t member : processFamily(pid)) {
        const QStringList threads =
            QDir(QStringLiteral("/proc/%1/task").arg(member)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& thread : threads)
            placed = sched_setaffinity(pid_t(thread.toInt()), sizeof(set), &set) == 0 && placed;
    }
    return placed;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 size = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024LL * 1024 * 1024;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 11;
    const int processors = int(sysconf(_SC_NPROCESSORS_ONLN));

    // The pinned rows put the servers on processor 0 and each client on processor 1, the unpinned rows
    // place nobody.
    const bool pinned = processors >= 2;
    std::vector<int> all;
    for (int cpu = 0; cpu < processors; ++cpu)
        all.push_back(cpu);
    LocalServer localServer;
    const bool started = localServer.start();
    if (!started) {
        std::fprintf(stderr, "kestrin-server: %s\n", qPrintable(localServer.errorText()));
        return 1;
    }
    // nginx serves the same body over HTTP and, on a second port, over TLS with the local service's
    // certificate (copied where nginx's user may read it). On loopback it sends a file faster from large
    // buffers than with sendfile, whose page-by-page path costs it more processor time (median of 9 pinned
    // runs with curl: 2.79 against 2.40 GB/s).
    QTemporaryDir tls(QStringLiteral("/tmp/kestrin-bench-tls-XXXXXX"));
    const QString certificate = tls.filePath(QStringLiteral("server.crt"));
    const QString key = tls.filePath(QStringLiteral("server.key"));
    const bool tlsReady = tls.isValid() && ::chmod(QFile::encodeName(tls.path()).constData(), 0755) == 0 &&
                          QFile::copy(localServer.caFile(), certificate) &&
                          QFile::copy(localServer.keyFile(), key) &&
                          ::chmod(QFile::encodeName(certificate).constData(), 0644) == 0 &&
                          ::chmod(QFile::encodeName(key).constData(), 0644) == 0;
    const int nginxHttpsPort = freePort();
    NginxProcess nginx;
    const bool nginxStarted =
        tlsReady && NginxProcess::available() &&
        nginx.start(
            QStringLiteral("sendfile off;\noutput_buffers 2 4m;"),
            QStringLiteral(
                "listen 127.0.0.1:%1 ssl;\nssl_certificate %2;\nssl_certificate_key %3;\nroot @ROOT@;")
                .arg(nginxHttpsPort)
                .arg(certificate, key));
    // A sparse file: nginx sends it from the page cache like any other.
    QFile body(nginx.root() + QStringLiteral("/%1.jpg").arg(size));
    if (!nginxStarted || !body.open(QIODevice::WriteOnly) || !body.resize(size)) {
        std::fprintf(stderr, "nginx could not start: %s\n", qPrintable(nginx.errorText()));
        return 1;
    }
    body.close();
    const auto nginxUrl = [&](bool https, const QString& path) {
        return https ? QStringLiteral("https://127.0.0.1:%1%2").arg(nginxHttpsPort).arg(path)
                     : nginx.url(path);
    };
    caFile = localServer.caFile();

    // Kestrin's data folder is a throwaway one pointed at the local service.
    QTemporaryDir data;
    clientEnvironment = QProcessEnvironment::systemEnvironment();
    clientEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    if (runClient(QStringLiteral(KESTRIN_CLI_BIN),
                  {"servers", "--list", localServer.httpUrl(QStringLiteral("/")).chopped(1), "--testfile",
                   localServer.httpUrl(QStringLiteral("/")).chopped(1), "--ca", localServer.caFile()},
                  -1)
            .output.isEmpty()) {
        return 1;
    }

    // Warm up the caches and the page cache of both programs; note the program's memory for a small body.
    const QString warmUrl = localServer.httpsUrl(QStringLiteral("/ksts/size/1000000.jpg"));
    kestrinBytesPerSecond(warmUrl, -1);
    const long smallRss = childrenPeakRssKiB();
    kestrinBytesPerSecond(localServer.httpUrl(QStringLiteral("/ksts/size/%1.jpg").arg(size)), -1);
    const long largeRss = childrenPeakRssKiB();
    curlSample(warmUrl, -1);
    curlSample(nginxUrl(false, QStringLiteral("/%1.jpg").arg(size)), -1);

    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    std::printf("%-44s %13s %13s %6s %15s %15s %15s %11s\n", "", "Kestrin", "curl", "ratio", "cpu ms/GiB",
                "wall ms/GiB", "server ms/GiB", "server busy");
    std::printf("%-44s %13s %13s %6s %7s %7s %7s %7s %7s %7s %5s %5s\n", "case", "", "", "", "Kestrin",
                "curl", "Kestrin", "curl", "Kestrin", "curl", "K", "curl");
    const QString sizeText = QStringLiteral("%1 MB").arg(size / 1'000'000);
    for (const bool onNginx : {true, false}) {
        for (const bool https : {false, true}) {
            const QString url = onNginx ? nginxUrl(https, QStringLiteral("/%1.jpg").arg(size))
                                : https ? localServer.httpsUrl(QStringLiteral("/ksts/size/%1.jpg").arg(size))
                                        : localServer.httpUrl(QStringLiteral("/ksts/size/%1.jpg").arg(size));
            const QString name = QStringLiteral("%1 %2, %3, n=%4")
                                     .arg(onNginx ? "nginx" : "kestrin-server", https ? "https" : "http", sizeText)
                                     .arg(runs);
            // Against nginx the client is the limit and Kestrin must keep up with curl; the local service
            // limits both.
            const double target = onNginx ? 1.0 : 0.95;
            serverPid = onNginx ? nginx.pid() : localServer.pid();
            // Pinned: the server on processor 0, the client on 1. Unpinned: nobody placed, the system's
            // scheduler decides for both (a client left free beside a server held on one processor is
            // woken onto the server's processor whenever it slept, which measures the scheduler).
            if (pinned && placeProcess(serverPid, {0}))
                printRow(QStringLiteral("pinned ") + name, medians(url, runs, 1, double(size)), double(size),
                         target);
            placeProcess(serverPid, all);
            printRow(QStringLiteral("unpinned ") + name, medians(url, runs, -1, double(size)), double(size),
                     target);
        }
    }

    // Paced bodies: how far each tool's figure is from the pace, the median of three runs each. The local
    // service paces up to 1 Gbit/s; 10 Gbit/s needs a pacer that only sends.
    struct Pace
    {
        qint64 bitsPerSecond;
        qint64 bytes;
        double tolerance;  // per cent
    };
    const Pace paces[] = {{100'000'000, 50'000'000, 0.1}, {1'000'000'000, 250'000'000, 0.1}, {10'000'000'000, 2'500'000'000, 0.5}};
    for (const Pace& pace : paces) {
        std::unique_ptr<Pacer> pacer;
        QString url = localServer.httpUrl(QStringLiteral("/ksts/rate=%1/size/%2.jpg").arg(pace.bitsPerSecond).arg(pace.bytes));
        if (pace.bitsPerSecond > 1'000'000'000) {
            pacer = std::make_unique<Pacer>(pace.bitsPerSecond, pace.bytes);
            url = pacer->url();
        }
        serverPid = -1;
        const Pair p = medians(url, 3, -1, double(pace.bytes)).speed;
        const double ourError = std::abs(p.kestrin * 8 - pace.bitsPerSecond) / pace.bitsPerSecond * 100;
        const double theirError = std::abs(p.curl * 8 - pace.bitsPerSecond) / pace.bitsPerSecond * 100;
        // When curl too is far off, the machine could not send at that pace and the row tells nothing.
        const char* verdict = ourError <= pace.tolerance ? "ok" : theirError > 2 * pace.tolerance ? "unpaced" : "MISSED";
        std::printf("%-44s %11.3f %% %11.3f %% %6s   (target: Kestrin within %.1f %%)\n",
                    qPrintable(QStringLiteral("error vs pace %1 Mbit/s").arg(pace.bitsPerSecond / 1'000'000)), ourError,
                    theirError, verdict, pace.tolerance);
    }

    std::printf("%-44s %10.1f MB %10.1f MB %6s   (target < 32 MB)\n", "kestrin-cli peak RSS, large | 1 MB",
                largeRss / 1024.0, smallRss / 1024.0, "-");
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));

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
    const QString path = QStringLiteral("/ksts/size/%1.jpg").arg(size);
    for (const QString& url : {localServer.httpUrl(path), localServer.httpsUrl(path)})
        worstDelay = std::max(worstDelay, worstEventDelayMs(window, url));
    std::printf("%-44s %10.1f ms %13s %6s   (target < 50 ms)\n", "worst main-thread event delay", worstDelay, "-",
                "-");
    return 0;
}
