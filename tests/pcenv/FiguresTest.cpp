/*
 * Tests the helpers that turn raw facts into report text: processor counts from relationship
 * entries, memory sizes in MB and GB, the processor line, the LAN board list with filter driver
 * names removed, hardware addresses and the TCP tuning lines. Each test calls one helper with
 * fixed input and compares the exact result.
 */
#include "pcenv/NetworkAdapters.h"
#include "pcenv/ProcessorMemory.h"
#include "pcenv/TcpTuning.h"

#include <gtest/gtest.h>

namespace {

TEST(ProcessorCounts, everySetBitOfACoreCountsIncludingBitsAbove31)
{
    // Each entry is a mask, a relationship (0 core, 1 NUMA node, 2 cache, 3 package) and a cache
    // level.
    std::vector<ProcessorRelation> entries;
    entries.push_back({0x3ull << 32, 0, 0}); // a core holding logical processors 32 and 33
    entries.push_back({0x1, 0, 0});
    entries.push_back({0xFFFFFFFFFFFFFFFFull, 3, 0});
    entries.push_back({0x1, 1, 0});
    entries.push_back({0x1, 2, 1});
    entries.push_back({0x1, 2, 2});
    entries.push_back({0x1, 2, 3});
    entries.push_back({0x1, 2, 4}); // a level the report does not count
    // A table larger than the first buffer of 256 entries is counted whole.
    for (int i = 0; i < 300; ++i)
        entries.push_back({0x1, 2, 1});

    // Two core entries give cores 2 and logical 3, the first mask's two bits plus one; the package
    // mask's 64 bits add nothing to logical. L1 is 1 + 300 = 301 and level 4 is not counted.
    const auto counts = countProcessors(entries);
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts->cores, 2);
    EXPECT_EQ(counts->logical, 3);
    EXPECT_EQ(counts->packages, 1);
    EXPECT_EQ(counts->numaNodes, 1);
    EXPECT_EQ(counts->cachesL1, 301);
    EXPECT_EQ(counts->cachesL2, 1);
    EXPECT_EQ(counts->cachesL3, 1);
}

TEST(ProcessorCounts, unknownRelationshipIsAnError)
{
    // Relationship 4 fails the whole count rather than being skipped.
    const auto counts = countProcessors({{0x1, 0, 0}, {0x1, 4, 0}});
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.error().message,
              QStringLiteral("Error: Unsupported LOGICAL_PROCESSOR_RELATIONSHIP value."));
}

TEST(MemoryText, halfAUnitIsAddedThenTiesRoundToEven)
{
    // Each size is divided by 2^20 or 2^30, half a unit is added, and an exact .5 goes to the even
    // neighbour. For 1 GiB, 1,024.5 gives 1,024 MB while 1.5 gives 2 GB; 17091325952 bytes is
    // about 16,299.56 MB, plus 0.5 gives 16,300; zero gives 0.5, which rounds to 0.
    const std::vector<std::tuple<std::int64_t, const char*, const char*>> cases = {
        {0, "0 MB", "0 GB"},
        {1073741824, "1,024 MB", "2 GB"}, // 1,024.5 and 1.5
        {8589934592, "8,192 MB", "8 GB"}, // 8,192.5 and 8.5
        {17091325952, "16,300 MB", "16 GB"},
        {25769803776, "24,576 MB", "24 GB"}, // 24 GiB: 24,576.5 and 24.5
        {1099511627776 * 3, "3,145,728 MB", "3,072 GB"},
        {1048576 * 3 / 2, "2 MB", "1 GB"}, // anything above zero goes up to a whole unit
    };
    for (const auto& [bytes, megabytes, gigabytes] : cases) {
        EXPECT_EQ(formatMegabytes(bytes), QString::fromUtf8(megabytes)) << bytes;
        EXPECT_EQ(formatGigabytes(bytes), QString::fromUtf8(gigabytes)) << bytes;
    }
    EXPECT_EQ(memoryText(17091325952), QStringLiteral("16,300 MB (16 GB)"));
    EXPECT_EQ(memoryText(0), QStringLiteral("0 MB (0 GB)"));
    // Unknown memory gives an empty string, not a zero line.
    EXPECT_EQ(memoryText(std::nullopt), QString());
}

TEST(ProcessorText, trimmedNameWithBothCounts)
{
    // Spaces and tabs around the name are trimmed before the counts are appended.
    EXPECT_EQ(processorText(QStringLiteral(" Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz \t"), 8, 16),
              QStringLiteral(
                  "Intel(R) Core(TM) i7-10700 CPU @ 2.90GHz ( コア数 : 8 コア ( 論理コア数 : 16 コア ) )"));
}

NetworkAdapter adapter(const QString& description, int type)
{
    NetworkAdapter a;
    a.description = description;
    a.type = type;
    return a;
}

TEST(LanBoardText, oneEntryPerAdapterOnlyType71IsWireless)
{
    // No adapters give an empty string; otherwise each description is trimmed and entries are
    // joined by CRLF plus the marker, with only type 71 wireless, so types 6, 23 and 243 are all
    // wired.
    EXPECT_EQ(lanBoardText({}), QString());
    EXPECT_EQ(
        lanBoardText({adapter(QStringLiteral("  Intel Ethernet  "), 6),
                      adapter(QStringLiteral("Intel Wi-Fi 6"), 71), adapter(QStringLiteral("PPP"), 23),
                      adapter(QStringLiteral("Modem"), 243)}),
        QStringLiteral(
            "Intel Ethernet (有線)\r\n　　　　　　　Intel Wi-Fi 6 (無線)\r\n　　　　　　　PPP (有線)\r\n"
            "　　　　　　　Modem (有線)"));
}

TEST(LanBoardText, filterDriverNamesGoAnyCaseAndTheBlankBeforeThemStays)
{
    const QString text =
        lanBoardText({adapter(QStringLiteral("Realtek PCIe GbE - パケット スケジューラ ミニポート"), 6),
                      adapter(QStringLiteral("NIC - AHNLAB personal firewall driver(miniport)"), 71)});
    // From " - " through the filter driver name is removed in any letter case, but the blank that
    // separated it from " (" stays, leaving two spaces.
    EXPECT_EQ(removeFilterDriverNames(text),
              QStringLiteral("Realtek PCIe GbE  (有線)\r\n　　　　　　　NIC  (無線)"));
    // A removal that leaves blanks at the ends trims them.
    EXPECT_EQ(removeFilterDriverNames(QStringLiteral(" - パケット スケジューラ ミニポート x ")),
              QStringLiteral("x"));
}

TEST(MacAddressText, alwaysSixGroups)
{
    // Bytes print as upper-case hex pairs joined by dashes; an empty array gives six zero groups
    // and a longer one is cut to its first six bytes.
    EXPECT_EQ(macAddressText(QByteArray::fromHex("00155dfe0a1b")), QStringLiteral("00-15-5D-FE-0A-1B"));
    EXPECT_EQ(macAddressText(QByteArray()), QStringLiteral("00-00-00-00-00-00"));
    EXPECT_EQ(macAddressText(QByteArray::fromHex("0a0b0c0d0e0f1011")), QStringLiteral("0A-0B-0C-0D-0E-0F"));
}

TEST(TcpTuning, dwordIsSigned)
{
    // The 32-bit value is printed as signed, so 4294967295 shows as -1.
    EXPECT_EQ(dwordText(4294967295u), QStringLiteral("-1"));
    EXPECT_EQ(dwordText(64240), QStringLiteral("64240"));
}

TEST(TcpTuning, interfaceValuesComeFromTheFirstAdapterWithAnMtu)
{
    TcpTuningValues values;
    // The first entry has no MTU and is skipped; the second supplies both MTU and window, and the
    // third is never used.
    pickInterfaceTuning({{std::nullopt, 8192}, {1454, 256960}, {1500, 65535}}, values);
    EXPECT_EQ(values.interfaceMtu, QStringLiteral("1454"));
    EXPECT_EQ(values.interfaceWindow, QStringLiteral("256960"));
    EXPECT_EQ(rwinLine(values), QStringLiteral("RWIN値 ：256960"));

    TcpTuningValues none;
    // With no entry carrying an MTU both values stay empty, and the MTU line reads Default.
    pickInterfaceTuning({{std::nullopt, 8192}, {}}, none);
    EXPECT_EQ(mtuLine(none), QStringLiteral("MTU値 ：Default"));
    EXPECT_EQ(none.interfaceWindow, QString());
}

TEST(TcpTuning, linesSayDefaultWhenAbsentAndTheGlobalWindowWins)
{
    // For RWIN the global window wins over the interface window; a blank buffer value counts as
    // absent and reads Default.
    TcpTuningValues values;
    values.globalWindow = QStringLiteral("64240");
    values.interfaceWindow = QStringLiteral("256960");
    values.receiveBuffer = QStringLiteral(" ");
    values.sendBuffer = QStringLiteral("-1");
    EXPECT_EQ(mtuLine(values), QStringLiteral("MTU値 ：Default"));
    EXPECT_EQ(rwinLine(values), QStringLiteral("RWIN値 ：64240"));
    EXPECT_EQ(afdReceiveLine(values), QStringLiteral("AFD(DefaultReceiveWindow)値 ：Default"));
    EXPECT_EQ(afdSendLine(values), QStringLiteral("AFD(DefaultSendWindow)値 ：-1"));
    EXPECT_EQ(rwinLine(TcpTuningValues{}), QStringLiteral("RWIN値 ：Default"));
}

} // namespace
