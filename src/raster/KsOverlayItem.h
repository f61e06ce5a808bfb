#pragma once

#include "numerics/KsRect.h"

class KsRaster;
class KsViewMapping;
class QPainter;
class QString;

// A shape that a stage raster shows over the image while it is edited.
// The raster that owns the item sets itself as the item's raster. Item
// coordinates are level-0 pixels of that raster; each kind maps itself into
// the view through the view's mappings.
class KsOverlayItem
{
public:
    KsOverlayItem() = default;
    virtual ~KsOverlayItem();
    KsOverlayItem(const KsOverlayItem&) = delete;
    KsOverlayItem& operator=(const KsOverlayItem&) = delete;

    // The area in raster pixels that the item may touch.
    virtual KsRect boundingRect() const = 0;
    // Draws the item; nothing when the painter or the view is null.
    virtual void paint(QPainter* painter, const KsViewMapping* view) = 0;

    KsRaster* raster() const { return m_raster; }
    void setRaster(KsRaster* raster) { m_raster = raster; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

protected:
    // Writes a label 8 view pixels right of and below the mapped corner;
    // nothing for an empty label.
    static void drawLabel(QPainter* painter, const KsRect& mapped, const QString& label);

private:
    KsRaster* m_raster = nullptr;
    bool m_visible = true;
};
