/*
 * Holds the rectangle, label and colour of an outline overlay; the setters only store the new
 * value, and the next paint picks it up.
 */
#pragma once

#include "raster/KsOverlayItem.h"

#include <QColor>
#include <QString>

// A labelled rectangle outline, such as a sampled area.
class KsRectOverlayItem : public KsOverlayItem
{
public:
    KsRectOverlayItem(const KsRect& rect, const QString& label);

    KsRect boundingRect() const override;
    void paint(QPainter* painter, const KsViewMapping* view) override;

    KsRect rect() const { return m_rect; }
    void setRect(const KsRect& rect) { m_rect = rect; }
    QString label() const { return m_label; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }

private:
    KsRect m_rect;
    QString m_label;
    // Opaque yellow until setColor replaces it; the label is fixed at construction.
    QColor m_color{255, 255, 0, 255};
};
