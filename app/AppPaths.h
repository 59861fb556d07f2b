#pragma once

#include <QString>

// Where the program keeps its files. Folders end with '/', so a file name is appended
// directly. Filled once at start-up; the rest of the program only reads it.
struct AppPaths
{
    QString programFolder; // the executable's folder
    QString dataFolder;    // base folder + "Orvane Software/Kestrin64/"
    QString versionFolder; // data folder + "Ver 1.55.0.0/"
    QString tempFolder;    // data folder + "temp" (no trailing '/', as the folder is only created)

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
