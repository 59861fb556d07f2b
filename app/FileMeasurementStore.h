#pragma once

#include "app/AppValues.h"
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
    explicit FileMeasurementStore(const FileLocations& paths);

    HistoryStore& history() { return history_; }
    const HistoryStore& history() const { return history_; }

    void setHistoryLimit(int limit) { limit_ = limit; }

    // Start-up load of the history under the lock.
    [[nodiscard]] bool load(QString* error = nullptr);

    void beginUpdate() override;
    void endUpdate() override;
    QStringList& historyLines() override { return history_.lines(); }
    int historyLimit() const override { return limit_; }
    [[nodiscard]] bool saveHistory() override;
    // Does not replace a faster best that another process stored meanwhile (and says so
    // through storedBestIsFaster()); a failure to write is false.
    [[nodiscard]] bool savePersonalBest(PersonalBest& best) override;

    // The window's commands: `seen` is the list the command started from, `edited` its
    // result. Under the lock the file is reloaded, lines that another process appended
    // meanwhile are kept after `edited`, the best line is looked up and the file saved.
    [[nodiscard]] bool commitEdit(const QStringList& seen, const QStringList& edited, PersonalBest& best,
                                  QString* error = nullptr);

    // The last savePersonalBest() found a faster best from another process and kept it.
    bool storedBestIsFaster() const { return storedBestIsFaster_; }
    QString lastError() const { return lastError_; }

private:
    HistoryStore history_;
    QString settingsFile_;
    QString lockFile_;
    FileLock lock_;
    int limit_ = 1000;
    bool storedBestIsFaster_ = false;
    QString lastError_;
};
