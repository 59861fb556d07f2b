#include "app/VersionInfo.h"

#include <array>

// The build may pass its project version (KESTRIN_VERSION_TEXT="${PROJECT_VERSION}");
// without it the release this source belongs to is named here.
#ifndef KESTRIN_VERSION_TEXT
#define KESTRIN_VERSION_TEXT "1.55.0.0"
#endif

namespace {

struct Entry
{
    const char16_t* key;
    const char16_t* value;
};

#define KESTRIN_U16_(text) u##text
#define KESTRIN_U16(text) KESTRIN_U16_(text)

// In index order; values the Windows resource left out are empty.
constexpr std::array<Entry, 12> kTable{{
    {u"Comments", u""},
    {u"CompanyName", u"Orvane Software"},
    {u"FileDescription", u"ケストリン 64bit for Windows"},
    {u"FileVersion", KESTRIN_U16(KESTRIN_VERSION_TEXT)},
    {u"InternalName", u"Kestrin"},
    {u"LegalCopyright", u""},
    {u"LegalTrademarks", u""},
    {u"OriginalFilename", u"Kestrin.exe"},
    {u"PrivateBuild", u""},
    {u"ProductName", u"ケストリン 64bit for Windows"},
    {u"ProductVersion", KESTRIN_U16(KESTRIN_VERSION_TEXT)},
    {u"SpecialBuild", u""},
}};

} // namespace

QString VersionInfo::keyName(int index)
{
    if (index < 0 || index >= int(kTable.size()))
        return {};
    return QString::fromUtf16(kTable[size_t(index)].key);
}

QString ReadVersionString(int index)
{
    if (index < 0 || index >= int(kTable.size()))
        return {};
    return QString::fromUtf16(kTable[size_t(index)].value);
}

QString ReadVersionString(const QString& keyName)
{
    for (const Entry& entry : kTable) {
        if (keyName == QStringView(entry.key))
            return QString::fromUtf16(entry.value);
    }
    return {};
}
