#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps its files. Folders end with '/', so a file name is appended
// directly. Filled once at start-up; the rest of the program only reads it.
struct FileLocations
{
    QString programFolder; // the executable's folder
    QString dataFolder;    // base folder + "Orvane Software/Kestrin64/"
    QString versionFolder; // data folder + "Ver 1.55.0.0/"
    QString tempFolder;    // data folder + "temp" (no trailing '/', as the folder is only created)
    QString screenShotFolder;

    // Data folder.
    QString settingsFile; // Kestrin.ini
    QString urlFile;
    QString pcFile;
    QString lineKindFile;
    QString lineSupplierFile;
    QString providerFile;
    QString defaultLineKindFile;
    QString defaultLineSupplierFile;
    QString defaultProviderFile;
    QString lockFile; // guards read-modify-write of the settings and history files

    // Version folder.
    QString historyFile;
    QString historyTempFile;
    QString historyOldTempFile;
    QString postFile;
    QString headFile;
};

// Process-wide values shared by the windows and the command line. Written by the
// start-up (and the named owners below), read everywhere else, on the main thread only.
namespace AppValues {

struct Values
{
    QString productVersion; // "1.55.0.0"
    QString portableSuffix; // " Portable" in portable use, else empty
    bool portable = false;
    FileLocations paths;
    bool highResolutionTiming = false; // "/time1"

    // Fixed measurement targets, written by the target list; the check copy is a fresh
    // fetch used to re-validate a fixed target before it is measured.
    QStringList fixedNames;
    QStringList fixedUrls;
    QStringList checkNames;
    QStringList checkUrls;

    // The history line chosen for posting, written by the posting command.
    QString selectedHistoryLine;
};

Values& values();

} // namespace AppValues
