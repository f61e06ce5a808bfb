#pragma once

#include "raster/KsOverlayItem.h"

#include <QColor>

// Guide lines over a rectangle at a fixed spacing in view pixels, so the
// grid keeps its density at every zoom. The first line of each direction
// sits half a spacing inside the rectangle.
class KsGridOverlayItem : public KsOverlayItem
{
public:
    // Throws KsEx when the spacing is not positive.
    KsGridOverlayItem(const KsRect& rect, int32_t spacing);

    KsRect boundingRect() const override;
    void paint(QPainter* painter, const KsViewMapping* view) override;

    KsRect rect() const { return m_rect; }
    void setRect(const KsRect& rect) { m_rect = rect; }
    int32_t spacing() const { return m_spacing; }
    // Throws KsEx when the spacing is not positive: the line loops would
    // never end.
    void setSpacing(int32_t spacing);
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }

private:
    KsRect m_rect;
    int32_t m_spacing = 1;
    QColor m_color{192, 192, 192, 255};
};
