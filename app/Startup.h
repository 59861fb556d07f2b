#pragma once

#include "app/AppPaths.h"

#include <QString>
#include <QStringList>

#include <chrono>

#include "support/Result.h"

// The toolkit-free start-up of the main window: product version, folders, conversion of
// files left in Shift-JIS by older versions, and the command line. Runs after the
// single-instance check, so a second start never gets here and creates nothing.
namespace Startup {

struct Options
{
    QString programFolder;  // empty: the executable's folder
    QString appDataFolder;  // base folder when not portable; empty: the user's data location
    QString productVersion; // empty: readVersionString(ProductVersion)
    QStringList arguments;  // the command line, program name first
};

struct Result
{
    QString productVersion;
    QString portableSuffix;
    bool portable = false;
    AppPaths paths;
    bool highResolutionTiming = false;
    // Problems that did not stop the start (folders that could not be created, files that
    // could not be converted); the window shows them once it is up, the command line prints them.
    QList<Error> warnings;
};

// A file (not a folder) named "portable" beside the executable.
bool hasPortableMarker(const QString& programFolder);

// The user's data location ($XDG_DATA_HOME, else ~/.local/share), not created.
QString defaultAppDataFolder();

// Pure: the folder and file names for a base folder and version; creates nothing.
AppPaths locateFiles(const QString& programFolder, const QString& baseFolder,
                          const QString& productVersion);

// Only the last argument counts: "/time1" after trimming, case-sensitive. The first
// element is the program name and is never a switch.
bool highResolutionTimingRequested(const QStringList& arguments);

// How long the start waits for the data folder's lock before it leaves old files unconverted: the
// window is not up yet, and the files are converted at a later start.
inline constexpr std::chrono::milliseconds kConversionLockWait{2000};

// Version, folders (version folder, then data and temp folder), legacy file conversion
// in the order older versions expect, then the command line.
Result run(const Options& options);

} // namespace Startup
