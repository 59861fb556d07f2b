#pragma once

#include "app/FileMeasurementStore.h"
#include "app/OptionRules.h"
#include "settings/SettingsFile.h"
#include "app/Startup.h"
#include "measure/ListServerRequest.h"
#include "measure/MeasurementRun.h"
#include "measure/TargetList.h"

#include <memory>

// Everything the window and the command line load at start and keep until the end: folders, settings,
// targets, the history store. Both front ends start it the same way, so a measurement from cron and one
// from the window end up in the same files.
class AppSession
{
public:
    enum class FixedTargetSource {
        ListServer, // fetched now, on the calling thread (the command line)
        Later,      // left empty; the caller fetches them (the window, off its main thread)
        BuiltIn,    // the five built-in targets, no request
    };

    // Start-up in the window's order: version and folders, legacy files, command line, settings, personal
    // URLs, fixed targets, history, the best line.
    explicit AppSession(const Startup::Options& options, FixedTargetSource fixedTargets = FixedTargetSource::ListServer);

    const Startup::Result& startup() const { return m_startup; }
    // Problems of the start that did not stop it: start-up, settings, personal URLs, history.
    const QList<Error>& warnings() const { return m_warnings; }
    Settings& settings() { return m_settings; }
    const SettingsFile& settingsFile() const { return m_settingsFile; }
    // How the settings saves of this session wait for the data folder's lock.
    void setSettingsLockWait(LockWait wait) { m_settingsFile.setLockWait(std::move(wait)); }
    FileMeasurementStore& store() { return *m_store; }
    TargetList& targets() { return m_targets; }
    ListServerRequest listRequest() const;
    // "Kestrin/<major>.<minor>" of the build's version: how every request names the program.
    QByteArray userAgent() const;
    // The fixed targets as the list server offers them now (the built-in ones when it cannot be used).
    // Any thread.
    DownloadWorker::CheckListSource fixedTargetSource() const;

    // Gives a run the loaded options, trust, personal best and the source of its target checks.
    void configure(MeasurementRun& run);
    // The option rules in one place: what the settings mean for a run.
    void applyOptions(MeasurementRun& run) const;
    // Confirmed options: settings, the settings file, the history limit and the run.
    [[nodiscard]] Status confirmOptions(const OptionValues& values, MeasurementRun& run);

    // On close: the settings with the window's current values.
    [[nodiscard]] Status saveSettings(const QString& urlBoxText, const PersonalBest& best);

private:
    Startup::Result m_startup;
    QList<Error> m_warnings;
    SettingsFile m_settingsFile;
    Settings m_settings;  // after the file it is loaded from
    std::unique_ptr<FileMeasurementStore> m_store;
    TargetList m_targets;
};
