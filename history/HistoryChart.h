#pragma once

#include "history/HistoryListing.h"

#include <QList>
#include <QString>

#include <cstdint>

// The chart view's data: the shown records as points of speed over time.
namespace HistoryChart {

struct Point
{
    int64_t msecs = 0;  // measurement time, milliseconds since the epoch (local time read as UTC)
    double mbps = 0;
    bool verified = true;
    bool fastest = false;
    QString label;  // what hovering shows
};

// In time order (equal times keep their shown order); records whose date does not read are
// left out, since they have no place on a time axis.
QList<Point> points(const QList<HistoryListItem>& shown);

// The axis top: the smallest of 1, 2 and 5 times a power of ten that holds `highest`.
double axisMaximum(double highest);

inline const QString kTitle = QStringLiteral("速度(Mbps)");
inline const QString kEmpty = QStringLiteral("表示する測定結果がありません");

} // namespace HistoryChart
