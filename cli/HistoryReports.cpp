/*
 * Renders the history for the history command as an hour-of-day table, as JSON or as OpenMetrics
 * text. byHourText and byHourJson lay out a table that HourOfDayStats has already grouped.
 * openMetrics parses each history line itself, writes the newest measurement as gauges and the
 * totals as counters, and ends with the "# EOF" line the OpenMetrics text format requires.
 */
#include "cli/HistoryReports.h"

#include "history/MeasurementRecord.h"

#include <QJsonArray>
#include <QJsonValue>

#include <optional>

namespace HistoryReports {

namespace {

QString mbpsText(double value)
{
    // Three decimals, so 95.2 becomes "95.200".
    return QString::number(value, 'f', 3);
}

// Right-aligned to `width` display columns; the headers hold full-width characters.
QString cell(const QString& text, int width)
{
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    // Text wider than the column gets no padding, and qMax keeps the count from going negative.
    return QString(qMax(0, width - columns), QLatin1Char(' ')) + text;
}

// A label value: backslash, double quote and line feed are escaped.
QString labelValue(QString text)
{
    // Backslashes are escaped first, so the backslashes added for quotes and line feeds are not
    // doubled afterwards.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

// Shortest text that reads back as the same double.
QString number(double value)
{
    // For example, 0.1 prints as "0.1" and not as 0.10000000000000001.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void family(QString& text, const QString& name, const char* type, const QString& unit, const QString& help)
{
    // The UNIT line is written only for a non-empty unit; TYPE and HELP are always written.
    text += QStringLiteral("# TYPE %1 %2\n").arg(name, QLatin1String(type));
    if (!unit.isEmpty())
        text += QStringLiteral("# UNIT %1 %2\n").arg(name, unit);
    text += QStringLiteral("# HELP %1 %2\n").arg(name, help);
}

} // namespace

QString byHourText(const HourOfDayStats::Table& table)
{
    using namespace HourOfDayStats;
    constexpr int kWidths[] = {8, 6, 14, 12, 12, 10};
    QString text = cell(kHourHeader, kWidths[0]) + cell(kCountHeader, kWidths[1]) + cell(kMedianHeader, kWidths[2]) +
                   cell(kLowestHeader, kWidths[3]) + cell(kHighestHeader, kWidths[4]) +
                   cell(kUnverifiedHeader, kWidths[5]) + QLatin1Char('\n');
    for (const Hour& hour : table.hours) {
        // An hour with no measurements shows "-" in the three speed columns, while its counts
        // still print as numbers.
        const bool any = hour.count > 0;
        const QString none = QStringLiteral("-");
        QString row = cell(hourText(hour.hour), kWidths[0]) + cell(QString::number(hour.count), kWidths[1]) +
                      cell(any ? mbpsText(hour.median) : none, kWidths[2]) +
                      cell(any ? mbpsText(hour.lowest) : none, kWidths[3]) +
                      cell(any ? mbpsText(hour.highest) : none, kWidths[4]) +
                      cell(QString::number(hour.unverified), kWidths[5]);
        // The arrow marks the slowest hour. When the table has none (negative slowestHour), no row
        // carries it.
        if (hour.hour == table.slowestHour)
            row += QStringLiteral("  ←");
        text += row + QLatin1Char('\n');
    }
    // The summary lines from HourOfDayStats follow the last hour row.
    return text + summaryText(table) + QLatin1Char('\n');
}

QJsonObject byHourJson(const HourOfDayStats::Table& table)
{
    QJsonArray hours;
    for (const HourOfDayStats::Hour& hour : table.hours) {
        const bool any = hour.count > 0;
        hours.append(QJsonObject{
            {"hour", hour.hour},
            {"count", hour.count},
            {"unverified", hour.unverified},
            {"median_mbps", any ? QJsonValue(hour.median) : QJsonValue()},
            {"lowest_mbps", any ? QJsonValue(hour.lowest) : QJsonValue()},
            {"highest_mbps", any ? QJsonValue(hour.highest) : QJsonValue()},
        });
    }
    return QJsonObject{
        {"hours", hours},
        {"verified", table.verified},
        {"unverified", table.unverified},
        {"undated", table.undated},
        {"slowest_hour", table.slowestHour >= 0 ? QJsonValue(table.slowestHour) : QJsonValue()},
    };
}

QString openMetrics(const QStringList& lines)
{
    // Failed runs leave no line in the history, so the only failures it knows of are the "?"
    // lines: transfers that ended but did not match their announced size.
    int measurements = 0;
    int failures = 0;
    std::optional<MeasurementRecord> newest;
    for (const QString& line : lines) {
        std::optional<MeasurementRecord> record = MeasurementRecord::parse(line);
        // Lines that do not parse are skipped and not counted. Because the lines run oldest first,
        // the last parsed record is the newest.
        if (!record)
            continue;
        ++measurements;
        if (!record->verified)
            ++failures;
        newest = std::move(record);
    }

    QString text;
    if (newest) {
        // The target label is the newest record's domain, escaped for use as a label value.
        const QString label = QStringLiteral("{target=\"%1\"}").arg(labelValue(newest->domain));
        const double size = newest->size.toDouble();
        const double mbps = newest->mbps.toDouble();
        // The line keeps the speed, not the time: Kbps is bits per second / 1024.
        const double kbps = newest->kbps.toDouble();
        // For example, 28,000,000 bytes at 27,343.75 Kbps gives 224,000,000 bits divided by
        // 28,000,000 bit/s, which is 8 s. A zero speed gives 0 and avoids dividing by zero.
        const double elapsed = kbps > 0 ? size * 8 / (kbps * 1024) : 0;
        family(text, QStringLiteral("kestrin_last_download_mbps"), "gauge", {},
               QStringLiteral("Download speed of the newest measurement in Mbps (2^20 bits per second)."));
        text += QStringLiteral("kestrin_last_download_mbps%1 %2\n").arg(label, number(mbps));
        family(text, QStringLiteral("kestrin_last_download_bytes"), "gauge", QStringLiteral("bytes"),
               QStringLiteral("Bytes received by the newest measurement."));
        // The size is written as a whole number, with any fraction cut off.
        text += QStringLiteral("kestrin_last_download_bytes%1 %2\n").arg(label, QString::number(qint64(size)));
        family(text, QStringLiteral("kestrin_last_download_elapsed_seconds"), "gauge", QStringLiteral("seconds"),
               QStringLiteral("Transfer time of the newest measurement."));
        text += QStringLiteral("kestrin_last_download_elapsed_seconds%1 %2\n").arg(label, number(elapsed));
        family(text, QStringLiteral("kestrin_last_download_verified"), "gauge", {},
               QStringLiteral("1 when the newest measurement received its announced size, 0 when it did not."));
        text += QStringLiteral("kestrin_last_download_verified%1 %2\n")
                    .arg(label, newest->verified ? QStringLiteral("1") : QStringLiteral("0"));
        // The wall clock of the measurement, read in this computer's time zone.
        const QDateTime when = HistoryListing::measuredAt(QStringView(newest->dateText));
        // When the record's date does not parse, the whole timestamp family is left out.
        if (when.isValid()) {
            family(text, QStringLiteral("kestrin_last_download_timestamp_seconds"), "gauge", QStringLiteral("seconds"),
                   QStringLiteral("When the newest measurement was taken, seconds since the epoch."));
            text += QStringLiteral("kestrin_last_download_timestamp_seconds%1 %2\n")
                        .arg(label, QString::number(when.toSecsSinceEpoch()));
        }
    }
    // The family is named without "_total" while its sample carries it, as OpenMetrics counters
    // require.
    family(text, QStringLiteral("kestrin_measurements"), "counter", {},
           QStringLiteral("Measurements kept in the history."));
    text += QStringLiteral("kestrin_measurements_total %1\n").arg(measurements);
    family(text, QStringLiteral("kestrin_failures"), "counter", {},
           QStringLiteral("Measurements kept in the history whose size did not match (the lines starting with ?)."));
    text += QStringLiteral("kestrin_failures_total %1\n").arg(failures);
    // Both counters are always written, so a history with no parsed lines still yields valid text
    // with totals of 0.
    return text + QStringLiteral("# EOF\n");
}

} // namespace HistoryReports
