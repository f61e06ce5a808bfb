/*
 * Draws a labelled rectangle kept in image coordinates by mapping it through the view at each
 * paint.
 */
#include "raster/KsRectOverlayItem.h"

#include "raster/KsViewMapping.h"

#include <QPainter>
#include <QPen>

KsRectOverlayItem::KsRectOverlayItem(const KsRect& rect, const QString& label) : m_rect(rect), m_label(label)
{
}

KsRect KsRectOverlayItem::boundingRect() const
{
    return m_rect.expanded(1);
}

void KsRectOverlayItem::paint(QPainter* painter, const KsViewMapping* view)
{
    if (!painter || !view)
        return;
    const KsRect mapped = view->mapRectFromImage(m_rect, raster());
    painter->setPen(QPen(m_color));
    // Without this, a brush already set on the painter would fill the rectangle.
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(mapped.toQRect());
    drawLabel(painter, mapped, m_label);
}
