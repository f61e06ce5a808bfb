/*
 * Supplies one shared Fusion-based style that changes a single metric and leaves the rest to the
 * base style.
 */
#include "editor/KsImageChooserStyle.h"

#include "core/KsDisplayScaling.h"

#include <QStyleFactory>

KsImageChooserStyle::KsImageChooserStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

KsImageChooserStyle* KsImageChooserStyle::instance()
{
    // Never deleted: menus may use it until the very end.
    static KsImageChooserStyle* const style = new KsImageChooserStyle;
    return style;
}

int KsImageChooserStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // QMenu takes its icon size from this metric; 48 matches the thumbnails the chooser requests.
    if (metric == QStyle::PM_SmallIconSize)
        return ksScaled(48);
    return QProxyStyle::pixelMetric(metric, option, widget);
}
