/*
 * Paints the two check indicators as a tinted square with a cross and leaves every other element
 * to the base style.
 */
#include "widgets/KsAltCheckboxStyle.h"

#include "core/KsDisplayScaling.h"

#include <QPainter>
#include <QStyleOption>

KsAltCheckboxStyle::KsAltCheckboxStyle() = default;

KsAltCheckboxStyle::~KsAltCheckboxStyle() = default;

void KsAltCheckboxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const
{
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck)
        drawCross(option, painter);
    else
        KsCustomStyle::drawPrimitive(element, option, painter, widget);
}

void KsAltCheckboxStyle::drawCross(const QStyleOption* option, QPainter* painter)
{
    const int left = option->rect.left();
    const int top = option->rect.top();
    painter->save();
    const QColor tint = indicatorTint();
    painter->setPen(tint);
    painter->setBrush(tint);
    // The pen outlines the rectangle, so at scale 1 the square covers 12 pixels each way, not 11.
    painter->drawRect(left + 1, top + ksScaled(2), ksScaled(11), ksScaled(11));
    // An unchecked box ends here with the bare square; a partly checked one goes on and gets a
    // cross in the Mid colour.
    if (option->state & State_Off) {
        painter->restore();
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    QColor mark = option->palette.color(QPalette::Text);
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (item && item->showDecorationSelected && (option->state & State_Selected))
        mark = option->palette.color(QPalette::HighlightedText);
    // Comes last so that the partly checked colour wins over the selection colour.
    if (option->state & State_NoChange)
        mark = option->palette.color(QPalette::Mid);
    painter->setPen(QPen(mark, ksScaledF(1.75)));
    // At scale 1 the cross runs from left + 3 to left + 10 and from top + 4.5 to top + 11, inside
    // the square.
    const qreal y0 = top + ksScaled(1);
    painter->drawLine(QPointF(left + ksScaledF(3), y0 + ksScaledF(3.5)), QPointF(left + ksScaledF(10), y0 + ksScaledF(10)));
    painter->drawLine(QPointF(left + ksScaledF(3), y0 + ksScaledF(10)), QPointF(left + ksScaledF(10), y0 + ksScaledF(3.5)));
    painter->restore();
}
