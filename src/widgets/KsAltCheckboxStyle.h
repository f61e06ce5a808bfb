#pragma once

#include "widgets/KsCustomStyle.h"

// The check-box style of adjustments that their source does not use: a
// plain tinted square, crossed when checked. Every element other than the
// two check indicators is drawn as KsCustomStyle draws it.
class KsAltCheckboxStyle : public KsCustomStyle
{
    Q_OBJECT

public:
    KsAltCheckboxStyle();
    ~KsAltCheckboxStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    static void drawCross(const QStyleOption* option, QPainter* painter);
};
