/*
 * Adapts FileLockCore to Qt paths: the path is encoded as a local file name, and a failure becomes
 * an Error naming the lock file, with the core's text as detail.
 */
#include "support/FileLock.h"

#include <QDir>
#include <QFile>

Status FileLock::lock(const QString& lockFilePath, std::chrono::milliseconds timeout)
{
    std::string cause;
    if (m_core.lock(QFile::encodeName(lockFilePath).toStdString(), timeout, &cause))
        return {};
    return Error{QStringLiteral("%1 をロックできませんでした").arg(QDir::toNativeSeparators(lockFilePath)),
                 QString::fromLocal8Bit(cause.c_str())};
}

QString FileLock::lockFileFor(const QString& dataFolder)
{
    return dataFolder + QStringLiteral(".lock");
}
