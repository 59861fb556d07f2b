/*
 * Validates and converts the options dialog's values. checkHistoryCount parses the history limit
 * text and messageFor gives the warning for each failure. fromSettings copies values from Settings
 * into the dialog, and applyConfirmed writes the confirmed ones into Settings and saves part of
 * them to the file.
 */
#include "app/OptionRules.h"

namespace OptionRules {

HistoryCount checkHistoryCount(const QString& text, int* value)
{
    QStringView digits(text);
    // One leading sign is allowed, so "+100" passes the digit check, while "--5" or "1.5" return
    // NotNumber.
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return HistoryCount::NotNumber;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return HistoryCount::NotNumber;
    }
    bool ok = false;
    // Only the sign-stripped view was checked; the number is parsed from the full text, so a
    // leading '-' makes it negative before the range check.
    const qlonglong number = text.toLongLong(&ok, 10);
    // Digits too many for any integer are still a number, just far out of range.
    if (!ok || number < kMinHistoryCount || number > kMaxHistoryCount)
        return HistoryCount::OutOfRange;
    if (value)
        *value = static_cast<int>(number);
    return HistoryCount::Valid;
}

QString messageFor(HistoryCount result)
{
    switch (result) {
    case HistoryCount::NotNumber:
        return QStringLiteral("数字以外が入力されています");
    case HistoryCount::OutOfRange:
        return QStringLiteral("50未満、1001以上は指定できません");
    case HistoryCount::Valid:
        break;
    }
    return {};
}

OptionValues fromSettings(const Settings& settings)
{
    OptionValues values;
    values.historyLimit = settings.historyLimit;
    values.imageEditor = settings.imageEditor;
    values.progressBar = settings.progressBar;
    values.stopButton = settings.stopButton;
    values.bytesInProgress = settings.bytesInProgress;
    values.receiveToDisk = settings.receiveToDisk;
    return values;
}

Status applyConfirmed(const OptionValues& confirmed, Settings& settings, const SettingsFile& file)
{
    settings.historyLimit = confirmed.historyLimit;
    settings.progressBar = confirmed.progressBar;
    settings.stopButton = confirmed.stopButton;
    settings.imageEditor = confirmed.imageEditor;
    settings.receiveToDisk = confirmed.receiveToDisk;
    // Set to true whatever was confirmed. Neither bytesInProgress nor stopButton is among the
    // stored options below.
    settings.bytesInProgress = true;

    OptionSettings stored;
    stored.historyLimit = confirmed.historyLimit;
    stored.imageEditor = confirmed.imageEditor;
    stored.progressBar = confirmed.progressBar;
    stored.receiveToDisk = confirmed.receiveToDisk;
    return file.saveOptions(stored);
}

} // namespace OptionRules
