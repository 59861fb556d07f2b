#include "measure/ResultFigures.h"

#include <gtest/gtest.h>

namespace {

const QLocale japanese(QLocale::Japanese, QLocale::Japan);

TEST(ResultFigures, TwentyEightMegabytesInTwoAndAHalfSeconds)
{
    CompletionInput in;
    in.elapsedMs = 2500;
    in.announcedSize = in.receivedSize = in.sizeBefore = in.sizeAfter = 28'000'000;
    in.url = "http://speed.example.jp:8080/ksts/nnn28.jpg";
    in.dateText = "2022/07/07 (木) 14:05:09";

    const ResultFigures r = computeResultFigures(in, japanese);
    EXPECT_EQ(r.fileSizeText, "28000000 バイト");
    EXPECT_EQ(r.elapsedText, "00:00:02.500");
    EXPECT_EQ(r.bytesPerSecondText, "11,200,000.000 Byte/s");
    EXPECT_EQ(r.bpsText, "89,600,000.000 bps");
    EXPECT_EQ(r.kbpsText, "87,500.000 Kbps");
    EXPECT_EQ(r.mbpsText, "85.449 Mbps");
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.line,
              "2022/07/07 (木) 14:05:09,speed.example.jp:8080,28000000,byte,87500.000,Kbps,85.449,Mbps,0");
}

TEST(ResultFigures, VerdictFollowsTheThreeSizes)
{
    struct Case {
        const char* what;
        int64_t announced, received, before, after;
        bool verified;
    };
    const Case cases[] = {
        {"all equal", 1000, 1000, 1000, 1000, true},
        {"size changed between the two HEADs", 1000, 1000, 1000, 1001, false},
        {"second HEAD failed", 1000, 1000, 1000, 0, false},
        {"received count short", 900, 900, 1000, 1000, false},
        {"no content length anywhere", -1, 1000, -1, -1, false},
        {"HEAD gave a length, GET was chunked", -1, 1000, 1000, 1000, false},
        {"GET announced more than arrived", 1000000, 1000, 1000, 1000, false},
        {"an empty file", 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        CompletionInput in;
        in.elapsedMs = 1000;
        in.announcedSize = c.announced;
        in.receivedSize = c.received;
        in.sizeBefore = c.before;
        in.sizeAfter = c.after;
        in.url = "http://h/x.jpg";
        in.dateText = "D";
        const ResultFigures r = computeResultFigures(in, japanese);
        EXPECT_EQ(r.verified, c.verified) << c.what;
        EXPECT_EQ(r.line.startsWith('?'), !c.verified) << c.what;
        EXPECT_EQ(r.line.endsWith(",Mbps"), !c.verified) << c.what << ": unverified lines have no mode digit";
    }
}

TEST(ResultFigures, SizesOfTwoGigabytesAndMoreStayPositive)
{
    CompletionInput in;
    in.elapsedMs = 1000;
    in.announcedSize = in.receivedSize = in.sizeBefore = in.sizeAfter = 3'000'000'000LL;
    in.url = "http://h/big.jpg";
    const ResultFigures r = computeResultFigures(in, japanese);
    EXPECT_EQ(r.fileSizeText, "3000000000 バイト");
    EXPECT_DOUBLE_EQ(r.bytesPerSecond, 3e9);
    EXPECT_TRUE(r.verified);
}

// Speeds and the size come from the bytes that arrived, whatever was announced, and are never negative.
TEST(ResultFigures, SpeedsComeFromReceivedBytes)
{
    const int64_t announced[] = {-1, 0, 5, 1000, INT64_MAX};
    for (const int64_t a : announced) {
        CompletionInput in;
        in.elapsedMs = 1000;
        in.announcedSize = a;
        in.sizeBefore = a;
        in.sizeAfter = a;
        in.receivedSize = 1000;
        in.url = "http://h/x.jpg";
        const ResultFigures r = computeResultFigures(in, japanese);
        EXPECT_EQ(r.fileSize, 1000) << a;
        EXPECT_DOUBLE_EQ(r.bytesPerSecond, 1000.0) << a;
        EXPECT_EQ(r.verified, a == 1000) << a;
        EXPECT_FALSE(r.line.contains(",-")) << a;
        EXPECT_TRUE(r.line.contains(",1000,byte,")) << a;
    }
}

TEST(ResultFigures, ZeroElapsedTimeGivesZeroSpeeds)
{
    CompletionInput in;
    in.elapsedMs = 0;
    in.announcedSize = 1000;
    const ResultFigures r = computeResultFigures(in, japanese);
    EXPECT_EQ(r.bytesPerSecond, 0.0);
    EXPECT_EQ(r.mbps, 0.0);
}

TEST(ResultFigures, LineNumbersUseAPointWhateverTheLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    CompletionInput in;
    in.elapsedMs = 2500;
    in.announcedSize = in.receivedSize = in.sizeBefore = in.sizeAfter = 28'000'000;
    in.url = "http://h/x.jpg";
    in.dateText = "D";
    const ResultFigures r = computeResultFigures(in, german);
    EXPECT_EQ(r.line, "D,h,28000000,byte,87500.000,Kbps,85.449,Mbps,0");
    EXPECT_EQ(r.line.count(','), 8);
    EXPECT_EQ(r.kbpsText, "87.500,000 Kbps") << "displayed texts follow the locale";
}

TEST(ResultFigures, ElapsedTimeTexts)
{
    const std::pair<double, const char*> cases[] = {
        {5007, "00:00:05.007"},    {5070, "00:00:05.070"},    {12345, "00:00:12.345"},
        {2500, "00:00:02.500"},    {0, "00:00:00.000"},       {0.5, "00:00:00.000"},
        {1.5, "00:00:00.002"},     {2.5, "00:00:00.002"},     {5, "00:00:00.005"},
        {3'723'004, "01:02:03.004"}, {86'400'000 + 1000, "00:00:01.000"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(formatElapsed(ms), text) << ms;
}

TEST(ResultFigures, Domain)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://speed.example.jp/ksts/a.jpg", "speed.example.jp"},
        {"https://127.0.0.1:8443/a.jpg", "127.0.0.1:8443"},
        {"http://[::1]:8080/a.jpg", "[::1]:8080"},
        {"http://host", "host"},
        {"HTTP://host/a.jpg", "host"},
        {"http://user:pass@host:81/a.jpg", "host:81"},       // user info is never stored
        {"http://u:p,1,byte@host/a.jpg", "host"},            // nor can it add fields
        {"http://a@b@host/a.jpg", "host"},
        {"http://host?x=/a.jpg", "host"},
        {"http://ho,st\r\n/a.jpg", "host"},
    };
    for (const auto& [url, domain] : cases)
        EXPECT_EQ(measurementDomain(url), domain) << url;
}

TEST(ResultFigures, DateTextUsesTheLocaleWeekday)
{
    const QDateTime when(QDate(2022, 7, 7), QTime(14, 5, 9));
    EXPECT_EQ(formatMeasurementDate(when, japanese), "2022/07/07 (木) 14:05:09");
}

TEST(ResultFigures, ProgressText)
{
    EXPECT_EQ(progressText(1'048'576, 28'000'000, true, 1000, japanese), "1,048,576/28,000,000 バイト (8.000Mbps)");
    EXPECT_EQ(progressText(1'048'576, 28'000'000, false, 1000, japanese), "1,048,576/28,000,000 バイト");
    EXPECT_EQ(progressText(10, 100, true, 0, japanese), "10/100 バイト (0.000Mbps)");
}

ResultFigures verifiedResult(const char* date, double mbps, bool verified = true)
{
    ResultFigures r;
    r.dateText = date;
    r.mbps = mbps;
    r.kbps = mbps * 1024;
    r.verified = verified;
    return r;
}

TEST(PersonalBestRules, EqualReplacesSlowerAndUnverifiedNever)
{
    PersonalBest best;
    EXPECT_TRUE(offerPersonalBest(best, verifiedResult("A", 85.449), 0));
    EXPECT_TRUE(offerPersonalBest(best, verifiedResult("B", 85.449), 1)) << "an equal result replaces the best";
    EXPECT_EQ(best.dateText, "B");
    EXPECT_EQ(best.lineIndex, 1);
    EXPECT_FALSE(offerPersonalBest(best, verifiedResult("C", 85.0), 2));
    EXPECT_FALSE(offerPersonalBest(best, verifiedResult("D", 900.0, false), 3)) << "unverified never counts";
    EXPECT_EQ(best.dateText, "B");
    EXPECT_DOUBLE_EQ(best.maxKbps, 85.449 * 1024);
}

TEST(PersonalBestRules, LineLookup)
{
    const QStringList lines{"2022/07/07 (木) 14:05:09,h,1,byte", "2022/07/08 (金) 10:00:00,h,1,byte",
                            "?2022/07/08 (金) 10:00:00,h,1,byte"};
    EXPECT_EQ(findPersonalBestLine(lines, "2022/07/08 (金) 10:00:00"), 1);
    EXPECT_EQ(findPersonalBestLine(lines, "2023/01/01 (日) 00:00:00"), PersonalBest::kNoLine);
    EXPECT_EQ(findPersonalBestLine(lines, ""), PersonalBest::kNoLine) << "no best matches no line";
}

} // namespace
