#pragma once

#include "settings/AppConstants.h"
#include "measure/PersonalBest.h"
#include "support/FileLock.h"
#include "support/IniFile.h"
#include "support/Result.h"

#include <functional>

#include <QString>

// Hosts of the services. Only read: users and test set-ups point them at their own
// servers by editing the file, and the program never writes them back.
struct ServerSettings
{
    QString listHost;     // list and ranking server, https base URL without trailing '/'
    QString boardHost;    // board server, https base URL
    QString testFileHost; // base of the built-in measurement targets, http
    QString caFile;       // optional CA bundle that the HTTPS client trusts in addition

    static ServerSettings defaults();
};

// What the main window keeps from "Kestrin.ini" between start and close.
struct Settings
{
    QString url;                                         // COMMON/URL, text of the URL box
    int historyLimit = AppConstants::kDefaultHistoryLimit; // COMMON/LOG, 1..1000
    QString imageEditor;                                 // COMMON/GRFEDIT
    bool progressBar = true;                             // COMMON/PROGRESSBAR
    bool bytesInProgress = false;                        // COMMON/BYTES
    bool receiveToDisk = false;                          // COMMON/HDDSAVE, always false after load
    bool stopButton = false;                             // COMMON/STOPBTN
    PersonalBest best;                                   // SPEED group, encrypted
    ServerSettings servers = ServerSettings::defaults(); // SERVER, read only
};

// The values the options dialog stores on confirmation.
struct OptionSettings
{
    int historyLimit = AppConstants::kDefaultHistoryLimit;
    QString imageEditor;
    bool progressBar = true;
    bool receiveToDisk = false; // written as HDSAVE
};

// "Kestrin.ini": every call reads the whole file, changes its own keys and replaces the
// file atomically, keeping every other section and key as it was. Writes hold the data
// folder's lock file for the whole read-modify-write, so the window and a command-line
// run never lose each other's changes.
class SettingsFile
{
public:
    // `lockFile` empty: no cross-process lock (only for files nobody else writes).
    explicit SettingsFile(QString iniFile, QString lockFile = {});

    // The messages of a failure; the detail names the file and gives the cause.
    static inline const QString kReadFailed = QStringLiteral("設定ファイルを読み込めませんでした。");
    static inline const QString kWriteFailed = QStringLiteral("設定ファイルを保存できませんでした。");

    // Fills `out` from the file; missing file or keys give the defaults. Fails only when
    // an existing file cannot be read, and `out` then holds the defaults.
    [[nodiscard]] Status load(Settings& out) const;

    // On close: COMMON (URL, LOG, PROGRESSBAR, BYTES, HDDSAVE, GRFEDIT, STOPBTN) and SPEED.
    [[nodiscard]] Status save(const Settings& settings) const;
    // A new personal best: the SPEED group only.
    [[nodiscard]] Status savePersonalBest(const PersonalBest& best) const;
    // The clear command: the four SPEED keys empty.
    [[nodiscard]] Status clearPersonalBest() const;
    // Options confirmed: LOG, GRFEDIT, PROGRESSBAR, BYTES (always 1), HDSAVE.
    [[nodiscard]] Status saveOptions(const OptionSettings& options) const;

    // Sections other parts own (TOUKOU for posting, COMMON/CPUINFO for the PC report): the whole file as
    // it is now, and one read-modify-write under the lock. `change` returns false to write nothing.
    [[nodiscard]] Result<IniFile> read() const;
    [[nodiscard]] Status update(const std::function<bool(IniFile&)>& change) const;

    // Number texts of the SPEED group: '.' whatever the locale, at most 15 significant
    // digits ("87500", "85.44921875"); read with '.' or ',' as the decimal separator.
    static QString formatNumber(double value);
    static bool parseNumber(const QString& text, double* value);

    // How writes wait for a lock another process holds (see LockWait).
    void setLockWait(LockWait wait) { m_lockWait = std::move(wait); }

private:
    QString m_iniFile;
    QString m_lockFile;
    LockWait m_lockWait = lockWaitUpTo(FileLock::kDefaultTimeout);
};
