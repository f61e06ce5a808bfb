/*
 * Recolours an image and caches the result as an icon, keyed by the path and both colours.
 */
#include "widgets/KsTintedIcon.h"

#include "core/KsDisplayScaling.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

void KsTintedIcon::setImagePath(const QString& path)
{
    if (path != m_path) {
        m_path = path;
        m_built = false;
    }
}

QImage KsTintedIcon::tinted(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return QImage();
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    // SourceIn takes the colour from the fill and scales it by the image's alpha: under an opaque
    // red, a pixel with alpha 128 becomes red with alpha 128.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    return out;
}

QIcon KsTintedIcon::icon(const QColor& normal, const QColor& disabled)
{
    if (m_built && normal == m_normal && disabled == m_disabled)
        return m_icon;
    m_normal = normal;
    m_disabled = disabled;
    // Set before the image is read, so an unreadable one is cached as an empty icon too.
    m_built = true;
    m_icon = QIcon();
    const QImage image(ksIconPath(m_path));
    if (!image.isNull()) {
        m_icon.addPixmap(QPixmap::fromImage(tinted(image, normal)), QIcon::Normal);
        m_icon.addPixmap(QPixmap::fromImage(tinted(image, disabled)), QIcon::Disabled);
    }
    return m_icon;
}
