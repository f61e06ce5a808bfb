/*
 * Spreads a request over the tiles of one raster level, counts them as they finish and keeps the
 * state that waiters block on. expandIntoTiles resets the state and the counters, completed tiles
 * are counted in partCompleted, and markFinished or onCancelled ends the wait. The state is
 * guarded by its mutex, while the finished count is atomic.
 */
#include "image/KsImageRequestBody.h"

#include "core/KsHashStep.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkQueue.h"
#include "core/KsWorkRequestBase.h"
#include "image/KsRenderQueue.h"
#include "raster/KsTilePrefetchRequestBody.h"

#include <algorithm>
#include <chrono>

KsImageRequestBody::KsImageRequestBody() = default;

KsImageRequestBody::~KsImageRequestBody() = default;

void KsImageRequestBody::setRaster(KsRaster* raster, int32_t level, int32_t requiredQuality)
{
    m_raster = raster;
    m_image = raster ? raster->imageCore() : nullptr;
    m_level = level;
    m_requiredQuality = requiredQuality;
}

bool KsImageRequestBody::equals(const KsWorkRequestBody& other) const
{
    // Identity is the only equality, so two requests for the same raster and level stay separate;
    // hash is built from the same address to agree with it.
    return &other == this;
}

uint32_t KsImageRequestBody::hash() const
{
    const uint64_t address = reinterpret_cast<uintptr_t>(this);
    return ksHashCombine(uint32_t(address >> 32), uint32_t(address));
}

void KsImageRequestBody::expandIntoTiles(KsWorkRequestList& prerequisites)
{
    {
        // A request submitted again runs anew.
        std::lock_guard<std::mutex> locker(m_stateMutex);
        m_state = Pending;
    }
    m_tileTotal = 0;
    m_finishedTiles.store(0);
    // Without a raster, or with a level outside its range, no tile request is added and the total
    // stays 0.
    if (!m_raster || m_level < 0 || m_level >= m_raster->levelCount())
        return;
    KsReadLocker locker(m_raster->imageLock());
    int32_t key = 0;
    for (int32_t row = m_raster->tilesDown(m_level) - 1; row >= 0; --row) {
        for (int32_t column = m_raster->tilesAcross(m_level) - 1; column >= 0; --column) {
            if (!m_raster->needsComputing(m_level, row, column, m_requiredQuality))
                continue;
            KsRefPtr<KsTilePrefetchRequestBody> tile(new KsTilePrefetchRequestBody);
            tile->setTile(m_raster.get(), m_level, row, column, m_requiredQuality, locker);
            tile->setParent(this);
            // Keys number only the tiles that need computing, in the order they are made: on a
            // level of 2 rows and 3 columns, all needed, row 1 column 2 gets 0 and row 0 column 0
            // gets 5. The final count, 6, becomes the total.
            tile->setThirdKey(key++);
            prerequisites.push_back(KsWorkRequestBase(tile.get()));
        }
    }
    m_tileTotal = key;
}

void KsImageRequestBody::partCompleted()
{
    const int32_t count = m_finishedTiles.fetch_add(1) + 1;
    KsWorkQueue* owner = queue();
    if (cancelled() || !owner)
        return;
    // With 8 tiles the third completion reports 300 / 8 = 37 percent; the max keeps a total of 0
    // from dividing by zero.
    owner->reportProgress(count * 100 / std::max(m_tileTotal, 1), KsWorkRequestBase(this));
}

void KsImageRequestBody::onCancelled()
{
    setState(Cancelled);
}

void KsImageRequestBody::markFinished()
{
    setState(Finished);
}

void KsImageRequestBody::setState(State state)
{
    {
        std::lock_guard<std::mutex> locker(m_stateMutex);
        // The first end wins: a cancel after the finish, or the reverse, changes nothing until
        // expandIntoTiles sets Pending again.
        if (m_state != Pending)
            return;
        m_state = state;
    }
    m_stateChanged.notify_all();
}

KsImageRequestBody::State KsImageRequestBody::state() const
{
    std::lock_guard<std::mutex> locker(m_stateMutex);
    return m_state;
}

KsImageRequestBody::State KsImageRequestBody::waitForFinished(int timeoutMs)
{
    std::unique_lock<std::mutex> locker(m_stateMutex);
    // The predicate covers spurious wakeups and a request that ended before the wait began. After
    // a timeout the state returned can still be Pending.
    const auto ended = [this] { return m_state != Pending; };
    if (timeoutMs < 0)
        m_stateChanged.wait(locker, ended);
    else
        m_stateChanged.wait_for(locker, std::chrono::milliseconds(timeoutMs), ended);
    return m_state;
}

KsRenderQueue* KsImageRequestBody::renderQueue() const
{
    // Null when the request has no queue or its queue is of another class, so callers test it
    // before emitting.
    return qobject_cast<KsRenderQueue*>(queue());
}
