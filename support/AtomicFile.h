#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to a new file beside `path`, flushes it and renames it over `path`, so a
// reader sees either the old file or the complete new one, never a half-written file.
// A file that did not exist before is created readable and writable by the user only;
// an existing file keeps its permissions. On failure `path` is untouched and `error`
// (when given) receives a message that names the file.
[[nodiscard]] bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Reads a whole file. On failure `error` (when given) names the file and the reason.
[[nodiscard]] bool readWholeFile(const QString& fileName, QByteArray* bytes, QString* error = nullptr);
