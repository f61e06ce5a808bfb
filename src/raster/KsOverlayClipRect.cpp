/*
 * Maps a rectangle from raster pixels to the view and makes it the painter's clip, replacing the
 * previous clip instead of intersecting it.
 */
#include "raster/KsOverlayClipRect.h"

#include "raster/KsViewMapping.h"

#include <QPainter>

KsOverlayClipRect::KsOverlayClipRect(const KsRect& rect) : m_rect(rect)
{
}

KsRect KsOverlayClipRect::boundingRect() const
{
    return m_rect.expanded(1);
}

void KsOverlayClipRect::paint(QPainter* painter, const KsViewMapping* view)
{
    if (!painter || !view)
        return;
    painter->setClipRect(view->mapRectFromImage(m_rect, raster()).toQRect(), Qt::ReplaceClip);
}
