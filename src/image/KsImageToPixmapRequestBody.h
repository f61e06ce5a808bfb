#pragma once

#include "image/KsImageRequestBody.h"
#include "image/KsImageRequestHandle.h"

#include <QImage>
#include <QMetaType>
#include <QPixmap>

// Renders one level of a raster for the screen. The pixels are made on
// the pool thread as a QImage; the pixmap is made from it on the GUI
// thread, where pixmaps live.
class KsImageToPixmapRequestBody : public KsImageRequestBody
{
public:
    KsImageToPixmapRequestBody();
    ~KsImageToPixmapRequestBody() override;

    bool execute() override;

    QImage image() const { return m_image; }
    // For the GUI thread only.
    QPixmap pixmap() const { return QPixmap::fromImage(m_image); }

private:
    QImage m_image;
};

using KsImageToPixmapRequest = KsImageRequestHandle<KsImageToPixmapRequestBody>;
Q_DECLARE_METATYPE(KsImageToPixmapRequest)
