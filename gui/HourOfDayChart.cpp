/*
 * Draws the speed of verified records by hour of day as 24 columns. Each column shows a band from
 * lowest to highest, a median dot joined by a line, a record count underneath, and a cross when
 * unverified records exist. setTable stores the table and derives the axis top, and paintEvent
 * draws everything from that table. Mouse movement maps the pointer to an hour, and a repaint
 * happens only when that hour changes. The hovered hour shows an info box, and the slowest hour is
 * ringed and labelled.
 */
#include "gui/HourOfDayChart.h"

#include "gui/ChartStyle.h"
#include "gui/WindowFont.h"
#include "history/HistoryChart.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace ChartStyle;

namespace {

// Room under the hour labels for the row of counts and the summary line.
constexpr double kCountRow = 16;
// Height of the summary line at the very bottom; the text itself gets 4 px less so it clears the
// widget edge.
constexpr double kFooter = 22;

// Three decimals in the current locale, so 12.5 becomes "12.500 Mbps" under an English locale.
QString mbps(double value)
{
    return QLocale().toString(value, 'f', 3) + QStringLiteral(" Mbps");
}

} // namespace

HourOfDayChart::HourOfDayChart(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setFont(windowFont());
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void HourOfDayChart::setTable(const HourOfDayStats::Table& table)
{
    m_table = table;
    // The hovered hour is cleared, since an open info box would otherwise describe the old table.
    m_hovered = -1;
    double highest = 0;
    for (const HourOfDayStats::Hour& hour : m_table.hours)
        highest = std::max(highest, hour.highest);
    // The axis top comes from the largest highest value of any hour, so every band fits under it.
    m_top = HistoryChart::axisMaximum(highest);
    update();
}

QRectF HourOfDayChart::plotArea() const
{
    // Reserves kCountRow + kFooter = 38 px below the plot for the count row and the summary.
    return ChartStyle::plotArea(size(), kCountRow + kFooter);
}

double HourOfDayChart::yOf(double value) const
{
    const QRectF area = plotArea();
    // Values above m_top pin to the top and negatives to the bottom. With bottom 300, height 200,
    // value 5 and top 10, the result is 300 − 100 = 200.
    return area.bottom() - area.height() * std::clamp(value / m_top, 0.0, 1.0);
}

int HourOfDayChart::hourAt(const QPointF& pos) const
{
    const QRectF area = plotArea();
    if (!area.contains(pos))
        return -1;
    // With a 480 px wide area each column is 20 px, so 50 px from the left gives hour 2. The clamp
    // turns a point on the right edge into 23 rather than 24.
    return std::clamp(int((pos.x() - area.left()) / (area.width() / 24)), 0, 23);
}

QPointF HourOfDayChart::positionOf(int hour) const
{
    if (hour < 0 || hour > 23)
        return {};
    const QRectF area = plotArea();
    const HourOfDayStats::Hour& h = m_table.hours[size_t(hour)];
    // The entry at position hour is read as that hour's. Hours without verified records sit on the
    // bottom edge instead of at a median.
    return {area.left() + area.width() * (hour + 0.5) / 24, h.count > 0 ? yOf(h.median) : area.bottom()};
}

void HourOfDayChart::setHoveredHour(int hour)
{
    // Moves within one column change nothing, so they cause no repaint.
    if (hour == m_hovered)
        return;
    m_hovered = hour;
    update();
}

QString HourOfDayChart::description(int hour) const
{
    return HourOfDayStats::hourDescription(m_table, hour);
}

void HourOfDayChart::mouseMoveEvent(QMouseEvent* event)
{
    setHoveredHour(hourAt(event->position()));
}

void HourOfDayChart::leaveEvent(QEvent* event)
{
    // Leaving the widget clears the info box.
    setHoveredHour(-1);
    QWidget::leaveEvent(event);
}

void HourOfDayChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    const QPalette& colours = palette();
    const QColor text = colours.color(QPalette::Text);

    drawTitle(painter, colours, width(), HistoryChart::kTitle);
    const QRectF footer(0, height() - kFooter, width(), kFooter - 4);
    painter.setPen(text);
    painter.drawText(footer, Qt::AlignHCenter | Qt::AlignVCenter, HourOfDayStats::summaryText(m_table));
    // With no records at all, the title and summary still appear, and the message replaces the
    // plot.
    if (m_table.verified == 0 && m_table.unverified == 0) {
        painter.drawText(area, Qt::AlignCenter, HistoryChart::kEmpty);
        return;
    }

    drawSpeedAxis(painter, colours, area, m_top);
    const double column = area.width() / 24;
    // Nine grid lines every three hours (0 to 24) are drawn, but only eight labels, because the
    // loop breaks before labelling 24.
    for (int hour = 0; hour <= 24; hour += 3) {
        const double x = area.left() + column * hour;
        painter.setPen(QPen(gridColour(colours), 1));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        if (hour == 24)
            break;
        painter.setPen(text);
        painter.drawText(QRectF(x - 20, area.bottom() + 4, 40, 16), Qt::AlignHCenter | Qt::AlignTop,
                         HourOfDayStats::hourLabel(hour));
    }

    // The number of verified records under every hour, smaller than the axis.
    const QFont axisFont = painter.font();
    QFont small = axisFont;
    small.setPointSizeF(axisFont.pointSizeF() * 0.8);
    painter.setFont(small);
    painter.setPen(text);
    // The count row starts under the hour labels: a 4 px gap plus their 16 px row.
    const double countTop = area.bottom() + 4 + 16;
    // The header is right-aligned in the left margin, level with the counts.
    painter.drawText(QRectF(0, countTop, kLeft - 6, kCountRow), Qt::AlignRight | Qt::AlignVCenter,
                     HourOfDayStats::kCountHeader);
    for (const HourOfDayStats::Hour& h : m_table.hours) {
        if (h.count == 0)
            continue;
        const double x = area.left() + column * (h.hour + 0.5);
        painter.drawText(QRectF(x - column / 2 - 4, countTop, column + 8, kCountRow), Qt::AlignCenter,
                         QString::number(h.count));
    }
    painter.setFont(axisFont);

    // Bands first, so that the median line and its points lie on top.
    QColor band = kLineColour;
    band.setAlpha(70);
    QPainterPath medians;
    bool started = false;
    for (const HourOfDayStats::Hour& h : m_table.hours) {
        const double x = area.left() + column * (h.hour + 0.5);
        if (h.unverified > 0)
            drawCross(painter, QPointF(x, area.bottom() - 5));
        if (h.count == 0) {
            // Resetting this breaks the median line at an empty hour, so the next point starts a
            // new segment with moveTo.
            started = false;
            continue;
        }
        // Each band spans 64% of its column and is never narrower than 3 px; a 20 px column gives
        // 6.4 px each side.
        const double halfWidth = std::max(1.5, column * 0.32);
        QRectF range(QPointF(x - halfWidth, yOf(h.highest)), QPointF(x + halfWidth, yOf(h.lowest)));
        // A band where highest equals lowest is stretched to 2 px so it stays visible.
        if (range.height() < 2)
            range.adjust(0, -1, 0, 1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(h.hour == m_table.slowestHour ? QColor(kUnverifiedColour.red(), kUnverifiedColour.green(),
                                                                kUnverifiedColour.blue(), 80)
                                                       : band);
        painter.drawRect(range);
        const QPointF median(x, yOf(h.median));
        if (started)
            medians.lineTo(median);
        else
            medians.moveTo(median);
        started = true;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kLineColour, 1.5));
    painter.drawPath(medians);
    // A 6 px round-capped pen turns each point into a dot.
    QPolygonF points;
    for (const HourOfDayStats::Hour& h : m_table.hours) {
        if (h.count > 0)
            points << positionOf(h.hour);
    }
    painter.setPen(QPen(kLineColour, 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPoints(points);

    // A negative slowestHour means there is no slowest hour to mark.
    if (m_table.slowestHour >= 0) {
        const QPointF at = positionOf(m_table.slowestHour);
        drawRinged(painter, at, kUnverifiedColour);
        const QString label = QStringLiteral("最低 ") + HourOfDayStats::hourText(m_table.slowestHour) +
                              QLatin1Char(' ') + mbps(m_table.hours[size_t(m_table.slowestHour)].median);
        const double labelWidth = painter.fontMetrics().horizontalAdvance(label) + 4;
        // Keeps the label inside the widget with a 2 px margin, even for hours near either edge.
        const double x = std::clamp(at.x() - labelWidth / 2, 2.0, width() - labelWidth - 2);
        // Below the point when there is room, clear of the band above it.
        const double y = at.y() + 12 + 16 <= area.bottom() ? at.y() + 12 : std::max(kTop, at.y() - 28);
        // On the chart's background: the bands behind it would make it hard to read.
        QColor backing = colours.color(QPalette::Base);
        backing.setAlpha(220);
        painter.setPen(Qt::NoPen);
        painter.setBrush(backing);
        painter.drawRect(QRectF(x, y, labelWidth, 16));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(kUnverifiedColour.darker(120));
        painter.drawText(QRectF(x, y, labelWidth, 16), Qt::AlignCenter, label);
    }

    // Legend, top right: the band and the median.
    const QString rangeText = HourOfDayStats::kRangeLegend;
    const QString medianText = HourOfDayStats::kMedianLegend;
    const QFontMetricsF metrics(painter.fontMetrics());
    // Leaves room for the swatch, the dot and their gaps, so the legend ends at the plot's right
    // edge.
    double x = area.right() - metrics.horizontalAdvance(medianText) - metrics.horizontalAdvance(rangeText) - 44;
    const double y = area.top() + 4;
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawRect(QRectF(x, y + 3, 10, 10));
    painter.setPen(text);
    x += 14;
    painter.drawText(QRectF(x, y, metrics.horizontalAdvance(rangeText) + 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     rangeText);
    x += metrics.horizontalAdvance(rangeText) + 12;
    painter.setPen(QPen(kLineColour, 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPoint(QPointF(x + 4, y + 8));
    painter.setPen(text);
    painter.drawText(QRectF(x + 12, y, metrics.horizontalAdvance(medianText) + 2, 16),
                     Qt::AlignLeft | Qt::AlignVCenter, medianText);

    // Painted last so the info box lies over the bands, points and legend; rect() bounds where it
    // may go.
    if (m_hovered >= 0) {
        const QPointF at = positionOf(m_hovered);
        drawInfoBox(painter, colours, at, rect(), description(m_hovered));
    }
}
