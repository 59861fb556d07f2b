#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Removes leading and trailing characters up to U+0020 (blanks and control characters). The ideographic
// space U+3000 stays.
QString trimControl(const QString& text);
QStringView trimControl(QStringView text);
// Nothing left after trimControl().
bool isBlank(const QString& text);
// Lines at CR LF, LF or CR; a break at the very end makes no extra line.
QStringList splitLines(const QString& text);
// Every line break (CR LF, LF or CR) written as CR LF, as Windows programs and the board expect.
QString toCrLf(QString text);
