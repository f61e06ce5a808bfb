#pragma once

#include <QProxyStyle>

// The style of the image chooser's menu: Fusion with 48-pixel (scaled)
// menu icons. One shared instance serves every chooser.
class KsImageChooserStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Made the first time a chooser asks; lives until the process ends.
    static KsImageChooserStyle* instance();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    KsImageChooserStyle();
};
