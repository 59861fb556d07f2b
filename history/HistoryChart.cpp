/*
 * Turns history list items into chart points and picks a rounded top for the speed axis. points()
 * drops items whose caption yields no valid time and copies speed and icon state. It builds the
 * hover text and sorts stably by time. axisMaximum() rounds the highest speed up to 1, 2, 5 or 10
 * times a power of ten.
 */
#include "history/HistoryChart.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace HistoryChart {

QList<Point> points(const QList<HistoryListItem>& shown)
{
    QList<Point> result;
    result.reserve(shown.size());
    for (const HistoryListItem& item : shown) {
        QDateTime when = HistoryListing::measuredAt(item);
        if (!when.isValid())
            continue;
        // The stored time is the wall clock of the measurement: no zone to convert from.
        when.setTimeZone(QTimeZone::utc());
        Point point;
        point.msecs = when.toMSecsSinceEpoch();
        point.mbps = item.mbpsValue;
        point.verified = item.icon != RecordIcon::NotMeasurable;
        point.fastest = item.icon == RecordIcon::Fastest;
        // Hover text is caption, host and Mbps column text on separate lines, plus a status line
        // for unmeasurable or fastest records.
        point.label = item.caption + QLatin1Char('\n') + item.host + QLatin1Char('\n') + item.mbps;
        if (!point.verified)
            point.label += QStringLiteral("\n測定不能(投稿不可)");
        else if (point.fastest)
            point.label += QStringLiteral("\n最速");
        result << point;
    }
    std::stable_sort(result.begin(), result.end(), [](const Point& a, const Point& b) { return a.msecs < b.msecs; });
    return result;
}

double axisMaximum(double highest)
{
    // A non-positive, NaN (where the comparison fails) or infinite value gives an axis top of 1.
    if (!(highest > 0) || !std::isfinite(highest))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(highest)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        // For example, 300 gives power 100; 300 exceeds 200 but not 500, so 500 is returned. The
        // tiny tolerance keeps a value exactly on a step, such as 200, from spilling to the next
        // step through rounding in log10 and pow.
        if (highest <= step * power * (1 + 1e-12))
            return step * power;
    }
    return 10 * power;
}

} // namespace HistoryChart
