#pragma once

#include <QString>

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

} // namespace VersionInfo

// The string stored under `index` (VersionInfo::Index); empty when the key has no value.
QString ReadVersionString(int index);
// The same by key name ("ProductVersion"), compared exactly as the resource keys are.
QString ReadVersionString(const QString& keyName);
