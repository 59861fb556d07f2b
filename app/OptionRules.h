#pragma once

#include "settings/SettingsFile.h"

#include <QString>

// What the options dialog shows and hands back. The two hidden values travel through the dialog so that
// confirming keeps them; the user has no control that changes them.
struct OptionValues
{
    int historyLimit = AppConstants::kDefaultHistoryLimit; // LOG
    QString imageEditor;         // GRFEDIT
    bool progressBar = true;     // PROGRESSBAR
    bool stopButton = false;     // STOPBTN
    bool bytesInProgress = false; // BYTES, hidden
    bool receiveToDisk = false;  // HDDSAVE, hidden
};

// Rules of the options dialog that do not depend on a window.
namespace OptionRules {

inline constexpr int kMinHistoryCount = 50;
inline constexpr int kMaxHistoryCount = AppConstants::kMaxHistoryLimit;

enum class HistoryCount { Valid, NotNumber, OutOfRange };

// Checks the history-count text. Only whole decimal numbers count as numbers, so an empty text or a
// pasted "1e3" is NotNumber. `value` receives the number when the result is Valid.
[[nodiscard]] HistoryCount checkHistoryCount(const QString& text, int* value = nullptr);
// The warning for a refused count; empty for Valid.
QString messageFor(HistoryCount result);

OptionValues fromSettings(const Settings& settings);

// Confirmed values: copies them into the window's settings (the byte-rate display is switched on
// whatever the dialog held) and writes the keys the dialog owns to the settings file. STOPBTN and
// HDDSAVE wait for the settings saved on close.
[[nodiscard]] Status applyConfirmed(const OptionValues& confirmed, Settings& settings, const SettingsFile& file);

} // namespace OptionRules
