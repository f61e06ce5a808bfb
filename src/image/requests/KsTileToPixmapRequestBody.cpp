/*
 * Computes one tile's rectangle into a buffer of its own, copies it to its place in the shared
 * destination and then tells the parent. setTarget has to run before execute, which does nothing
 * without a destination.
 */
#include "image/requests/KsTileToPixmapRequestBody.h"

#include "core/KsHashStep.h"
#include "core/KsReadLocker.h"
#include "numerics/KsPoint.h"
#include "pixel/KsBufferOps.h"
#include "raster/KsRectContents.h"

uint32_t ksImageTileHash(int32_t family, int32_t row, int32_t column)
{
    return ksHashCombine(uint32_t(family), ksHashCombine(uint32_t(row), ksHashStep(uint32_t(column))));
}

KsTileToPixmapRequestBody::KsTileToPixmapRequestBody() = default;

KsTileToPixmapRequestBody::~KsTileToPixmapRequestBody() = default;

void KsTileToPixmapRequestBody::setTarget(KsWorkRequestBody* parent, const KsRefPtr<KsChunkyData>& destination,
                                          const KsRect& rect)
{
    m_parent = parent;
    m_destination = destination;
    m_rect = rect;
}

bool KsTileToPixmapRequestBody::equals(const KsWorkRequestBody& other) const
{
    (void)other;
    // Tiles alike in family, row and column may write to different destinations, so no request
    // equals another, not even itself.
    return false;
}

uint32_t KsTileToPixmapRequestBody::hash() const
{
    return ksImageTileHash(tag(), row(), column());
}

bool KsTileToPixmapRequestBody::execute()
{
    // Leaving here skips partCompleted: the parent hears only of tiles that were computed and
    // copied.
    if (cancelled() || !raster() || !m_destination)
        return true;
    const KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(m_rect.width(), m_rect.height());
    KsRectContents contents;
    contents.level = level();
    contents.rect = m_rect;
    contents.edgeMode = 3;
    {
        // The image lock covers the computation alone; the copy below works on a private buffer.
        KsReadLocker locker(raster()->imageLock());
        raster()->calcChunkyInto(contents, buffer, calcStatus(), locker);
    }
    KsRefPtr<KsChunkyData> destination = m_destination;
    ksCopyChunkyRect(buffer, KsRect(0, 0, m_rect.width(), m_rect.height()), destination,
                     KsPoint(m_rect.left, m_rect.top));
    if (m_parent)
        m_parent->partCompleted();
    return true;
}
