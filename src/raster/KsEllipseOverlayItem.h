/*
 * Holds the rectangle, label, colour and pen width that paint() reads each time it draws. The
 * label is fixed at construction, while the others can be changed later. The setters only store
 * their value and ask for no repaint, so a visible change needs one from the caller.
 */
#pragma once

#include "raster/KsOverlayItem.h"

#include <QColor>
#include <QString>

// A labelled ellipse outline inscribed in a rectangle, such as a
// vignetting guide; drawn antialiased.
class KsEllipseOverlayItem : public KsOverlayItem
{
public:
    KsEllipseOverlayItem(const KsRect& rect, const QString& label);

    KsRect boundingRect() const override;
    void paint(QPainter* painter, const KsViewMapping* view) override;

    KsRect rect() const { return m_rect; }
    void setRect(const KsRect& rect) { m_rect = rect; }
    QString label() const { return m_label; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    int32_t penWidth() const { return m_penWidth; }
    void setPenWidth(int32_t width) { m_penWidth = width; }

private:
    KsRect m_rect;
    QString m_label;
    QColor m_color{255, 255, 0, 255};
    int32_t m_penWidth = 1;
};
