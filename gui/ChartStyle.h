#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QPalette;
class QString;

// What the history window's charts share: margins, colours, the title and the Mbps axis, so that
// the speed over time and the speed by hour of day read alike.
namespace ChartStyle {

constexpr double kLeft = 56, kRight = 18, kTop = 28, kBottom = 34;
inline const QColor kLineColour(0x1f, 0x6f, 0xc5);
inline const QColor kFastestColour(0xe0, 0x8a, 0x00);
inline const QColor kUnverifiedColour(0xc0, 0x39, 0x2b);

// The plot inside a widget of `size`, leaving `extraBottom` more below it.
QRectF plotArea(const QSizeF& size, double extraBottom = 0);
// The title centred above the plot.
void drawTitle(QPainter& painter, const QPalette& colours, double width, const QString& title);
// Horizontal grid lines with their Mbps values from 0 to `top`, and the left and bottom axes.
void drawSpeedAxis(QPainter& painter, const QPalette& colours, const QRectF& area, double top);
// The grid colour: the text colour, faint.
QColor gridColour(const QPalette& colours);
// A record that could not be measured: a small cross.
void drawCross(QPainter& painter, const QPointF& at);
// The one point a chart singles out (the fastest record, the slowest hour): a dot in a ring.
void drawRinged(QPainter& painter, const QPointF& at, const QColor& colour);
// The point pointed at (the hovered record or hour): a ring around `at` and a described box beside
// it, kept inside `bounds`.
void drawInfoBox(QPainter& painter, const QPalette& colours, const QPointF& at, const QRectF& bounds,
                 const QString& text);

} // namespace ChartStyle
