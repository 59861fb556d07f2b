/*
 * Tests HourOfDayStats::group, which takes the listing items of history lines, optionally for one
 * day, and buckets the verified speeds by clock hour. Each hour gets a count, median, lowest and
 * highest value; the table also holds the slowest hour and tallies of unverified and undated
 * lines. Each case lists only the hours it expects filled, and every other hour must read all
 * zeros. summaryText turns a table into the one-line text that is shown.
 */
#include "history/HourOfDayStats.h"

#include "HistoryTestFiles.h"

#include <gtest/gtest.h>

#include <optional>

using historytest::line;

namespace {

// One hour of the table as the case expects it; hours not listed must be empty.
struct ExpectedHour
{
    int hour;
    int count;
    int unverified;
    // An hour with no verified records is expected to show 0 for all three figures.
    double median;
    double lowest;
    double highest;
};

struct Case
{
    const char* name;
    QStringList lines;
    std::optional<QString> day;
    QList<ExpectedHour> hours;
    // -1 when no hour has a verified record.
    int slowestHour;
    int unverified;
    // Lines with no readable hour, counted apart from the hours.
    int undated;
};

QString unverifiedLine(const QString& date, const QString& mbps)
{
    // Passes false as the last argument of line(), which the cases rely on to produce a record
    // counted as unverified.
    return line(date, mbps, QStringLiteral("28000000"), false);
}

} // namespace

TEST(HourOfDayStats, GroupsTheShownRecordsByHour)
{
    // The median rule traced: hour 12 has 90, 10 and 50, sorted 10, 50, 90, so the median is 50.
    // Hour 21 has 40, 8, 100 and 12, sorted 8, 12, 40, 100, so the median is (12+40)/2 = 26; that
    // is the lower of the two, so 21 is the slowest hour. Both "garbage" and a 25:00 time count as
    // undated.
    const Case cases[] = {
        {"empty history", {}, std::nullopt, {}, -1, 0, 0},
        {"one record",
         {line("2022/07/07 (木) 14:05:09", "85.449")},
         std::nullopt,
         {{14, 1, 0, 85.449, 85.449, 85.449}},
         14, 0, 0},
        {"hour boundaries: 59:59 stays in its hour, 00:00 starts the next",
         {line("2022/07/07 (木) 20:59:59", "10.000"), line("2022/07/07 (木) 21:00:00", "20.000"),
          line("2022/07/07 (木) 23:59:59", "30.000"), line("2022/07/08 (金) 00:00:00", "40.000")},
         std::nullopt,
         {{0, 1, 0, 40, 40, 40}, {20, 1, 0, 10, 10, 10}, {21, 1, 0, 20, 20, 20}, {23, 1, 0, 30, 30, 30}},
         20, 0, 0},
        {"odd count: the middle value; even count: the mean of the middle two, in any order",
         {line("2022/07/07 (木) 12:01:00", "90.000"), line("2022/07/07 (木) 12:02:00", "10.000"),
          line("2022/07/07 (木) 12:03:00", "50.000"), line("2022/07/08 (金) 21:00:00", "40.000"),
          line("2022/07/08 (金) 21:10:00", "8.000"), line("2022/07/08 (金) 21:20:00", "100.000"),
          line("2022/07/08 (金) 21:30:00", "12.000")},
         std::nullopt,
         {{12, 3, 0, 50, 10, 90}, {21, 4, 0, 26, 8, 100}},
         21, 0, 0},
        {"only ? records at an hour: counted apart, no figures and never the slowest",
         {line("2022/07/07 (木) 09:00:00", "80.000"), unverifiedLine("2022/07/07 (木) 22:00:00", "0.500"),
          unverifiedLine("2022/07/07 (木) 22:30:00", "0.100"), unverifiedLine("2022/07/07 (木) 09:15:00", "1.000")},
         std::nullopt,
         {{9, 1, 1, 80, 80, 80}, {22, 0, 2, 0, 0, 0}},
         9, 3, 0},
        {"a day selected: the other day's records stay out, its empty hours stay empty",
         {line("2022/07/07 (木) 08:00:00", "5.000"), line("2022/07/08 (金) 08:00:00", "70.000"),
          line("2022/07/08 (金) 23:00:00", "60.000")},
         QStringLiteral("2022/07/08 (金)"),
         {{8, 1, 0, 70, 70, 70}, {23, 1, 0, 60, 60, 60}},
         23, 0, 0},
        {"equal lowest medians: the earlier hour is marked",
         {line("2022/07/07 (木) 19:00:00", "30.000"), line("2022/07/07 (木) 03:00:00", "30.000")},
         std::nullopt,
         {{3, 1, 0, 30, 30, 30}, {19, 1, 0, 30, 30, 30}},
         3, 0, 0},
        {"a line without a readable time has no hour",
         {QStringLiteral("garbage"), line("2022/07/07 (木) 25:00:00", "1.000"), line("2022/07/07 (木) 06:00:00", "2.000")},
         std::nullopt,
         {{6, 1, 0, 2, 2, 2}},
         6, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // items() applies the day filter before grouping, so the table sees only the records that
        // are shown.
        const HourOfDayStats::Table table = HourOfDayStats::group(HistoryListing::items(c.lines, c.day));
        EXPECT_EQ(table.slowestHour, c.slowestHour);
        EXPECT_EQ(table.unverified, c.unverified);
        EXPECT_EQ(table.undated, c.undated);
        int verified = 0;
        for (const HourOfDayStats::Hour& hour : table.hours) {
            SCOPED_TRACE(hour.hour);
            // Hours the case does not list default to zeros, so a stray count in any other hour
            // fails.
            ExpectedHour expected{hour.hour, 0, 0, 0, 0, 0};
            for (const ExpectedHour& e : c.hours) {
                if (e.hour == hour.hour)
                    expected = e;
            }
            EXPECT_EQ(hour.count, expected.count);
            EXPECT_EQ(hour.unverified, expected.unverified);
            EXPECT_DOUBLE_EQ(hour.median, expected.median);
            EXPECT_DOUBLE_EQ(hour.lowest, expected.lowest);
            EXPECT_DOUBLE_EQ(hour.highest, expected.highest);
            verified += hour.count;
        }
        // The table's verified total must equal the sum of the per-hour counts.
        EXPECT_EQ(table.verified, verified);
    }
}

TEST(HourOfDayStats, SummaryNamesTheSlowestHourAndWhatWasLeftOut)
{
    const QStringList lines{line("2022/07/07 (木) 21:00:00", "3.000"), line("2022/07/07 (木) 12:00:00", "90.000"),
                            unverifiedLine("2022/07/07 (木) 22:00:00", "0.500")};
    // The two verified lines, 3 and 90, make hour 21 the slowest; the one unverified line is
    // reported as left out rather than counted.
    EXPECT_EQ(HourOfDayStats::summaryText(HourOfDayStats::group(HistoryListing::items(lines, std::nullopt))),
              QStringLiteral("中央値が最も低い時間帯：21時台　集計2件　測定不能1件は除外"));
    // An empty table gives a different text that still states the zero count.
    EXPECT_EQ(HourOfDayStats::summaryText(HourOfDayStats::group({})),
              QStringLiteral("集計できる測定結果がありません　集計0件"));
}
