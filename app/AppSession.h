#pragma once

#include "app/FileMeasurementStore.h"
#include "app/SettingsFile.h"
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
    // Start-up in the window's order: version and folders, legacy files, command line, settings, personal
    // URLs, fixed targets, history, the best line.
    explicit AppSession(const Startup::Options& options, bool fetchFixedTargets = true);

    const Startup::Result& startup() const { return m_startup; }
    Settings& settings() { return m_settings; }
    SettingsFile& settingsFile() { return m_settingsFile; }
    FileMeasurementStore& store() { return *m_store; }
    TargetList& targets() { return m_targets; }
    ListServerRequest listRequest() const;

    // Gives a run the loaded options, trust, personal best and target resolution.
    void configure(MeasurementRun& run);

    // On close: the settings with the window's current values.
    [[nodiscard]] bool saveSettings(const QString& urlBoxText, const PersonalBest& best, QString* error = nullptr);

private:
    Startup::Result m_startup;
    SettingsFile m_settingsFile;
    Settings m_settings;  // after the file it is loaded from
    std::unique_ptr<FileMeasurementStore> m_store;
    TargetList m_targets;
};
