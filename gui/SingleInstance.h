#pragma once

#include "support/FileLock.h"

#include <QObject>
#include <QString>

class QLocalServer;

// One running program per user. The first start holds an exclusive lock on a file named
// after the system mutex in the user's runtime folder and listens on a local socket
// beside it; a later start finds the lock taken, asks the running one to come to the
// front and ends. The kernel drops the lock with the process, so a crashed instance never
// blocks the next start. Nothing here touches the data folders.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role
    {
        Primary,
        Secondary
    };

    // `runtimeFolder` empty: $XDG_RUNTIME_DIR, else the temp folder.
    explicit SingleInstance(QString runtimeFolder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Primary: this process holds the lock and listens for raise requests. Secondary:
    // another instance holds it and has been sent "raise" (best effort). When the lock
    // file cannot be created at all the process is let through as Primary, since
    // refusing to start would be worse than a rare second window.
    [[nodiscard]] Role start();

    // Sends "raise" to the running instance; waits for it to be listening for at most
    // `timeoutMs` (it may be between taking the lock and opening its socket).
    [[nodiscard]] bool sendRaise(int timeoutMs = 2000) const;

    QString lockFilePath() const;
    QString socketPath() const;
    static QString defaultRuntimeFolder();

signals:
    // The window shows, raises, activates and un-minimises itself.
    void raiseRequested();

private:
    void onNewConnection();

    QString m_runtimeFolder;
    FileLock m_lock;
    QLocalServer* m_server = nullptr;
};
