/*
 * Turns a finished transfer into the figures, display texts and comma-separated history line of
 * one result, and keeps the personal best in step with the history. Display texts use the locale's
 * separators. The history line uses formatLineNumber, so its commas stay field separators.
 * computeResultFigures draws on the other formatters, and offerPersonalBest and
 * findPersonalBestLine work on its output and the history list.
 */
#include "measure/ResultFigures.h"

#include <algorithm>
#include <cmath>

namespace {
const QString kByteSuffix = QStringLiteral(" バイト");
}

QString formatSpeed(double value, const QLocale& locale)
{
    return locale.toString(value, 'f', 3);
}

QString formatCount(int64_t value, const QLocale& locale)
{
    return locale.toString(static_cast<qlonglong>(value));
}

QString formatLineNumber(double value)
{
    return QString::number(value, 'f', 3);
}

QString formatElapsed(double milliseconds)
{
    // nearbyint rounds half to even in the default rounding mode.
    const double rounded = std::nearbyint(milliseconds);
    constexpr int64_t kDay = 24LL * 60 * 60 * 1000;
    // For example, 90,061,001.4 ms rounds to 90,061,001, and the remainder after whole days is
    // 3,661,001, shown as 01:01:01.001. NaN or infinity shows as 00:00:00.000.
    int64_t ms = std::isfinite(rounded) ? static_cast<int64_t>(std::fmod(rounded, double(kDay))) : 0;
    // fmod keeps the sign, so -1 ms becomes 86,399,999 and shows 23:59:59.999.
    if (ms < 0)
        ms += kDay;
    const int64_t hours = ms / 3'600'000;
    const int64_t minutes = ms / 60'000 % 60;
    const int64_t seconds = ms / 1000 % 60;
    const int64_t millis = ms % 1000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

QString measurementDomain(const QString& url)
{
    QString rest = url;
    // Only one scheme prefix is removed, in any case; text without one is taken as starting with
    // the host.
    for (const QString& scheme : {QStringLiteral("http://"), QStringLiteral("https://")}) {
        if (rest.startsWith(scheme, Qt::CaseInsensitive)) {
            rest = rest.mid(scheme.size());
            break;
        }
    }
    qsizetype end = rest.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    QString host = rest.left(end);
    // User name and password are secrets, not part of where the line was measured.
    if (const qsizetype at = host.lastIndexOf(QLatin1Char('@')); at >= 0)
        host = host.mid(at + 1);
    // The host is a field of a comma-separated line: nothing in it may start another field or line.
    QString clean;
    for (const QChar c : host) {
        if (c != QLatin1Char(',') && c.unicode() > 0x20 && c.unicode() != 0x7f)
            clean += c;
    }
    return clean;
}

QString formatMeasurementDate(const QDateTime& when, const QLocale& locale)
{
    return when.toString(QStringLiteral("yyyy/MM/dd (")) + locale.dayName(when.date().dayOfWeek(), QLocale::ShortFormat) +
           when.toString(QStringLiteral(") HH:mm:ss"));
}

QString progressText(int64_t position, int64_t fileSize, bool withSpeed, double elapsedMs, const QLocale& locale)
{
    QString text = formatCount(position, locale) + QLatin1Char('/') + formatCount(fileSize, locale) + kByteSuffix;
    if (withSpeed) {
        // For example, 1,048,576 bytes after 1,000 ms give 8.000 Mbps; before any time has passed
        // the speed is 0.
        const double mbps = elapsedMs > 0 ? double(position) / (elapsedMs / 1000.0) * 8.0 / 1048576.0 : 0.0;
        text += QStringLiteral(" (") + formatSpeed(mbps, locale) + QStringLiteral("Mbps)");
    }
    return text;
}

ResultFigures computeResultFigures(const CompletionInput& input, const QLocale& locale)
{
    ResultFigures r;
    // Speeds and the size come from the bytes that arrived: an announced length can be absent or a lie.
    const int64_t received = std::max<int64_t>(0, input.receivedSize);
    r.elapsedSeconds = input.elapsedMs > 0 ? input.elapsedMs / 1000.0 : 0.0;
    r.fileSize = received;
    // For example, 28,000,000 bytes in 2,000 ms give 14,000,000 Byte/s, 112,000,000 bps, 109,375
    // Kbps and 106.812 Mbps as shown. A zero or negative time leaves every speed at 0.
    r.bytesPerSecond = r.elapsedSeconds > 0 ? double(received) / r.elapsedSeconds : 0.0;
    r.bps = r.bytesPerSecond * 8.0;
    r.kbps = r.bps / 1024.0;
    r.mbps = r.kbps / 1024.0;
    r.domain = measurementDomain(input.url);
    r.dateText = input.dateText;

    // Unlike the progress text, this size has no thousands separators.
    r.fileSizeText = QString::number(received) + kByteSuffix;
    r.elapsedText = formatElapsed(input.elapsedMs);
    r.bytesPerSecondText = formatSpeed(r.bytesPerSecond, locale) + QStringLiteral(" Byte/s");
    r.bpsText = formatSpeed(r.bps, locale) + QStringLiteral(" bps");
    r.kbpsText = formatSpeed(r.kbps, locale) + QStringLiteral(" Kbps");
    r.mbpsText = formatSpeed(r.mbps, locale) + QStringLiteral(" Mbps");

    // Verified only when one known length holds throughout: both HEADs, the GET and the bytes received.
    r.verified = input.sizeBefore > 0 && input.sizeAfter == input.sizeBefore &&
                 input.announcedSize == input.sizeBefore && received == input.sizeBefore && r.elapsedSeconds > 0;
    const QString fields = input.dateText + QLatin1Char(',') + r.domain + QLatin1Char(',') +
                           QString::number(received) + QStringLiteral(",byte,") +
                           formatLineNumber(r.kbps) + QStringLiteral(",Kbps,") + formatLineNumber(r.mbps) +
                           QStringLiteral(",Mbps");
    // The trailing digit is the receive mode: 0, into memory.
    r.line = r.verified ? fields + QStringLiteral(",0") : QLatin1Char('?') + fields;
    return r;
}

bool offerPersonalBest(PersonalBest& best, const ResultFigures& result, int lineIndex)
{
    // The test is written as !(mbps > 0.0) so that NaN is refused as well as zero. An equal speed
    // replaces the best, and an empty best at 0 Mbps loses to any verified positive result.
    if (!result.verified || !(result.mbps > 0.0) || result.mbps < best.maxMbps)
        return false;
    best.lineIndex = lineIndex;
    best.dateText = result.dateText;
    best.maxKbps = result.kbps;
    best.maxMbps = result.mbps;
    return true;
}

int findPersonalBestLine(const QStringList& history, const QString& bestDateText)
{
    if (bestDateText.isEmpty())
        return PersonalBest::kNoLine;
    for (qsizetype i = 0; i < history.size(); ++i) {
        // This is a plain substring match, so the first line containing the date text wins,
        // wherever older lines were cut.
        if (history.at(i).contains(bestDateText))
            return static_cast<int>(i);
    }
    return PersonalBest::kNoLine;
}
