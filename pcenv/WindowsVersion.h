#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The OS description of the environment report and the two classifiers behind it, as pure functions
// over the facts a Windows version query delivers. The wording of their results is what the readers of
// posted reports know, so the tables are kept exactly; a Windows build feeds them real facts, tests feed
// them tables of facts.

// Stored order: the report treats the closed range Win2000..Win20XXx64 as "a current Windows".
enum class WindowsType
{
    Win31,
    Win95,
    Win95OSR2,
    WinNT,
    Win98,
    Win98SE,
    WinME,
    Win2000,
    WinXP,
    WinXPx64,
    Win2003,
    Win2003R2,
    WinVista,
    WinVistax64,
    Win7,
    Win7x64,
    Win8,
    Win8x64,
    Win81,
    Win81x64,
    Win10,
    Win10x64,
    Win11,
    Win11x64,
    Win2008,
    Win2008x64,
    Win2008R2,
    Win2008R2x64,
    Win2012,
    Win2012x64,
    Win2012R2,
    Win2012R2x64,
    Win2016,
    Win2016x64,
    Win2019,
    Win2019x64,
    Win2022,
    Win2022x64,
    Win20XX,
    Win20XXx64,
    WinUnknown
};

enum class OsWordSize
{
    Bits16,
    Bits32,
    Bits64
};

enum class WindowsProductType
{
    Workstation,
    Server
};

// Processor architecture codes of the native system information.
inline constexpr std::uint16_t kArchitectureItanium = 6;
inline constexpr std::uint16_t kArchitectureAmd64 = 9;

// Suite-mask bits and whole-mask values.
inline constexpr std::uint16_t kSuiteSmallBusiness = 0x0001;
inline constexpr std::uint16_t kSuiteEnterprise = 0x0002;
inline constexpr std::uint16_t kSuiteSmallBusinessRestricted = 0x0020;
inline constexpr std::uint16_t kSuiteDatacenter = 0x0080;
inline constexpr std::uint16_t kSuitePersonal = 0x0200;
inline constexpr std::uint16_t kSuiteBlade = 0x0400;

// What the version queries and their helpers report. `extended` false: only major, minor, build,
// platform id and the service-pack text exist (the basic query answered, the extended one did not).
struct WindowsVersionFacts
{
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t platformId = 2; // 0 Win32s, 1 Windows 9x, 2 NT family
    QString servicePackText;
    bool extended = true;
    std::uint16_t servicePackMajor = 0;
    std::uint16_t servicePackMinor = 0;
    std::uint16_t suiteMask = 0;
    std::uint8_t productType = 1; // 1 workstation, 2 domain controller, 3 server
    std::uint16_t architecture = kArchitectureAmd64;
    std::optional<std::uint32_t> productInfoCode; // absent where the product query does not exist
    int serverR2Metric = 0;                       // system metric 89
    QString registryProductType;                  // "ProductType" under ProductOptions; empty when absent
    bool hotfixQ246009 = false;                   // the NT 4 SP6a hotfix key could be opened
};

struct WindowsTypeEx
{
    QString allFull;
    QString full;
    QString product;
    QString kindText;
    WindowsProductType kindType = WindowsProductType::Workstation;
    WindowsType osKind = WindowsType::WinUnknown;
    QString osVersionText;
    int osVersionMajor = 0;
    int osVersionMinor = 0;
    int osBuild = 0;
    QString servicePack;
    QString servicePackVersionText;
    int servicePackMajor = 0;
    int servicePackMinor = 0;
    bool server = false;
    QString x86x64;
    OsWordSize wordSize = OsWordSize::Bits32;
    QString wordSizeText;
};

// The edition text of a product-type code; empty for codes without an entry.
QString windowsEdition(std::uint32_t productInfoCode);
// The filled record; `facts` absent (both version queries failed) gives the record as created.
WindowsTypeEx windowsTypeEx(const std::optional<WindowsVersionFacts>& facts);
// The coarse code: 1..19 for the 2000/XP/2003 family, 33 from Vista on, -1 when nothing matches.
int osCode(const std::optional<WindowsVersionFacts>& facts);
// Win2000 to Win20XXx64: the systems whose refreshed report reads the tuning values.
bool isCurrentWindowsKind(WindowsType kind);

// The one-line description: "<full> <build part> [<x86x64>(<wordSizeText>)]" with every CR LF removed.
// `full` is "<product> <edition>" (a trailing blank when the edition is empty); `buildPart` the
// service-pack form "<sp> (Build n) \r\n", which starts with a blank when there is no service pack.
QString assembleAllFull(const QString& full, const QString& buildPart, const QString& x86x64,
                        const QString& wordSizeText);
