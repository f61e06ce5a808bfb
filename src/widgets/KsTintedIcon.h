#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// An image recoloured in one colour (its alpha kept), with a version in a
// second colour for the disabled state. The icon is rebuilt only when the
// image or a colour changes.
class KsTintedIcon
{
public:
    KsTintedIcon() = default;
    explicit KsTintedIcon(const QString& imagePath) { setImagePath(imagePath); }

    void setImagePath(const QString& path);
    QString imagePath() const { return m_path; }

    QIcon icon(const QColor& normal, const QColor& disabled);

    // The image recoloured; a null image when the path cannot be read.
    static QImage tinted(const QImage& image, const QColor& color);

private:
    QString m_path;
    QColor m_normal;
    QColor m_disabled;
    QIcon m_icon;
    bool m_built = false;
};
