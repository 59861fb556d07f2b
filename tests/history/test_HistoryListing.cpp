/*
 * Tests the code that turns history lines into the list, tree, CSV and chart. HistoryListing
 * splits a line into tokens, builds items with columns and icons, groups lines by day and sorts
 * them, and markFastest sets icons by the shown order. HistoryWorkingList deletes and copies
 * lines, and HistoryCommands decides warnings and which commands are enabled. HistoryCsv and
 * HistoryChart then take the items. Most lines are built with historytest::line, so only the date,
 * speed, size, verified flag and host vary.
 */
#include "history/HistoryChart.h"
#include "history/HistoryCsv.h"
#include "history/HistoryListing.h"
#include "history/HistoryCommands.h"
#include "history/HistoryWorkingList.h"

#include "HistoryTestFiles.h"

#include <gtest/gtest.h>

using historytest::line;

namespace {

// Three consecutive days; at() joins a day with a time so lines differ only where a test needs
// them to.
const QString kDay1 = QStringLiteral("2022/07/07 (木)");
const QString kDay2 = QStringLiteral("2022/07/08 (金)");
const QString kDay3 = QStringLiteral("2022/07/09 (土)");

QString at(const QString& day, const char* time)
{
    return day + QLatin1Char(' ') + QLatin1String(time);
}

// Icons become ints so a whole list compares in one EXPECT_EQ, using the numbering noted in
// FastestIconRules.
QList<int> iconsOf(const QList<HistoryListItem>& items)
{
    QList<int> icons;
    for (const HistoryListItem& item : items)
        icons << static_cast<int>(item.icon);
    return icons;
}

} // namespace

// Commas separate fields and so do runs of ASCII blanks, with leading blanks dropped. Empty fields
// between or after commas are kept. Double quotes group text that holds commas, and a doubled
// quote inside them yields one quote. Empty text gives no tokens, so "  a   b ,c" gives a, b, c.
TEST(HistoryListing, TokensSplitAtCommasAndRunsOfBlanks)
{
    struct Case
    {
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("2022/07/07 (木) 14:05:09,h,900,byte,1.000,Kbps,1.200,Mbps,0"),
         {"2022/07/07", "(木)", "14:05:09", "h", "900", "byte", "1.000", "Kbps", "1.200", "Mbps", "0"}},
        {QStringLiteral("  a   b ,c"), {"a", "b", "c"}},
        {QStringLiteral("a,,b"), {"a", "", "b"}},
        {QStringLiteral("a,"), {"a", ""}},
        {QStringLiteral("\"x, y\",z"), {"x, y", "z"}},
        {QStringLiteral("\"say \"\"hi\"\"\""), {"say \"hi\""}},
        {QStringLiteral("a\u3000b"), {"a\u3000b"}},  // the ideographic space is no separator
        {QString(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryListing::tokens(c.text), c.expected) << c.text.toStdString();
}

// The caption joins date, weekday and time without the leading "?". Size and speeds keep their
// units. The final flag picks the receive-mode text: 1 gives one text, and a missing flag gives
// the other. A "?" line gets NotMeasurable. A line without fields keeps its whole text as caption,
// an empty host, and its index.
TEST(HistoryListing, ItemColumnsFromALine)
{
    const QStringList lines{
        QStringLiteral("2022/07/07 (木) 14:05:09,speed.example.jp,28000000,byte,87500.000,Kbps,85.449,Mbps,1"),
        QStringLiteral("?2022/07/07 (木) 14:06:00,speed.example.jp:8080,900,byte,1.000,Kbps,0.001,Mbps"),
        QStringLiteral("garbage"),
    };
    const HistoryListItem first = HistoryListing::itemFor(lines, 0);
    EXPECT_EQ(first.caption, "2022/07/07 (木) 14:05:09");
    EXPECT_EQ(first.host, "speed.example.jp");
    EXPECT_EQ(first.size, "28000000 byte");
    EXPECT_EQ(first.kbps, "87500.000 Kbps");
    EXPECT_EQ(first.mbps, "85.449 Mbps");
    EXPECT_EQ(first.receiveMode, "ハードディスク");
    EXPECT_EQ(first.icon, RecordIcon::Normal);

    const HistoryListItem unverified = HistoryListing::itemFor(lines, 1);
    EXPECT_EQ(unverified.caption, "2022/07/07 (木) 14:06:00");
    EXPECT_EQ(unverified.receiveMode, "メモリ");
    EXPECT_EQ(unverified.icon, RecordIcon::NotMeasurable);

    const HistoryListItem garbage = HistoryListing::itemFor(lines, 2);
    EXPECT_EQ(garbage.caption, "garbage");
    EXPECT_TRUE(garbage.host.isEmpty());
    EXPECT_EQ(garbage.line, 2);
}

// dayRuns gives one entry per run of consecutive lines with the same day, so kDay1 appears twice,
// and lines without a day give an empty entry. shownLines gathers a day's indices across all its
// runs (0, 1, 4), while nullopt gives every line.
TEST(HistoryListing, DaysInRunsAndTheirRecords)
{
    const QStringList lines{line(at(kDay1, "10:00:00"), "1.000"), line(at(kDay1, "11:00:00"), "1.000", "900", false),
                            line(at(kDay2, "10:00:00"), "1.000"), line(at(kDay3, "10:00:00"), "1.000"),
                            line(at(kDay1, "12:00:00"), "1.000"), QStringLiteral("no day here")};
    // A day that comes back after another gives a node of its own, as the runs fall.
    EXPECT_EQ(HistoryListing::dayRuns(lines), (QStringList{kDay1, kDay2, kDay3, kDay1, QString()}));
    EXPECT_EQ(HistoryListing::shownLines(lines, kDay1), (QList<int>{0, 1, 4}));
    EXPECT_EQ(HistoryListing::shownLines(lines, std::nullopt).size(), 6);
    // The node of lines without a day holds those lines, not every line.
    EXPECT_EQ(HistoryListing::shownLines(lines, QString()), (QList<int>{5}));
    EXPECT_TRUE(HistoryListing::dayRuns({}).isEmpty());

    // totalCountText groups digits by the locale, so 1000 becomes 1,000 in the Japanese locale.
    EXPECT_EQ(HistoryListing::shownCountText(kDay1, 3), "2022/07/07 (木)の履歴件数:3件");
    EXPECT_EQ(HistoryListing::shownCountText(std::nullopt, 0), "すべての履歴件数:0件");
    EXPECT_EQ(HistoryListing::totalCountText(1000, QLocale(QLocale::Japanese, QLocale::Japan)), "すべての履歴件数:1,000件");
}

// Only verified records can be fastest: the highest Mbps wins and the later record in shown order
// takes a tie. A zero speed can still win, and speeds compare as numbers, so 10.050 beats 9.900.
// When every record is unverified, none is marked.
TEST(HistoryListing, FastestIconRules)
{
    struct Case
    {
        const char* name;
        QStringList lines;
        QList<int> icons;  // 0 fastest, 1 normal, 2 not measurable
    };
    const Case cases[] = {
        {"the later of two equal highest",
         {line(at(kDay1, "10:00:00"), "5.000"), line(at(kDay1, "11:00:00"), "9.000"),
          line(at(kDay1, "12:00:00"), "9.000")},
         {1, 1, 0}},
        {"never a ? record, even the highest",
         {line(at(kDay1, "10:00:00"), "5.000"), line(at(kDay1, "11:00:00"), "99.000", "900", false)},
         {0, 2}},
        {"none among ? records only",
         {line(at(kDay1, "10:00:00"), "5.000", "900", false), line(at(kDay1, "11:00:00"), "6.000", "900", false)},
         {2, 2}},
        {"a zero speed still is the fastest of zeros",
         {line(at(kDay1, "10:00:00"), "0.000"), line(at(kDay1, "11:00:00"), "0.000")},
         {1, 0}},
        {"numbers, not text", {line(at(kDay1, "10:00:00"), "10.050"), line(at(kDay1, "11:00:00"), "9.900")}, {0, 1}},
    };
    for (const Case& c : cases) {
        // A nullopt day lists every line in file order before the marks are set.
        QList<HistoryListItem> items = HistoryListing::items(c.lines, std::nullopt);
        HistoryListing::markFastest(items);
        EXPECT_EQ(iconsOf(items), c.icons) << c.name;
    }

    // The mark follows the displayed order: sorted descending, the other equal record is shown later.
    const QStringList equal{line(at(kDay1, "10:00:00"), "9.000"), line(at(kDay1, "11:00:00"), "9.000")};
    QList<HistoryListItem> items = HistoryListing::items(equal, std::nullopt);
    HistoryListing::sort(items, {0, SortOrder::Down});
    HistoryListing::markFastest(items);
    EXPECT_EQ(items.at(1).line, 0);
    EXPECT_EQ(items.at(1).icon, RecordIcon::Fastest);
    EXPECT_EQ(items.at(0).icon, RecordIcon::Normal);
}

// Each case lists lines in their expected ascending order. The test reverses them, sorts up, and
// maps items back through item.line to compare, then sorting down must put the last expected line
// first. Hosts sort ignoring case (a, B, c), sizes as 64-bit numbers, and speeds numerically.
TEST(HistoryListing, SortsEveryColumnByItsKind)
{
    struct Case
    {
        int column;
        QStringList lines;  // in the expected ascending order after sorting their reverse
    };
    const Case cases[] = {
        {0, {line(at(kDay1, "09:00:00"), "1"), line(at(kDay1, "10:00:00"), "1"), line(at(kDay2, "08:00:00"), "1")}},
        {1,
         {line(at(kDay1, "10:00:00"), "1", "1", true, "a.example"), line(at(kDay1, "10:00:00"), "1", "1", true, "B.example"),
          line(at(kDay1, "10:00:00"), "1", "1", true, "c.example")}},
        // 900 before 10485760, and sizes of 2 GiB and more are sizes, not 0.
        {2,
         {line(at(kDay1, "10:00:00"), "1", "900"), line(at(kDay1, "10:00:00"), "1", "10485760"),
          line(at(kDay1, "10:00:00"), "1", "2147483648"), line(at(kDay1, "10:00:00"), "1", "5000000000")}},
        {4,
         {line(at(kDay1, "10:00:00"), "1.200"), line(at(kDay1, "10:00:00"), "10.050"),
          line(at(kDay1, "10:00:00"), "3000000.000")}},
    };
    for (const Case& c : cases) {
        QStringList reversed(c.lines.crbegin(), c.lines.crend());
        QList<HistoryListItem> items = HistoryListing::items(reversed, std::nullopt);
        HistoryListing::sort(items, {c.column, SortOrder::Up});
        QStringList ascending;
        for (const HistoryListItem& item : items)
            ascending << reversed.at(item.line);
        EXPECT_EQ(ascending, c.lines) << "column " << c.column;
        HistoryListing::sort(items, {c.column, SortOrder::Down});
        EXPECT_EQ(reversed.at(items.constFirst().line), c.lines.constLast()) << "column " << c.column;
    }

    // sizeKey reads the leading number, with 0 when there is none. speedKey scales Mbps by 1000
    // and rounds, so 10.0505 gives 10050.5 and then 10051. A value too large for the key, such as
    // 1e300, gives 0.
    EXPECT_EQ(HistoryListing::sizeKey(QStringLiteral("5000000000 byte")), 5000000000LL);
    EXPECT_EQ(HistoryListing::sizeKey(QStringLiteral("abc byte")), 0);
    EXPECT_EQ(HistoryListing::speedKey(QStringLiteral("10.0505 Mbps")), 10051);
    EXPECT_EQ(HistoryListing::speedKey(QStringLiteral("1e300 Mbps")), 0);
}

// Clicking a new column starts ascending, and clicking the same column again toggles the order.
TEST(HistoryListing, HeaderClicksAscendThenDescend)
{
    HistorySortState state;
    state.click(4);
    EXPECT_EQ(state.order, SortOrder::Up);
    state.click(4);
    EXPECT_EQ(state.order, SortOrder::Down);
    state.click(4);
    EXPECT_EQ(state.order, SortOrder::Up);
    state.click(2);
    EXPECT_EQ(state.column, 2);
    EXPECT_EQ(state.order, SortOrder::Up);
}

TEST(HistoryWorkingList, DeletesAndCopiesExactlyTheChosenRecords)
{
    // Two records of the same second: one measured, one that failed its check.
    const QString same = at(kDay1, "10:00:00");
    const QStringList lines{line(same, "5.000"), line(same, "0.000", "900", false), line(at(kDay2, "10:00:00"), "1")};

    // deleteLines removes lines by index, even when two lines share a timestamp.
    HistoryWorkingList first(lines);
    first.deleteLines({0});
    EXPECT_EQ(first.lines(), (QStringList{lines.at(1), lines.at(2)}));
    HistoryWorkingList second(lines);
    // A repeated index removes its line only once, and original() still returns the lines given at
    // construction.
    second.deleteLines({1, 1});
    EXPECT_EQ(second.lines(), (QStringList{lines.at(0), lines.at(2)}));
    EXPECT_TRUE(second.isChanged());
    EXPECT_EQ(second.original(), lines);

    const HistoryWorkingList copy(lines);
    // copyLines follows the order given, not file order, and each copied line ends with CR LF; an
    // empty list copies to an empty string.
    EXPECT_EQ(copy.copyLines({2, 1}), lines.at(2) + "\r\n" + lines.at(1) + "\r\n");
    EXPECT_EQ(copy.copyDay(kDay1), lines.at(0) + "\r\n" + lines.at(1) + "\r\n");
    EXPECT_EQ(copy.copyAll(), lines.join("\r\n") + "\r\n");
    EXPECT_EQ(HistoryWorkingList().copyAll(), QString());

    HistoryWorkingList day(lines);
    // deleteDay removes every line of that day and keeps the others in order.
    day.deleteDay(kDay1);
    EXPECT_EQ(day.lines(), (QStringList{lines.at(2)}));
}

TEST(HistoryWorkingList, PostChecksAndEnabling)
{
    const QStringList lines{line(at(kDay1, "10:00:00"), "5.000"), line(at(kDay1, "11:00:00"), "1", "900", false)};
    // A post needs exactly one selected, verified line, which is returned with no warning. An
    // unverified line, or a selection of zero or two lines, gives the matching warning.
    EXPECT_EQ(HistoryCommands::checkPost(lines, {0}, true).warning, QString());
    EXPECT_EQ(HistoryCommands::checkPost(lines, {0}, true).line, lines.at(0));
    EXPECT_EQ(HistoryCommands::checkPost(lines, {1}, true).warning, "投稿出来ない測定結果です。");
    EXPECT_EQ(HistoryCommands::checkPost(lines, {0, 1}, true).warning, "履歴一覧から１つ測定結果を選んでください。");
    EXPECT_EQ(HistoryCommands::checkPost(lines, {}, false).warning, "履歴一覧から１つ測定結果を選んでください。");
    EXPECT_EQ(HistoryCommands::deleteDayQuestion(kDay1),
              "選択された 2022/07/07 (木) の測定履歴をすべて削除します。よろしいですか？");

    struct Case
    {
        bool tree;
        int selected;
        bool node;
        bool post, remove, copy;
    };
    // In list mode, no selection disables everything, one line enables all three commands, and two
    // lines allow delete and copy but not post. In tree mode with one selection, post stays off,
    // and delete and copy follow the node flag.
    const Case cases[] = {
        {false, 0, true, false, false, false}, {false, 1, true, true, true, true},
        {false, 2, false, false, true, true},  {true, 1, true, false, true, true},
        {true, 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        const HistoryCommands::Enabling e = HistoryCommands::enabling(c.tree, c.selected, c.node);
        EXPECT_EQ(e.post, c.post);
        EXPECT_EQ(e.remove, c.remove);
        EXPECT_EQ(e.copy, c.copy);
    }
}

TEST(HistoryCsv, ShownRecordsWithBomAndHeader)
{
    const QStringList lines{
        QStringLiteral("2022/07/07 (木) 14:05:09,speed.example.jp,5000000000,byte,87500.000,Kbps,85.449,Mbps,0"),
        QStringLiteral("?2022/07/08 (金) 09:00:00,speed.example.jp:8080,900,byte,1.000,Kbps,0.001,Mbps"),
        QStringLiteral("ab\"c,x"),
    };
    // The CSV starts with a UTF-8 BOM and a header and drops the unit columns. The verified column
    // is 0 for "?" lines and 1 otherwise, and receive mode is the trailing flag or empty. A line
    // that does not parse is written whole as a quoted date field, with its comma turned into a
    // space and its quote doubled.
    const QByteArray csv = HistoryCsv::document(lines);
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") +
                                QStringLiteral("date,host,bytes,Kbps,Mbps,verified,receive mode\r\n"
                                               "2022/07/07 (木) 14:05:09,speed.example.jp,5000000000,87500.000,85.449,1,0\r\n"
                                               "2022/07/08 (金) 09:00:00,speed.example.jp:8080,900,1.000,0.001,0,\r\n"
                                               "\"ab\"\"c x\",,,,,1,\r\n")
                                    .toUtf8();
    // A quote in a malformed line is doubled inside quotes, not passed on to split the row.
    EXPECT_EQ(csv, expected) << csv.toStdString();

    // Only the records shown, in their shown order.
    QList<HistoryListItem> shown = HistoryListing::items(lines, QStringLiteral("2022/07/08 (金)"));
    // Only the shown day's record is written, so the header and that one row give two CR LF.
    EXPECT_EQ(HistoryCsv::document(shown, lines).count("\r\n"), 2);
}

TEST(HistoryChart, PointsInTimeOrderWithoutUnreadableDates)
{
    const QStringList lines{line(at(kDay2, "00:00:00"), "3.000"), line(at(kDay1, "23:59:59"), "9.000"),
                            line(at(kDay1, "08:00:00"), "1.000", "900", false), QStringLiteral("garbage,line"),
                            line(QStringLiteral("2022/13/45 (木) 10:00:00"), "1.000")};
    QList<HistoryListItem> items = HistoryListing::items(lines, std::nullopt);
    HistoryListing::markFastest(items);
    // Lines with unreadable dates (month 13) and lines without a date are dropped, the rest are
    // ordered by time, and unverified records stay with verified false.
    const QList<HistoryChart::Point> points = HistoryChart::points(items);
    ASSERT_EQ(points.size(), 3);
    EXPECT_FALSE(points.at(0).verified);
    EXPECT_TRUE(points.at(1).fastest);
    EXPECT_DOUBLE_EQ(points.at(1).mbps, 9.0);
    EXPECT_EQ(points.at(2).msecs - points.at(1).msecs, 1000) << "one second across midnight";
    EXPECT_TRUE(points.at(1).label.startsWith("2022/07/07 (木) 23:59:59\nspeed.example.jp\n9.000 Mbps"));

    // Each pair is a highest value and its axis top. They fit the smallest 1, 2 or 5 times a power
    // of ten at or above the value, with 1 for zero or less: 87.6 gives 100 and 250 gives 500.
    const std::pair<double, double> axes[] = {{0, 1}, {0.3, 0.5}, {1, 1}, {1.2, 2}, {87.6, 100}, {250, 500}, {-1, 1}};
    for (const auto& [highest, top] : axes)
        EXPECT_DOUBLE_EQ(HistoryChart::axisMaximum(highest), top) << highest;
}
