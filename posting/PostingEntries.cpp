/*
 * Holds the posting entries: it checks them before a post and keeps them in one ini section
 * between runs. load() reads the section through SettingsFile, replaces a prefecture index outside
 * the reference list with -1, and decrypts the stored password. save() encrypts the password
 * first, then writes every key in a single locked update. An encryption failure therefore returns
 * before the settings file is touched. The same fixed passphrase is used in both directions.
 */
#include "posting/PostingEntries.h"

#include "posting/PostingMessages.h"
#include "posting/ReferenceLists.h"

#include "settings/AppConstants.h"
#include "settings/SettingsFile.h"
#include "pcenv/PcEnvironment.h"
#include "support/IniFile.h"
#include "support/PassphraseCipher.h"
#include "support/Text.h"

namespace {

constexpr QStringView kSection = AppConstants::kSectionToukou;
constexpr QStringView kKeyName = u"NAME";
constexpr QStringView kKeyPrefecture = u"KENMEI";
constexpr QStringView kKeyLineKind = u"KSYURUI";
constexpr QStringView kKeySpeedPlan = u"SPEED";
constexpr QStringView kKeyProvider = u"PROVIDER";
constexpr QStringView kKeyLineSupplier = u"KAISENGYOUSYA";
constexpr QStringView kKeyPassword = u"PASSWORD";

} // namespace

QString PostingEntries::prefectureName() const
{
    const QStringList names = ReferenceLists::prefectures();
    // Any index outside the list, including -1, gives an empty name. validate() treats an empty
    // name as no prefecture chosen.
    return prefecture >= 0 && prefecture < names.size() ? names.at(prefecture) : QString();
}

std::optional<QString> PostingEntries::validate() const
{
    // The checks run in a fixed order and the first missing entry is reported. The line supplier
    // is never checked.
    if (isBlank(name))
        return PostingMessages::kNoName;
    if (prefectureName().isEmpty())
        return PostingMessages::kNoPrefecture;
    if (isBlank(lineKind))
        return PostingMessages::kNoLineKind;
    if (isBlank(speedPlan))
        return PostingMessages::kNoSpeedPlan;
    if (isBlank(provider))
        return PostingMessages::kNoProvider;
    if (isBlank(password))
        return PostingMessages::kNoPassword;
    return std::nullopt;
}

Result<PostingSettings::Loaded> PostingSettings::load(const QString& settingsFile)
{
    const Result<IniFile> read = SettingsFile(settingsFile).read();
    if (!read)
        return read.error();
    const IniFile& ini = *read;

    Loaded loaded;
    loaded.cpuInfo = cpuInfoSetting(ini);
    PostingEntries& entries = loaded.entries;
    entries.name = ini.readString(kSection, kKeyName);
    // A missing key reads as -1. A stored index past the end of the list, such as 99, also becomes
    // -1.
    const int prefecture = ini.readInteger(kSection, kKeyPrefecture, -1);
    entries.prefecture = prefecture >= 0 && prefecture < ReferenceLists::prefectures().size() ? prefecture : -1;
    entries.lineKind = ini.readString(kSection, kKeyLineKind);
    entries.speedPlan = ini.readString(kSection, kKeySpeedPlan);
    entries.provider = ini.readString(kSection, kKeyProvider);
    entries.lineSupplier = ini.readString(kSection, kKeyLineSupplier);
    const QString storedPassword = ini.readString(kSection, kKeyPassword);
    if (!isBlank(storedPassword)) {
        // A value that does not decrypt to readable text is shown as it comes out: the user can
        // overwrite it, and nothing else depends on it.
        PassphraseCipher cipher;
        // If the cipher cannot start, or decryption fails, the password stays empty.
        if (cipher.init(PassphraseCipher::kSettingsPassphrase))
            entries.password = cipher.decryptString(storedPassword).valueOr(QString());
    }
    return loaded;
}

Status PostingSettings::save(const QString& settingsFile, const QString& lockFile, const PostingEntries& entries)
{
    QString encrypted;
    // An empty password skips the cipher, so an empty value is written under the password key.
    if (!entries.password.isEmpty()) {
        PassphraseCipher cipher;
        if (const Status ready = cipher.init(PassphraseCipher::kSettingsPassphrase); !ready)
            return withMessage(PostingMessages::kSettingsWriteFailed, ready.error());
        const Result<QString> value = cipher.encryptString(entries.password);
        if (!value)
            return withMessage(PostingMessages::kSettingsWriteFailed, value.error());
        encrypted = *value;
    }

    const Status written = SettingsFile(settingsFile, lockFile).update([&](IniFile& ini) {
        ini.writeString(kSection, kKeyName, entries.name);
        ini.writeInteger(kSection, kKeyPrefecture, entries.prefecture);
        ini.writeString(kSection, kKeyLineKind, entries.lineKind);
        ini.writeString(kSection, kKeySpeedPlan, entries.speedPlan);
        ini.writeString(kSection, kKeyProvider, entries.provider);
        ini.writeString(kSection, kKeyLineSupplier, entries.lineSupplier);
        ini.writeString(kSection, kKeyPassword, encrypted);
        return true;
    });
    // The result of the update is returned unchanged, with no posting message added.
    return written;
}
