#include "support/FileLock.h"

#include <QFile>

bool FileLock::lock(const QString& lockFilePath, std::chrono::milliseconds timeout, QString* error)
{
    std::string cause;
    if (m_core.lock(QFile::encodeName(lockFilePath).toStdString(), timeout, &cause))
        return true;
    if (error)
        *error = QString::fromLocal8Bit(cause.c_str());
    return false;
}

QString FileLock::lockFileFor(const QString& dataFolder)
{
    return dataFolder + QStringLiteral(".lock");
}
