/*
 * Draws a marked image pixel as two concentric dots, mapped to view coordinates at each paint.
 */
#include "raster/KsPointOverlayItem.h"

#include "raster/KsViewMapping.h"

#include <QPainter>
#include <QPen>

KsPointOverlayItem::KsPointOverlayItem(int32_t x, int32_t y) : m_point(x, y)
{
}

KsPointOverlayItem::KsPointOverlayItem(const KsPoint& point) : m_point(point)
{
}

KsRect KsPointOverlayItem::boundingRect() const
{
    // Right and bottom are exclusive: point (10, 20) gives (9, 19, 13, 23), four pixels each way.
    return KsRect(m_point.x - 1, m_point.y - 1, m_point.x + 3, m_point.y + 3);
}

void KsPointOverlayItem::setColors(const QColor& outer, const QColor& inner)
{
    m_outerColor = outer;
    m_innerColor = inner;
}

void KsPointOverlayItem::paint(QPainter* painter, const KsViewMapping* view)
{
    if (!painter || !view)
        return;
    const KsPoint p = view->mapFromImage(m_point, raster());
    painter->setPen(QPen(m_outerColor, 5));
    painter->drawPoint(p.x, p.y);
    // Drawn second, or the wider dot would hide it.
    painter->setPen(QPen(m_innerColor, 3));
    painter->drawPoint(p.x, p.y);
}
