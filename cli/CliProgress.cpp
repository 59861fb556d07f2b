/*
 * Formats and redraws the one-line transfer progress on a terminal stream. update() keeps a deque
 * of time and byte samples spanning about one second, turns the bytes gained across that span into
 * the current bit rate, and rewrites the line that line() builds. clear() erases the line only
 * when something has been drawn.
 */
#include "cli/CliProgress.h"

#include <cmath>

namespace {

constexpr auto kSpeedWindow = std::chrono::milliseconds(1000);

QString megabytes(int64_t bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1);
}

QString duration(double seconds)
{
    // Rounded up, so 0.2 s left shows as 0:01 and never as 0:00 while bytes remain.
    const int64_t whole = int64_t(std::ceil(seconds));
    const int64_t hours = whole / 3600;
    const QString minutesSeconds = QStringLiteral("%1:%2").arg((whole / 60) % 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    // Once there are hours, the minutes gain a leading zero. For example, 3725 s gives 1:02:05.
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesSeconds.rightJustified(5, QLatin1Char('0')))
                     : minutesSeconds;
}

} // namespace

QString CliProgress::line(int64_t received, int64_t size, double bitsPerSecond)
{
    QString text;
    if (size > 0) {
        text = megabytes(received) + QStringLiteral(" / ") + megabytes(size) + QStringLiteral(" MB  ");
        // Integer division truncates, so 999 of 1000 bytes shows 99%. The cap keeps the figure at
        // 100% if more than the announced size arrives.
        const int64_t percent = std::min<int64_t>(100, received * 100 / size);
        text += QString::number(percent).rightJustified(3) + QLatin1Char('%');
    } else {
        text = megabytes(received) + QStringLiteral(" MB");
    }
    if (bitsPerSecond < 0) {
        text += QStringLiteral("  -- Mbps");
        return text;
    }
    text += QStringLiteral("  ") + QString::number(bitsPerSecond / 1048576.0, 'f', 2) + QStringLiteral(" Mbps");
    // The time left is only shown when the size is known, the transfer is unfinished and the rate
    // is positive. It is the remaining bits divided by the rate.
    if (size > 0 && received < size && bitsPerSecond > 0)
        text += QStringLiteral("  ") + duration(double(size - received) * 8.0 / bitsPerSecond) +
                QStringLiteral(" left");
    return text;
}

void CliProgress::update(int64_t received, int64_t size, Clock::time_point now)
{
    m_samples.push_back({now, received});
    // Drops the oldest sample only while the next one is already a second old, and keeps at least
    // two samples. For example, with samples at 0, 0.5 and 1.1 s and now at 1.6 s, the sample at 0
    // goes and the rate spans 0.5 to 1.6 s.
    while (m_samples.size() > 2 && now - m_samples[1].time >= kSpeedWindow)
        m_samples.pop_front();
    double bitsPerSecond = -1;
    const Sample& oldest = m_samples.front();
    const double seconds = std::chrono::duration<double>(now - oldest.time).count();
    // On the first call there is a single sample, so the rate stays −1 and the line shows "--
    // Mbps".
    if (m_samples.size() > 1 && seconds > 0)
        bitsPerSecond = double(received - oldest.received) * 8.0 / seconds;

    // Carriage return and "erase to the end of the line": a shorter line leaves nothing behind.
    std::fprintf(m_stream, "\r%s\033[K", line(received, size, bitsPerSecond).toUtf8().constData());
    std::fflush(m_stream);
    m_drawn = true;
}

void CliProgress::clear()
{
    if (!m_drawn)
        return;
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_drawn = false;
}
