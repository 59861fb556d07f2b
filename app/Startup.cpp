#include "app/Startup.h"

#include "app/VersionInfo.h"
#include "settings/AppConstants.h"
#include "support/FileLock.h"
#include "support/TextFileCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// Folders already end with '/', so names are appended as they are.
QString joined(const QString& folder, QStringView name)
{
    QString path = folder;
    path += name;
    return path;
}

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object (tools, tests) the kernel still knows the binary.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

void makeFolder(const QString& folder, QList<Error>& warnings)
{
    std::error_code cause;
    // QDir::mkpath gives no reason; the standard library's call gives errno's.
    std::filesystem::create_directories(QFile::encodeName(QDir::cleanPath(folder)).toStdString(), cause);
    if (cause)
        warnings << Error{QStringLiteral("%1 を作成できませんでした").arg(QDir::toNativeSeparators(folder)),
                          QString::fromLocal8Bit(cause.message())};
}

} // namespace

bool Startup::hasPortableMarker(const QString& programFolder)
{
    const QFileInfo marker(QDir(programFolder).filePath(AppConstants::kPortableMarker.toString()));
    return marker.exists() && !marker.isDir();
}

QString Startup::defaultAppDataFolder()
{
    // writableLocation only computes the path; the folder is created by run() later.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

AppPaths Startup::locateFiles(const QString& programFolder, const QString& baseFolder,
                                   const QString& productVersion)
{
    AppPaths p;
    p.programFolder = withSlash(programFolder);
    p.dataFolder = withSlash(joined(withSlash(baseFolder), AppConstants::kProductFolderName));
    p.versionFolder = withSlash(joined(p.dataFolder, AppConstants::kVersionFolderPrefix) + productVersion);
    p.tempFolder = joined(p.dataFolder, AppConstants::kTempFolderName);

    const QString& d = p.dataFolder;
    p.settingsFile = joined(d, AppConstants::kSettingsFileName);
    p.urlFile = joined(d, AppConstants::kUrlFileName);
    p.pcFile = joined(d, AppConstants::kPcFileName);
    p.lineKindFile = joined(d, AppConstants::kLineKindFileName);
    p.lineSupplierFile = joined(d, AppConstants::kLineSupplierFileName);
    p.providerFile = joined(d, AppConstants::kProviderFileName);
    p.defaultLineKindFile = joined(d, AppConstants::kDefaultLineKindFileName);
    p.defaultLineSupplierFile = joined(d, AppConstants::kDefaultLineSupplierFileName);
    p.defaultProviderFile = joined(d, AppConstants::kDefaultProviderFileName);
    p.lockFile = FileLock::lockFileFor(d);

    const QString& v = p.versionFolder;
    p.historyFile = joined(v, AppConstants::kHistoryFileName);
    p.historyTempFile = joined(v, AppConstants::kHistoryTempFileName);
    p.historyOldTempFile = joined(v, AppConstants::kHistoryOldTempFileName);
    p.postFile = joined(v, AppConstants::kPostFileName);
    p.headFile = joined(v, AppConstants::kHeadFileName);
    return p;
}

bool Startup::highResolutionTimingRequested(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return false;
    QStringView last = arguments.back();
    // Trimming as everywhere in the program: characters up to U+0020 only.
    while (!last.isEmpty() && last.front().unicode() <= 0x20)
        last = last.sliced(1);
    while (!last.isEmpty() && last.back().unicode() <= 0x20)
        last.chop(1);
    return last == AppConstants::kHighResolutionSwitch;
}

Startup::Result Startup::run(const Options& options)
{
    Result result;
    result.productVersion = options.productVersion.isEmpty() ? readVersionString(VersionInfo::ProductVersion)
                                                             : options.productVersion;
    result.productVersion.remove(QChar(u'\0'));

    const QString programFolder =
        options.programFolder.isEmpty() ? executableFolder() : options.programFolder;
    result.portable = hasPortableMarker(programFolder);
    result.portableSuffix = result.portable ? AppConstants::kPortableSuffix.toString() : QString();
    QString base;
    if (result.portable)
        base = programFolder;
    else
        base = options.appDataFolder.isEmpty() ? defaultAppDataFolder() : options.appDataFolder;
    result.paths = locateFiles(programFolder, base, result.productVersion);

    // The version folder first, then temp (which also makes the data folder).
    makeFolder(result.paths.versionFolder, result.warnings);
    makeFolder(result.paths.tempFolder, result.warnings);

    // Older versions wrote these in Shift-JIS; the order is the one they were always
    // converted in. The three fetched lists are replaced from the server and skipped.
    const AppPaths& p = result.paths;
    // A conversion is a read-modify-write like any settings save, so it runs under the data folder's
    // lock; the lock is taken only when there is something to convert. Without it nothing is converted:
    // the files stay as they are, are read as they are, and are converted at a later start.
    QStringList legacy;
    for (const QString& file : {p.defaultLineKindFile, p.defaultLineSupplierFile, p.defaultProviderFile,
                                p.urlFile, p.pcFile, p.settingsFile}) {
        if (TextFileCodec::isLegacyTextFile(file))
            legacy << file;
    }
    if (!legacy.isEmpty()) {
        FileLock lock;
        if (const Status locked = lock.lock(p.lockFile, kConversionLockWait); !locked) {
            result.warnings << locked.error();
            legacy.clear();
        }
        for (const QString& file : std::as_const(legacy)) {
            if (const ::Result<bool> upgraded = TextFileCodec::upgradeLegacyTextFile(file); !upgraded)
                result.warnings << upgraded.error();
        }
    }

    result.highResolutionTiming = highResolutionTimingRequested(options.arguments);
    return result;
}
