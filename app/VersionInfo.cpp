#include "app/VersionInfo.h"

#include <QFileInfo>
#include <QStringList>

#include <array>

// The build may pass its project version (KESTRIN_VERSION_TEXT="${PROJECT_VERSION}");
// without it the release this source belongs to is named here.
#ifndef KESTRIN_VERSION_TEXT
#define KESTRIN_VERSION_TEXT "1.55.0.0"
#endif

namespace {

#define KESTRIN_U16_(text) u##text
#define KESTRIN_U16(text) KESTRIN_U16_(text)

// The readers' index order: the key each index asks for.
constexpr std::array<const char16_t*, 12> kKeys{{
    u"Comments",
    u"CompanyName",
    u"FileDescription",
    u"FileVersion",
    u"InternalName",
    u"LegalCopyright",
    u"LegalTrademarks",
    u"OriginalFilename",
    u"PrivateBuild",
    u"ProductName",
    u"ProductVersion",
    u"SpecialBuild",
}};

// The product as its users see it: the build's own system, never another's.
#if defined(Q_OS_WIN)
const QString ProductText = QStringLiteral("ケストリン 64bit for Windows");
#else
const QString ProductText = QStringLiteral("ケストリン 64bit for Linux");
#endif

VersionInfo::Table makeCompiledTable()
{
    VersionInfo::Table table;
    // Only the keys the Windows resource carried: the others read as empty.
    table.strings = {
        {QStringLiteral("CompanyName"), QStringLiteral("Orvane Software")},
        {QStringLiteral("FileDescription"), ProductText},
        {QStringLiteral("FileVersion"), QString::fromUtf16(KESTRIN_U16(KESTRIN_VERSION_TEXT))},
        {QStringLiteral("InternalName"), QStringLiteral("Kestrin")},
        {QStringLiteral("OriginalFilename"), QStringLiteral("Kestrin.exe")},
        {QStringLiteral("ProductName"), ProductText},
        {QStringLiteral("ProductVersion"), QString::fromUtf16(KESTRIN_U16(KESTRIN_VERSION_TEXT))},
    };
    return table;
}

QString lookUp(const VersionInfo::Table& table, const QString& key)
{
    for (const VersionInfo::Table::Entry& entry : table.strings) {
        if (entry.key == key)
            return entry.value;
    }
    return {};
}

} // namespace

QString VersionInfo::keyName(int index)
{
    if (index < 0 || index >= int(kKeys.size()))
        return {};
    return QString::fromUtf16(kKeys[size_t(index)]);
}

const VersionInfo::Table& VersionInfo::compiledTable()
{
    static const Table table = makeCompiledTable();
    return table;
}

Result<QString> VersionInfo::read(const Table& table, int index)
{
    if (!table.present)
        return QString();
    if (!table.hasTranslation)
        return Error{kReadFailedMessage, QStringLiteral("the version table has no translation entry")};
    return lookUp(table, keyName(index));
}

QString VersionInfo::programId(const QString& programPath)
{
    // Only the last extension goes, as for "Kestrin.exe"; "kestrin" has none.
    const QFileInfo file(programPath);
    const QString name = file.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QByteArray VersionInfo::userAgent(const QString& productVersion)
{
    const QStringList parts = productVersion.split(QLatin1Char('.'));
    return "Kestrin/" + parts.mid(0, 2).join(QLatin1Char('.')).toLatin1();
}

QString VersionInfo::disclaimer()
{
    return QStringLiteral("本ソフトウェアの使用によって生じたいかなる損害についても、作者は一切の責任を負いません。\n"
                          "測定結果は回線速度の目安であり、その正確さを保証するものではありません。");
}

QString readVersionString(int index)
{
    return lookUp(VersionInfo::compiledTable(), VersionInfo::keyName(index));
}

QString readVersionString(const QString& keyName)
{
    return lookUp(VersionInfo::compiledTable(), keyName);
}
