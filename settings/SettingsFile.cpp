/*
 * Loads the whole INI file into a Settings value and writes parts of it back. load reads without a
 * lock and falls back to defaults key by key; every writer goes through modify, which takes the
 * data folder's lock, reloads the file, applies one change in memory and saves only if the change
 * asks for it. The personal best is four SPEED values encrypted with a single PassphraseCipher in
 * the fixed order date, kbps, mbps, line, which readBest and writeBest both keep.
 */
#include "settings/SettingsFile.h"

#include "settings/AppConstants.h"
#include "support/FileLock.h"
#include "support/IniFile.h"
#include "support/Text.h"
#include "support/PassphraseCipher.h"

#include <cmath>
#include <optional>

using namespace AppConstants;

namespace {

QString hostSetting(const IniFile& ini, QStringView key, QStringView fallback)
{
    QString value = ini.readString(kSectionServer, key);
    while (value.endsWith(u'/'))
        value.chop(1);
    return value.isEmpty() ? fallback.toString() : value;
}

// The four values are one cipher chain: an empty value was never passed to the cipher
// when written, so it is skipped here too and the chain stays aligned.
std::optional<PersonalBest> readBest(const IniFile& ini)
{
    PassphraseCipher cipher;
    if (!cipher.init(PassphraseCipher::kSettingsPassphrase))
        return std::nullopt;

    // Empty stays empty without touching the cipher; a value that does not decrypt ends the whole
    // read.
    auto decrypt = [&](QStringView key) -> std::optional<QString> {
        const QString stored = trimControl(ini.readString(kSectionSpeed, key));
        if (stored.isEmpty())
            return QString();
        Result<QString> plain = cipher.decryptString(stored);
        if (!plain)
            return std::nullopt;
        return std::move(plain).value();
    };

    PersonalBest best;
    const std::optional<QString> date = decrypt(kKeyLastDateTime);
    const std::optional<QString> kbps = decrypt(kKeyMaxKbps);
    const std::optional<QString> mbps = decrypt(kKeyMaxMbps);
    const std::optional<QString> list = decrypt(kKeyList);
    // One failed value discards all four, and load then keeps the best of a default Settings.
    if (!date || !kbps || !mbps || !list)
        return std::nullopt;
    best.dateText = *date;
    if (!kbps->isEmpty() && !SettingsFile::parseNumber(*kbps, &best.maxKbps))
        return std::nullopt;
    if (!mbps->isEmpty() && !SettingsFile::parseNumber(*mbps, &best.maxMbps))
        return std::nullopt;
    if (!list->isEmpty()) {
        bool ok = false;
        // The value is trimmed again and must be a base-10 integer: "3" gives index 3, "3.0"
        // fails.
        best.lineIndex = trimControl(*list).toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
    }
    return best;
}

Status writeBest(IniFile& ini, const PersonalBest& best)
{
    PassphraseCipher cipher;
    if (const Status ready = cipher.init(PassphraseCipher::kSettingsPassphrase); !ready)
        return ready;
    // Numbers go through formatNumber so that parseNumber reads them back in any locale.
    const QString plain[] = {best.dateText, SettingsFile::formatNumber(best.maxKbps),
                             SettingsFile::formatNumber(best.maxMbps), QString::number(best.lineIndex)};
    const QStringView keys[] = {kKeyLastDateTime, kKeyMaxKbps, kKeyMaxMbps, kKeyList};
    for (int i = 0; i < 4; ++i) {
        const Result<QString> encrypted = cipher.encryptString(plain[i]);
        // An encryption failure returns before the file is saved, so modify discards the keys
        // already set in memory.
        if (!encrypted)
            return encrypted.error();
        ini.writeString(kSectionSpeed, keys[i], *encrypted);
    }
    return {};
}

// Every write is read-modify-write of the whole file under the data folder's lock. `change` edits the
// file in memory and says whether to write it.
template <typename Change>
Status modify(const QString& iniFile, const QString& lockFile, const LockWait& wait, Change change)
{
    FileLock lock;
    // An empty lock path writes without locking.
    if (!lockFile.isEmpty()) {
        if (const Status locked = wait(lock, lockFile); !locked)
            return withMessage(SettingsFile::kWriteFailed, locked.error());
    }
    // A file that cannot be read cannot be written either: the user asked for a save.
    IniFile ini(iniFile);
    if (const Status loaded = ini.load(); !loaded)
        return withMessage(SettingsFile::kWriteFailed, loaded.error());
    // The change runs on the freshly loaded file, so keys it does not touch keep whatever another
    // writer last saved.
    const Result<bool> changed = change(ini);
    if (!changed)
        return withMessage(SettingsFile::kWriteFailed, changed.error());
    // false from the change is success with nothing written.
    if (!*changed)
        return {};
    if (const Status saved = ini.save(); !saved)
        return withMessage(SettingsFile::kWriteFailed, saved.error());
    return {};
}

// The changes below write whenever the personal best could be encrypted.
Result<bool> written(const Status& status)
{
    if (!status)
        return status.error();
    return true;
}

} // namespace

ServerSettings ServerSettings::defaults()
{
    // Only the CA file has no default and stays empty.
    return {kDefaultListHost.toString(), kDefaultBoardHost.toString(), kDefaultTestFileHost.toString(),
            QString()};
}

SettingsFile::SettingsFile(QString iniFile, QString lockFile)
    : m_iniFile(std::move(iniFile)), m_lockFile(std::move(lockFile))
{
}

// Fifteen significant digits: 12.5 gives "12.5" and 1e20 gives "1e+20".
QString SettingsFile::formatNumber(double value)
{
    // %.15g: what the Windows program's float-to-text gave, but with '.' in any locale.
    return QString::number(value, 'g', 15);
}

bool SettingsFile::parseNumber(const QString& text, double* value)
{
    QString normalised = trimControl(text);
    // A decimal comma is accepted, so "12,5" reads as 12.5; infinities and NaN are refused, and
    // *value is left untouched on any failure.
    normalised.replace(u',', u'.');
    bool ok = false;
    const double parsed = normalised.toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

Status SettingsFile::load(Settings& out) const
{
    // Reset first, so a file that cannot be read leaves every field at its default.
    out = Settings{};
    IniFile ini(m_iniFile);
    if (const Status loaded = ini.load(); !loaded)
        return withMessage(kReadFailed, loaded.error());

    out.url = ini.readString(kSectionCommon, kKeyUrl);
    out.historyLimit = ini.readInteger(kSectionCommon, kKeyLog, kDefaultHistoryLimit);
    // LOG=0, a negative value or one above kMaxHistoryLimit falls back to the default.
    if (out.historyLimit <= 0 || out.historyLimit > kMaxHistoryLimit)
        out.historyLimit = kDefaultHistoryLimit;
    out.imageEditor = ini.readString(kSectionCommon, kKeyGrfEdit);

    if (const std::optional<PersonalBest> best = readBest(ini))
        out.best = *best;

    out.progressBar = ini.readInteger(kSectionCommon, kKeyProgressBar, 1) != 0;
    out.bytesInProgress = ini.readInteger(kSectionCommon, kKeyBytes, 0) != 0;
    // HDDSAVE is ignored: reception always starts into memory, and the next save on
    // close writes 0 back.
    out.receiveToDisk = false;
    out.stopButton = ini.readInteger(kSectionCommon, kKeyStopBtn, 0) != 0;

    out.servers.listHost = hostSetting(ini, kKeyListHost, kDefaultListHost);
    out.servers.boardHost = hostSetting(ini, kKeyBoardHost, kDefaultBoardHost);
    out.servers.testFileHost = hostSetting(ini, kKeyTestFileHost, kDefaultTestFileHost);
    out.servers.caFile = ini.readString(kSectionServer, kKeyCaFile);
    return {};
}

Status SettingsFile::save(const Settings& settings) const
{
    // Writes the COMMON keys and the personal best; the SERVER section is left as the file has it.
    return modify(m_iniFile, m_lockFile, m_lockWait, [&](IniFile& ini) {
        ini.writeString(kSectionCommon, kKeyUrl, settings.url);
        ini.writeInteger(kSectionCommon, kKeyLog, settings.historyLimit);
        ini.writeInteger(kSectionCommon, kKeyProgressBar, settings.progressBar ? 1 : 0);
        ini.writeInteger(kSectionCommon, kKeyBytes, settings.bytesInProgress ? 1 : 0);
        ini.writeInteger(kSectionCommon, kKeyHddSave, settings.receiveToDisk ? 1 : 0);
        ini.writeString(kSectionCommon, kKeyGrfEdit, settings.imageEditor);
        ini.writeInteger(kSectionCommon, kKeyStopBtn, settings.stopButton ? 1 : 0);
        // Always asks for a save unless the personal best cannot be encrypted.
        return written(writeBest(ini, settings.best));
    });
}

Status SettingsFile::savePersonalBest(const PersonalBest& best) const
{
    return modify(m_iniFile, m_lockFile, m_lockWait, [&](IniFile& ini) { return written(writeBest(ini, best)); });
}

Status SettingsFile::clearPersonalBest() const
{
    return modify(m_iniFile, m_lockFile, m_lockWait, [&](IniFile& ini) -> Result<bool> {
        for (QStringView key : {kKeyLastDateTime, kKeyMaxKbps, kKeyMaxMbps, kKeyList})
            ini.writeString(kSectionSpeed, key, QString());
        return true;
    });
}

Status SettingsFile::saveOptions(const OptionSettings& options) const
{
    return modify(m_iniFile, m_lockFile, m_lockWait, [&](IniFile& ini) -> Result<bool> {
        ini.writeInteger(kSectionCommon, kKeyLog, options.historyLimit);
        ini.writeString(kSectionCommon, kKeyGrfEdit, options.imageEditor);
        ini.writeInteger(kSectionCommon, kKeyProgressBar, options.progressBar ? 1 : 0);
        // The dialog switches the speed-in-progress display on whenever it is confirmed.
        ini.writeInteger(kSectionCommon, kKeyBytes, 1);
        ini.writeInteger(kSectionCommon, kKeyHdSave, options.receiveToDisk ? 1 : 0);
        return true;
    });
}

Result<IniFile> SettingsFile::read() const
{
    // Reads without the lock, so the copy reflects the file at this moment only.
    IniFile ini(m_iniFile);
    if (const Status loaded = ini.load(); !loaded)
        return withMessage(kReadFailed, loaded.error());
    return ini;
}

Status SettingsFile::update(const std::function<bool(IniFile&)>& change) const
{
    // The caller's bool alone decides whether the file is saved; a failing change can only skip
    // the save, and update still reports success.
    return modify(m_iniFile, m_lockFile, m_lockWait, [&](IniFile& ini) -> Result<bool> { return change(ini); });
}
