/*
 * Paints check boxes, radio buttons and item-view checks itself and leaves other primitives to
 * Fusion, through the proxy base. Qt enters at drawPrimitive, which picks a painter method by
 * element; both methods take their fill from indicatorTint, so a theme change shows at the next
 * repaint. They read state and palette from the style option alone and put the painter back as
 * they found it.
 */
#include "widgets/KsCustomStyle.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsStyleManager.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

// QProxyStyle takes ownership of the Fusion style made here.
KsCustomStyle::KsCustomStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

KsCustomStyle::~KsCustomStyle() = default;

QColor KsCustomStyle::indicatorTint()
{
    const QColor background = KsStyleManager::instance()->backgroundColor();
    // Green alone decides between light and dark. A darker() factor below 100 brightens, so 87
    // raises a light background's HSV value by about 15% (200 becomes about 229), while
    // lighter(150) raises a dark one by half (60 becomes 90).
    return background.green() >= 128 ? background.darker(87) : background.lighter(150);
}

void KsCustomStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
        drawCheckIndicator(option, painter);
        return;
    case PE_IndicatorRadioButton:
        drawRadioIndicator(option, painter);
        return;
    case PE_FrameFocusRect:
        return; // the program's controls take no keyboard focus
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

// A tinted square with a tick in the text colour; a partly checked box
// shows a bar in the palette's Mid colour.
void KsCustomStyle::drawCheckIndicator(const QStyleOption* option, QPainter* painter) const
{
    // The box has a fixed scaled size and hangs from the top left of the rectangle; the option's
    // width and height are not used.
    const QRectF box(option->rect.left() + 1, option->rect.top() + ksScaled(2), ksScaled(11), ksScaled(11));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool enabled = option->state & State_Enabled;
    const QColor tint = indicatorTint();
    painter->setPen(QPen(tint.lighter(130), 1));
    painter->setBrush(enabled ? tint : tint.darker(120));
    // The half-pixel inset centres the one-pixel outline on pixel centres, which keeps it sharp
    // and inside the box.
    painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    const QPalette::ColorGroup group = enabled ? QPalette::Normal : QPalette::Disabled;
    // Tested before State_On so that a partly checked box gets the bar and never the tick. With
    // neither state set the square stays empty.
    if (option->state & State_NoChange) {
        painter->setPen(QPen(option->palette.color(group, QPalette::Mid), ksScaledF(2)));
        painter->drawLine(QPointF(box.left() + ksScaledF(3), box.center().y()),
                          QPointF(box.right() - ksScaledF(3), box.center().y()));
    } else if (option->state & State_On) {
        QPen pen(option->palette.color(group, QPalette::Text), ksScaledF(1.75));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        // Offsets within the 11-unit box: down from (2.5, 5.5) to the low point (4.5, 8), then up
        // to (8.5, 3).
        const QPointF points[] = {{box.left() + ksScaledF(2.5), box.top() + ksScaledF(5.5)},
                                  {box.left() + ksScaledF(4.5), box.top() + ksScaledF(8)},
                                  {box.left() + ksScaledF(8.5), box.top() + ksScaledF(3)}};
        painter->drawPolyline(points, 3);
    }
    painter->restore();
}

void KsCustomStyle::drawRadioIndicator(const QStyleOption* option, QPainter* painter) const
{
    // The shorter side less one pixel at each edge keeps the circle round and inside: a 13x15
    // rectangle gives a side of 11.
    const int side = std::min(option->rect.width(), option->rect.height()) - 2;
    const QRectF circle(option->rect.left() + 1, option->rect.top() + 1, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor tint = indicatorTint();
    painter->setPen(QPen(tint.lighter(130), 1));
    painter->setBrush(tint);
    painter->drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    if (option->state & State_On) {
        const bool enabled = option->state & State_Enabled;
        painter->setPen(Qt::NoPen);
        painter->setBrush(option->palette.color(enabled ? QPalette::Normal : QPalette::Disabled, QPalette::Text));
        // Taking 0.3 of the side off each edge leaves a dot 0.4 as wide: a side of 10 gives an
        // inset of 3 and a dot of 4.
        const qreal inset = side * 0.3;
        painter->drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    }
    painter->restore();
}
