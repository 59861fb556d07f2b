#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What the history window shows of the working list: the day tree, one list item per shown
// record, the fastest mark, the sort rule and the status texts. Records are read as text,
// as the history line format allows (a malformed line is shown with what it has).

// Image list order: the legend and the list index the icons by these values.
enum class RecordIcon { Fastest = 0, Normal = 1, NotMeasurable = 2 };

enum class SortOrder { None, Up, Down };

// The list's own sort state: which header carries the arrow. Lives as long as the window.
struct HistorySortState
{
    int column = -1;
    SortOrder order = SortOrder::None;

    // A header click: the first click on a column sorts it ascending, the next descending.
    void click(int clickedColumn);
};

struct HistoryListItem
{
    int line = -1;  // index into the working list: commands act on exactly this record
    QString caption;      // date, weekday and time without '?'
    QString host;
    QString size;         // "10485760 byte"
    QString kbps;         // "1234.567 Kbps"
    QString mbps;         // "1.206 Mbps"
    QString receiveMode;  // "メモリ" or "ハードディスク"
    RecordIcon icon = RecordIcon::Normal;
    double mbpsValue = 0;
    // Sort keys, read once from the texts above (see HistoryListing::sizeKey and speedKey).
    int64_t sizeKey = 0;
    int64_t kbpsKey = 0;
    int64_t mbpsKey = 0;

    static constexpr int kColumnCount = 6;
    QString columnText(int column) const;
};

namespace HistoryListing {

inline const QString kRootText = QStringLiteral("すべての履歴");
inline const QStringList kColumnHeaders{QStringLiteral("測定日時"),   QStringLiteral("測定先"),
                                        QStringLiteral("ファイルサイズ"), QStringLiteral("速度(Kbps)"),
                                        QStringLiteral("速度(Mbps)"), QStringLiteral("測定タイプ")};
inline constexpr int kColumnWidths[HistoryListItem::kColumnCount] = {178, 197, 118, 118, 118, 98};
// Size and speeds are right-aligned, the rest left.
bool isRightAligned(int column);

// A line cut at commas and at runs of blanks and control characters; a token in double
// quotes may hold either (a doubled quote inside stands for one).
QStringList tokens(const QString& line);
// The first of them; empty when there is none.
QString firstToken(const QString& text);
// The line up to and including its first ')', every '?' removed; empty without ')'.
QString dayOf(const QString& line);
// One day per run of consecutive lines of that day, in list order.
QStringList dayRuns(const QStringList& lines);
// A record belongs to a day node when it contains the day text anywhere; the node of lines
// without a day holds just those lines (every line contains the empty text).
bool belongsToDay(const QString& line, const QString& day);

// nullopt: the root node, every record.
QList<int> shownLines(const QStringList& lines, const std::optional<QString>& day);
HistoryListItem itemFor(const QStringList& lines, int line);
// The shown records in working-list order, icons 1 and 2 only.
QList<HistoryListItem> items(const QStringList& lines, const std::optional<QString>& day);

// Marks the fastest record in displayed order: the last postable item whose Mbps is at least
// the highest of all postable ones (so of two equal ones the later shown). A "?" record never
// qualifies, so a list of "?" records only has no fastest.
void markFastest(QList<HistoryListItem>& displayed);
int fastestIndex(const QList<HistoryListItem>& displayed);

// Sort keys. Sizes and speeds compare as 64-bit numbers: a size of 2 GiB or more is a size,
// not 0. Text that does not parse counts as 0.
int64_t sizeKey(const QString& columnText);
int64_t speedKey(const QString& columnText);  // thousandths, rounded
// Sign of the ascending comparison of two items by `column`.
int compare(const HistoryListItem& a, const HistoryListItem& b, int column);
// Stable: equal items keep their order. No sort without a column.
void sort(QList<HistoryListItem>& displayed, const HistorySortState& state);

// Status panels 0 and 1 ("#,##0" in the locale's separators).
QString totalCountText(qsizetype total, const QLocale& locale = QLocale());
QString shownCountText(const std::optional<QString>& day, qsizetype shown, const QLocale& locale = QLocale());

// When the record was measured, from its date and time tokens (the weekday is ignored, so
// any locale's weekday names read); invalid when they do not parse. The caption is the
// record's date text ("yyyy/MM/dd (ddd) HH:mm:ss").
QDateTime measuredAt(QStringView caption);
inline QDateTime measuredAt(const HistoryListItem& item)
{
    return measuredAt(QStringView(item.caption));
}

} // namespace HistoryListing
