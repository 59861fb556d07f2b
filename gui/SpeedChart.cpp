/*
 * Draws measured speeds over time as a chart widget. setPoints stores the points, sets the speed
 * axis top from the highest speed and the time range from the first and last points, so the list
 * is taken to be in time order. layoutPoints turns every point into a pixel position, cached in
 * m_positions and rebuilt on each new list and each resize; painting and hit testing both read
 * that cache by index. Mouse tracking finds the nearest point within a few pixels and repaints
 * only when the hovered point changes, and the hovered point's label is drawn in an info box.
 */
#include "gui/SpeedChart.h"

#include "gui/ChartStyle.h"
#include "gui/WindowFont.h"

#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

using namespace ChartStyle;

// pointAt compares squared distances, so this means within 36 squared pixels.
constexpr double kHitRadius = 6;

// Times are shown in UTC: ranges under two days get month, day and time, longer ones the full
// date.
QString timeLabel(int64_t msecs, int64_t span)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
    constexpr int64_t kTwoDays = 2LL * 24 * 3600 * 1000;
    return when.toString(span < kTwoDays ? QStringLiteral("MM/dd HH:mm") : QStringLiteral("yyyy/MM/dd"));
}

} // namespace

SpeedChart::SpeedChart(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFont(windowFont());
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void SpeedChart::setPoints(QList<HistoryChart::Point> points)
{
    m_points = std::move(points);
    // An old hovered index may not exist in the new list.
    m_hovered = -1;
    double highest = 0;
    for (const HistoryChart::Point& point : m_points)
        highest = std::max(highest, point.mbps);
    m_top = HistoryChart::axisMaximum(highest);
    if (!m_points.isEmpty()) {
        m_firstMsecs = m_points.constFirst().msecs;
        m_lastMsecs = m_points.constLast().msecs;
    }
    // One moment (or one record) still needs a width: an hour either side.
    if (m_lastMsecs <= m_firstMsecs) {
        // A single point at time t gives a range from t − 3,600,000 to t + 3,600,000 ms, so it
        // sits in the middle.
        m_firstMsecs -= 3600 * 1000;
        m_lastMsecs += 3600 * 1000;
    }
    layoutPoints();
    update();
}

QRectF SpeedChart::plotArea() const
{
    return ChartStyle::plotArea(size());
}

void SpeedChart::layoutPoints()
{
    const QRectF area = plotArea();
    const double span = double(m_lastMsecs - m_firstMsecs);
    m_positions.clear();
    m_positions.reserve(m_points.size());
    for (const HistoryChart::Point& point : m_points) {
        // With range 0 to 3,600,000 ms, a point at 1,800,000, area left 50 and width 400 gives x =
        // 250.
        const double x = area.left() + area.width() * double(point.msecs - m_firstMsecs) / span;
        // Speeds above the top are pinned to the top edge; 50 Mbps with top 100, bottom 300 and
        // height 200 gives y = 200.
        const double y = area.bottom() - area.height() * std::clamp(point.mbps / m_top, 0.0, 1.0);
        m_positions << QPointF(x, y);
    }
}

void SpeedChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Positions are pixels, so a new size makes them all stale.
    layoutPoints();
}

QPointF SpeedChart::positionOf(int index) const
{
    // An index out of range gives the origin rather than failing.
    return index >= 0 && index < m_positions.size() ? m_positions.at(index) : QPointF();
}

int SpeedChart::pointAt(const QPointF& pos) const
{
    int nearest = -1;
    // Starting at the radius squared rejects anything farther; with <= a later point at an equal
    // distance wins.
    double best = kHitRadius * kHitRadius;
    for (int i = 0; i < m_positions.size(); ++i) {
        const QPointF d = m_positions.at(i) - pos;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

void SpeedChart::setHoveredPoint(int index)
{
    // Mouse moves that stay on the same point cost no repaint.
    if (index == m_hovered)
        return;
    m_hovered = index;
    update();
}

void SpeedChart::mouseMoveEvent(QMouseEvent* event)
{
    setHoveredPoint(pointAt(event->position()));
}

void SpeedChart::leaveEvent(QEvent* event)
{
    setHoveredPoint(-1);
    QWidget::leaveEvent(event);
}

void SpeedChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    const QPalette& colours = palette();
    const QColor text = colours.color(QPalette::Text);
    const QColor grid = gridColour(colours);

    drawTitle(painter, colours, width(), HistoryChart::kTitle);
    // Without points only the title and the empty text are drawn, with no axes.
    if (m_points.isEmpty()) {
        painter.drawText(area, Qt::AlignCenter, HistoryChart::kEmpty);
        return;
    }

    const QLocale locale;
    drawSpeedAxis(painter, colours, area, m_top);
    const int64_t span = m_lastMsecs - m_firstMsecs;
    // Four grid lines at 0, 1/3, 2/3 and the end; the outer labels align to their lines inward so
    // they stay inside the plot, the middle ones are centred, each in a 120-pixel box.
    for (int i = 0; i <= 3; ++i) {
        const double x = area.left() + area.width() * i / 3;
        painter.setPen(QPen(grid, 1));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(text);
        const Qt::Alignment align = i == 0 ? Qt::AlignLeft : i == 3 ? Qt::AlignRight : Qt::AlignHCenter;
        const QRectF box = i == 0   ? QRectF(x - 4, area.bottom() + 4, 120, 18)
                           : i == 3 ? QRectF(x - 116, area.bottom() + 4, 120, 18)
                                    : QRectF(x - 60, area.bottom() + 4, 120, 18);
        painter.drawText(box, align | Qt::AlignTop, timeLabel(m_firstMsecs + span * i / 3, span));
    }
    QPainterPath line;
    bool started = false;
    // The line joins only verified points in order, so unverified ones are bridged over.
    for (int i = 0; i < m_points.size(); ++i) {
        if (!m_points.at(i).verified)
            continue;
        if (started)
            line.lineTo(m_positions.at(i));
        else
            line.moveTo(m_positions.at(i));
        started = true;
    }
    painter.setPen(QPen(kLineColour, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);

    // A thousand records: round pen points, far cheaper than as many antialiased ellipses.
    int fastest = -1;
    QPolygonF measured;
    measured.reserve(m_points.size());
    for (int i = 0; i < m_points.size(); ++i) {
        const HistoryChart::Point& point = m_points.at(i);
        const QPointF at = m_positions.at(i);
        // When several points are flagged fastest, the last one wins.
        if (point.fastest)
            fastest = i;
        if (point.verified) {
            measured << at;
        } else {
            drawCross(painter, at);
        }
    }
    // Dense charts, over 200 points, get thinner dots so they do not merge.
    painter.setPen(QPen(kLineColour, m_points.size() > 200 ? 3.5 : 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPoints(measured);
    if (fastest >= 0) {
        const QPointF at = m_positions.at(fastest);
        drawRinged(painter, at, kFastestColour);
        const QString label = QStringLiteral("最速 ") + locale.toString(m_points.at(fastest).mbps, 'f', 3) +
                              QStringLiteral(" Mbps");
        // The label is clamped to stay 2 pixels inside the widget and never above kTop.
        const double labelWidth = painter.fontMetrics().horizontalAdvance(label) + 4;
        const double x = std::clamp(at.x() - labelWidth / 2, 2.0, width() - labelWidth - 2);
        painter.setPen(kFastestColour.darker(130));
        painter.drawText(QRectF(x, std::max(kTop, at.y() - 26), labelWidth, 16), Qt::AlignCenter, label);
    }

    // The info box is drawn last so it lies over the line, dots and label.
    if (m_hovered >= 0 && m_hovered < m_points.size()) {
        const QPointF at = m_positions.at(m_hovered);
        drawInfoBox(painter, colours, at, rect(), m_points.at(m_hovered).label);
    }
}
