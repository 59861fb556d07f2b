/*
 * Checks how ResultSummary turns one comma-separated history line into display lines and raw
 * fields, and how it formats numbers. ExampleLine traces one full line field by field. FieldRules
 * runs a table of lines through the same parse and compares the IP line, the last speed line, the
 * save type and the normalised Kbps of each. NumberPatterns calls the two number formatters
 * directly.
 */
#include "posting/ResultSummary.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultSummary, ExampleLine)
{
    const ResultSummary summary =
        ResultSummary::fromHistoryLine(QStringLiteral("2022/07/07 (木) 21:05:33,192.0.2.10,31457280,byte,81234.567,Kbps,79.331,Mbps,0"));
    const QStringList expected = {
        QStringLiteral("　測定日時： 2022/07/07 (木) 21:05:33"),
        QStringLiteral("　測定IPバージョン： IPv4"),
        QStringLiteral("　測定場所： 192.0.2.10"),
        QStringLiteral("　ファイルサイズ： 31457280 バイト"),
        QStringLiteral("　回線速度(Kbps)： 81,234.567 Kbps"),
        QStringLiteral("　回線速度(Mbps)： 79.331 Mbps"),
    };
    // The speed is under the Gbps threshold, so there are six lines. The Kbps line gets thousands
    // separators, while the raw kbps field checked below keeps the digits as sent.
    EXPECT_EQ(summary.lines, expected);
    EXPECT_EQ(summary.date, u"2022/07/07 (木) 21:05:33");
    EXPECT_EQ(summary.domain, u"192.0.2.10");
    EXPECT_EQ(summary.fileSize, u"31457280");
    EXPECT_EQ(summary.kbps, u"81234.567");
    EXPECT_EQ(summary.mbps, u"79.331");
    // The trailing field "0" selects the memory save type.
    EXPECT_EQ(summary.saveType, u"測定保存タイプ： メモリ");
    EXPECT_TRUE(summary.text().endsWith(QStringLiteral("79.331 Mbps\r\n")));
    // text() ends every line with CRLF, the last one included, so six lines give six separators.
    EXPECT_EQ(summary.text().count(QStringLiteral("\r\n")), 6);
}

TEST(ResultSummary, FieldRules)
{
    struct Case
    {
        const char16_t* line;
        qsizetype lineCount;
        const char16_t* ipLine;
        const char16_t* lastLine;
        const char16_t* saveType;
        const char16_t* kbps;
    };
    // A bracketed host means IPv6 only when the bracket closes. From 500 Mbps on, a seventh line
    // gives the speed in Gbps as Mbps/1024: 499.999 stays in Mbps, 500.000 gives 0.488, and
    // 1234567.5 gives 1,205.632. Only "1", even with blanks around it, selects the hard-disk type;
    // a missing or empty field, "2" or "1.0" all fall back to memory.
    const Case cases[] = {
        {u"d,[2001:db8::1],1,byte,1.000,Kbps,1.000,Mbps,0", 6, u"　測定IPバージョン： IPv6",
         u"　回線速度(Mbps)： 1.000 Mbps", u"測定保存タイプ： メモリ", u"1.000"},
        {u"d,[2001:db8::1,1,byte,1.000,Kbps,1.000,Mbps,0", 6, u"　測定IPバージョン： IPv4",
         u"　回線速度(Mbps)： 1.000 Mbps", u"測定保存タイプ： メモリ", u"1.000"},
        {u"d,h,1,byte,511998.976,Kbps,499.999,Mbps,0", 6, u"　測定IPバージョン： IPv4",
         u"　回線速度(Mbps)： 499.999 Mbps", u"測定保存タイプ： メモリ", u"511998.976"},
        {u"d,h,1,byte,512000.000,Kbps,500.000,Mbps,0", 7, u"　測定IPバージョン： IPv4",
         u"　回線速度(Gbps)： 0.488 Gbps", u"測定保存タイプ： メモリ", u"512000.000"},
        {u"d,h,1,byte,9999999.5,Kbps,1234567.5,Mbps,1", 7, u"　測定IPバージョン： IPv4",
         u"　回線速度(Gbps)： 1,205.632 Gbps", u"測定保存タイプ： ハードディスク", u"9999999.500"},
        {u"d,h,1,byte,1,Kbps,2,Mbps, 1 ", 6, u"　測定IPバージョン： IPv4", u"　回線速度(Mbps)： 2.000 Mbps",
         u"測定保存タイプ： ハードディスク", u"1.000"},
        {u"d,h,1,byte,1,Kbps,2,Mbps", 6, u"　測定IPバージョン： IPv4", u"　回線速度(Mbps)： 2.000 Mbps",
         u"測定保存タイプ： メモリ", u"1.000"},
        {u"d,h,1,byte,1,Kbps,2,Mbps,", 6, u"　測定IPバージョン： IPv4", u"　回線速度(Mbps)： 2.000 Mbps",
         u"測定保存タイプ： メモリ", u"1.000"},
        {u"d,h,1,byte,1,Kbps,2,Mbps,2", 6, u"　測定IPバージョン： IPv4", u"　回線速度(Mbps)： 2.000 Mbps",
         u"測定保存タイプ： メモリ", u"1.000"},
        {u"d,h,1,byte,1,Kbps,2,Mbps,1.0", 6, u"　測定IPバージョン： IPv4", u"　回線速度(Mbps)： 2.000 Mbps",
         u"測定保存タイプ： メモリ", u"1.000"},
        // An older line without the unit after the size.
        {u"d,h,1,3.5,Kbps,4.25,Mbps,1", 6, u"　測定IPバージョン： IPv4", u"　回線速度(Mbps)： 4.250 Mbps",
         u"測定保存タイプ： ハードディスク", u"3.500"},
    };
    for (const Case& c : cases) {
        const ResultSummary summary = ResultSummary::fromHistoryLine(QString::fromUtf16(c.line));
        const std::string label = QString::fromUtf16(c.line).toStdString();
        // The count is asserted first, because at(1) and last() below need the lines to exist.
        ASSERT_EQ(summary.lines.size(), c.lineCount) << label;
        // Index 1 is the IP version line, right after the date line.
        EXPECT_EQ(summary.lines.at(1), QStringView(c.ipLine)) << label;
        EXPECT_EQ(summary.lines.last(), QStringView(c.lastLine)) << label;
        EXPECT_EQ(summary.saveType, QStringView(c.saveType)) << label;
        // The kbps field comes back with three decimals in each case: 1 becomes 1.000 and
        // 9999999.5 becomes 9999999.500.
        EXPECT_EQ(summary.kbps, QStringView(c.kbps)) << label;
    }
}

TEST(ResultSummary, NumberPatterns)
{
    const std::tuple<double, const char*, const char*> cases[] = {
        {0, "0.000", "0.000"},
        {12345.6, "12,345.600", "12345.600"},
        {1234567.891, "1,234,567.891", "1234567.891"},
        {-1234.5, "-1,234.500", "-1234.500"},
    };
    for (const auto& [value, grouped, plain] : cases) {
        // Both formats keep three decimals and the minus sign. Only the grouped form puts a comma
        // between each group of three integer digits.
        EXPECT_EQ(ResultSummary::formatGrouped(value), QLatin1String(grouped)) << value;
        EXPECT_EQ(ResultSummary::formatPlain(value), QLatin1String(plain)) << value;
    }
}

} // namespace
