/*
 * Renders an image into one float buffer: expand allocates the buffer and queues a request for
 * every tile of the chosen level, each given its own rectangle of it; execute, run after them,
 * marks the end and signals the render queue.
 */
#include "image/requests/KsImageToPixmapRequestBody.h"

#include "core/KsReadLocker.h"
#include "image/manager/KsRenderQueue.h"
#include "image/requests/KsTileToPixmapRequestBody.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_family{0};

} // namespace

KsImageToPixmapRequestBody::KsImageToPixmapRequestBody()
    : KsImageRequestBody(kKind, g_family.fetch_add(1) + 1)
{
}

KsImageToPixmapRequestBody::~KsImageToPixmapRequestBody() = default;

void KsImageToPixmapRequestBody::expand(KsWorkRequestList& prerequisites)
{
    requireImage("KsImageToPixmapRequestBody");
    KsReadLocker locker(image()->lock());
    KsRaster* top = beginExpansion(locker, "KsImageToPixmapRequestBody");
    const int32_t lvl = level();
    const KsRect whole(0, 0, top->levelWidth(lvl), top->levelHeight(lvl));
    m_result = KsChunkyData::create(whole.width(), whole.height());
    for (int32_t row = 0; row < top->tilesDown(lvl); ++row) {
        for (int32_t column = 0; column < top->tilesAcross(lvl); ++column) {
            KsRefPtr<KsTileToPixmapRequestBody> tile(new KsTileToPixmapRequestBody);
            tile->setTile(top, lvl, row, column, quality(), locker);
            // Clips a tile that reaches past the level: if its rectangle spans columns 768 to 1024
            // and the level is 1000 wide, the target ends at 1000.
            tile->setTarget(this, m_result, KsRect::intersected(top->tileRect(row, column), whole));
            prerequisites.push_back(KsWorkRequestBase(tile.get()));
            countTile();
        }
    }
}

bool KsImageToPixmapRequestBody::execute()
{
    if (cancelled())
        return false;
    markFinished();
    KsRenderQueue* owner = renderQueue();
    // markFinished changes nothing if a cancel came first, so cancelled() is asked again before
    // the signal.
    if (owner && !cancelled())
        owner->emitPixmapRendered(KsImageToPixmapRequest(this));
    return true;
}
