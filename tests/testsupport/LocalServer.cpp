/*
 * Starts the kestrin-server binary as a child process, learns its ports and certificate from the
 * first line it prints, and ends it with SIGTERM or SIGKILL. start() builds argv and the
 * environment, forks, and reads the child's stdout through a pipe until the ready line arrives or
 * 20 seconds pass. Every failure goes through fail(), which records the text and stops the child.
 * The URL helpers, control() and keyFile() give useful results only after a successful start(),
 * since they use the ports and CA path it fills in.
 */
#include "tests/testsupport/LocalServer.h"

#include <QFileInfo>

#include "server/Loopback.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Shared by every LocalServer of one user, so the certificate persists between starts; e.g. uid
// 1000 with no TMPDIR gives "/tmp/kestrin-test-server-1000".
QString defaultStateDir()
{
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    return base + QStringLiteral("/kestrin-test-server-") + QString::number(getuid());
}

// curl write callback: returning the full byte count tells curl the body was consumed, while a
// smaller number would make it abort the transfer with a write error.
size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

LocalServer::LocalServer() = default;

LocalServer::~LocalServer()
{
    stop();
}

void LocalServer::setDataDir(const QString& dir)
{
    // Dropping the QTemporaryDir removes a folder this object created earlier; a folder given here
    // is never removed by this class.
    ownDataDir_.reset();
    dataDir_ = dir;
}

bool LocalServer::ipv6LoopbackAvailable()
{
    return ::ipv6LoopbackAvailable();
}

// Returns false so callers can write `return fail(...)`; stopping here also ends and reaps a child
// that was already forked.
bool LocalServer::fail(const QString& text)
{
    error_ = text;
    stop();
    return false;
}

bool LocalServer::start()
{
    // A running server keeps its settings; changes made with the setters apply only after stop()
    // and a new start().
    if (isRunning())
        return true;
    error_.clear();
    const QString stateDir = defaultStateDir();
    if (!QDir().mkpath(stateDir))
        return fail(QStringLiteral("cannot create ") + stateDir);

    // Once filled, dataDir_ stays set, so a later start() reuses the same own folder and the posts
    // in it.
    if (dataDir_.isEmpty()) {
        ownDataDir_.emplace(QDir::tempPath() + QStringLiteral("/kestrin-test-data-XXXXXX"));
        if (!ownDataDir_->isValid())
            return fail(QStringLiteral("cannot create a data folder: ") + ownDataDir_->errorString());
        dataDir_ = ownDataDir_->path();
    }

    int fds[2];
    // Both ends are close-on-exec; the copy that dup2 makes on stdout is not, so only stdout
    // reaches the server.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fail(QStringLiteral("pipe failed"));

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    const std::string bin = KESTRIN_SERVER_BIN;
    // Ports 0 leave the choice to the server, which reports the ports it got in its ready line.
    std::vector<std::string> arguments = {bin,         "--bind",      "127.0.0.1",           "--http-port",
                                          "0",         "--https-port", "0",                  "--state-dir",
                                          stateDir.toStdString(), "--data-dir", dataDir_.toStdString(),
                                          "--test-controls"};
    for (const QString& argument : extraArguments_)
        arguments.push_back(argument.toStdString());
    const std::string log = logFile().toStdString();
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // KESTRIN_DATABASE is always dropped from the inherited environment and set again only when
    // databaseUrl_ is non-empty, so an empty URL means the server sees no such variable.
    for (char** variable = environ; *variable; ++variable) {
        if (!std::string_view(*variable).starts_with("KESTRIN_DATABASE="))
            environment.emplace_back(*variable);
    }
    if (!databaseUrl_.isEmpty())
        environment.push_back("KESTRIN_DATABASE=" + databaseUrl_.toStdString());
    std::vector<const char*> envp;
    for (const std::string& variable : environment)
        envp.push_back(variable.c_str());
    envp.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return fail(QStringLiteral("fork failed"));
    }
    if (pid == 0) {
        // If the parent died before prctl took effect, no signal would ever come; the getppid
        // check right after catches that case.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(fds[1], STDOUT_FILENO);
        // O_APPEND keeps the log of earlier starts on the same data folder; if the open fails,
        // stderr stays inherited.
        const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd >= 0)
            dup2(logFd, STDERR_FILENO);
        execve(argv[0], const_cast<char* const*>(argv.data()), const_cast<char* const*>(envp.data()));
        _exit(127);
    }
    // Without closing this write end, read would never see end of file when the server exits
    // early.
    close(fds[1]);
    pid_ = pid;

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
        // Each poll waits only for the time left, and a poll timeout (n == 0) loops back to the
        // deadline check.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            close(fds[0]);
            return fail(QStringLiteral("kestrin-server did not report ready"));
        }
        pollfd p{fds[0], POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            continue;
        char buf[512];
        const ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes means the server closed stdout, normally by exiting; the last 2000 bytes of
        // its log go into the error text.
        if (got <= 0) {
            close(fds[0]);
            QFile logged(logFile());
            const QString tail = logged.open(QIODevice::ReadOnly) ? QString::fromUtf8(logged.readAll().right(2000)) : QString();
            return fail(QStringLiteral("kestrin-server exited before it was ready: ") + tail);
        }
        line.append(buf, static_cast<size_t>(got));
    }
    // The server writes nothing more to stdout; keeping our end would only let
    // it block if that ever changed.
    close(fds[0]);

    static const QRegularExpression ready(
        QStringLiteral("^kestrin-server http=(\\d+) https=(\\d+) ca=(.+)$"));
    // Only the first line counts; e.g. "kestrin-server http=40123 https=40124 ca=/s/cert.pem"
    // gives ports 40123 and 40124 and caFile_ "/s/cert.pem".
    const QString first = QString::fromStdString(line.substr(0, line.find('\n')));
    const QRegularExpressionMatch m = ready.match(first);
    if (!m.hasMatch())
        return fail(QStringLiteral("unexpected ready line: ") + first);
    httpPort_ = m.captured(1).toInt();
    httpsPort_ = m.captured(2).toInt();
    caFile_ = m.captured(3);
    return true;
}

void LocalServer::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        // Ends on a successful reap, or on an error other than EINTR, such as ECHILD when the
        // child was already reaped.
        if (r == pid_ || (r < 0 && errno != EINTR))
            break;
        // Polls every 10 ms; after 10 s the server gets SIGKILL and a blocking wait, so no zombie
        // is left behind.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        usleep(10 * 1000);
    }
    // Cleared on every path, so isRunning() turns false even if the wait failed.
    pid_ = -1;
}

void LocalServer::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Retries only after EINTR; a blocking wait is enough because SIGKILL cannot be caught.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

QString LocalServer::httpUrl(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(httpPort_).arg(path);
}

QString LocalServer::httpsUrl(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(httpsPort_).arg(path);
}

QString LocalServer::http6Url(const QString& path) const
{
    return QStringLiteral("http://[::1]:%1%2").arg(httpPort_).arg(path);
}

QString LocalServer::https6Url(const QString& path) const
{
    return QStringLiteral("https://[::1]:%1%2").arg(httpsPort_).arg(path);
}

QString LocalServer::httpsLocalhostUrl(const QString& path) const
{
    return QStringLiteral("https://localhost:%1%2").arg(httpsPort_).arg(path);
}

bool LocalServer::control(const QString& path, const QByteArray& body) const
{
    if (!isRunning())
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    // Control requests go over plain http to the IPv4 port; NOPROXY "*" keeps proxy environment
    // variables from diverting them.
    const std::string url = httpUrl(path).toStdString();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    // POSTFIELDS only points at body's bytes, which stay valid because body outlives
    // curl_easy_perform; the explicit size lets the body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    long status = 0;
    const CURLcode rc = curl_easy_perform(curl);
    // The status is read only after a completed transfer; any code other than 204, including 200,
    // counts as failure.
    if (rc == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // The header list is freed only after the handle that used it has been cleaned up.
    curl_slist_free_all(headers);
    return rc == CURLE_OK && status == 204;
}

QString LocalServer::listUser()
{
    return QStringLiteral("kestrin");
}

QString LocalServer::listPassword()
{
    return QStringLiteral("Hb7wKpL2mZr9QdXe4VnT8yUj3GsAc6Rf");
}

QString LocalServer::keyFile() const
{
    // The key path swaps the extension: "/s/a.b.crt" becomes "/s/a.b.key", since completeBaseName
    // keeps everything but the last suffix.
    const QFileInfo certificate(caFile_);
    return certificate.absolutePath() + QLatin1Char('/') + certificate.completeBaseName() +
           QStringLiteral(".key");
}
