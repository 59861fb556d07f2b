#include "app/FileMeasurementStore.h"

#include "app/SettingsFile.h"

#include <QDir>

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
    QString error;
    if (!m_history.load(&error))
        return Error{error, {}};
    return {};
}

Status FileMeasurementStore::beginUpdate()
{
    m_storedBestIsFaster = false;
    QString error;
    if (!m_lock.lock(m_lockFile, FileLock::kDefaultTimeout, &error))
        return Error{error, {}};
    // Another process may have appended since our last look; keep its lines. When the file
    // cannot be read, the lines in memory are the best there is.
    const QStringList before = m_history.lines();
    if (!m_history.load(&error))
        m_history.setLines(before);
    return {};
}

void FileMeasurementStore::endUpdate()
{
    m_lock.unlock();
}

Status FileMeasurementStore::saveHistory()
{
    QString error;
    if (!m_history.save(&error))
        return Error{error, {}};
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

Status FileMeasurementStore::commitEdit(const QStringList& seen, const QStringList& edited, PersonalBest& best)
{
    return m_history.takeWorkingCopy(HistoryWorkingList::fromEdit(seen, edited), best, m_lockFile);
}
