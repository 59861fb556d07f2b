#pragma once

#include "app/AppPaths.h"
#include "settings/SettingsFile.h"
#include "support/Result.h"

#include <QStringList>

// What the reading commands (history, best, targets, env) need of the data folder. Reading never writes:
// unlike the start-up of a measurement, nothing here creates a folder, converts a file, takes the lock or
// rewrites a history that an older version left behind.
namespace CliFiles {

// The folders and files as start-up locates them (portable marker, $XDG_DATA_HOME, version folder).
AppPaths locate();

// The history lines, oldest first: "Kestrin.hist", or the plain "Kestrin.tmp" an older version left
// without one; none when neither exists.
Result<QStringList> readHistory(const AppPaths& paths);

// "Kestrin.ini" with its defaults when it does not exist.
Result<Settings> readSettings(const AppPaths& paths);

} // namespace CliFiles
