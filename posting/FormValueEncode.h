#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Percent-encoding of form values as the board and the ranking servers decode them: Shift-JIS bytes,
// "%20" for a blank, an existing "%XX" left alone, and only fourteen characters of printable ASCII
// escaped. "&" passes unchanged; callers escape it where a value must not split the form.
QByteArray formValueEncode(QStringView text);

// formValueEncode, then every "&" as "%26".
QByteArray formValueEncodeWithAmpersand(QStringView text);

// `text` with every character that Shift-JIS cannot hold replaced by "?".
QString toShiftJisRepertoire(QStringView text);
