#pragma once

#include <QString>

// Removes leading and trailing characters up to U+0020 (blanks and control characters). The ideographic
// space U+3000 stays.
QString trimControl(const QString& text);
// Nothing left after trimControl().
bool isBlank(const QString& text);
