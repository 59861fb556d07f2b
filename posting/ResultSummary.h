#pragma once

#include <QString>
#include <QStringList>

// The measurement being posted, read from its history line: the fields the board message and the
// ranking entry send, and the summary lines the window shows.
struct ResultSummary
{
    QString date;      // first field, as stored
    QString domain;    // host name, or an IPv6 address in square brackets
    QString fileSize;  // as stored
    QString kbps;      // "###0.000"
    QString mbps;      // "###0.000"
    QString saveType;  // "測定保存タイプ： ハードディスク" or "… メモリ"
    QStringList lines; // the summary, one entry per line

    // The summary as the read-only box holds it: every line followed by CR LF.
    QString text() const;

    // Fields that are not numbers read as 0; the callers only pass complete history lines.
    static ResultSummary fromHistoryLine(const QString& line);

    // "#,##0.000" and "###0.000" with "." as the decimal point whatever the locale.
    static QString formatGrouped(double value);
    static QString formatPlain(double value);
};
