#pragma once

#include "history/HistoryListing.h"

#include <QList>
#include <QString>

#include <array>

// The shown records grouped by the hour of day they were measured at: what shows a line that is
// fast at noon and slow in the evening. Only verified records count towards the figures; a "?"
// record's speed is of a transfer that did not match its size, so it is counted apart.
namespace HourOfDayStats {

struct Hour
{
    int hour = 0;         // 0 to 23, the wall clock of the measurement
    int count = 0;        // verified records
    int unverified = 0;   // "?" records at this hour, not in the figures
    double median = 0;    // Mbps; of an even count the mean of the middle two
    double lowest = 0;
    double highest = 0;
};

struct Table
{
    std::array<Hour, 24> hours{};
    int verified = 0;
    int unverified = 0;
    int undated = 0;       // records whose date and time do not read: no hour to put them in
    int slowestHour = -1;  // the hour of the lowest median (the earlier of equal ones); -1 without figures
};

Table group(const QList<HistoryListItem>& shown);

inline const QString kViewTitle = QStringLiteral("時間帯別(&H)");
inline const QString kMedianLegend = QStringLiteral("中央値");
inline const QString kRangeLegend = QStringLiteral("最低〜最高");
inline const QString kSlowestLegend = QStringLiteral("中央値が最も低い時間帯");
inline const QString kHourHeader = QStringLiteral("時間帯");
inline const QString kCountHeader = QStringLiteral("件数");
inline const QString kMedianHeader = QStringLiteral("中央値(Mbps)");
inline const QString kLowestHeader = QStringLiteral("最低(Mbps)");
inline const QString kHighestHeader = QStringLiteral("最高(Mbps)");
inline const QString kUnverifiedHeader = QStringLiteral("測定不能");

// "21時台"
QString hourText(int hour);
// "21時": the chart's axis
QString hourLabel(int hour);
// The line under the chart and the table: the slowest hour and the records left out.
QString summaryText(const Table& table);
// What the chart tells of one hour when it is pointed at: the hour, its median, lowest and
// highest speed, and its counts; empty for a number that is no hour.
QString hourDescription(const Table& table, int hour);

} // namespace HourOfDayStats
