#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One history line: "date,domain,size,byte,Kbps,Kbps,Mbps,Mbps,mode". An unverified line
// starts with '?' and has no receive-mode field. Lines are stored and copied as they are;
// these helpers only read them, and a line they cannot read stays in the history.
struct MeasurementRecord
{
    bool verified = false;
    QString dateText;     // without the leading '?'
    QString domain;
    QString size;         // decimal bytes
    QString kbps;         // "0.000"
    QString mbps;         // "0.000"
    QString receiveMode;  // "0" memory, "1" disk (older versions); empty when unverified

    // Nine comma fields (verified) or eight after a '?' (unverified); anything else is nullopt.
    static std::optional<MeasurementRecord> parse(const QString& line);
    QString toLine() const;

    // The line cut at blanks as well as at commas, as the history window reads it:
    // 11 pieces for a verified line, 10 for an unverified one (piece 0 keeps its '?').
    static QStringList pieces(const QString& line);
    static bool isVerifiedLine(const QString& line) { return !line.startsWith(QLatin1Char('?')); }
};
