#pragma once

#include "raster/KsOverlayItem.h"

#include "numerics/KsPoint.h"

#include <QColor>

// A marked pixel: a dot of 5 view pixels in the outer colour with a dot of
// 3 in the inner colour on top, the same size at every zoom.
class KsPointOverlayItem : public KsOverlayItem
{
public:
    KsPointOverlayItem(int32_t x, int32_t y);
    explicit KsPointOverlayItem(const KsPoint& point);

    KsRect boundingRect() const override;
    void paint(QPainter* painter, const KsViewMapping* view) override;

    KsPoint point() const { return m_point; }
    void setPoint(const KsPoint& point) { m_point = point; }
    QColor outerColor() const { return m_outerColor; }
    QColor innerColor() const { return m_innerColor; }
    void setColors(const QColor& outer, const QColor& inner);

private:
    KsPoint m_point;
    QColor m_outerColor{0, 255, 0, 255};
    QColor m_innerColor{255, 0, 0, 255};
};
