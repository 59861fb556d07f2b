/*
 * Finds PostgreSQL's server programs once per process and drives them as child processes. initdb
 * fills a temporary folder on the first start(), pg_ctl starts and stops the server on a unix
 * socket in that folder, and createdb makes databases whose libpq URLs url() builds. Every program
 * goes through run(), which switches to the test user when the process is root, waits for the
 * program to end, and turns a failure into errorText() through fail(). run() needs m_dir, which
 * only start() creates; stop() and createDatabase() reach run() only once m_running is set.
 */
#include "tests/testsupport/PostgresCluster.h"
#include "tests/testsupport/TestUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QVersionNumber>

#include <algorithm>

#include <unistd.h>

namespace {

// The socket's name only: the cluster listens on no TCP port.
const QString kPort = QStringLiteral("5432");
// Used as initdb's superuser, as createdb's user and as the user in every URL, so all three must
// agree.
const QString kSuperuser = QStringLiteral("kestrin");

// An empty dir (nothing found) is rejected outright rather than testing "/initdb" at the file
// system root.
bool hasServerPrograms(const QString& dir)
{
    return !dir.isEmpty() && QFileInfo(dir + QStringLiteral("/initdb")).isExecutable()
        && QFileInfo(dir + QStringLiteral("/pg_ctl")).isExecutable()
        && QFileInfo(dir + QStringLiteral("/postgres")).isExecutable();
}

// Tries pg_config, then the newest versioned folder, then the folder of initdb on PATH; the first
// folder holding all three programs wins, else the result is empty.
QString findBinDir()
{
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    // A missing pg_config fails to start, so waitForFinished returns false and the search moves
    // on.
    if (config.waitForFinished(10000) && config.exitStatus() == QProcess::NormalExit && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (hasServerPrograms(dir))
            return dir;
    }
    // Debian keeps the server programs out of PATH, one folder per major version.
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorts newest first by numeric version: "16" comes before "9.6", where a plain string sort
    // would put "9.6" first.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QVersionNumber::fromString(a) > QVersionNumber::fromString(b);
    });
    for (const QString& name : names) {
        const QString dir = versions.filePath(name) + QStringLiteral("/bin");
        if (hasServerPrograms(dir))
            return dir;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    const QString dir = initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
    return hasServerPrograms(dir) ? dir : QString();
}

const QString& binDir()
{
    // Computed on first use only, so repeated available() calls do not rerun pg_config or rescan
    // folders.
    static const QString dir = findBinDir();
    return dir;
}

QString lastLines(const QString& file)
{
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromLocal8Bit(log.readAll()).trimmed().split(QLatin1Char('\n'));
    return lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join(QLatin1Char('\n'));
}

} // namespace

PostgresCluster::PostgresCluster() = default;

// The stop result is dropped here; m_dir's QTemporaryDir then removes the folder, data included.
PostgresCluster::~PostgresCluster()
{
    if (m_running)
        (void)stop();
}

bool PostgresCluster::available()
{
    return !binDir().isEmpty();
}

QString PostgresCluster::unavailableReason()
{
    return available() ? QString()
                       : QStringLiteral("PostgreSQL's server programs (initdb, pg_ctl, postgres) are not installed "
                                        "(Debian: apt-get install postgresql)");
}

// Returns false so callers can write "return fail(...)".
bool PostgresCluster::fail(const QString& text)
{
    m_error = text;
    return false;
}

bool PostgresCluster::run(const QString& program, const QStringList& arguments, const QString& what)
{
    QString command = binDir() + QLatin1Char('/') + program;
    QStringList all = arguments;
    // Checks the real effective user here, independently of serverProcessOwner(), and always wraps
    // through runuser as root.
    if (geteuid() == 0) {
        // PostgreSQL will not run as root.
        all = QStringList{QStringLiteral("-u"), qEnvironmentVariable("KESTRIN_TEST_USER"), QStringLiteral("--"), command}
            + arguments;
        command = QStringLiteral("runuser");
    }
    // Merged channels put stderr into readAll(), so the failure text holds the program's own
    // message.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir->path());
    process.start(command, all);
    // After 120 s the program is killed and reaped before failing, so no stray child outlives the
    // call.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return fail(what + QStringLiteral(": ") + command + QStringLiteral(" did not finish"));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return fail(what + QStringLiteral(" failed: ")
                    + QString::fromLocal8Bit(process.readAll()).trimmed());
    }
    return true;
}

bool PostgresCluster::start()
{
    // A second start() while running succeeds without doing anything.
    if (m_running)
        return true;
    m_error.clear();
    if (!available())
        return fail(unavailableReason());
    // initdb runs once per object; a start() after stop() reuses the same data folder.
    if (!m_initialised) {
        QString base = QDir::tempPath();
        const std::optional<ProcessOwner> owner = serverProcessOwner();
        if (!owner)
            return fail(QStringLiteral("running as root: set KESTRIN_TEST_USER to an unprivileged user "
                                       "(\"kestrin.sh test\" makes one) to run PostgreSQL as"));
        const uid_t uid = owner->uid;
        const gid_t gid = owner->gid;
        // That user must reach the folder, whatever root's TMPDIR is.
        if (owner->isTestUser)
            base = QStringLiteral("/tmp");
        // A unix socket's path holds at most 107 bytes.
        if (base.size() > 60)
            base = QStringLiteral("/tmp");
        // QTemporaryDir replaces the XXXXXX with random characters, so parallel tests get separate
        // folders.
        m_dir.emplace(base + QStringLiteral("/kestrin-pg-XXXXXX"));
        if (!m_dir->isValid())
            return fail(QStringLiteral("cannot create a folder for PostgreSQL: ") + m_dir->errorString());
        // initdb runs as the owner through runuser and must write here; when not root this gives
        // the folder to the current user again.
        if (::chown(QFile::encodeName(m_dir->path()).constData(), uid, gid) != 0)
            return fail(QStringLiteral("cannot give ") + m_dir->path() + QStringLiteral(" to the test user"));
        m_socketDir = m_dir->path();
        // Trust authentication lets every later call connect without a password; --no-sync skips
        // flushing to disk.
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("--pgdata=") + m_dir->filePath(QStringLiteral("data")), QStringLiteral("--username=") + kSuperuser,
                  QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C"),
                  QStringLiteral("--no-sync")},
                 QStringLiteral("initdb")))
            return false;
        // Set only after initdb succeeds, so a failed initdb is repeated in a fresh folder on the
        // next start().
        m_initialised = true;
    }
    // pg_ctl hands these to postgres through the shell.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off").arg(m_socketDir, kPort);
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("--pgdata=") + m_dir->filePath(QStringLiteral("data")),
              QStringLiteral("--log=") + m_dir->filePath(QStringLiteral("log")), QStringLiteral("--wait"),
              QStringLiteral("--timeout=60"), QStringLiteral("--options=") + options, QStringLiteral("start")},
             QStringLiteral("pg_ctl start"))) {
        // pg_ctl's own output rarely says why the server stopped, so the log's tail is appended.
        m_error += QLatin1Char('\n') + lastLines(m_dir->filePath(QStringLiteral("log")));
        return false;
    }
    m_running = true;
    return true;
}

bool PostgresCluster::stop()
{
    if (!m_running)
        return true;
    // Cleared before pg_ctl runs, so a failed stop is not retried by the destructor.
    m_running = false;
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("--pgdata=") + m_dir->filePath(QStringLiteral("data")), QStringLiteral("--mode=fast"),
                QStringLiteral("--wait"), QStringLiteral("stop")},
               QStringLiteral("pg_ctl stop"));
}

QString PostgresCluster::createDatabase(const QString& name)
{
    if (!m_running) {
        m_error = QStringLiteral("the cluster is not running");
        return {};
    }
    // Connects through the socket folder, as the URL does.
    if (!run(QStringLiteral("createdb"),
             {QStringLiteral("--host=") + m_socketDir, QStringLiteral("--port=") + kPort,
              QStringLiteral("--username=") + kSuperuser, name},
             QStringLiteral("createdb ") + name))
        return {};
    return url(name);
}

QString PostgresCluster::url(const QString& database) const
{
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4")
        .arg(kSuperuser, database, QString::fromLatin1(QUrl::toPercentEncoding(m_socketDir)), kPort);
}
