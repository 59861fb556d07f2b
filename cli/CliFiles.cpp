/*
 * Reads the data folder for the reading commands without preparing it. Paths are located as
 * start-up would locate them, then the history or the settings are loaded into memory and returned
 * as a value or an Error.
 */
#include "cli/CliFiles.h"

#include "app/Startup.h"
#include "app/VersionInfo.h"
#include "history/HistoryStore.h"

#include <QCoreApplication>

namespace {
const QString kHistoryUnreadable = QStringLiteral("The history could not be read.");
} // namespace

AppPaths CliFiles::locate()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    // A portable marker in the program folder keeps the data beside the program; otherwise the
    // default application data folder is used.
    const QString base = Startup::hasPortableMarker(programFolder) ? programFolder : Startup::defaultAppDataFolder();
    QString version = readVersionString(VersionInfo::ProductVersion);
    // NUL characters are removed before the version string takes part in naming the version
    // folder.
    version.remove(QChar(u'\0'));
    return Startup::locateFiles(programFolder, base, version);
}

Result<QStringList> CliFiles::readHistory(const AppPaths& paths)
{
    HistoryStore store(paths.historyFile, paths.historyTempFile, paths.historyOldTempFile);
    if (const auto loaded = store.load(); !loaded)
        return Error{kHistoryUnreadable, loaded.error().detail};
    return store.lines();
}

Result<Settings> CliFiles::readSettings(const AppPaths& paths)
{
    Settings settings;
    if (const Status loaded = SettingsFile(paths.settingsFile).load(settings); !loaded)
        return loaded.error();
    return settings;
}
