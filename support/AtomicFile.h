#pragma once

#include "support/Result.h"

#include <QByteArray>
#include <QString>

// Writes `bytes` to a new file beside `path`, flushes it to the disk and renames it over `path`,
// so a reader sees either the old file or the complete new one, never a half-written file, even
// after a power cut. A file that did not exist before is created readable and writable by the
// user only; an existing file keeps its permissions. A symbolic link is followed: its target is
// replaced and the link stays.
//
// On failure `path` keeps its old contents, the temporary file is removed, and the Error names
// the file (message) and gives the cause from the system (detail: "No space left on device",
// "Read-only file system", "Permission denied", …).
[[nodiscard]] Status writeFileAtomically(const QString& path, const QByteArray& bytes);

// Reads a whole file. The Error names the file and gives the cause.
[[nodiscard]] Result<QByteArray> readWholeFile(const QString& fileName);
