#include "app/FileMeasurementStore.h"

#include "app/SettingsFile.h"

FileMeasurementStore::FileMeasurementStore(HistoryStore history, QString settingsFile, QString lockFile)
    : history_(std::move(history)), settingsFile_(std::move(settingsFile)), lockFile_(std::move(lockFile))
{
}

FileMeasurementStore::FileMeasurementStore(const FileLocations& paths)
    : FileMeasurementStore(HistoryStore(paths.historyFile, paths.historyTempFile, paths.historyOldTempFile),
                           paths.settingsFile, paths.lockFile)
{
}

bool FileMeasurementStore::load(QString* error)
{
    FileLock lock;
    QString lockError;
    // Without the lock the load still runs: a history shown with a rare race beats none.
    if (!lock.lock(lockFile_, FileLock::kDefaultTimeout, &lockError))
        lastError_ = lockError;
    return history_.load(error);
}

void FileMeasurementStore::beginUpdate()
{
    lastError_.clear();
    storedBestIsFaster_ = false;
    if (!lock_.lock(lockFile_, FileLock::kDefaultTimeout, &lastError_))
        return;  // work on the lines in memory; the save still follows
    // Another process may have appended since our last look; keep its lines. When the file
    // cannot be read, the lines in memory are the best there is.
    const QStringList before = history_.lines();
    QString error;
    if (!history_.load(&error)) {
        lastError_ = error;
        history_.setLines(before);
    }
}

void FileMeasurementStore::endUpdate()
{
    lock_.unlock();
}

bool FileMeasurementStore::saveHistory()
{
    QString error;
    if (history_.save(&error))
        return true;
    lastError_ = error;
    return false;
}

bool FileMeasurementStore::savePersonalBest(PersonalBest& best)
{
    // Inside the bracket this process already holds the lock; SettingsFile must not take
    // it again (flock on a second descriptor would wait for ourselves).
    const SettingsFile settings(settingsFile_, lock_.isLocked() ? QString() : lockFile_);
    QString error;
    Settings stored;
    if (settings.load(stored, &error) && stored.best.sLASTDATETIME != best.sLASTDATETIME &&
        stored.best.lMAXMbps > best.lMAXMbps) {
        storedBestIsFaster_ = true;
        best = stored.best;
        return true;
    }
    if (settings.savePersonalBest(best, &error))
        return true;
    lastError_ = error;
    return false;
}

bool FileMeasurementStore::commitEdit(const QStringList& seen, const QStringList& edited, PersonalBest& best,
                                      QString* error)
{
    beginUpdate();
    const QStringList merged = HistoryStore::mergeForeignLines(seen, edited, history_.lines());
    const bool saved = history_.replaceLines(merged, best, error);
    endUpdate();
    return saved;
}
