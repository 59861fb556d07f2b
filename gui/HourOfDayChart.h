#pragma once

#include "history/HourOfDayStats.h"

#include <QWidget>

// The shown records by hour of day: for every hour with verified records a band from the lowest
// to the highest Mbps with the median on it, the medians joined by a line, the hour of the lowest
// median marked, hours with records that could not be measured crossed at the foot, and the hour
// under the mouse described in a box beside it.
class HourOfDayChart : public QWidget
{
    Q_OBJECT

public:
    explicit HourOfDayChart(QWidget* parent = nullptr);

    void setTable(const HourOfDayStats::Table& table);
    const HourOfDayStats::Table& table() const { return m_table; }

    // The hour whose column holds `pos`, -1 outside the plot.
    int hourAt(const QPointF& pos) const;
    // The centre of an hour's column at its median (at the foot for an hour without figures).
    QPointF positionOf(int hour) const;
    int hoveredHour() const { return m_hovered; }
    void setHoveredHour(int hour);
    // What the box of an hour says.
    QString description(int hour) const;

    QSize sizeHint() const override { return {400, 280}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF plotArea() const;
    double yOf(double mbps) const;

    HourOfDayStats::Table m_table;
    double m_top = 1;
    int m_hovered = -1;
};
