/*
 * Reads a comma-separated history line field by field into the posted values and the summary
 * lines. The order is date, domain, file size, an optional unit field, kbps, one skipped field,
 * mbps, one more field and the save mode. Both formatters give three decimals.
 */
#include "posting/ResultSummary.h"

#include "support/Text.h"

namespace {

// The history line is walked by cutting fields off its front, as older lines without a unit field
// still have to read correctly.
QString firstField(const QString& text)
{
    // A text without a comma gives an empty field, so a line's last field is never read here, and
    // a line cut short reads its remaining numbers as 0.
    const qsizetype comma = text.indexOf(u',');
    return comma < 0 ? QString() : text.left(comma);
}

QString dropField(const QString& text)
{
    const qsizetype comma = text.indexOf(u',');
    return comma < 0 ? text : text.mid(comma + 1);
}

} // namespace

QString ResultSummary::formatPlain(double value)
{
    return QString::number(value, 'f', 3);
}

QString ResultSummary::formatGrouped(double value)
{
    QString text = formatPlain(value);
    const qsizetype digitsStart = text.startsWith(u'-') ? 1 : 0;
    // Commas go in every three digits left of the point, never before the first digit or the sign:
    // 12345.678 becomes "12,345.678", while -123.000 stays as it is.
    for (qsizetype pos = text.indexOf(u'.') - 3; pos > digitsStart; pos -= 3)
        text.insert(pos, u',');
    return text;
}

QString ResultSummary::text() const
{
    QString joined;
    for (const QString& line : lines)
        joined += line + QStringLiteral("\r\n");
    return joined;
}

ResultSummary ResultSummary::fromHistoryLine(const QString& line)
{
    ResultSummary summary;
    summary.date = firstField(line);
    summary.lines << QStringLiteral("　測定日時： ") + summary.date;
    QString rest = dropField(line);

    summary.domain = firstField(rest);
    const bool ipv6 = summary.domain.contains(u'[') && summary.domain.contains(u']');
    summary.lines << (ipv6 ? QStringLiteral("　測定IPバージョン： IPv6") : QStringLiteral("　測定IPバージョン： IPv4"));
    summary.lines << QStringLiteral("　測定場所： ") + summary.domain;
    rest = dropField(rest);

    summary.fileSize = firstField(rest);
    summary.lines << QStringLiteral("　ファイルサイズ： ") + summary.fileSize + QStringLiteral(" バイト");
    // The unit field is recognised by "byte" anywhere in the rest of the line. With it, two fields
    // are dropped; without it, only the size is.
    if (rest.contains(QStringLiteral("byte")))
        rest = dropField(rest);
    rest = dropField(rest);

    const double kbps = firstField(rest).toDouble();
    summary.lines << QStringLiteral("　回線速度(Kbps)： ") + formatGrouped(kbps) + QStringLiteral(" Kbps");
    summary.kbps = formatPlain(kbps);
    rest = dropField(dropField(rest));

    const double mbps = firstField(rest).toDouble();
    summary.lines << QStringLiteral("　回線速度(Mbps)： ") + formatGrouped(mbps) + QStringLiteral(" Mbps");
    summary.mbps = formatPlain(mbps);
    // 1000 Mbps adds a line of 0.977 Gbps, as the division is by 1024.
    if (mbps >= 500)
        summary.lines << QStringLiteral("　回線速度(Gbps)： ") + formatGrouped(mbps / 1024) + QStringLiteral(" Gbps");
    rest = dropField(rest);

    bool toDisk = false;
    // The save mode is the field after the one following mbps, read only when it is the last
    // field. Anything but the integer 1 means memory.
    if (rest.contains(u',')) {
        bool isInteger = false;
        const int mode = trimControl(dropField(rest)).toInt(&isInteger);
        toDisk = isInteger && mode == 1;
    }
    summary.saveType = toDisk ? QStringLiteral("測定保存タイプ： ハードディスク") : QStringLiteral("測定保存タイプ： メモリ");
    return summary;
}
