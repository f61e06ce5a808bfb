#pragma once

#include <QProxyStyle>

// The program's style: Fusion, with the check indicators, radio buttons and
// focus frames drawn flat in the theme's colours. One instance is shared
// through the style manager; widgets are given it with setStyle, which does
// not pass ownership.
class KsCustomStyle : public QProxyStyle
{
    Q_OBJECT

public:
    KsCustomStyle();
    ~KsCustomStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

protected:
    // The colour of an indicator's square: the theme's background, brightened.
    static QColor indicatorTint();

private:
    void drawCheckIndicator(const QStyleOption* option, QPainter* painter) const;
    void drawRadioIndicator(const QStyleOption* option, QPainter* painter) const;
};
