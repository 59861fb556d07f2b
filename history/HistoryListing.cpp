/*
 * Parses raw history lines into list items and supplies the filtering, day grouping, sorting and
 * counting that the history views use. tokens() splits a line on blanks or commas, honouring
 * double-quoted fields. itemFor() maps tokens 0 to 10 onto the columns, precomputing integer sort
 * keys and the numeric Mbps. items() applies the day filter through shownLines(). markFastest()
 * and sort() rework a displayed list in place. measuredAt() reads a caption's date and time by
 * fixed positions.
 */
#include "history/HistoryListing.h"

#include "measure/ResultFigures.h"
#include "support/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool isSeparatorBlank(QChar c)
{
    // Space and the control codes from 1 up separate tokens.
    return c.unicode() >= 1 && c.unicode() <= 0x20;
}

QString withoutQuestionMarks(QString text)
{
    text.remove(QLatin1Char('?'));
    return text;
}

// Ordinal comparison with only the ASCII letters folded.
int compareAsciiFolded(const QString& a, const QString& b)
{
    // Only a–z are folded; every other character, full-width letters included, compares by its
    // code, so "abc" equals "ABC".
    const auto fold = [](QString text) {
        for (QChar& c : text) {
            if (c >= u'a' && c <= u'z')
                c = QChar(c.unicode() - 0x20);
        }
        return text;
    };
    return fold(a).compare(fold(b));
}

template <typename T>
int sign(T value)
{
    // Reduces any comparison result to -1, 0 or 1, so sort() can multiply it by the direction.
    return (value > T(0)) - (value < T(0));
}

} // namespace

void HistorySortState::click(int clickedColumn)
{
    // A second click on a column already sorted Up turns it Down; any other click, on a new column
    // or on one sorted Down, sorts Up.
    order = (clickedColumn == column && order == SortOrder::Up) ? SortOrder::Down : SortOrder::Up;
    column = clickedColumn;
}

QString HistoryListItem::columnText(int column) const
{
    switch (column) {
    case 0:
        return caption;
    case 1:
        return host;
    case 2:
        return size;
    case 3:
        return kbps;
    case 4:
        return mbps;
    case 5:
        return receiveMode;
    default:
        return {};
    }
}

namespace HistoryListing {

bool isRightAligned(int column)
{
    // The size, Kbps and Mbps columns.
    return column >= 2 && column <= 4;
}

QStringList tokens(const QString& line)
{
    QStringList result;
    const qsizetype n = line.size();
    qsizetype p = 0;
    const auto skipBlanks = [&] {
        while (p < n && isSeparatorBlank(line.at(p)))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        QString token;
        // Inside quotes, "" yields one quote character, and an unclosed quote runs to the end of
        // the line. For example, "a""b" gives a"b.
        if (line.at(p) == u'"') {
            ++p;
            while (p < n) {
                if (line.at(p) == u'"') {
                    if (p + 1 < n && line.at(p + 1) == u'"') {
                        token += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                token += line.at(p++);
            }
        } else {
            const qsizetype start = p;
            // An unquoted token ends at a blank, a control code or a comma.
            while (p < n && line.at(p).unicode() > 0x20 && line.at(p) != u',')
                ++p;
            token = line.mid(start, p - start);
        }
        result << token;
        skipBlanks();
        // One comma after a token is consumed, and a comma that ends the line adds an empty last
        // token. So "a,b," gives a, b and an empty token, and "a,,b" gives a, an empty token and
        // b.
        if (p < n && line.at(p) == u',') {
            if (p + 1 == n)
                result << QString();
            ++p;
            skipBlanks();
        }
    }
    return result;
}

QString firstToken(const QString& text)
{
    const QStringList parts = tokens(text);
    return parts.isEmpty() ? QString() : parts.constFirst();
}

QString dayOf(const QString& line)
{
    // The day is the text up to and including the first ')', with every '?' removed; a line
    // without ')' has an empty day.
    const qsizetype close = line.indexOf(QLatin1Char(')'));
    if (close < 0)
        return {};
    return withoutQuestionMarks(line.left(close + 1));
}

QStringList dayRuns(const QStringList& lines)
{
    QStringList days;
    for (const QString& line : lines) {
        const QString day = dayOf(line);
        // Only consecutive runs merge, so a day that returns after another day is listed again.
        if (days.isEmpty() || days.constLast() != day)
            days << day;
    }
    return days;
}

bool belongsToDay(const QString& line, const QString& day)
{
    // The empty day collects lines that have no ')'. Any other day matches as a substring anywhere
    // in the line.
    return day.isEmpty() ? dayOf(line).isEmpty() : line.contains(day);
}

QList<int> shownLines(const QStringList& lines, const std::optional<QString>& day)
{
    QList<int> shown;
    shown.reserve(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        if (!day || belongsToDay(lines.at(i), *day))
            shown << i;
    }
    return shown;
}

HistoryListItem itemFor(const QStringList& lines, int line)
{
    const QStringList parts = tokens(lines.at(line));
    // Missing tokens read as empty strings.
    const auto part = [&parts](int index) { return index < parts.size() ? parts.at(index) : QString(); };
    const auto joined = [](const QString& a, const QString& b) {
        // Joins with a single space, dropping an empty side, so ("a", "") gives "a".
        return a.isEmpty() ? b : b.isEmpty() ? a : a + QLatin1Char(' ') + b;
    };

    HistoryListItem item;
    item.line = line;
    // Token 0 keeps its '?' for the icon check below; only the caption text loses it.
    item.caption = withoutQuestionMarks(joined(joined(part(0), part(1)), part(2)));
    item.host = part(3);
    item.size = joined(part(4), part(5));
    item.kbps = joined(part(6), part(7));
    item.mbps = joined(part(8), part(9));
    bool whole = false;
    // Disk mode needs token 10 to parse, once trimmed, as exactly the integer 1; any other value,
    // or no token, means memory.
    const bool toDisk = parts.size() > 10 && trimControl(part(10)).toInt(&whole) == 1 && whole;
    item.receiveMode = toDisk ? QStringLiteral("ハードディスク") : QStringLiteral("メモリ");
    item.icon = part(0).contains(QLatin1Char('?')) ? RecordIcon::NotMeasurable : RecordIcon::Normal;
    item.sizeKey = sizeKey(item.size);
    item.kbpsKey = speedKey(item.kbps);
    item.mbpsKey = speedKey(item.mbps);
    bool parsed = false;
    // The chart and fastest speed come from token 8 alone; an unparsable or infinite value becomes
    // 0.
    item.mbpsValue = part(8).toDouble(&parsed);
    if (!parsed || !std::isfinite(item.mbpsValue))
        item.mbpsValue = 0;
    return item;
}

QList<HistoryListItem> items(const QStringList& lines, const std::optional<QString>& day)
{
    QList<HistoryListItem> result;
    const QList<int> shown = shownLines(lines, day);
    result.reserve(shown.size());
    for (const int line : shown)
        result << itemFor(lines, line);
    return result;
}

int fastestIndex(const QList<HistoryListItem>& displayed)
{
    // The first pass finds the highest measurable speed. Because the second pass accepts ties, the
    // last item reaching that speed wins: speeds 5, 9, 9 give index 2. Items with negative speed
    // never qualify, and with no qualifying item the result is -1.
    double highest = 0;
    for (const HistoryListItem& item : displayed) {
        if (item.icon != RecordIcon::NotMeasurable && item.mbpsValue >= highest)
            highest = item.mbpsValue;
    }
    int fastest = -1;
    for (int i = 0; i < displayed.size(); ++i) {
        const HistoryListItem& item = displayed.at(i);
        if (item.icon != RecordIcon::NotMeasurable && item.mbpsValue >= highest) {
            highest = item.mbpsValue;
            fastest = i;
        }
    }
    return fastest;
}

void markFastest(QList<HistoryListItem>& displayed)
{
    // Clearing old marks first leaves at most one item marked Fastest.
    for (HistoryListItem& item : displayed) {
        if (item.icon == RecordIcon::Fastest)
            item.icon = RecordIcon::Normal;
    }
    const int fastest = fastestIndex(displayed);
    if (fastest >= 0)
        displayed[fastest].icon = RecordIcon::Fastest;
}

int64_t sizeKey(const QString& columnText)
{
    bool ok = false;
    // A first token that is not an integer gives 0, so such rows sort together with zero sizes.
    const qlonglong value = firstToken(columnText).toLongLong(&ok);
    return ok ? value : 0;
}

int64_t speedKey(const QString& columnText)
{
    bool ok = false;
    const double value = firstToken(columnText).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0;
    // Speeds become rounded thousandths so that comparisons are exact; for example, 12.3456 gives
    // 12346.
    const double thousandths = std::round(value * 1000.0);
    // Outside the 64-bit range the number is no speed this program wrote.
    if (std::fabs(thousandths) >= 9.2e18)
        return 0;
    return static_cast<int64_t>(thousandths);
}

int compare(const HistoryListItem& a, const HistoryListItem& b, int column)
{
    switch (column) {
    case 0:
        // Captions compare with ASCII letters folded; the default branch compares host and receive
        // mode by their first token only.
        return sign(compareAsciiFolded(a.caption, b.caption));
    case 2:
        return (a.sizeKey > b.sizeKey) - (a.sizeKey < b.sizeKey);
    case 3:
        return (a.kbpsKey > b.kbpsKey) - (a.kbpsKey < b.kbpsKey);
    case 4:
        return (a.mbpsKey > b.mbpsKey) - (a.mbpsKey < b.mbpsKey);
    default:
        return sign(compareAsciiFolded(firstToken(a.columnText(column)), firstToken(b.columnText(column))));
    }
}

void sort(QList<HistoryListItem>& displayed, const HistorySortState& state)
{
    // A column outside the item's columns leaves the order unchanged.
    if (state.column < 0 || state.column >= HistoryListItem::kColumnCount)
        return;
    const int direction = state.order == SortOrder::Down ? -1 : 1;
    std::stable_sort(displayed.begin(), displayed.end(),
                     [&](const HistoryListItem& a, const HistoryListItem& b) {
                         // Negating through `direction` gives the descending order. stable_sort
                         // keeps equal items in their current order in both directions.
                         return compare(a, b, state.column) * direction < 0;
                     });
}

QString totalCountText(qsizetype total, const QLocale& locale)
{
    // The count is formatted for `locale` and prefixed with kRootText.
    return kRootText + QStringLiteral("件数:") + formatCount(total, locale) + QStringLiteral("件");
}

QString shownCountText(const std::optional<QString>& day, qsizetype shown, const QLocale& locale)
{
    // With no day filter, the shown count reads as the total.
    if (!day)
        return totalCountText(shown, locale);
    return *day + QStringLiteral("の履歴件数:") + formatCount(shown, locale) + QStringLiteral("件");
}

QDateTime measuredAt(QStringView caption)
{
    // "yyyy/MM/dd (ddd) HH:mm:ss": read by position, a thousand records at every opening.
    if (caption.size() < 20)
        return {};
    const QStringView date = caption.left(10);
    const QStringView time = caption.right(8);
    if (date.at(4) != u'/' || date.at(7) != u'/' || time.at(2) != u':' || time.at(5) != u':' ||
        caption.at(10) != u' ' || caption.at(caption.size() - 9) != u' ')
        return {};
    bool ok[6] = {};
    const QDate day(date.mid(0, 4).toInt(&ok[0]), date.mid(5, 2).toInt(&ok[1]), date.mid(8, 2).toInt(&ok[2]));
    const QTime clock(time.mid(0, 2).toInt(&ok[3]), time.mid(3, 2).toInt(&ok[4]), time.mid(6, 2).toInt(&ok[5]));
    // Any non-numeric part or impossible value, such as month 13 or hour 25, gives an invalid
    // QDateTime, which callers skip.
    if (std::find(std::begin(ok), std::end(ok), false) != std::end(ok) || !day.isValid() || !clock.isValid())
        return {};
    return QDateTime(day, clock);
}

} // namespace HistoryListing
