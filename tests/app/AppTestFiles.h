#pragma once

#include "../testsupport/TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

// Small file helpers shared by the start-up and settings tests.
namespace apptest {

using testfiles::readAll;
using testfiles::writeAll;

// Every file and folder below `root`, relative, sorted.
inline QStringList tree(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// The SPEED group as the Windows program wrote it, produced with the openssl command
// line (key: first 32 bytes of SHA-512 over the UTF-16LE passphrase; IV: AES-256-ECB of
// a zero block; values: AES-256-CFB8 of the UTF-16LE text, register carried across the
// values of the group; Base64).
// Plain texts: "2022/07/07 (木) 14:05:09", "87500", "85.44921875", "12".
inline constexpr char kWinLastDateTime[] = "AvA10n5BrBScMcSQehfVdXBqfG46kfo6zfzRRuLbg2jXoENsoPyn2Y8Tj34LkA==";
inline constexpr char kWinMaxKbps[] = "zO0SIviWznZTFA==";
inline constexpr char kWinMaxMbps[] = "84Srd//dRUsY22M5jSjKu6a8NzFBcQ==";
inline constexpr char kWinList[] = "No1Vlg==";

// A group with an empty LASTDATETIME, written under a locale with a decimal comma:
// "87500", "85,44921875", "-9999". The chain starts at MAXKBPS.
inline constexpr char kWinCommaMaxKbps[] = "COoNrcnD0IKANQ==";
inline constexpr char kWinCommaMaxMbps[] = "+2hPViKFjaQt0uXwxRuu+Hs3eTna9Q==";
inline constexpr char kWinCommaList[] = "+C5AlTkLmV//7Q==";

} // namespace apptest
