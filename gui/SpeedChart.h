#pragma once

#include "history/HistoryChart.h"

#include <QList>
#include <QWidget>

// Speed over time for the records the history window shows: measured records joined by a
// line, records that could not be measured marked with a cross, the fastest ringed, and the
// record under the mouse described in a box beside it.
class SpeedChart : public QWidget
{
    Q_OBJECT

public:
    explicit SpeedChart(QWidget* parent = nullptr);

    void setPoints(QList<HistoryChart::Point> points);
    const QList<HistoryChart::Point>& points() const { return m_points; }

    // The point drawn within a few pixels of `pos`, -1 for none.
    int pointAt(const QPointF& pos) const;
    QPointF positionOf(int index) const;
    int hoveredPoint() const { return m_hovered; }
    void setHoveredPoint(int index);

    QSize sizeHint() const override { return {400, 260}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF plotArea() const;
    void layoutPoints();

    QList<HistoryChart::Point> m_points;
    QList<QPointF> m_positions;
    int64_t m_firstMsecs = 0;
    int64_t m_lastMsecs = 0;
    double m_top = 1;
    int m_hovered = -1;
};
