/*
 * Sorts the shown history items into 24 wall-clock hour buckets and computes the count, median,
 * lowest and highest speed of each hour from the items not marked not-measurable. The other
 * functions only read the resulting Table and turn it into the chart's texts, so group() has to
 * run before any of them.
 */
#include "history/HourOfDayStats.h"

#include <QLocale>

#include <algorithm>
#include <vector>

namespace HourOfDayStats {

Table group(const QList<HistoryListItem>& shown)
{
    Table table;
    // Speeds are gathered per hour apart from the table and sorted once each, so the lowest,
    // highest and median can be read straight from positions in the sorted list.
    std::array<std::vector<double>, 24> speeds;
    for (int hour = 0; hour < 24; ++hour)
        table.hours[size_t(hour)].hour = hour;
    for (const HistoryListItem& item : shown) {
        const QDateTime when = HistoryListing::measuredAt(item);
        // An item whose time does not read has no hour to go to, so it is only counted in the
        // table's undated total.
        if (!when.isValid()) {
            ++table.undated;
            continue;
        }
        Hour& hour = table.hours[size_t(when.time().hour())];
        // A not-measurable item still counts at its hour and in the table's total, but its speed
        // stays out of every figure.
        if (item.icon == RecordIcon::NotMeasurable) {
            ++hour.unverified;
            ++table.unverified;
            continue;
        }
        speeds[size_t(hour.hour)].push_back(item.mbpsValue);
        ++table.verified;
    }
    for (Hour& hour : table.hours) {
        std::vector<double>& values = speeds[size_t(hour.hour)];
        if (values.empty())
            continue;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        hour.count = int(n);
        hour.lowest = values.front();
        hour.highest = values.back();
        // For an odd count the middle element is taken, and for an even count the mean of the two
        // middle ones: sorted {2, 5, 9} with n = 3 gives values[1] = 5, and {2, 5, 9, 12} with n =
        // 4 gives (5 + 9) / 2 = 7.
        hour.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        // Hours are visited from 0 to 23 and only a strictly lower median replaces the current
        // one, so of equal medians the earlier hour wins; hours without speeds never take part,
        // and if no hour has any, slowestHour stays -1.
        if (table.slowestHour < 0 || hour.median < table.hours[size_t(table.slowestHour)].median)
            table.slowestHour = hour.hour;
    }
    return table;
}

QString hourText(int hour)
{
    return QStringLiteral("%1時台").arg(hour);
}

QString hourLabel(int hour)
{
    return QStringLiteral("%1時").arg(hour);
}

QString summaryText(const Table& table)
{
    QStringList parts;
    if (table.slowestHour >= 0)
        parts << kSlowestLegend + QStringLiteral("：") + hourText(table.slowestHour);
    else
        parts << QStringLiteral("集計できる測定結果がありません");
    parts << QStringLiteral("集計%1件").arg(table.verified);
    if (table.unverified > 0)
        parts << QStringLiteral("測定不能%1件は除外").arg(table.unverified);
    if (table.undated > 0)
        parts << QStringLiteral("日時の読めない%1件は除外").arg(table.undated);
    // The parts are joined with an ideographic (full-width) space.
    return parts.join(QStringLiteral("　"));
}

QString hourDescription(const Table& table, int hour)
{
    // A number outside 0 to 23 returns an empty string before it could index the 24-element array.
    if (hour < 0 || hour > 23)
        return {};
    const auto mbps = [](double value) {
        // Uses the default QLocale's digit grouping and always three decimals.
        return QLocale().toString(value, 'f', 3) + QStringLiteral(" Mbps");
    };
    const Hour& h = table.hours[size_t(hour)];
    QString text = hourText(hour);
    // The speed lines are shown only when the hour has verified records; an hour without any shows
    // just its name and "件数 0件".
    if (h.count > 0) {
        text += QStringLiteral("\n中央値 ") + mbps(h.median) + QStringLiteral("\n最低 ") + mbps(h.lowest) +
                QStringLiteral("\n最高 ") + mbps(h.highest);
    }
    text += QStringLiteral("\n件数 %1件").arg(h.count);
    if (h.unverified > 0)
        text += QStringLiteral("（測定不能%1件は除外）").arg(h.unverified);
    return text;
}

} // namespace HourOfDayStats
