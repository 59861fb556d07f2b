#pragma once

#include "app/AppPaths.h"
#include "settings/AppConstants.h"
#include "history/HistoryStore.h"
#include "measure/MeasurementStore.h"
#include "support/FileLock.h"

#include <QString>

// Completion processing's store on disk: the history file and the SPEED group of the
// settings file, shared with other Kestrin processes (the window and a scheduled
// command-line run). beginUpdate() takes the data folder's lock and reloads the history,
// so a line another process appended is kept; endUpdate() releases the lock.
//
// FileLock is not re-entrant inside one process, so while the bracket holds the lock the
// settings are written through a SettingsFile without a lock of its own.
class FileMeasurementStore : public MeasurementStore
{
public:
    FileMeasurementStore(HistoryStore history, QString settingsFile, QString lockFile);
    explicit FileMeasurementStore(const AppPaths& paths);

    HistoryStore& history() { return m_history; }
    const HistoryStore& history() const { return m_history; }

    void setHistoryLimit(int limit) { m_limit = limit; }

    // Start-up load of the history; writes nothing and takes no lock (saves replace the file whole).
    [[nodiscard]] Status load();

    // A failed lock leaves the lines as they are in memory; nothing may be written then.
    Status beginUpdate() override;
    void endUpdate() override;
    QStringList& historyLines() override { return m_history.lines(); }
    int historyLimit() const override { return m_limit; }
    Status saveHistory() override;
    // Does not replace a faster best that another process stored meanwhile (and says so
    // through storedBestIsFaster()).
    Status savePersonalBest(PersonalBest& best) override;
    // A damaged history file kept aside by the last save.
    std::optional<Error> takeNotice() override;
    // Written beside the history as "Kestrin.hist.pending-…" (encrypted like it, no lock needed: the name
    // is this process's own); the next store of any process takes it in and removes it once saved.
    void keepPendingLine(const QString& line) override;

    // The last savePersonalBest() found a faster best from another process and kept it.
    bool storedBestIsFaster() const { return m_storedBestIsFaster; }

private:
    HistoryStore m_history;
    QString m_settingsFile;
    QString m_lockFile;
    FileLock m_lock;
    int m_limit = AppConstants::kDefaultHistoryLimit;
    bool m_storedBestIsFaster = false;
    QStringList m_pendingFilesTaken;  // taken into this update; removed once the history is saved
};
