/*
 * Renders an image into an RGB32 QImage in the wanted profile. expand allocates the picture and
 * queues a drawing request per tile, plus prefetch requests for tiles that still need computing.
 * execute runs once they are done, shrinks and turns the picture and signals the render queue. The
 * result is final before markFinished, because that call releases the waiters.
 */
#include "image/requests/KsImageToQImageRequestBody.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "formats/metadata/KsMeta_tiff.h"
#include "image/manager/KsRenderQueue.h"
#include "image/requests/KsTileToQImageRequestBody.h"
#include "pixel/KsHalving.h"
#include "pixel/KsImageUtils.h"
#include "color/KsColorTransform.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_family{0};

} // namespace

KsImageToQImageRequestBody::KsImageToQImageRequestBody()
    : KsImageRequestBody(kKind, g_family.fetch_add(1) + 1)
{
}

KsImageToQImageRequestBody::~KsImageToQImageRequestBody() = default;

void KsImageToQImageRequestBody::expand(KsWorkRequestList& prerequisites)
{
    requireImage("KsImageToQImageRequestBody");
    // Prepared before the image's read lock is taken, so the profile work does not lengthen the
    // time it is held.
    const KsColorTransform transform = KsColorTransform::toProfileCached(m_profile);
    KsReadLocker locker(image()->lock());
    KsRaster* top = beginExpansion(locker, "KsImageToQImageRequestBody");
    const int32_t lvl = level();
    const KsRect whole(0, 0, top->levelWidth(lvl), top->levelHeight(lvl));
    m_result = QImage(whole.width(), whole.height(), QImage::Format_RGB32);
    if (m_result.isNull())
        throw KsEx(QStringLiteral("KsImageToQImageRequestBody: no memory for an image of %1 x %2 pixels of '%3'")
                       .arg(whole.width())
                       .arg(whole.height())
                       .arg(image()->metadataRecord().output.path));
    // The tiles write through the bits; the image is not copied or detached
    // again until they are all done.
    uchar* bits = m_result.bits();
    const int bytesPerLine = m_result.bytesPerLine();
    for (int32_t row = top->tilesDown(lvl) - 1; row >= 0; --row) {
        for (int32_t column = top->tilesAcross(lvl) - 1; column >= 0; --column) {
            KsRefPtr<KsTileToQImageRequestBody> tile(new KsTileToQImageRequestBody);
            tile->setTile(top, lvl, row, column, quality(), locker);
            tile->setTarget(this, bits, bytesPerLine, KsRect::intersected(top->tileRect(row, column), whole),
                            transform);
            tile->setThirdKey(nextKey());
            prerequisites.push_back(KsWorkRequestBase(tile.get()));
            countTile();
        }
    }
    // The prefetch requests continue the key sequence and tile count of the drawing ones, so
    // percentages cover both kinds: 12 tiles to draw and 20 to prefetch make tileTotal() 32.
    expandPrefetch(top, lvl, prerequisites, locker);
}

bool KsImageToQImageRequestBody::execute()
{
    if (cancelled())
        return false;
    // The chosen level may be larger than asked, since chooseLevel stops at the first one that
    // reaches the size. A size below 1 skips the reduction.
    if (size() >= 1)
        m_result = reduceImageByHalves(m_result, size());
    if (m_applyOrientation)
        orient();
    markFinished();
    KsRenderQueue* owner = renderQueue();
    if (owner && !cancelled())
        owner->emitQImageRendered(KsImageToQImageRequest(this));
    return true;
}

void KsImageToQImageRequestBody::orient()
{
    // A missing tag counts as 1. The lock covers just the reading, not the turning of the pixels.
    unsigned orientation = 1;
    {
        KsReadLocker locker(image()->lock());
        orientation = unsigned(image()->metadataRecord().tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1)));
    }
    m_result = ksOrientQImage(m_result, int(orientationFromTiff(orientation)));
}
