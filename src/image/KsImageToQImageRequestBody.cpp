/*
 * Reads one raster level out as 32-bit pixels, in a function that the pixmap request calls too.
 * The QImage request first expands into tile requests, then renders with a status of its own and
 * marks itself finished before the signal is emitted; a cancelled or aborted render does neither.
 */
#include "image/KsImageToQImageRequestBody.h"

#include "core/KsReadLocker.h"
#include "image/KsRenderQueue.h"
#include "pixel/KsPixelSpans.h"

QImage ksRenderRasterLevel(KsRaster* raster, int32_t level, KsCalcStatus& status)
{
    if (!raster || level < 0)
        return QImage();
    KsReadLocker locker(raster->imageLock());
    const int32_t last = raster->levelCount() - 1;
    // A level beyond the last takes its size from the last one, halved once per extra level: with
    // last = 4 and a width of 101 there, level 6 is 101 >> 2 = 25 wide, rounded down.
    const int32_t width = level <= last ? raster->levelWidth(level) : raster->levelWidth(last) >> (level - last);
    const int32_t height = level <= last ? raster->levelHeight(level) : raster->levelHeight(last) >> (level - last);
    KsRectContents contents;
    contents.level = level;
    contents.rect = KsRect(0, 0, width, height);
    contents.edgeMode = 1;
    const KsRefPtr<KsChunkyData> pixels = raster->calcChunky(contents, status, locker);
    // This must come before the pixels are read, since an aborted calculation has no complete
    // result to convert.
    if (status.aborted())
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    for (int32_t y = 0; y < height; ++y)
        ksPixelsToArgb32(pixels->pixelAt(y, 0), reinterpret_cast<uint32_t*>(image.scanLine(y)), width);
    return image;
}

KsImageToQImageRequestBody::KsImageToQImageRequestBody() = default;

KsImageToQImageRequestBody::~KsImageToQImageRequestBody() = default;

void KsImageToQImageRequestBody::expand(KsWorkRequestList& prerequisites)
{
    expandIntoTiles(prerequisites);
}

bool KsImageToQImageRequestBody::execute()
{
    if (cancelled())
        return false;
    KsCalcStatus status;
    status.requiredQuality = requiredQuality();
    m_image = ksRenderRasterLevel(raster(), level(), status);
    if (cancelled() || status.aborted())
        return false;
    markFinished();
    if (KsRenderQueue* owner = renderQueue())
        owner->emitQImageRendered(KsImageToQImageRequest(this));
    return true;
}
