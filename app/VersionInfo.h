#pragma once

#include "support/Result.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The program's version strings, compiled in from the build's version number where the
// Windows program had its version resource. Keys and indices are the ones callers of the
// version box and the start-up already use.
namespace VersionInfo {

enum Index
{
    Comments = 0,
    CompanyName = 1,
    FileDescription = 2,
    FileVersion = 3,
    InternalName = 4,
    LegalCopyright = 5,
    LegalTrademarks = 6,
    OriginalFilename = 7,
    PrivateBuild = 8,
    ProductName = 9,
    ProductVersion = 10,
    SpecialBuild = 11,
};

// The key name of an index ("ProductVersion" for 10); empty for an unknown index.
QString keyName(int index);

// A version table as a program file carries it: absent altogether, or a string table that a
// translation entry announces. A table without that entry cannot be read.
struct Table
{
    struct Entry
    {
        QString key;
        QString value;
    };

    bool present = true;
    bool hasTranslation = true;
    std::vector<Entry> strings;
};

// The table compiled into this program.
const Table& compiledTable();

// The string under `index`'s key: empty when the table is absent, the index unknown or the key
// missing; the error "情報の取得に失敗しました" when the table has no translation entry.
Result<QString> read(const Table& table, int index);

// The program ID shown in the version box: the program file's name without folder and extension.
QString programId(const QString& programPath);

// How every request names the program: "Kestrin/<major>.<minor>" of `productVersion`.
QByteArray userAgent(const QString& productVersion);

// The legal text of the version box, one sentence a line.
QString disclaimer();

inline const QString kReadFailedMessage = QStringLiteral("情報の取得に失敗しました");

} // namespace VersionInfo

// The string stored under `index` (VersionInfo::Index) in the compiled table; empty when the key
// has no value.
QString readVersionString(int index);
// The same by key name ("ProductVersion"), compared exactly as the resource keys are.
QString readVersionString(const QString& keyName);
