/*
 * Runs /usr/sbin/nginx in the foreground as the test user, with a configuration generated in a
 * fresh folder under /tmp. start() writes nginx.conf from the caller's http and server blocks,
 * forks and execs nginx, and polls its port until a connection succeeds. Up to five ports are
 * tried, because a port is only known to have been free a moment earlier. stop() sends SIGTERM and
 * reaps the master process, and fail() appends the tail of nginx's error.log to the error text
 * before stopping.
 */
#include "tests/testsupport/NginxProcess.h"
#include "tests/testsupport/LoopbackListener.h"
#include "tests/testsupport/TestUser.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kNginx = "/usr/sbin/nginx";

// True when a TCP connection to the loopback port succeeds, meaning something listens there; the
// socket is closed right away.
bool answers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

NginxProcess::~NginxProcess()
{
    stop();
}

bool NginxProcess::available()
{
    return ::access(kNginx, X_OK) == 0;
}

bool NginxProcess::fail(const QString& text)
{
    // Read before stop(), so the tail of nginx's own error log (its last 1500 bytes) explains the
    // failure.
    QFile log(m_dir ? m_dir->filePath(QStringLiteral("error.log")) : QString());
    m_error = text;
    if (log.open(QIODevice::ReadOnly))
        m_error += QStringLiteral(": ") + QString::fromUtf8(log.readAll().right(1500));
    stop();
    return false;
}

QString NginxProcess::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QString NginxProcess::root() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("root")) : QString();
}

bool NginxProcess::start(const QString& httpBlock, const QString& serverBlock)
{
    // Any earlier instance is stopped, and its folder is replaced by the new one.
    stop();
    const std::optional<ProcessOwner> owner = serverProcessOwner();
    if (!owner)
        return fail(QStringLiteral("running as root: set KESTRIN_TEST_USER to an unprivileged user to run nginx as"));
    const uid_t uid = owner->uid;
    const gid_t gid = owner->gid;
    // The test user must reach the folder, whatever root's TMPDIR is.
    m_dir.emplace(QStringLiteral("/tmp/kestrin-nginx-XXXXXX"));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot create a folder for nginx"));
    const QString dir = m_dir->path();
    for (const char* sub : {"root", "temp", "logs"}) {
        if (!QDir(dir).mkpath(QString::fromLatin1(sub)))
            return fail(QStringLiteral("cannot create ") + dir + QLatin1Char('/') + QString::fromLatin1(sub));
    }
    // Every created folder goes to the test user, because nginx running as that user writes its
    // pid, logs and temp files there.
    for (const QString& path : {dir, dir + QStringLiteral("/root"), dir + QStringLiteral("/temp"), dir + QStringLiteral("/logs")}) {
        if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
            return fail(QStringLiteral("cannot give ") + path + QStringLiteral(" to the test user"));
    }
    ::chmod(QFile::encodeName(dir).constData(), 0755);

    // Up to five attempts; an attempt whose nginx exits before answering, for example because the
    // port was taken, moves on to a new port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port that was free a moment ago; nginx cannot be asked for any free port.
        m_port = LoopbackListener().port();
        // Caller blocks are inserted first, so they may contain @ROOT@, @DIR@, @PORT@ and
        // @WORKERS@ and get those replaced too; e.g. "root @ROOT@;" in serverBlock becomes the
        // path of the root subfolder.
        const QString config = QStringLiteral(R"(daemon off;
master_process on;
worker_processes @WORKERS@;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log warn;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path @DIR@/temp/body;
    proxy_temp_path @DIR@/temp/proxy;
    fastcgi_temp_path @DIR@/temp/fastcgi;
    uwsgi_temp_path @DIR@/temp/uwsgi;
    scgi_temp_path @DIR@/temp/scgi;
    types { text/html html; image/jpeg jpg; }
    default_type application/octet-stream;
@HTTP@
    server {
        listen 127.0.0.1:@PORT@;
@SERVER@
    }
}
)")
                                   .replace(QStringLiteral("@HTTP@"), httpBlock)
                                   .replace(QStringLiteral("@SERVER@"), serverBlock)
                                   .replace(QStringLiteral("@ROOT@"), root())
                                   .replace(QStringLiteral("@DIR@"), dir)
                                   .replace(QStringLiteral("@PORT@"), QString::number(m_port))
                                   .replace(QStringLiteral("@WORKERS@"), m_workers);
        QFile file(dir + QStringLiteral("/nginx.conf"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0 || !file.flush())
            return fail(QStringLiteral("cannot write nginx.conf"));
        file.close();

        const std::string conf = (dir + QStringLiteral("/nginx.conf")).toStdString();
        const std::string prefix = (dir + QLatin1Char('/')).toStdString();
        const std::string errors = (dir + QStringLiteral("/error.log")).toStdString();
        const pid_t parent = getpid();
        // Privileges are dropped only when running as root; otherwise nginx runs as the current
        // user.
        const bool dropPrivileges = geteuid() == 0;
        const pid_t pid = fork();
        if (pid < 0)
            return fail(QStringLiteral("fork failed"));
        if (pid == 0) {
            // The getppid check catches a parent that died before prctl took effect, in which case
            // the death signal would never arrive.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            // setgroups and setgid must come before setuid, since after setuid the process can no
            // longer change its groups; exit code 126 keeps this failure apart from a failed exec.
            if (dropPrivileges && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(126);
            execl(kNginx, kNginx, "-q", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", errors.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        m_pid = pid;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // A reaped master means nginx exited during startup; m_pid is cleared so stop() does
            // not signal a pid that may have been reused.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break; // perhaps the port was taken meanwhile: another one
            }
            if (answers(m_port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An nginx that still runs but stays silent for 10 s ends the start; only an nginx that
        // exited earns another attempt.
        if (m_pid > 0)
            return fail(QStringLiteral("nginx did not answer"));
    }
    // Reached only after five attempts in which nginx exited each time.
    return fail(QStringLiteral("nginx did not start"));
}

void NginxProcess::stop()
{
    if (m_pid <= 0)
        return;
    // SIGTERM: nginx's fast shutdown, workers included.
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms; after 10 s the master gets SIGKILL and a blocking wait.
    while (waitpid(m_pid, &status, WNOHANG) != m_pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}
