#pragma once

#include "raster/KsOverlayItem.h"

// Not a shape: it replaces the painter's clip with its mapped rectangle,
// so the items after it in the raster's list are clipped to that area and
// the items before it are not.
class KsOverlayClipRect : public KsOverlayItem
{
public:
    explicit KsOverlayClipRect(const KsRect& rect);

    KsRect boundingRect() const override;
    void paint(QPainter* painter, const KsViewMapping* view) override;

    KsRect rect() const { return m_rect; }
    void setRect(const KsRect& rect) { m_rect = rect; }

private:
    KsRect m_rect;
};
