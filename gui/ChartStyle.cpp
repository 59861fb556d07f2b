/*
 * Drawing helpers shared by the history charts. plotArea gives the rectangle inside fixed margins,
 * and the draw functions paint the title, the Mbps grid and axes, and point markers with a painter
 * the caller supplies. They change the painter's pen and sometimes its brush and do not restore
 * them, so a caller sets its own before drawing more.
 */
#include "gui/ChartStyle.h"

#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QString>

#include <algorithm>

namespace ChartStyle {

namespace {
// Five intervals give six grid lines, at 0, 20, 40, 60, 80 and 100 percent of the top value.
constexpr int kTicks = 5;
}

QRectF plotArea(const QSizeF& size, double extraBottom)
{
    // Both sides are clamped to at least one pixel, so a tiny widget never yields an empty or
    // negative rectangle. For example, a 600×300 widget gives a 526×238 plot starting at (56, 28).
    return QRectF(kLeft, kTop, std::max(1.0, size.width() - kLeft - kRight),
                  std::max(1.0, size.height() - kTop - kBottom - extraBottom));
}

QColor gridColour(const QPalette& colours)
{
    QColor grid = colours.color(QPalette::Text);
    grid.setAlpha(40);
    return grid;
}

void drawTitle(QPainter& painter, const QPalette& colours, double width, const QString& title)
{
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(QRectF(0, 4, width, kTop - 8), Qt::AlignHCenter | Qt::AlignVCenter, title);
}

void drawSpeedAxis(QPainter& painter, const QPalette& colours, const QRectF& area, double top)
{
    const QColor text = colours.color(QPalette::Text);
    const QLocale locale;
    for (int i = 0; i <= kTicks; ++i) {
        // Tick i sits i fifths up from the bottom. With a top of 50 Mbps, i = 2 is drawn at 40
        // percent of the height and labelled 20.
        const double y = area.bottom() - area.height() * i / kTicks;
        painter.setPen(QPen(gridColour(colours), 1));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(text);
        const double value = top * i / kTicks;
        // Labels get one decimal only when both the value and the top are below 10. A top of 5
        // gives 0.0 to 5.0, while a top of 50 gives whole numbers.
        painter.drawText(QRectF(0, y - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         locale.toString(value, 'f', value < 10 && top < 10 ? 1 : 0));
    }
    painter.setPen(QPen(text, 1));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.bottomLeft(), area.topLeft());
}

void drawCross(QPainter& painter, const QPointF& at)
{
    painter.setPen(QPen(kUnverifiedColour, 1.5));
    painter.drawLine(at + QPointF(-3, -3), at + QPointF(3, 3));
    painter.drawLine(at + QPointF(-3, 3), at + QPointF(3, -3));
}

void drawRinged(QPainter& painter, const QPointF& at, const QColor& colour)
{
    painter.setPen(QPen(colour, 2));
    painter.setBrush(colour);
    // A filled dot inside a hollow ring; the brush is cleared before the ring so the ring does not
    // cover the dot.
    painter.drawEllipse(at, 4.5, 4.5);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at, 8, 8);
}

void drawInfoBox(QPainter& painter, const QPalette& colours, const QPointF& at, const QRectF& bounds,
                 const QString& text)
{
    painter.setPen(QPen(colours.color(QPalette::Text), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at, 6, 6);
    // A box of the chart's own, in the window's Japanese face (a tool tip takes the desktop's
    // font, which may lack the weekday's glyph).
    const QRectF textBounds = painter.fontMetrics().boundingRect(QRect(0, 0, 400, 200), Qt::AlignLeft, text);
    // The box starts 10 pixels right of and below the point. If it would pass the right or bottom
    // edge of bounds, it flips to the left or above. A box that then rises past the top is pinned
    // 2 pixels below it.
    QRectF box(at.x() + 10, at.y() + 10, textBounds.width() + 10, textBounds.height() + 8);
    if (box.right() > bounds.right() - 2)
        box.moveRight(at.x() - 10);
    if (box.bottom() > bounds.bottom() - 2)
        box.moveBottom(at.y() - 10);
    if (box.top() < bounds.top() + 2)
        box.moveTop(bounds.top() + 2);
    painter.setPen(QPen(gridColour(colours).darker(), 1));
    // The box is filled with the palette's tool-tip colours, and this brush stays set on the
    // painter afterwards.
    painter.setBrush(colours.color(QPalette::ToolTipBase));
    painter.drawRect(box);
    painter.setPen(colours.color(QPalette::ToolTipText));
    painter.drawText(box.adjusted(5, 4, -5, -4), Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace ChartStyle
