/*
 * Classifies Windows from raw version facts: windowsTypeEx fills a WindowsTypeEx record of product
 * name, edition, kind, word size and service pack, and osCode maps the same facts to a coarse
 * number. windowsTypeEx sets 32-bit x86 defaults and then dispatches on the platform id: Win32s
 * inline, fillWindows9x, or fillNt, which runs fillNtProduct, then refineEdition or the registry
 * product type, and then builds the service pack and full texts. setWordSize64 overrides the
 * defaults, so it runs only after them, and assembleAllFull joins the finished parts last.
 */
#include "pcenv/WindowsVersion.h"

#include "support/Text.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// Windows 11 is a list of builds, not a threshold: a later build of a 10.0 workstation that is not
// listed keeps the name "Microsoft Windows 10".
constexpr std::array<std::uint32_t, 23> kWindows11Builds = {
    22000, 22449, 22454, 22458, 22463, 22468, 22471, 22478, 22483, 22489, 22509, 22518,
    22523, 22526, 22533, 22557, 22563, 22567, 22572, 22581, 22593, 22621, 22622,
};

// One product name together with the kind used on amd64 machines and the kind used on every other
// architecture.
struct NtRow
{
    const char* product;
    WindowsType amd64Kind;
    WindowsType otherKind;
};

// Overwrites the x86/32bit defaults that windowsTypeEx sets before dispatching, so it must run
// after them.
void setWordSize64(WindowsTypeEx& record)
{
    record.x86x64 = QStringLiteral("x64");
    record.wordSize = OsWordSize::Bits64;
    record.wordSizeText = QStringLiteral("64bit");
}

QChar secondCharacter(const QString& text)
{
    // Gives a null QChar when the text is shorter than two characters, so it matches none of the
    // letters the callers test; " B" gives 'B'.
    return text.size() >= 2 ? text.at(1) : QChar();
}

QString versionText(int major, int minor)
{
    // (6, 1) gives "6.1".
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

// The row of the NT table for versions 10.0 and 6.x; nullopt for the others.
std::optional<NtRow> currentNtRow(const WindowsVersionFacts& facts, bool workstation)
{
    const std::uint32_t major = facts.major;
    const std::uint32_t minor = facts.minor;
    if (major == 10 && minor == 0) {
        if (workstation) {
            // This is a membership test, not a comparison: 22621 is listed and gives the Windows
            // 11 row.
            const bool eleven = std::find(kWindows11Builds.begin(), kWindows11Builds.end(), facts.build) !=
                                kWindows11Builds.end();
            return eleven ? NtRow{"Microsoft Windows 11", WindowsType::Win11x64, WindowsType::Win11}
                          : NtRow{"Microsoft Windows 10", WindowsType::Win10x64, WindowsType::Win10};
        }
        // Server builds are matched exactly; any other 10.0 server build gets the 20XX? row, so
        // version 10.0 never yields nullopt.
        switch (facts.build) {
        case 14393:
            return NtRow{"Microsoft Windows 2016", WindowsType::Win2016x64, WindowsType::Win2016};
        case 17763:
            return NtRow{"Microsoft Windows 2019", WindowsType::Win2019x64, WindowsType::Win2019};
        case 20292:
        case 20348:
            return NtRow{"Microsoft Windows 2022", WindowsType::Win2022x64, WindowsType::Win2022};
        default:
            return NtRow{"Microsoft Windows 20XX?", WindowsType::Win20XXx64, WindowsType::Win20XX};
        }
    }
    // Versions such as 10.1 or any 5.x fall through to the caller's branches for older versions.
    if (major != 6)
        return std::nullopt;
    // Each 6.x minor has a workstation row and a server row; minors above 3 give nullopt.
    switch (minor) {
    case 3:
        return workstation
                   ? NtRow{"Microsoft Windows 8.1", WindowsType::Win81x64, WindowsType::Win81}
                   : NtRow{"Microsoft Windows 2012 R2", WindowsType::Win2012R2x64, WindowsType::Win2012R2};
    case 2:
        return workstation ? NtRow{"Microsoft Windows 8", WindowsType::Win8x64, WindowsType::Win8}
                           : NtRow{"Microsoft Windows 2012", WindowsType::Win2012x64, WindowsType::Win2012};
    case 1:
        return workstation
                   ? NtRow{"Microsoft Windows 7", WindowsType::Win7x64, WindowsType::Win7}
                   : NtRow{"Microsoft Windows 2008 R2", WindowsType::Win2008R2x64, WindowsType::Win2008R2};
    case 0:
        return workstation ? NtRow{"Microsoft Windows Vista", WindowsType::WinVistax64, WindowsType::WinVista}
                           : NtRow{"Microsoft Windows 2008", WindowsType::Win2008x64, WindowsType::Win2008};
    default:
        return std::nullopt;
    }
}

// Sets product and osKind, and for current NT versions also the word size and the edition text.
void fillNtProduct(WindowsTypeEx& record, const WindowsVersionFacts& facts, std::uint8_t productType)
{
    // Only product type 1 counts as a workstation; type 0, used when the extended query is
    // missing, picks the server rows.
    const bool workstation = productType == 1;
    const bool amd64 = facts.architecture == kArchitectureAmd64;
    if (const auto row = currentNtRow(facts, workstation)) {
        record.product = QString::fromLatin1(row->product);
        record.osKind = amd64 ? row->amd64Kind : row->otherKind;
        if (amd64)
            setWordSize64(record);
        // Without a product info code the edition text stays empty, for refineEdition or the
        // registry branch to fill.
        record.kindText = facts.productInfoCode ? windowsEdition(*facts.productInfoCode) : QString();
        // Returning skips the branches for older versions; non-amd64 rows keep the 32-bit
        // defaults.
        return;
    }
    if (facts.major == 5 && facts.minor == 2) {
        // A nonzero R2 metric wins over the workstation and amd64 tests; XP x64 needs both of
        // those tests to pass.
        if (facts.serverR2Metric != 0) {
            record.product = QStringLiteral("Microsoft Windows Server 2003 R2");
            record.osKind = WindowsType::Win2003R2;
        } else if (workstation && amd64) {
            record.product = QStringLiteral("Microsoft Windows XP Professional x64 Edition");
            record.osKind = WindowsType::WinXPx64;
            setWordSize64(record);
        } else {
            record.product = QStringLiteral("Microsoft Windows Server 2003 family");
            record.osKind = WindowsType::Win2003;
        }
    } else if (facts.major == 5 && facts.minor == 1) {
        record.product = QStringLiteral("Microsoft Windows XP");
        record.osKind = WindowsType::WinXP;
    } else if (facts.major == 5 && facts.minor == 0) {
        record.product = QStringLiteral("Microsoft Windows 2000");
        record.osKind = WindowsType::Win2000;
    } else if (facts.major <= 4) {
        record.product = QStringLiteral("Microsoft Windows NT");
        record.osKind = WindowsType::WinNT;
    }
}

// Runs only when the extended query succeeded. An amd64 workstation skips the first block and then
// returns at the server test, so it keeps the edition text from windowsEdition.
void refineEdition(WindowsTypeEx& record, const WindowsVersionFacts& facts)
{
    const std::uint16_t suite = facts.suiteMask;
    const bool serverType = facts.productType == 2 || facts.productType == 3;
    // For non-amd64 workstations, majors other than 4 and 5 keep the windowsEdition text.
    if (facts.productType == 1 && facts.architecture != kArchitectureAmd64) {
        if (facts.major == 4)
            record.kindText = QStringLiteral("Workstation 4.0");
        else if (facts.major == 5)
            record.kindText =
                (suite & kSuitePersonal) ? QStringLiteral("Home Edition") : QStringLiteral("Professional");
        return;
    }
    if (!serverType)
        return;
    // Only 10.0 and 5.2 servers get suite-based editions here; 6.x servers keep the windowsEdition
    // text.
    if ((facts.major == 10 && facts.minor == 0) || (facts.major == 5 && facts.minor == 2)) {
        if (facts.architecture == kArchitectureItanium) {
            if (suite & kSuiteDatacenter)
                record.kindText = QStringLiteral("Datacenter Edition for Itanium-based Systems");
            else if (suite & kSuiteEnterprise)
                record.kindText = QStringLiteral("Enterprise Edition for Itanium-based Systems");
            // Itanium is made 64-bit even when neither suite bit is set, and in that case the
            // earlier edition text is kept.
            setWordSize64(record);
        } else if (facts.architecture == kArchitectureAmd64) {
            if (suite & kSuiteDatacenter)
                record.kindText = QStringLiteral("Datacenter x64 Edition");
            else if (suite & kSuiteEnterprise)
                record.kindText = QStringLiteral("Enterprise x64 Edition");
            else
                record.kindText = QStringLiteral("Standard x64 Edition");
            setWordSize64(record);
        } else if (suite & kSuiteDatacenter) {
            record.kindText = QStringLiteral("Datacenter Edition");
        } else if (suite & kSuiteEnterprise) {
            record.kindText = QStringLiteral("Enterprise Edition");
        } else if (suite == kSuiteBlade) {
            record.kindText = QStringLiteral("Web Edition");
        } else if (suite == kSuiteSmallBusiness) {
            record.kindText = QStringLiteral("Small Business Server");
        } else if (suite == kSuiteSmallBusinessRestricted) {
            record.kindText = QStringLiteral("Small Business Server ( Restricted )");
        } else {
            record.kindText = QStringLiteral("Standard Edition");
        }
    } else if (facts.major == 5 && facts.minor == 0) {
        // Overwrites the "Microsoft Windows 2000" name that fillNtProduct gave.
        record.product = QStringLiteral("Microsoft Windows Server 2000 family");
        if (suite & kSuiteDatacenter)
            record.kindText = QStringLiteral("Datacenter Server");
        else if (suite & kSuiteEnterprise)
            record.kindText = QStringLiteral("Advanced Server");
        else
            record.kindText = QStringLiteral("Server");
    } else if (facts.major <= 4) {
        record.kindText = (suite & kSuiteEnterprise) ? QStringLiteral("Server 4.0 Enterprise Edition")
                                                     : QStringLiteral("Server 4.0");
    }
}

// The order matters: refineEdition and the registry branch change kindText, 5.0 servers rename the
// product, and full is built only once both of them are final.
void fillNt(WindowsTypeEx& record, const WindowsVersionFacts& facts)
{
    // Without the extended query there is no product type: the record is filled as for a server,
    // and the registry's ProductOptions names the edition instead.
    const std::uint8_t productType = facts.extended ? facts.productType : 0;
    fillNtProduct(record, facts, productType);

    // Product type 0 leaves server false and kindType at its default.
    if (productType == 2 || productType == 3) {
        record.server = true;
        record.kindType = WindowsProductType::Server;
    } else if (productType == 1) {
        record.kindType = WindowsProductType::Workstation;
    }
    if (facts.extended) {
        refineEdition(record, facts);
    } else {
        // An unrecognised registry value keeps the edition text that was already there; either way
        // " major.minor " is appended, so LANMANNT on 4.0 gives "Server 4.0 ".
        const QString registry = facts.registryProductType;
        if (registry.compare(QLatin1String("WINNT"), Qt::CaseInsensitive) == 0)
            record.kindText = QStringLiteral("Workstation");
        else if (registry.compare(QLatin1String("LANMANNT"), Qt::CaseInsensitive) == 0)
            record.kindText = QStringLiteral("Server");
        else if (registry.compare(QLatin1String("SERVERNT"), Qt::CaseInsensitive) == 0)
            record.kindText = QStringLiteral("Advanced Server");
        record.kindText += QStringLiteral(" %1.%2 ").arg(facts.major).arg(facts.minor);
    }

    // Only the low 16 bits of the build are shown: 70000 gives 4464.
    const int build16 = static_cast<int>(facts.build & 0xFFFF);
    // Service Pack 6 together with the Q246009 hotfix is reported as 6a. The trailing \r\n stays
    // in servicePack until windowsTypeEx passes it through trimControl; assembleAllFull removes it
    // from allFull.
    if (facts.major == 4 &&
        facts.servicePackText.compare(QLatin1String("Service Pack 6"), Qt::CaseInsensitive) == 0 &&
        facts.hotfixQ246009)
        record.servicePack = QStringLiteral("Service Pack 6a (Build %1) \r\n").arg(build16);
    else
        record.servicePack = QStringLiteral("%1 (Build %2) \r\n").arg(facts.servicePackText).arg(build16);

    // An empty edition leaves a trailing space, as in "Microsoft Windows 7 ".
    record.full = record.product + QLatin1Char(' ') + record.kindText;
    record.allFull = assembleAllFull(record.full, record.servicePack, record.x86x64, record.wordSizeText);
}

// The second character of the service pack text picks OSR2 or SE. An unknown 9x version returns
// before allFull, leaving only kindType and servicePack set.
void fillWindows9x(WindowsTypeEx& record, const WindowsVersionFacts& facts)
{
    record.kindType = WindowsProductType::Workstation;
    record.servicePack = facts.servicePackText;
    const QChar second = secondCharacter(facts.servicePackText);
    if (facts.major == 4 && facts.minor == 0) {
        record.product = QStringLiteral("Microsoft Windows 95");
        record.osKind = WindowsType::Win95;
        if (second == QLatin1Char('C') || second == QLatin1Char('B')) {
            record.kindText = QStringLiteral("OSR2");
            record.osKind = WindowsType::Win95OSR2;
        }
        record.full = record.product + QLatin1Char(' ') + record.kindText;
    } else if (facts.major == 4 && facts.minor == 10) {
        record.product = QStringLiteral("Microsoft Windows 98");
        record.osKind = WindowsType::Win98;
        if (second == QLatin1Char('A')) {
            record.kindText = QStringLiteral("SE");
            record.osKind = WindowsType::Win98SE;
        }
        record.full = record.product + QLatin1Char(' ') + record.kindText;
    } else if (facts.major == 4 && facts.minor == 90) {
        record.product = QStringLiteral("Microsoft Windows Millennium Edition");
        record.osKind = WindowsType::WinME;
        // ME has no edition, so full is the product alone, without a trailing space.
        record.full = record.product;
    } else {
        return;
    }
    record.allFull = assembleAllFull(record.full, record.servicePack, record.x86x64, record.wordSizeText);
}

} // namespace

// The first entry that lists the code wins, and an unlisted code gives empty text. Codes 35 to 41
// then get " without Hyper-V" appended: 37 gives "Datacenter Edition without Hyper-V".
QString windowsEdition(std::uint32_t code)
{
    struct Entry
    {
        std::initializer_list<std::uint32_t> codes;
        const char* text;
    };
    static const Entry kEditions[] = {
        {{1, 28}, "Ultimate"},
        {{4, 27}, "Enterprise"},
        {{6, 16}, "Business"},
        {{3, 26}, "Home Premium"},
        {{2, 5}, "Home Basic"},
        {{11, 47}, "Starter"},
        {{48, 49}, "Professional Edition"},
        {{7, 13, 36, 40, 52, 53}, "Standard Edition"},
        {{8, 12, 37, 39}, "Datacenter Edition"},
        {{9}, "Small Business Server"},
        {{25}, "Small Business Server Premium Edition"},
        {{33}, "Foundation"},
        {{19}, "Home Server"},
        {{34}, "Home Server Premium Edition"},
        {{10, 14, 38, 41}, "Enterprise Edition"},
        {{15}, "Enterprise Edition for Itanium-based Systems"},
        {{17, 29}, "Web Server"},
        {{18, 64}, "HPC Server"},
        {{20, 43}, "Storage Server Express"},
        {{21, 44}, "Storage Server Standard"},
        {{22, 45}, "Storage Server Workgroup"},
        {{23, 46}, "Storage Server Enterprise"},
        {{24}, "for Small Business Edition"},
        {{35}, "for Windows Essential Server Solutions"},
        {{30}, " Essential Business Server Management Server"},
        {{31}, " Essential Business Server Security Server"},
        {{32}, " Essential Business Server Messaging Server"},
        {{42}, "Hyper-V Server"},
    };
    QString edition;
    for (const Entry& entry : kEditions) {
        if (std::find(entry.codes.begin(), entry.codes.end(), code) != entry.codes.end()) {
            edition = QString::fromLatin1(entry.text);
            break;
        }
    }
    if (code >= 35 && code <= 41)
        edition += QStringLiteral(" without Hyper-V");
    return edition;
}

QString assembleAllFull(const QString& full, const QString& servicePack, const QString& x86x64,
                        const QString& wordSizeText)
{
    // "Microsoft Windows 7 Professional", "Service Pack 1 (Build 7601) \r\n", "x64" and "64bit"
    // give "Microsoft Windows 7 Professional Service Pack 1 (Build 7601)  [x64(64bit)]" once the
    // line break is removed.
    QString text = QStringLiteral("%1 %2 [%3(%4)]").arg(full, servicePack, x86x64, wordSizeText);
    text.remove(QStringLiteral("\r\n"));
    return text;
}

WindowsTypeEx windowsTypeEx(const std::optional<WindowsVersionFacts>& facts)
{
    WindowsTypeEx record;
    // No facts gives a default-constructed record.
    if (!facts)
        return record;
    const WindowsVersionFacts& f = *facts;
    record.osVersionText = versionText(static_cast<int>(f.major), static_cast<int>(f.minor));
    record.osVersionMajor = static_cast<int>(f.major);
    record.osVersionMinor = static_cast<int>(f.minor);
    // Without the extended query the service pack numbers are reported as 0.0.
    const int spMajor = f.extended ? f.servicePackMajor : 0;
    const int spMinor = f.extended ? f.servicePackMinor : 0;
    record.servicePackVersionText = versionText(spMajor, spMinor);
    record.servicePackMajor = spMajor;
    record.servicePackMinor = spMinor;
    record.server = false;
    record.x86x64 = QStringLiteral("x86");
    record.wordSize = OsWordSize::Bits32;
    record.wordSizeText = QStringLiteral("32bit");
    record.osBuild = static_cast<int>(f.build);

    // An unknown platform id leaves the version and word-size fields set but no product, edition
    // or allFull.
    switch (f.platformId) {
    case 0:
        // Win32s is the only path that sets the 16-bit word size, and its full text is the product
        // alone.
        record.product = QStringLiteral("Microsoft Win32s");
        record.kindType = WindowsProductType::Workstation;
        record.osKind = WindowsType::Win31;
        record.wordSizeText = QStringLiteral("16bit");
        record.wordSize = OsWordSize::Bits16;
        record.full = record.product;
        record.allFull = assembleAllFull(record.full, record.servicePack, record.x86x64, record.wordSizeText);
        break;
    case 1:
        fillWindows9x(record, f);
        break;
    case 2:
        fillNt(record, f);
        break;
    default:
        break;
    }
    // The service pack is trimmed after allFull is built, so allFull keeps the service pack's own
    // spacing.
    record.servicePack = trimControl(record.servicePack);
    return record;
}

int osCode(const std::optional<WindowsVersionFacts>& facts)
{
    // Returns -1 whenever the facts map to no code, starting with no facts at all.
    if (!facts)
        return -1;
    const WindowsVersionFacts& f = *facts;
    const QChar second = secondCharacter(f.servicePackText);
    switch (f.platformId) {
    case 0:
        return 29;
    case 1:
        if (f.major == 4 && f.minor == 0)
            return (second == QLatin1Char('C') || second == QLatin1Char('B')) ? 35 : 34;
        if (f.major == 4 && f.minor == 10)
            return second == QLatin1Char('A') ? 37 : 36;
        if (f.major == 4 && f.minor == 90)
            return 38;
        return -1;
    case 2:
        break;
    default:
        return -1;
    }

    // Every NT version after 5.2 gives 33 without needing the extended facts; the older versions
    // do need them.
    const bool older = f.major <= 4 || (f.major == 5 && f.minor <= 2);
    if (!older)
        return 33;
    if (!f.extended)
        return -1;
    const bool personal = f.suiteMask & kSuitePersonal;
    // 5.2 gives 1 whatever the product type or suite.
    if (f.major == 5 && f.minor == 2)
        return 1;
    if (f.major == 5 && f.minor == 1)
        return f.productType == 1 ? (personal ? 3 : 4) : -1;
    if (f.major == 5 && f.minor == 0) {
        if (f.productType == 1)
            return personal ? 6 : 7;
        if (f.productType == 3)
            return (f.suiteMask & kSuiteDatacenter) ? 12 : (f.suiteMask & kSuiteEnterprise) ? 13 : 14;
        return -1;
    }
    // Only major 4 and older remain here: a major-4 workstation gives 20, an enterprise server 28
    // and other type-3 servers 29; product type 2 and workstations below major 4 give -1.
    if (f.productType == 1)
        return f.major == 4 ? 20 : -1;
    if (f.productType == 3)
        return (f.suiteMask & kSuiteEnterprise) ? 28 : 29;
    return -1;
}

bool isCurrentWindowsKind(WindowsType kind)
{
    // Relies on the declaration order of WindowsType: every enumerator declared from Win2000
    // through Win20XXx64 counts as current.
    return kind >= WindowsType::Win2000 && kind <= WindowsType::Win20XXx64;
}
