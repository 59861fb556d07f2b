#pragma once

#include "history/HourOfDayStats.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What `kestrin-cli history` prints besides the stored lines: the by-hour table and the figures
// for a metrics scraper.
namespace HistoryReports {

// One row per hour 0 to 23 (hours without records show "-"), then the summary line.
QString byHourText(const HourOfDayStats::Table& table);
// {"hours":[{"hour":0,"count":…,"unverified":…,"median_mbps":…|null,…}×24],"verified":…,
//  "unverified":…,"undated":…,"slowest_hour":…|null}
QJsonObject byHourJson(const HourOfDayStats::Table& table);

// The newest record and the totals in the OpenMetrics text format, ending with "# EOF".
QString openMetrics(const QStringList& lines);

} // namespace HistoryReports
