#include "app/FileMeasurementStore.h"

#include "settings/SettingsFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

constexpr QLatin1StringView kPendingSuffix(".pending-");

// A pending file is a one-line history of its own, so it is encrypted and read the same way.
HistoryStore pendingStore(const QString& path)
{
    return HistoryStore(path, path + QStringLiteral(".tmp"), path + QStringLiteral(".tmp1"));
}

} // namespace

FileMeasurementStore::FileMeasurementStore(HistoryStore history, QString settingsFile, QString lockFile)
    : m_history(std::move(history)), m_settingsFile(std::move(settingsFile)), m_lockFile(std::move(lockFile))
{
}

FileMeasurementStore::FileMeasurementStore(const AppPaths& paths)
    : FileMeasurementStore(HistoryStore(paths.historyFile, paths.historyTempFile, paths.historyOldTempFile),
                           paths.settingsFile, paths.lockFile)
{
}

Status FileMeasurementStore::load()
{
    // No lock: every save replaces the file by a rename, so a reader sees the old file or the new one,
    // whole, and the window's start never waits for another process.
    if (const auto loaded = m_history.load(); !loaded)
        return loaded.error();
    return {};
}

Status FileMeasurementStore::beginUpdate()
{
    m_storedBestIsFaster = false;
    if (const Status locked = m_lock.lock(m_lockFile, FileLock::kDefaultTimeout); !locked)
        return withMessage(HistoryStore::kSaveFailed, locked.error());
    // Another process may have appended since our last look; keep its lines. When the file
    // cannot be read, the lines in memory are the best there is.
    const QStringList before = m_history.lines();
    if (const auto loaded = m_history.load(); !loaded) {
        qWarning().noquote() << loaded.error().text();
        m_history.setLines(before);
    }

    // Lines that a process could not store while another held the lock. One that is already in the
    // history (a crash between the save and the removal) is not added twice.
    const QFileInfo history(m_history.historyFile());
    const QFileInfoList pending = QDir(history.path()).entryInfoList(
        {history.fileName() + kPendingSuffix + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : pending) {
        if (file.fileName().endsWith(QLatin1String(".tmp")) || file.fileName().endsWith(QLatin1String(".tmp1")))
            continue;
        HistoryStore kept = pendingStore(file.filePath());
        if (const auto loaded = kept.load(); !loaded) {
            qWarning().noquote() << loaded.error().text();
            continue;  // left where it is; a later store tries again
        }
        for (const QString& line : kept.lines()) {
            if (!m_history.lines().contains(line) && !pendingLines().contains(line))
                pendingLines().append(line);
        }
        m_pendingFilesTaken << file.filePath();
    }
    return {};
}

void FileMeasurementStore::keepPendingLine(const QString& line)
{
    const QFileInfo history(m_history.historyFile());
    const QString path = history.filePath() + kPendingSuffix +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz")) +
                         QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    HistoryStore kept = pendingStore(path);
    kept.setLines({line});
    if (const Status saved = kept.save(); !saved) {
        qWarning().noquote() << saved.error().text();
        MeasurementStore::keepPendingLine(line);  // memory is all there is; the run still fails loudly
    }
}

void FileMeasurementStore::endUpdate()
{
    m_pendingFilesTaken.clear();
    m_lock.unlock();
}

Status FileMeasurementStore::saveHistory()
{
    if (Status saved = m_history.save(); !saved)
        return saved;
    for (const QString& file : std::exchange(m_pendingFilesTaken, {}))
        QFile::remove(file);
    return {};
}

std::optional<Error> FileMeasurementStore::takeNotice()
{
    if (const auto kept = m_history.takeKeptDamagedCopy())
        return Error{HistoryStore::kDamagedKeptNotice, QDir::toNativeSeparators(*kept)};
    return std::nullopt;
}

Status FileMeasurementStore::savePersonalBest(PersonalBest& best)
{
    // Inside the bracket this process already holds the lock; SettingsFile must not take
    // it again (flock on a second descriptor would wait for ourselves).
    const SettingsFile settings(m_settingsFile, m_lock.isLocked() ? QString() : m_lockFile);
    Settings stored;
    if (settings.load(stored) && stored.best.dateText != best.dateText &&
        stored.best.maxMbps > best.maxMbps) {
        m_storedBestIsFaster = true;
        best = stored.best;
        return {};
    }
    return settings.savePersonalBest(best);
}

