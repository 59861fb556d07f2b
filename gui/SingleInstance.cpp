/*
 * Keeps one running instance per user. start takes a non-waiting exclusive lock on lockFilePath;
 * the holder clears any stale socket and listens beside the lock, while a later start sends a
 * raise line and is told it is Secondary. Each "raise" line a client sends makes the listener emit
 * raiseRequested. Both paths come from the runtime folder chosen in the constructor.
 */
#include "gui/SingleInstance.h"

#include "settings/AppConstants.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace {

// The trailing newline lets the reader wait for a whole line with canReadLine.
constexpr QByteArrayView kRaiseRequest = "raise\n";

} // namespace

SingleInstance::SingleInstance(QString runtimeFolder, QObject* parent)
    : QObject(parent),
      m_runtimeFolder(runtimeFolder.isEmpty() ? defaultRuntimeFolder() : std::move(runtimeFolder))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultRuntimeFolder()
{
    // Used only when set and the folder exists.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

QString SingleInstance::lockFilePath() const
{
    // The temp folder is shared by all users; the user id keeps their instances apart.
    QString name = AppConstants::kSystemMutexName.toString();
    // Only in the shared temp folder is the uid added, so uid 1000 gets a file ending in "
    // 1000.lock".
    if (QDir(m_runtimeFolder) == QDir(QDir::tempPath()))
        name += QStringLiteral(" %1").arg(::getuid());
    return QDir(m_runtimeFolder).filePath(name + QStringLiteral(".lock"));
}

QString SingleInstance::socketPath() const
{
    QString path = lockFilePath();
    // Chopping the five characters of ".lock" puts the socket beside the lock with the same stem.
    path.chop(5);
    return path + QStringLiteral(".socket");
}

SingleInstance::Role SingleInstance::start()
{
    // A zero timeout makes this a single try that never waits for the holder.
    if (const Status locked = m_lock.lock(lockFilePath(), std::chrono::milliseconds(0)); !locked) {
        if (!QFileInfo::exists(lockFilePath())) {
            // No lock file possible at all: start rather than refuse.
            qWarning().noquote() << "a second window cannot be kept out:" << locked.error().text();
            return Role::Primary;
        }
        if (!sendRaise())
            qWarning().noquote() << "the running window could not be asked to come to the front:" << socketPath();
        return Role::Secondary;
    }

    // Holding the lock, any socket file left is from a crashed instance.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    // Only the same user can connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    // Without the socket the program still runs; a second start then only ends.
    if (!m_server->listen(socketPath()))
        qWarning().noquote() << "a second start cannot bring this window to the front:" << socketPath() << ":"
                             << m_server->errorString();
    return Role::Primary;
}

bool SingleInstance::sendRaise(int timeoutMs) const
{
    // One deadline covers every connection attempt together.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // At least 1 ms, so a spent deadline still gives one short wait instead of a zero one.
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(kRaiseRequest.data(), kRaiseRequest.size());
            const bool sent = socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1)));
            socket.disconnectFromServer();
            // The short wait lets the disconnect finish before the socket is destroyed.
            if (socket.state() != QLocalSocket::UnconnectedState)
                (void)socket.waitForDisconnected(100);
            // Reports only that the bytes went out, not that the running instance acted on them.
            return sent;
        }
        if (deadline.hasExpired())
            return false;
        // The running instance may hold the lock without listening yet, so connecting is retried
        // every 20 ms until the deadline.
        QThread::msleep(20);
    }
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Each socket deletes itself when its peer disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Only complete lines are read; a partial line stays buffered until its newline arrives,
        // and lines other than "raise" are dropped.
        auto readRequests = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine().trimmed() == "raise")
                    emit raiseRequested();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        // Data may have arrived before the readyRead connection, so it is read once at once.
        readRequests();
    }
}
