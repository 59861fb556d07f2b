#include "cli/CliFiles.h"

#include "app/Startup.h"
#include "app/VersionInfo.h"
#include "history/HistoryStore.h"
#include "support/AtomicFile.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
const QString kHistoryUnreadable = QStringLiteral("The history could not be read.");
} // namespace

AppPaths CliFiles::locate()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString base = Startup::hasPortableMarker(programFolder) ? programFolder : Startup::defaultAppDataFolder();
    QString version = ReadVersionString(VersionInfo::ProductVersion);
    version.remove(QChar(u'\0'));
    return Startup::locateFiles(programFolder, base, version);
}

Result<QStringList> CliFiles::readHistory(const AppPaths& paths)
{
    QByteArray plain;
    if (QFileInfo::exists(paths.historyFile)) {
        QByteArray cipher;
        QString error;
        if (!readWholeFile(paths.historyFile, &cipher, &error))
            return Error{kHistoryUnreadable, error};
        const auto decrypted = HistoryStore::decryptFile(cipher, &error);
        if (!decrypted)
            return Error{kHistoryUnreadable, error};
        plain = *decrypted;
    } else if (QFileInfo::exists(paths.historyTempFile)) {
        QString error;
        if (!readWholeFile(paths.historyTempFile, &plain, &error))
            return Error{kHistoryUnreadable, error};
    } else {
        return QStringList{};
    }
    return HistoryStore::linesFromPlainText(plain);
}

Result<Settings> CliFiles::readSettings(const AppPaths& paths)
{
    Settings settings;
    if (const Status loaded = SettingsFile(paths.settingsFile).load(settings); !loaded)
        return loaded.error();
    return settings;
}

QByteArray CliFiles::userAgent()
{
    const QStringList parts = ReadVersionString(VersionInfo::ProductVersion).split(QLatin1Char('.'));
    return "Kestrin/" + parts.mid(0, 2).join(QLatin1Char('.')).toLatin1();
}
