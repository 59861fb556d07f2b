/*
 * Checks how windowsTypeEx, windowsEdition, osCode and isCurrentWindowsKind turn
 * WindowsVersionFacts into names, kinds and codes. Small builders (nt, platform, withServicePack
 * and the named systems below them) assemble facts. A parameterized table of TypeCase rows passes
 * those facts through windowsTypeEx and compares every text field, the kind, the service pack and
 * the server flag. Two text tables are parsed at run time: every row of the NT kind table is tried
 * on several machines, and every code from 0 to 130 is tried against the edition table, so a row
 * added to the text is tested with no new code. kindNamed finds a WindowsType by its position in
 * kKindNames, so that list must follow the enum's stored order.
 */
#include "pcenv/WindowsVersion.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds facts for an NT-family system; platformId 2 is what every NT case here uses, while
// platform() sets other ids. The architecture defaults to AMD64, the product code to none and the
// suite mask to no bits, so a bare nt(10, 0, 22621, 1) is a 64-bit system with product type 1 and
// no product code.
WindowsVersionFacts nt(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                       std::uint8_t productType, std::uint16_t architecture = kArchitectureAmd64,
                       std::optional<std::uint32_t> code = std::nullopt, std::uint16_t suite = 0)
{
    WindowsVersionFacts facts;
    facts.major = major;
    facts.minor = minor;
    facts.build = build;
    facts.platformId = 2;
    facts.productType = productType;
    facts.architecture = architecture;
    facts.productInfoCode = code;
    facts.suiteMask = suite;
    return facts;
}

// Takes the facts by value and returns the changed copy, so it can wrap an nt(...) call inline in
// a table row.
WindowsVersionFacts withServicePack(WindowsVersionFacts facts, const QString& text)
{
    facts.servicePackText = text;
    return facts;
}

// Builds facts with extended set to false, as the 95/98/Me, Win32s and non-extended NT cases need;
// build, product type and architecture keep whatever WindowsVersionFacts starts them at. The
// service pack text carries the letters, such as " C" or " A ", that the 95 and 98 rows depend on.
WindowsVersionFacts platform(std::uint32_t id, std::uint32_t major, std::uint32_t minor,
                             const QString& servicePack = {})
{
    WindowsVersionFacts facts;
    facts.platformId = id;
    facts.major = major;
    facts.minor = minor;
    facts.servicePackText = servicePack;
    facts.extended = false;
    return facts;
}

// One row of the windowsTypeEx table. name becomes the gtest case name, an empty facts stands for
// a failed version query, and the other fields are the expected record fields, compared after
// conversion from UTF-8.
struct TypeCase
{
    const char* name;
    std::optional<WindowsVersionFacts> facts;
    const char* product;
    const char* full;
    const char* allFull;
    WindowsType kind;
    const char* servicePack;
    bool server;
};

class WindowsTypeExTable : public testing::TestWithParam<TypeCase>
{
};

// Each field is compared on its own, so a failure names the field that differs.
TEST_P(WindowsTypeExTable, namesTheSystem)
{
    const TypeCase& c = GetParam();
    const WindowsTypeEx record = windowsTypeEx(c.facts);
    EXPECT_EQ(record.product, QString::fromUtf8(c.product));
    EXPECT_EQ(record.full, QString::fromUtf8(c.full));
    EXPECT_EQ(record.allFull, QString::fromUtf8(c.allFull));
    EXPECT_EQ(record.osKind, c.kind);
    EXPECT_EQ(record.servicePack, QString::fromUtf8(c.servicePack));
    EXPECT_EQ(record.server, c.server);
}

// NT 4.0 without extended facts: the system's role reaches windowsTypeEx only through the registry
// text "lanmannt", and the Nt4RegistryFallback row expects that to read "Server 4.0".
WindowsVersionFacts nt4WithoutExtended()
{
    WindowsVersionFacts facts = platform(2, 4, 0);
    facts.build = 1381;
    facts.registryProductType = QStringLiteral("lanmannt");
    return facts;
}

// A workstation (product type 1) on architecture 0, which machinesFor calls x86. The service pack
// text is lower case and hotfixQ246009 is set; the Nt4Sp6a row expects this pair to read "Service
// Pack 6a".
WindowsVersionFacts nt4Sp6a()
{
    WindowsVersionFacts facts = withServicePack(nt(4, 0, 1381, 1, 0), QStringLiteral("service pack 6"));
    facts.hotfixQ246009 = true;
    return facts;
}

// A 5.2 server, build 3790, with the Enterprise suite and serverR2Metric 1. The nonzero metric is
// what makes the row expect 2003 R2 rather than the Server 2003 family, and architecture 0 keeps
// it at x86(32bit).
WindowsVersionFacts server2003R2()
{
    WindowsVersionFacts facts = nt(5, 2, 3790, 3, 0, std::nullopt, kSuiteEnterprise);
    facts.serverR2Metric = 1;
    return facts;
}

// For NT rows, allFull is full, a blank, the service pack text, a blank, "(Build n)", two blanks
// and the bracketed word size. For example, Win7ServicePack gives "…Ultimate" + " Service Pack 1"
// + " (Build 7601)" + "  [x64(64bit)]". Win11Pro has no service pack, so two blanks stand before
// "(Build 22621)". XpHomeBuildLow16Bits shows the build masked: 0x05010A28 keeps 0x0A28, which is
// 2600. For the 95/98/Me rows, the raw service pack text sits between full and the bracket, while
// the servicePack field holds it trimmed (" A " becomes "A").
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsTypeExTable,
    testing::Values(
        TypeCase{"Win11Pro", nt(10, 0, 22621, 1, kArchitectureAmd64, 48), "Microsoft Windows 11",
                 "Microsoft Windows 11 Professional Edition",
                 "Microsoft Windows 11 Professional Edition  (Build 22621)  [x64(64bit)]",
                 WindowsType::Win11x64, "(Build 22621)", false},
        // Home's product code has no edition: three blanks before the build.
        TypeCase{"Win11HomeUnknownCode", nt(10, 0, 22000, 1, kArchitectureAmd64, 101), "Microsoft Windows 11",
                 "Microsoft Windows 11 ", "Microsoft Windows 11   (Build 22000)  [x64(64bit)]",
                 WindowsType::Win11x64, "(Build 22000)", false},
        // A later build is not in the list of Windows 11 builds.
        TypeCase{"Build22631IsWindows10", nt(10, 0, 22631, 1, kArchitectureAmd64, 48), "Microsoft Windows 10",
                 "Microsoft Windows 10 Professional Edition",
                 "Microsoft Windows 10 Professional Edition  (Build 22631)  [x64(64bit)]",
                 WindowsType::Win10x64, "(Build 22631)", false},
        TypeCase{"Arm64IsNeitherAmd64NorItanium", nt(10, 0, 22000, 1, 12, 48), "Microsoft Windows 11",
                 "Microsoft Windows 11 Professional Edition",
                 "Microsoft Windows 11 Professional Edition  (Build 22000)  [x86(32bit)]", WindowsType::Win11,
                 "(Build 22000)", false},
        TypeCase{"Server2019ReplacesEdition", nt(10, 0, 17763, 3, kArchitectureAmd64, 7),
                 "Microsoft Windows 2019", "Microsoft Windows 2019 Standard x64 Edition",
                 "Microsoft Windows 2019 Standard x64 Edition  (Build 17763)  [x64(64bit)]",
                 WindowsType::Win2019x64, "(Build 17763)", true},
        TypeCase{"UnlistedServerBuild", nt(10, 0, 20349, 3, kArchitectureAmd64, 8, kSuiteDatacenter),
                 "Microsoft Windows 20XX?", "Microsoft Windows 20XX? Datacenter x64 Edition",
                 "Microsoft Windows 20XX? Datacenter x64 Edition  (Build 20349)  [x64(64bit)]",
                 WindowsType::Win20XXx64, "(Build 20349)", true},
        TypeCase{"ItaniumServer2022", nt(10, 0, 20348, 2, kArchitectureItanium, 8, kSuiteDatacenter),
                 "Microsoft Windows 2022",
                 "Microsoft Windows 2022 Datacenter Edition for Itanium-based Systems",
                 "Microsoft Windows 2022 Datacenter Edition for Itanium-based Systems  (Build 20348)  "
                 "[x64(64bit)]",
                 WindowsType::Win2022, "(Build 20348)", true},
        TypeCase{"Server2012R2KeepsEdition", nt(6, 3, 9600, 3, kArchitectureAmd64, 7, kSuiteEnterprise),
                 "Microsoft Windows 2012 R2", "Microsoft Windows 2012 R2 Standard Edition",
                 "Microsoft Windows 2012 R2 Standard Edition  (Build 9600)  [x64(64bit)]",
                 WindowsType::Win2012R2x64, "(Build 9600)", true},
        TypeCase{"Win7ServicePack",
                 withServicePack(nt(6, 1, 7601, 1, kArchitectureAmd64, 1), "Service Pack 1"),
                 "Microsoft Windows 7", "Microsoft Windows 7 Ultimate",
                 "Microsoft Windows 7 Ultimate Service Pack 1 (Build 7601)  [x64(64bit)]",
                 WindowsType::Win7x64, "Service Pack 1 (Build 7601)", false},
        TypeCase{"Server2003R2KeepsWordSize", server2003R2(), "Microsoft Windows Server 2003 R2",
                 "Microsoft Windows Server 2003 R2 Enterprise Edition",
                 "Microsoft Windows Server 2003 R2 Enterprise Edition  (Build 3790)  [x86(32bit)]",
                 WindowsType::Win2003R2, "(Build 3790)", true},
        TypeCase{"WebEditionIsWholeMask", nt(5, 2, 3790, 3, 0, std::nullopt, kSuiteBlade),
                 "Microsoft Windows Server 2003 family", "Microsoft Windows Server 2003 family Web Edition",
                 "Microsoft Windows Server 2003 family Web Edition  (Build 3790)  [x86(32bit)]",
                 WindowsType::Win2003, "(Build 3790)", true},
        TypeCase{"XpX64", nt(5, 2, 3790, 1), "Microsoft Windows XP Professional x64 Edition",
                 "Microsoft Windows XP Professional x64 Edition ",
                 "Microsoft Windows XP Professional x64 Edition   (Build 3790)  [x64(64bit)]",
                 WindowsType::WinXPx64, "(Build 3790)", false},
        // Only the low 16 bits of the build are shown.
        TypeCase{"XpHomeBuildLow16Bits",
                 withServicePack(nt(5, 1, 0x05010A28, 1, 0, std::nullopt, kSuitePersonal), "Service Pack 3"),
                 "Microsoft Windows XP", "Microsoft Windows XP Home Edition",
                 "Microsoft Windows XP Home Edition Service Pack 3 (Build 2600)  [x86(32bit)]",
                 WindowsType::WinXP, "Service Pack 3 (Build 2600)", false},
        TypeCase{"Server2000", nt(5, 0, 2195, 3, 0, std::nullopt, kSuiteEnterprise),
                 "Microsoft Windows Server 2000 family",
                 "Microsoft Windows Server 2000 family Advanced Server",
                 "Microsoft Windows Server 2000 family Advanced Server  (Build 2195)  [x86(32bit)]",
                 WindowsType::Win2000, "(Build 2195)", true},
        TypeCase{"Nt4Sp6a", nt4Sp6a(), "Microsoft Windows NT", "Microsoft Windows NT Workstation 4.0",
                 "Microsoft Windows NT Workstation 4.0 Service Pack 6a (Build 1381)  [x86(32bit)]",
                 WindowsType::WinNT, "Service Pack 6a (Build 1381)", false},
        TypeCase{"Nt4RegistryFallback", nt4WithoutExtended(), "Microsoft Windows NT",
                 "Microsoft Windows NT Server 4.0 ",
                 "Microsoft Windows NT Server 4.0   (Build 1381)  [x86(32bit)]", WindowsType::WinNT,
                 "(Build 1381)", false},
        TypeCase{"FutureVersion", nt(10, 1, 30000, 1), "", " ", "   (Build 30000)  [x86(32bit)]",
                 WindowsType::WinUnknown, "(Build 30000)", false},
        TypeCase{"Win95Osr2", platform(1, 4, 0, QStringLiteral(" C")), "Microsoft Windows 95",
                 "Microsoft Windows 95 OSR2", "Microsoft Windows 95 OSR2  C [x86(32bit)]",
                 WindowsType::Win95OSR2, "C", false},
        TypeCase{"Win98Se", platform(1, 4, 10, QStringLiteral(" A ")), "Microsoft Windows 98",
                 "Microsoft Windows 98 SE", "Microsoft Windows 98 SE  A  [x86(32bit)]", WindowsType::Win98SE,
                 "A", false},
        TypeCase{"WinMe", platform(1, 4, 90), "Microsoft Windows Millennium Edition",
                 "Microsoft Windows Millennium Edition", "Microsoft Windows Millennium Edition  [x86(32bit)]",
                 WindowsType::WinME, "", false},
        TypeCase{"Win32s", platform(0, 3, 10), "Microsoft Win32s", "Microsoft Win32s",
                 "Microsoft Win32s  [x86(16bit)]", WindowsType::Win31, "", false},
        TypeCase{"NoVersionQuery", std::nullopt, "", "", "", WindowsType::WinUnknown, "", false}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// The kinds by their names in the format, in stored order: the position is the stored value.
const char* const kKindNames =
    "win31 win95 win95OSR2 winNT win98 win98se winME win2000 winXP winXPx64 win2003 win2003R2 winVista "
    "winVistax64 win7 win7x64 win8 win8x64 win81 win81x64 win10 win10x64 win11 win11x64 win2008 win2008x64 "
    "win2008R2 win2008R2x64 win2012 win2012x64 win2012R2 win2012R2x64 win2016 win2016x64 win2019 win2019x64 "
    "win2022 win2022x64 win20XX win20XXx64 winUnknown";

// The NT family's kind table as the format writes it, one line per row:
// version | who | builds tried | product | kind on AMD64 / kind elsewhere (one kind: on every processor).
// The first row lists every Windows 11 build; the next tries builds around them.
const char* const kNtKindTable = R"(
10.0 | workstation | 22000 22449 22454 22458 22463 22468 22471 22478 22483 22489 22509 22518 22523 22526 22533 22557 22563 22567 22572 22581 22593 22621 22622 | Microsoft Windows 11 | win11x64 / win11
10.0 | workstation | 10240 19045 21999 22001 22620 22623 22631 26100 | Microsoft Windows 10 | win10x64 / win10
10.0 | server | 14393 | Microsoft Windows 2016 | win2016x64 / win2016
10.0 | server | 17763 | Microsoft Windows 2019 | win2019x64 / win2019
10.0 | server | 20292 20348 | Microsoft Windows 2022 | win2022x64 / win2022
10.0 | server | 14392 17764 20349 22000 26100 | Microsoft Windows 20XX? | win20XXx64 / win20XX
6.3 | workstation | 9600 | Microsoft Windows 8.1 | win81x64 / win81
6.3 | server | 9600 | Microsoft Windows 2012 R2 | win2012R2x64 / win2012R2
6.2 | workstation | 9200 | Microsoft Windows 8 | win8x64 / win8
6.2 | server | 9200 | Microsoft Windows 2012 | win2012x64 / win2012
6.1 | workstation | 7601 | Microsoft Windows 7 | win7x64 / win7
6.1 | server | 7601 | Microsoft Windows 2008 R2 | win2008R2x64 / win2008R2
6.0 | workstation | 6002 | Microsoft Windows Vista | winVistax64 / winVista
6.0 | server | 6002 | Microsoft Windows 2008 | win2008x64 / win2008
5.2 | metric 89 | 3790 | Microsoft Windows Server 2003 R2 | win2003R2
5.2 | workstation on AMD64 | 3790 | Microsoft Windows XP Professional x64 Edition | winXPx64
5.2 | otherwise | 3790 | Microsoft Windows Server 2003 family | win2003
5.1 | any | 2600 | Microsoft Windows XP | winXP
5.0 | any | 2195 | Microsoft Windows 2000 | win2000
4.0 | any | 1381 | Microsoft Windows NT | winNT
3.51 | any | 1057 | Microsoft Windows NT | winNT
)";

// Splits kKindNames on single blanks and casts the word's index to WindowsType, so "win31" is 0
// and "winUnknown", the 41st word, is 40. A name not in the list, including a misspelt table cell,
// gives nullopt, which the table test asserts against.
std::optional<WindowsType> kindNamed(const QString& name)
{
    const qsizetype ordinal = QString::fromLatin1(kKindNames).split(u' ').indexOf(name);
    if (ordinal < 0)
        return std::nullopt;
    return static_cast<WindowsType>(ordinal);
}

// Product type, processor and system metric 89 of one system a row is tried on.
struct Machine
{
    // machinesFor uses 1 for workstations; 2 and 3 are the product types tried as servers.
    std::uint8_t productType;
    std::uint16_t architecture;
    // Only the "metric 89" machines set this. nt() has no parameter for it, so the table test
    // copies it into the facts itself.
    int serverR2Metric = 0;
};

// Maps a row's "who" cell to the machines the row is tried on. Each list mixes AMD64 with x86 (0)
// or arm64 (12), so both halves of a "kind on AMD64 / kind elsewhere" cell are exercised. The
// "metric 89" list holds workstations and servers, because the metric alone is expected to decide
// that row. An unknown cell returns an empty list, which the test rejects.
std::vector<Machine> machinesFor(const QString& who)
{
    constexpr std::uint16_t x86 = 0;
    constexpr std::uint16_t arm64 = 12;
    if (who == u"workstation")
        return {{1, kArchitectureAmd64}, {1, x86}, {1, arm64}};
    if (who == u"server")
        return {{2, kArchitectureAmd64}, {3, kArchitectureAmd64}, {3, x86}, {2, arm64}};
    if (who == u"metric 89")
        return {{1, kArchitectureAmd64, 1}, {1, x86, 1}, {3, kArchitectureAmd64, 1}, {2, x86, 1}};
    if (who == u"workstation on AMD64")
        return {{1, kArchitectureAmd64}};
    if (who == u"otherwise")
        return {{1, x86}, {1, arm64}, {2, kArchitectureAmd64}, {3, kArchitectureAmd64}, {3, x86}};
    if (who == u"any")
        return {{1, kArchitectureAmd64}, {1, x86}, {2, x86}, {3, kArchitectureAmd64}};
    return {};
}

// Every listed build of every row is run on every machine from machinesFor, and the resulting
// kind, product and word size are checked. The two SCOPED_TRACE calls put the row and the machine
// into any failure message.
TEST(WindowsKindTable, everyRowOnEveryProcessor)
{
    EXPECT_EQ(kindNamed(QStringLiteral("winUnknown")), WindowsType::WinUnknown);
    // Exactly 41 words are expected; a word added or dropped would shift every later position that
    // kindNamed returns.
    EXPECT_EQ(QString::fromLatin1(kKindNames).split(u' ').size(), 41);

    for (const QString& row : QString::fromLatin1(kNtKindTable).split(u'\n', Qt::SkipEmptyParts)) {
        SCOPED_TRACE(row.toStdString());
        // Cells are split on " | " with its blanks; a row that does not give exactly five cells
        // stops that row.
        const QStringList cells = row.split(QStringLiteral(" | "));
        ASSERT_EQ(cells.size(), 5);
        // "3.51" splits into major 3 and minor 51 for nt().
        const QStringList version = cells[0].split(u'.');
        const std::vector<Machine> machines = machinesFor(cells[1]);
        ASSERT_FALSE(machines.empty());
        // A cell with a single kind has no " / ", so its first and last entries are the same kind,
        // which then applies on every processor.
        const QStringList kinds = cells[4].split(QStringLiteral(" / "));
        const std::optional<WindowsType> amd64Kind = kindNamed(kinds.constFirst());
        const std::optional<WindowsType> otherKind = kindNamed(kinds.constLast());
        ASSERT_TRUE(amd64Kind && otherKind);

        for (const QString& build : cells[2].split(u' ')) {
            for (const Machine& machine : machines) {
                // Each build is the cell's text read with toUInt, and every build of a row must
                // yield that row's kind.
                WindowsVersionFacts facts = nt(version[0].toUInt(), version[1].toUInt(), build.toUInt(),
                                               machine.productType, machine.architecture);
                facts.serverR2Metric = machine.serverR2Metric;
                const WindowsTypeEx record = windowsTypeEx(facts);
                const bool amd64 = machine.architecture == kArchitectureAmd64;
                SCOPED_TRACE("build " + build.toStdString() + ", product type " +
                             std::to_string(machine.productType) + ", architecture " +
                             std::to_string(machine.architecture));
                // Only exactly AMD64 takes the first kind; x86 and arm64 both take the second.
                EXPECT_EQ(record.osKind, amd64 ? *amd64Kind : *otherKind);
                // A 5.0 server is renamed by its edition afterwards.
                const bool renamedServer = cells[0] == u"5.0" && machine.productType != 1;
                EXPECT_EQ(record.product,
                          renamedServer ? QStringLiteral("Microsoft Windows Server 2000 family") : cells[3]);
                // The word size is checked only where the row decides it: rows with two kinds, and
                // the XP x64 row, whose single kind is 64-bit and which is tried only on AMD64.
                if (kinds.size() == 2 || *amd64Kind == WindowsType::WinXPx64) {
                    const bool x64 = amd64 && (kinds.size() == 2 || *amd64Kind == WindowsType::WinXPx64);
                    EXPECT_EQ(record.x86x64, x64 ? u"x64" : u"x86");
                    EXPECT_EQ(record.wordSizeText, x64 ? u"64bit" : u"32bit");
                    EXPECT_EQ(record.wordSize, x64 ? OsWordSize::Bits64 : OsWordSize::Bits32);
                } else if (machine.productType == 1) {
                    EXPECT_EQ(record.x86x64, u"x86") << "the row leaves a workstation's word size alone";
                }
            }
        }
    }
}

// Spot checks: 37 and 41 add " without Hyper-V" to their table text, 30 keeps its leading blank,
// and 0, 50, 65 and 101 are not in the table, so each gives an empty string.
TEST(WindowsEdition, codesWithTheirTexts)
{
    const std::vector<std::pair<std::uint32_t, const char*>> cases = {
        {48, "Professional Edition"},
        {7, "Standard Edition"},
        {37, "Datacenter Edition without Hyper-V"},
        {35, "for Windows Essential Server Solutions without Hyper-V"},
        {41, "Enterprise Edition without Hyper-V"},
        {30, " Essential Business Server Management Server"},
        {42, "Hyper-V Server"},
        {64, "HPC Server"},
        {0, ""},
        {50, ""},
        {65, ""},
        {101, ""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(windowsEdition(code), QString::fromUtf8(text)) << code;
}

// The edition table as the format writes it: codes | text. A code it does not list has no text.
const char* const kEditionTable = R"(
1, 28 | Ultimate
4, 27 | Enterprise
6, 16 | Business
3, 26 | Home Premium
2, 5 | Home Basic
11, 47 | Starter
48, 49 | Professional Edition
7, 13, 36, 40, 52, 53 | Standard Edition
8, 12, 37, 39 | Datacenter Edition
9 | Small Business Server
25 | Small Business Server Premium Edition
33 | Foundation
19 | Home Server
34 | Home Server Premium Edition
10, 14, 38, 41 | Enterprise Edition
15 | Enterprise Edition for Itanium-based Systems
17, 29 | Web Server
18, 64 | HPC Server
20, 43 | Storage Server Express
21, 44 | Storage Server Standard
22, 45 | Storage Server Workgroup
23, 46 | Storage Server Enterprise
24 | for Small Business Edition
35 | for Windows Essential Server Solutions
30 |  Essential Business Server Management Server
31 |  Essential Business Server Security Server
32 |  Essential Business Server Messaging Server
42 | Hyper-V Server
)";

// Rebuilds the expected map from kEditionTable and compares windowsEdition for every code from 0
// to 130, well past the highest listed code (64), so unlisted codes are checked to give an empty
// string.
TEST(WindowsEdition, everyCodeOfTheTable)
{
    std::map<std::uint32_t, QString> editions;
    for (const QString& row : QString::fromLatin1(kEditionTable).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype bar = row.indexOf(QStringLiteral(" | "));
        // A row with no " | ", or with the bar at its start, fails here instead of being read as
        // code 0.
        ASSERT_GT(bar, 0) << row.toStdString();
        // Every code in the list before the bar gets the text after it, kept verbatim, leading
        // blank included; a code listed twice would keep the later row's text.
        for (const QString& code : row.first(bar).split(QStringLiteral(", ")))
            editions[code.toUInt()] = row.sliced(bar + 3);
    }
    // Codes 35 to 41 gain the suffix on top of their table text; for example, 36 becomes "Standard
    // Edition without Hyper-V".
    const std::set<std::uint32_t> withoutHyperV = {35, 36, 37, 38, 39, 40, 41};
    for (std::uint32_t code = 0; code <= 130; ++code) {
        QString expected = editions.count(code) ? editions[code] : QString();
        if (withoutHyperV.count(code))
            expected += QStringLiteral(" without Hyper-V");
        EXPECT_EQ(windowsEdition(code), expected) << code;
    }
}

// Expected osCode values, with -1 where no code applies: an empty optional, XP without extended
// facts, product type 2 on 5.0 and 5.1, NT 3.51 and platform 3. From 6.0 on, every case gives 33,
// even through platform() without extended facts. NT 4 server with no suite and Win32s share 29,
// while 95 with " A" and " B" gives different codes.
TEST(OsCode, classifiesEveryFamily)
{
    WindowsVersionFacts dc50 = nt(5, 0, 2195, 2);
    WindowsVersionFacts xpBasic = nt(5, 1, 2600, 1);
    // It differs from the {nt(5, 1, 2600, 1), 4} case only in extended being false, which turns
    // the expected code into -1.
    xpBasic.extended = false;
    const std::vector<std::pair<std::optional<WindowsVersionFacts>, int>> cases = {
        {std::nullopt, -1},
        {nt(10, 0, 22621, 1), 33},
        {nt(10, 0, 20348, 3), 33},
        {nt(6, 0, 6000, 1), 33},
        {platform(2, 6, 1), 33}, // no extended information needed from Vista on
        {nt(5, 2, 3790, 3), 1},
        {nt(5, 2, 3790, 1), 1},
        {nt(5, 1, 2600, 1, 0, std::nullopt, kSuitePersonal), 3},
        {nt(5, 1, 2600, 1), 4},
        {xpBasic, -1},
        {nt(5, 1, 2600, 2), -1},
        {nt(5, 0, 2195, 1, 0, std::nullopt, kSuitePersonal), 6},
        {nt(5, 0, 2195, 1), 7},
        {nt(5, 0, 2195, 3, 0, std::nullopt, kSuiteDatacenter | kSuiteEnterprise), 12},
        {nt(5, 0, 2195, 3, 0, std::nullopt, kSuiteEnterprise), 13},
        {nt(5, 0, 2195, 3), 14},
        {dc50, -1},
        {nt(4, 0, 1381, 1), 20},
        {nt(3, 51, 1057, 1), -1},
        {nt(4, 0, 1381, 3, 0, std::nullopt, kSuiteEnterprise), 28},
        {nt(4, 0, 1381, 3), 29},
        {platform(0, 3, 10), 29},
        {platform(1, 4, 0, QStringLiteral(" B")), 35},
        {platform(1, 4, 0, QStringLiteral(" A")), 34},
        {platform(1, 4, 10, QStringLiteral(" A")), 37},
        {platform(1, 4, 10), 36},
        {platform(1, 4, 90), 38},
        {platform(3, 10, 0), -1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(osCode(cases[i].first), cases[i].second) << "case " << i;
}

// Expected true from Win2000 through Win20XXx64. It is false for WinME, which comes just before
// Win2000 in kKindNames, and for WinUnknown, which comes just after Win20XXx64.
TEST(WindowsKind, currentRangeIsWin2000ToWin20XXx64)
{
    EXPECT_TRUE(isCurrentWindowsKind(WindowsType::Win2000));
    EXPECT_TRUE(isCurrentWindowsKind(WindowsType::Win11x64));
    EXPECT_TRUE(isCurrentWindowsKind(WindowsType::Win20XXx64));
    EXPECT_FALSE(isCurrentWindowsKind(WindowsType::WinME));
    EXPECT_FALSE(isCurrentWindowsKind(WindowsType::WinUnknown));
}

} // namespace
