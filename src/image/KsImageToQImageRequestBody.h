#pragma once

#include "image/KsImageRequestBody.h"
#include "image/KsImageRequestHandle.h"

#include <QImage>
#include <QMetaType>

// Renders one level of a raster into a 32-bit QImage: its tiles are
// computed first on the work pool, then the level is read out and
// converted; the render queue's qImageRendered reports the result.
class KsImageToQImageRequestBody : public KsImageRequestBody
{
public:
    KsImageToQImageRequestBody();
    ~KsImageToQImageRequestBody() override;

    void expand(KsWorkRequestList& prerequisites) override;
    bool execute() override;

    // Valid once the request has finished.
    QImage image() const { return m_image; }

private:
    QImage m_image;
};

using KsImageToQImageRequest = KsImageRequestHandle<KsImageToQImageRequestBody>;
Q_DECLARE_METATYPE(KsImageToQImageRequest)

// The level of the raster as a 32-bit image (0xffRRGGBB words), or a null
// image when the request is aborted; shared by the render requests.
QImage ksRenderRasterLevel(KsRaster* raster, int32_t level, KsCalcStatus& status);
