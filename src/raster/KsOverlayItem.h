#pragma once

#include "numerics/KsRect.h"

class KsRaster;
class KsViewport;
class QPainter;

// A shape that a stage raster shows over the image while it is edited.
// The raster that owns the item sets itself as the item's raster.
class KsOverlayItem
{
public:
    KsOverlayItem() = default;
    virtual ~KsOverlayItem();
    KsOverlayItem(const KsOverlayItem&) = delete;
    KsOverlayItem& operator=(const KsOverlayItem&) = delete;

    // The area in raster pixels that the item may touch.
    virtual KsRect boundingRect() const = 0;
    // Draws the item; nothing when the viewport is null.
    virtual void paint(QPainter* painter, KsViewport* viewport) = 0;

    KsRaster* raster() const { return m_raster; }
    void setRaster(KsRaster* raster) { m_raster = raster; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

private:
    KsRaster* m_raster = nullptr;
    bool m_visible = true;
};
