/*
 * Draws evenly spaced guide lines across a rectangle that is mapped to the view first, then
 * stepped in mapped coordinates. The loops advance by the spacing, so it has to stay positive.
 */
#include "raster/KsGridOverlayItem.h"

#include "core/KsEx.h"
#include "raster/KsViewMapping.h"

#include <QPainter>
#include <QPen>

KsGridOverlayItem::KsGridOverlayItem(const KsRect& rect, int32_t spacing) : m_rect(rect)
{
    // Goes through the setter so that a bad spacing throws during construction too.
    setSpacing(spacing);
}

KsRect KsGridOverlayItem::boundingRect() const
{
    return m_rect.expanded(1);
}

void KsGridOverlayItem::setSpacing(int32_t spacing)
{
    if (spacing <= 0)
        throw KsEx(QStringLiteral("KsGridOverlayItem::setSpacing: the grid spacing must be positive, not %1")
                       .arg(spacing));
    m_spacing = spacing;
}

void KsGridOverlayItem::paint(QPainter* painter, const KsViewMapping* view)
{
    if (!painter || !view)
        return;
    const KsRect m = view->mapRectFromImage(m_rect, raster());
    painter->setPen(QPen(m_color, 1, Qt::SolidLine));
    // 64-bit steps: a rectangle reaching the end of the int range must not
    // wrap the position back into it.
    for (int64_t x = int64_t(m.left) + m_spacing / 2; x < m.right; x += m_spacing)
        painter->drawLine(int(x), m.top, int(x), m.bottom);
    // With top 10, bottom 30 and spacing 8 the lines fall at 14 and 22; 30 is left out by the
    // strict comparison.
    for (int64_t y = int64_t(m.top) + m_spacing / 2; y < m.bottom; y += m_spacing)
        painter->drawLine(m.left, int(y), m.right, int(y));
}
