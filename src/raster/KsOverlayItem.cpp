/*
 * Draws the overlay items' shared text label; Qt takes the given point as the baseline start.
 */
#include "raster/KsOverlayItem.h"

#include <QPainter>
#include <QString>

KsOverlayItem::~KsOverlayItem() = default;

void KsOverlayItem::drawLabel(QPainter* painter, const KsRect& mapped, const QString& label)
{
    if (!label.isEmpty())
        painter->drawText(QPoint(mapped.left + 8, mapped.top + 8), label);
}
