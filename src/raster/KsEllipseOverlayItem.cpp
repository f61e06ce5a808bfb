#include "raster/KsEllipseOverlayItem.h"

#include "raster/KsViewMapping.h"

#include <QPainter>
#include <QPen>

KsEllipseOverlayItem::KsEllipseOverlayItem(const KsRect& rect, const QString& label) : m_rect(rect), m_label(label)
{
}

KsRect KsEllipseOverlayItem::boundingRect() const
{
    return m_rect.expanded(1);
}

// Antialiasing is switched on for the ellipse alone: the painter's state is
// restored afterwards, so the items after it draw as before (and keep a
// clip that an earlier clip item set).
void KsEllipseOverlayItem::paint(QPainter* painter, const KsViewMapping* view)
{
    if (!painter || !view)
        return;
    const KsRect mapped = view->mapRectFromImage(m_rect, raster());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(m_color, m_penWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(mapped.toQRect());
    drawLabel(painter, mapped, m_label);
    painter->restore();
}
