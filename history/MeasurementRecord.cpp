/*
 * Converts between one history line and its fields. parse() checks the field count and the unit
 * words at fixed positions, toLine() writes the fields back in the same order with a leading '?'
 * for an unverified line, and pieces() splits at blanks as well as commas.
 */
#include "history/MeasurementRecord.h"

#include <QRegularExpression>

std::optional<MeasurementRecord> MeasurementRecord::parse(const QString& line)
{
    MeasurementRecord record;
    record.verified = isVerifiedLine(line);
    // The '?' is cut off before splitting, so field 0 is the date in both kinds of line.
    const QStringList fields = (record.verified ? line : line.mid(1)).split(QLatin1Char(','));
    if (fields.size() != (record.verified ? 9 : 8))
        return std::nullopt;
    // The unit words must sit at fields 3, 5 and 7; a line with them elsewhere is not read.
    if (fields[3] != u"byte" || fields[5] != u"Kbps" || fields[7] != u"Mbps")
        return std::nullopt;
    record.dateText = fields[0];
    record.domain = fields[1];
    record.size = fields[2];
    record.kbps = fields[4];
    record.mbps = fields[6];
    if (record.verified)
        record.receiveMode = fields[8];
    return record;
}

QString MeasurementRecord::toLine() const
{
    QStringList fields{dateText, domain, size, QStringLiteral("byte"), kbps, QStringLiteral("Kbps"),
                       mbps, QStringLiteral("Mbps")};
    if (verified)
        fields << receiveMode;
    return (verified ? QString() : QStringLiteral("?")) + fields.join(QLatin1Char(','));
}

QStringList MeasurementRecord::pieces(const QString& line)
{
    // Static, so the pattern is compiled only once and then shared by every call.
    static const QRegularExpression separators(QStringLiteral("[ ,]"));
    return line.split(separators);
}
