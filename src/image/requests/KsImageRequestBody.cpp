/*
 * Spreads a whole-image request into tile requests, counts their completion and ends the waits on
 * its outcome. Under the image's read lock, beginExpansion resets the counters and picks raster
 * and level; subclasses then queue tiles themselves or through expandPrefetch, which walks down
 * the chain of sources. Finished tiles come back through partCompleted as percentages. The state
 * is guarded by m_stateMutex, and finishing and cancelling both also let go of the readers'
 * record.
 */
#include "image/requests/KsImageRequestBody.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkQueue.h"
#include "core/KsWorkRequestBase.h"
#include "image/manager/KsRenderQueue.h"
#include "raster/KsLayer.h"
#include "raster/KsTilePrefetchRequestBody.h"

#include <algorithm>
#include <chrono>

KsImageRequestBody::KsImageRequestBody(int32_t kind, int32_t family)
    : m_family(family)
{
    m_kind = kind;
    setTag(family);
}

KsImageRequestBody::~KsImageRequestBody()
{
    detachConsumers();
}

void KsImageRequestBody::detachConsumers()
{
    // Swapped out under the mutex but detached after its release, so detach does not run with
    // m_stateMutex held and a second caller finds null.
    KsRefPtr<KsTileConsumers> consumers;
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        consumers.swap(m_consumers);
    }
    if (consumers)
        consumers->detach();
}

bool KsImageRequestBody::equals(const KsWorkRequestBody& other) const
{
    (void)other;
    return false;
}

uint32_t KsImageRequestBody::hash() const
{
    return uint32_t(m_family);
}

int32_t KsImageRequestBody::chooseLevel(const KsRaster& raster, int32_t size)
{
    // Starts at the last, smallest level and moves to larger ones while both sides fall short.
    // With levels of 4000x3000, 2000x1500 and 1000x750, size 1920 passes over 1000x750 and stops
    // at 2000x1500, level 1; size 5000 ends at level 0. A raster without levels also gives 0.
    int32_t level = raster.levelCount() - 1;
    while (level > 0 && raster.levelWidth(level) < size && raster.levelHeight(level) < size)
        --level;
    return std::max(level, 0);
}

void KsImageRequestBody::requireImage(const char* className) const
{
    if (!m_image)
        throw KsEx(QStringLiteral("%1: no image to render").arg(QLatin1String(className)));
}

KsRaster* KsImageRequestBody::beginExpansion(KsReadLocker& locker, const char* className)
{
    (void)locker;
    {
        // A request submitted again runs anew.
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_state = Pending;
    }
    m_count = 0;
    m_key = 0;
    m_done.store(0);
    requireImage(className);
    KsLayer* layer = m_image->activeLayer();
    KsRaster* top = layer ? layer->topRaster() : nullptr;
    if (!top || top->levelCount() < 1)
        throw KsEx(QStringLiteral("%1: the image '%2' has nothing to render")
                       .arg(QLatin1String(className), m_image->metadataRecord().output.path));
    m_level = chooseLevel(*top, m_size);
    return top;
}

void KsImageRequestBody::expandPrefetch(KsRaster* raster, int32_t level, KsWorkRequestList& prerequisites,
                                        KsReadLocker& locker)
{
    detachConsumers();
    KsRefPtr<KsTileConsumers> consumers(m_releasesSources ? new KsTileConsumers : nullptr);
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_consumers = consumers;
    }
    KsPrefetchList sources;
    if (consumers) {
        // The whole chain first, so that each level knows the levels below.
        int32_t l = level;
        for (KsRaster* r = raster; r && !r->isUncached();) {
            consumers->addLevel(r, l);
            sources.clear();
            r->collectSourceTiles(l, KsRect(0, 0, r->levelWidth(l), r->levelHeight(l)), m_quality, sources, locker);
            // The next step is read from the first entry alone: the sources of one level are taken
            // to share a raster and level.
            r = sources.empty() ? nullptr : sources.front().raster.get();
            l = sources.empty() ? l : sources.front().level;
        }
    }
    // Counts the steps in the order addLevel saw them above, so that prefetchLevel addresses the
    // matching entry of the record.
    int index = 0;
    while (raster && !raster->isUncached()) {
        // A level with nothing to compute ends the walk, since deeper tiles serve only as input
        // for tiles computed here.
        if (!prefetchLevel(raster, level, consumers.get(), index++, prerequisites, locker))
            break;
        sources.clear();
        const KsRect whole(0, 0, raster->levelWidth(level), raster->levelHeight(level));
        raster->collectSourceTiles(level, whole, m_quality, sources, locker);
        if (sources.empty())
            break;
        raster = sources.front().raster.get();
        level = sources.front().level;
    }
    // Before any tile request runs: they run once the expansion is over.
    if (consumers)
        consumers->countSources(m_quality, locker);
}

bool KsImageRequestBody::prefetchLevel(KsRaster* raster, int32_t level, KsTileConsumers* consumers,
                                       int consumerLevel, KsWorkRequestList& prerequisites, KsReadLocker& locker)
{
    bool any = false;
    for (int32_t row = raster->tilesDown(level) - 1; row >= 0; --row) {
        for (int32_t column = raster->tilesAcross(level) - 1; column >= 0; --column) {
            // A releasing prefetch makes below the top only what it reads.
            if (consumers && consumerLevel > 0 && !consumers->isWanted(consumerLevel, row, column))
                continue;
            if (!raster->needsComputing(level, row, column, m_quality))
                continue;
            KsRefPtr<KsTilePrefetchRequestBody> tile(new KsTilePrefetchRequestBody);
            tile->setTile(raster, level, row, column, m_quality, locker);
            tile->setParent(this);
            tile->setThirdKey(nextKey());
            if (consumers) {
                consumers->addTile(consumerLevel, row, column);
                // Marked before the walk reaches the next level, whose isWanted test depends on
                // what the tiles here read.
                consumers->markSources(consumerLevel, row, column, m_quality, locker);
                tile->setConsumers(consumers);
            }
            prerequisites.push_back(KsWorkRequestBase(tile.get()));
            countTile();
            any = true;
        }
    }
    return any;
}

void KsImageRequestBody::partCompleted()
{
    // fetch_add returns the old value, so each tile gets its own count even when several threads
    // finish together; 3 of 8 tiles done gives 300 / 8 = 37 percent. Tiles are still counted after
    // a cancel, but no longer reported.
    const int32_t done = m_done.fetch_add(1) + 1;
    KsWorkQueue* owner = queue();
    if (cancelled() || !owner)
        return;
    owner->reportProgress(done * 100 / std::max(m_count, 1), KsWorkRequestBase(this));
}

void KsImageRequestBody::onCancelled()
{
    setState(Cancelled);
    detachConsumers();
}

void KsImageRequestBody::markFinished()
{
    setState(Finished);
    detachConsumers();
}

void KsImageRequestBody::setState(State state)
{
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        // The first ending wins: a cancel after Finished, or a finish after Cancelled, changes
        // nothing and wakes nobody.
        if (m_state != Pending)
            return;
        m_state = state;
    }
    m_stateChanged.notify_all();
}

KsImageRequestBody::State KsImageRequestBody::state() const
{
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_state;
}

KsImageRequestBody::State KsImageRequestBody::waitForFinished(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_stateMutex);
    // The predicate absorbs spurious wakes and lets the call return at once if the request has
    // already ended. After a timeout the returned state is still Pending.
    const auto ended = [this] { return m_state != Pending; };
    if (timeoutMs < 0)
        m_stateChanged.wait(guard, ended);
    else
        m_stateChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), ended);
    return m_state;
}

KsRenderQueue* KsImageRequestBody::renderQueue() const
{
    // Null when the request has no queue or sits on a queue of another class, so callers test it
    // before emitting.
    return qobject_cast<KsRenderQueue*>(queue());
}
