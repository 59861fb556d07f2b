#pragma once

#include "measure/PersonalBest.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>

// What a finished transfer hands to completion processing.
struct CompletionInput
{
    double elapsedMs = 0.0;
    int64_t announcedSize = -1;  // content length of the GET; -1 when the server announced none
    int64_t receivedSize = 0;    // bytes that actually arrived: the size and speeds shown and stored
    int64_t sizeBefore = -1;     // content length of the HEAD before the download
    int64_t sizeAfter = 0;       // content length of the HEAD after it; 0 when that HEAD failed
    QString url;
    QString dateText;            // measurement date text, see formatMeasurementDate()
};

// The figures of one result, their display texts and its history line.
struct ResultFigures
{
    double elapsedSeconds = 0.0;
    double bytesPerSecond = 0.0;
    double bps = 0.0;
    double kbps = 0.0;  // binary: 1 Kbps = 1,024 bit/s
    double mbps = 0.0;  // binary: 1 Mbps = 1,048,576 bit/s
    int64_t fileSize = 0;
    QString domain;
    QString dateText;
    bool verified = false;
    QString line;  // the history line

    QString fileSizeText;
    QString elapsedText;
    QString bytesPerSecondText;
    QString bpsText;
    QString kbpsText;
    QString mbpsText;
};

[[nodiscard]] ResultFigures computeResultFigures(const CompletionInput& input, const QLocale& locale = QLocale());

// "hh:nn:ss.zzz": whole milliseconds (ties to even) as a time of day.
QString formatElapsed(double milliseconds);
// Host part of a URL with the port, as the history line records it: no user info, no commas or controls.
QString measurementDomain(const QString& url);
// "YYYY/MM/DD (ddd) HH:NN:SS" with the locale's short weekday name.
QString formatMeasurementDate(const QDateTime& when, const QLocale& locale = QLocale());
// "#,##0.000" and "#,##0" in the locale's separators.
QString formatSpeed(double value, const QLocale& locale = QLocale());
QString formatCount(int64_t value, const QLocale& locale = QLocale());
// "0.000" with a point whatever the locale: history lines are comma-separated.
QString formatLineNumber(double value);

// Progress text: "1,048,576/28,000,000 バイト", with " (8.000Mbps)" when withSpeed.
QString progressText(int64_t position, int64_t fileSize, bool withSpeed, double elapsedMs,
                     const QLocale& locale = QLocale());

// Makes a verified result the personal best when it is not slower; returns whether it did.
bool offerPersonalBest(PersonalBest& best, const ResultFigures& result, int lineIndex);
// Index of the first history line containing the best's date text, or PersonalBest::kNoLine.
int findPersonalBestLine(const QStringList& history, const QString& bestDateText);
