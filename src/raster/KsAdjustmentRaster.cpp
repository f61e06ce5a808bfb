/*
 * Stores an image as one or more tiled levels, each about half the size of the one before, and
 * tracks which tiles are up to date. A tile has two counters: invalidating raises the current
 * generation, computeTile() records the one it computed, and the tile is valid while they are
 * equal. Rasters are linked through m_source and m_dependant, along which invalidations and
 * changes of size pass downstream. Children read the same source as their parent and are driven by
 * it. A newly built raster has no levels until setDimensions() has run.
 */
#include "raster/KsAdjustmentRaster.h"

#include "core/KsEx.h"
#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "numerics/KsMathMedian.h"
#include "pixel/KsHalving.h"
#include "raster/KsTileRaster.h"

namespace {

const KsPixel kFill(64.0f, 64.0f, 64.0f, 256.0f);

int32_t loadCounter(const int32_t& c)
{
    return __atomic_load_n(&c, __ATOMIC_ACQUIRE);
}

// Pairs with the acquiring load: a thread that reads the new number also sees what was written
// before the store, such as the pixels computeTile() has put in the tile.
void storeCounter(int32_t& c, int32_t v)
{
    __atomic_store_n(&c, v, __ATOMIC_RELEASE);
}

// Every coordinate doubled, grown by 4 pixels on every side: the part of
// the level below that halving needs for the rectangle.
KsRect doubledWithMargin(const KsRect& r)
{
    // Left 10 and right 20 become 16 and 44. In a buffer of this size the pixels to be halved
    // start at 4, after the margin.
    return KsRect(2 * r.left - 4, 2 * r.top - 4, 2 * r.right + 4, 2 * r.bottom + 4);
}

// Every coordinate halved (truncating), grown by 4 pixels on every side.
KsRect halvedWithMargin(const KsRect& r)
{
    // 100 to 200 becomes 46 to 104. The margin covers both the truncation and the extra pixels
    // that halving reads around a tile's own area.
    return KsRect(r.left / 2 - 4, r.top / 2 - 4, r.right / 2 + 4, r.bottom / 2 + 4);
}

} // namespace

KsAdjustmentRaster::Params::~Params() = default;

void KsAdjustmentRaster::Params::hook() {}

KsAdjustmentRaster::KsAdjustmentRaster(const Params& params, int multiLevel, KsReadWriteLock* levelLock)
    : m_levelLock(levelLock), m_multiLevel(multiLevel), m_params(params.clone())
{
}

KsAdjustmentRaster::KsAdjustmentRaster(const KsAdjustmentRaster& other, int32_t flags, KsReadWriteLock* levelLock,
                                       const KsReadLocker& lock)
    : m_levelLock(levelLock)
    , m_multiLevel(other.m_multiLevel)
    , m_params(other.paramsCopy())
    , m_enabled(other.m_enabled)
    , m_isChild(other.m_isChild)
    , m_decimatesLevels(other.m_decimatesLevels)
{
    // Each level shares the other's tiles until either side writes.
    for (const std::unique_ptr<KsTileRaster>& level : other.m_levels)
        m_levels.push_back(level->constructImpl(levelLock, lock));
    // The generations are copied along with the tiles, so a tile that is valid in the other raster
    // is valid here without being computed again.
    m_currentGenerations = other.m_currentGenerations;
    m_computedGenerations = other.m_computedGenerations;
    // The destructor does not run for an object whose constructor throws, so the children cloned
    // so far have to be deleted here before the exception goes on.
    try {
        for (KsAdjustmentRaster* child : other.m_children) {
            KsAdjustmentRaster* copy = child->clone(levelLock, lock, flags);
            copy->m_dependant = this;
            m_children.push_back(copy);
        }
    } catch (...) {
        for (KsAdjustmentRaster* copy : m_children)
            delete copy;
        throw;
    }
}

KsAdjustmentRaster::~KsAdjustmentRaster()
{
    freeLevels();
}

// --- The virtual interface ---------------------------------------------------

void KsAdjustmentRaster::getChunky(int32_t level, const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                                   const KsReadLocker& lock)
{
    levelRaster(level)->getPixels(request, destination, lock);
}

void KsAdjustmentRaster::getPlanar(int32_t level, const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                                   const KsReadLocker& lock)
{
    levelRaster(level)->getPixels(request, destination, lock);
}

void KsAdjustmentRaster::sourceDimensions(int32_t& planes, int32_t& width, int32_t& height, const KsReadLocker& lock)
{
    // A raster without a source is the head of its chain and reports its own size. Zeros mean that
    // the raster asked has no levels yet.
    const KsAdjustmentRaster* from = m_source ? m_source : this;
    if (from->m_levels.empty()) {
        planes = width = height = 0;
        return;
    }
    planes = from->levelPlanes(lock);
    width = from->levelWidth(0, lock);
    height = from->levelHeight(0, lock);
}

bool KsAdjustmentRaster::defaultTrueQuery()
{
    return true;
}

void KsAdjustmentRaster::paramsChanged(const KsRefPtr<Params>&, const KsReadLocker&) {}

void KsAdjustmentRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsCalcStatus&,
                                              KsRefPtr<KsChunkyData>& destination, const KsReadLocker& lock)
{
    // Serves only levels made by halving. Level 0, and every level while m_decimatesLevels is off,
    // needs an override.
    if (!m_decimatesLevels || level < 1 || !hasLevel(level))
        throw KsEx("KsAdjustmentRaster::calcRectContentsImpl: not implemented for chunky result");
    // For a rect 128 pixels wide the buffer is 2 * 128 + 8 = 264 wide, and the part from 4 to 260
    // is halved to the 128 asked for. The level below must be up to date by now; requestTile()
    // asks for this same area.
    const KsRect s = doubledWithMargin(rect);
    KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(s.width(), s.height());
    levelRaster(level - 1)->getPixels(KsPixelRequest(s, KsPixelRequest::edgeReplicate, kFill), buffer, lock);
    decimateChunkyRect(buffer, KsRect(4, 4, 2 * rect.width() + 4, 2 * rect.height() + 4), destination);
}

void KsAdjustmentRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsCalcStatus&,
                                              KsRefPtr<KsPlanarData>& destination, const KsReadLocker& lock)
{
    if (!m_decimatesLevels || level < 1 || !hasLevel(level))
        throw KsEx("KsAdjustmentRaster::calcRectContentsImpl: not implemented for planar result");
    const KsRect s = doubledWithMargin(rect);
    KsRefPtr<KsPlanarData> buffer = KsPlanarData::create(destination->planes, s.width(), s.height());
    levelRaster(level - 1)->getPixels(KsPixelRequest(s, KsPixelRequest::edgeReplicate, kFill), buffer, lock);
    decimatePlanarRect(buffer, KsRect(4, 4, 2 * rect.width() + 4, 2 * rect.height() + 4), destination);
}

KsRect KsAdjustmentRaster::mapRectToSource(const KsRect& rect, const KsReadLocker&)
{
    return rect;
}

KsPointF KsAdjustmentRaster::mapPointToSource(const KsPointF& point, const KsReadLocker&)
{
    return point;
}

KsPointF KsAdjustmentRaster::mapPointFromSource(const KsPointF& point, const KsReadLocker&)
{
    return point;
}

// --- Parameters and dimensions -----------------------------------------------

void KsAdjustmentRaster::setParams(const Params& params, bool propagate, const KsReadLocker& lock)
{
    if (!acceptsParams(params, propagate ? 1 : 0, lock))
        throw KsEx("KsAdjustmentRaster::setParams:  Invalid param record");
    KsRefPtr<Params> copy = params.clone();
    {
        // Only the pointer is swapped under the mutex. Whoever got the old record from params()
        // keeps it unchanged.
        KsMutexLocker locker(m_mutex);
        m_params = copy;
    }
    paramsChanged(copy, lock);
    // The new record is in place before the generations advance. In the other order a tile could
    // be computed with the old parameters, be marked with the new generation and so count as
    // valid.
    invalidateAll(propagate && !m_isChild, lock);
}

KsRefPtr<KsAdjustmentRaster::Params> KsAdjustmentRaster::params() const
{
    KsMutexLocker locker(m_mutex);
    return m_params;
}

KsRefPtr<KsAdjustmentRaster::Params> KsAdjustmentRaster::paramsCopy() const
{
    KsMutexLocker locker(m_mutex);
    return m_params->clone();
}

void KsAdjustmentRaster::setDimensions(int32_t planes, int32_t width, int32_t height, const KsWriteLocker& lock)
{
    // An unchanged size keeps the tiles and their generations, and it also ends the cascade of
    // updateDimensions() down the chain.
    if (!m_levels.empty() && m_levels[0]->planes(lock) == planes && m_levels[0]->width(lock) == width &&
        m_levels[0]->height(lock) == height)
        return;
    freeLevels();
    auto add = [&](int32_t w, int32_t h) {
        std::unique_ptr<KsTileRaster> level(new KsTileRaster(m_levelLock));
        level->setDimensions(planes, w, h, lock);
        const size_t tiles = size_t(level->tilesAcross()) * size_t(level->tilesDown());
        // Current 1 against computed 0 makes each new tile invalid.
        m_currentGenerations.emplace_back(tiles, 1);
        m_computedGenerations.emplace_back(tiles, 0);
        m_levels.push_back(std::move(level));
    };
    add(width, height);
    int32_t n = 1;
    if (m_multiLevel) {
        const int32_t tw = m_levels[0]->tileWidth(), th = m_levels[0]->tileHeight();
        // Levels are added until the last one fits in a single tile. With tiles of 256 x 256 a
        // raster of 1000 x 600 gets three: 1000 x 600, 500 x 300 and 250 x 150.
        for (int32_t w = width, h = height; w > tw || h > th; w /= 2, h /= 2)
            ++n;
    }
    for (int32_t j = 1; j < n; ++j)
        add(width >> j, height >> j);
    for (KsAdjustmentRaster* child : m_children)
        child->setDimensions(planes, width, height, lock);
    if (m_dependant && !m_isChild)
        m_dependant->updateDimensions(lock);
}

void KsAdjustmentRaster::updateDimensions(const KsWriteLocker& lock)
{
    int32_t planes = 0, width = 0, height = 0;
    sourceDimensions(planes, width, height, lock);
    // setDimensions() returns before it reaches the children when this raster's own size is
    // unchanged, so they are sized here first.
    for (KsAdjustmentRaster* child : m_children)
        child->setDimensions(planes, width, height, lock);
    setDimensions(planes, width, height, lock);
}

void KsAdjustmentRaster::setDecimateLevels(bool value, bool propagate, const KsReadLocker& lock)
{
    m_decimatesLevels = value;
    invalidateAll(propagate && !m_isChild, lock);
}

// --- Tiles -------------------------------------------------------------------

size_t KsAdjustmentRaster::tileIndex(int32_t level, int32_t row, int32_t column) const
{
    // Tiles are numbered row by row: row 2, column 3 of a level 5 tiles across is 2 * 5 + 3 = 13.
    // The level itself is not checked here; callers must make sure that it exists.
    const KsTileRaster& r = *m_levels[size_t(level)];
    if (row < 0 || column < 0 || row >= r.tilesDown() || column >= r.tilesAcross())
        throw KsEx(QStringLiteral("KsAdjustmentRaster %1: No tile at row %2, column %3 of level %4")
                       .arg(name())
                       .arg(row)
                       .arg(column)
                       .arg(level));
    return size_t(row * r.tilesAcross() + column);
}

bool KsAdjustmentRaster::isTileValid(int32_t level, int32_t row, int32_t column) const
{
    // For a level that does not exist both numbers are 0, so its tiles count as valid and give no
    // reason to compute.
    return currentGeneration(level, row, column) == computedGeneration(level, row, column);
}

int32_t KsAdjustmentRaster::currentGeneration(int32_t level, int32_t row, int32_t column) const
{
    if (!hasLevel(level))
        return 0;
    return loadCounter(m_currentGenerations[size_t(level)][tileIndex(level, row, column)]);
}

int32_t KsAdjustmentRaster::computedGeneration(int32_t level, int32_t row, int32_t column) const
{
    if (!hasLevel(level))
        return 0;
    return loadCounter(m_computedGenerations[size_t(level)][tileIndex(level, row, column)]);
}

void KsAdjustmentRaster::computeTile(int32_t level, int32_t row, int32_t column, int32_t generation,
                                     KsCalcStatus& context, bool store, const KsReadLocker& lock)
{
    // The generation is the one for which the tile was asked. If the tile has moved on since, the
    // result would be out of date at once, so the work is dropped.
    if (!hasLevel(level) || currentGeneration(level, row, column) != generation)
        return;
    KsTileRaster& raster = *m_levels[size_t(level)];
    const KsRect rect = raster.tileRect(row, column);
    if (rect.isEmpty())
        return;
    const KsPixelRequest put(rect, KsPixelRequest::edgeLeave, kFill);
    if (prefersChunky()) {
        KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(raster.tileWidth(), raster.tileHeight());
        calcRectContentsImpl(level, rect, context, buffer, lock);
        raster.putPixels(put, buffer, lock);
    } else {
        KsRefPtr<KsPlanarData> buffer =
            KsPlanarData::create(raster.planes(lock), raster.tileWidth(), raster.tileHeight());
        calcRectContentsImpl(level, rect, context, buffer, lock);
        raster.putPixels(put, buffer, lock);
    }
    // The number stored is the one passed in, not the current one. If the tile advances from 3 to
    // 4 during the calculation, 3 is recorded and the tile stays invalid. The store follows
    // putPixels(), so that equal numbers mean the pixels are there.
    if (store)
        storeCounter(m_computedGenerations[size_t(level)][tileIndex(level, row, column)], generation);
}

void KsAdjustmentRaster::requestTile(int32_t level, const KsRect& rect, std::vector<TileRequest>& requests,
                                     const KsReadLocker& lock)
{
    if (!m_enabled || !hasLevel(level))
        return;
    // A level made by halving depends on the level below in this same raster; the others depend on
    // the source and are left to requestSourceTiles().
    if (m_decimatesLevels && level > 0)
        requests.push_back(TileRequest{this, level - 1, doubledWithMargin(rect)});
    else
        requestSourceTiles(level, rect, requests, lock);
}

void KsAdjustmentRaster::advanceTile(int32_t level, int32_t row, int32_t column)
{
    const size_t i = tileIndex(level, row, column);
    // The old value tells whether the tile was valid, and only then are its contents discarded. 3
    // against 3 becomes 4 against 3 and discards; a second call makes it 5 against 3 and does not.
    const int32_t old = __atomic_fetch_add(&m_currentGenerations[size_t(level)][i], 1, __ATOMIC_ACQ_REL);
    if (old == loadCounter(m_computedGenerations[size_t(level)][i]))
        m_levels[size_t(level)]->discardTile(row, column, false);
}

void KsAdjustmentRaster::invalidateAll(bool propagate, const KsReadLocker& lock)
{
    for (int32_t level = 0; level < levelCount(); ++level) {
        const KsTileRaster& r = *m_levels[size_t(level)];
        for (int32_t row = 0; row < r.tilesDown(); ++row) {
            for (int32_t column = 0; column < r.tilesAcross(); ++column)
                advanceTile(level, row, column);
        }
    }
    if (propagate && m_dependant)
        m_dependant->invalidateDownstream(lock);
}

void KsAdjustmentRaster::invalidateDownstream(const KsReadLocker& lock)
{
    for (KsAdjustmentRaster* child : m_children)
        child->invalidateDownstream(lock);
    // A child must not propagate: its dependant is the parent, which would call the child again
    // without end.
    invalidateAll(!m_isChild, lock);
}

void KsAdjustmentRaster::invalidateRect(const KsRect& rect, bool propagate, const KsReadLocker& lock)
{
    // The rectangle is in level 0 coordinates and is halved from level to level: 100 to 200 covers
    // 46 to 104 on level 1 and 19 to 56 on level 2. The dependant gets the original rectangle, not
    // the last halved one.
    KsRect r = rect;
    for (int32_t level = 0; level < levelCount(); ++level) {
        const KsRect range = m_levels[size_t(level)]->tileRange(r);
        for (int32_t row = range.top; row < range.bottom; ++row) {
            for (int32_t column = range.left; column < range.right; ++column)
                advanceTile(level, row, column);
        }
        r = halvedWithMargin(r);
    }
    if (propagate && m_dependant)
        m_dependant->sourceRectInvalidated(rect, lock);
}

void KsAdjustmentRaster::sourceRectInvalidated(const KsRect& rect, const KsReadLocker& lock)
{
    // The areas the children report are joined to the source's, so that this raster also
    // invalidates what changes only through a child.
    KsRect u = rect;
    for (KsAdjustmentRaster* child : m_children) {
        const KsRect m = child->mapRectToSource(rect, lock);
        child->invalidateRect(m, false, lock);
        u = KsRect::united(u, m);
    }
    invalidateRect(mapRectToSource(u, lock), !m_isChild, lock);
}

void KsAdjustmentRaster::discardAll(const KsReadLocker& lock)
{
    // Invalidation comes first, so that no tile counts as valid once its contents are gone.
    invalidateAll(false, lock);
    for (const std::unique_ptr<KsTileRaster>& level : m_levels) {
        for (int32_t row = 0; row < level->tilesDown(); ++row) {
            for (int32_t column = 0; column < level->tilesAcross(); ++column)
                level->discardTile(row, column, true);
        }
    }
    for (KsAdjustmentRaster* child : m_children)
        child->discardAll(lock);
}

void KsAdjustmentRaster::freeLevels()
{
    // The three containers run in parallel, indexed by level, and must be emptied together.
    m_levels.clear();
    m_currentGenerations.clear();
    m_computedGenerations.clear();
}

// --- The chain -----------------------------------------------------------------

void KsAdjustmentRaster::setEnabled(bool enabled, const KsReadLocker& lock)
{
    if (enabled)
        enable(lock);
    else
        disable(lock);
}

void KsAdjustmentRaster::enable(const KsReadLocker& lock)
{
    if (m_enabled || m_isChild)
        return;
    // m_previous and m_next also lead to disabled rasters, which m_source and m_dependant skip. In
    // a chain A, B, C with only B disabled, enabling B finds A and C, makes A the source of B and
    // B the source of C.
    KsAdjustmentRaster* p = m_previous;
    while (p && !p->m_enabled)
        p = p->m_previous;
    KsAdjustmentRaster* q = m_next;
    while (q && !q->m_enabled)
        q = q->m_next;
    setSource(p);
    if (p)
        p->m_dependant = this;
    for (KsAdjustmentRaster* child : m_children) {
        child->setSource(p);
        child->invalidateAll(false, lock);
    }
    m_dependant = q;
    if (q)
        q->setSource(this);
    m_enabled = true;
    invalidateAll(true, lock);
}

void KsAdjustmentRaster::disable(const KsReadLocker& lock)
{
    if (!m_enabled)
        return;
    // The dependant is remembered because the links are cut before it is invalidated. It now reads
    // from this raster's former source, so its tiles and those further down no longer fit.
    KsAdjustmentRaster* d = m_dependant;
    if (d)
        d->setSource(m_source);
    if (m_source)
        m_source->m_dependant = d;
    m_dependant = nullptr;
    setSource(nullptr);
    m_enabled = false;
    discardAll(lock);
    if (d)
        d->invalidateDownstream(lock);
}

void KsAdjustmentRaster::addChild(KsAdjustmentRaster* child)
{
    m_children.push_back(child);
    // The flag keeps the child from passing changes back to its parent. The child gets no size
    // here; updateDimensions() or the parent's next change of size sets it.
    child->m_isChild = true;
    child->m_dependant = this;
    child->setSource(m_source);
}

void KsAdjustmentRaster::setSource(KsAdjustmentRaster* source)
{
    m_source = source;
    for (KsAdjustmentRaster* child : m_children)
        child->setSource(source);
}

// --- Levels and results ----------------------------------------------------------

KsTileRaster* KsAdjustmentRaster::levelRaster(int32_t level) const
{
    if (!hasLevel(level))
        throw KsEx(QStringLiteral("KsAdjustmentRaster %1: No level %2").arg(name()).arg(level));
    // The level stays owned by m_levels, so the pointer dies when setDimensions() rebuilds the
    // levels.
    return m_levels[size_t(level)].get();
}

int32_t KsAdjustmentRaster::levelPlanes(const KsReadLocker& lock) const
{
    return levelRaster(0)->planes(lock);
}

int32_t KsAdjustmentRaster::levelWidth(int32_t level, const KsReadLocker& lock) const
{
    return levelRaster(level)->width(lock);
}

int32_t KsAdjustmentRaster::levelHeight(int32_t level, const KsReadLocker& lock) const
{
    return levelRaster(level)->height(lock);
}

KsRefPtr<KsChunkyData> KsAdjustmentRaster::calcChunky(int32_t level, const KsPixelRequest& request,
                                                      const KsReadLocker& lock)
{
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(request.rect.width(), request.rect.height());
    getChunky(level, request, out, lock);
    return out;
}

KsRefPtr<KsPlanarData> KsAdjustmentRaster::calcPlanar(int32_t level, const KsPixelRequest& request,
                                                      const KsReadLocker& lock)
{
    KsRefPtr<KsPlanarData> out =
        KsPlanarData::create(levelPlanes(lock), request.rect.width(), request.rect.height());
    getPlanar(level, request, out, lock);
    return out;
}

KsRefPtr<KsPlanarData> KsAdjustmentRaster::calcFirstPlane(int32_t level, const KsPixelRequest& request,
                                                          const KsReadLocker& lock)
{
    KsRefPtr<KsPlanarData> out = KsPlanarData::create(1, request.rect.width(), request.rect.height());
    getPlanar(level, request, out, lock);
    return out;
}

KsPointF KsAdjustmentRaster::mapPointToAncestor(KsPointF point, KsAdjustmentRaster* stop, KsAdjustmentRaster* start,
                                                const KsReadLocker& lock)
{
    // Applies the mapping of start but not that of stop; a null stop leads up to the head of the
    // chain. In a chain A, B, C, going from C to A applies C's mapping and then B's.
    for (KsAdjustmentRaster* a = start; a && a != stop; a = a->m_source)
        point = a->mapPointToSource(point, lock);
    return point;
}

KsPointF KsAdjustmentRaster::mapPointFromAncestor(KsPointF point, KsAdjustmentRaster* start,
                                                  KsAdjustmentRaster* stop, const KsReadLocker& lock)
{
    // Here too start is included and stop left out. To undo a walk from C up to A in a chain A, B,
    // C, start with B and stop at the raster after C.
    for (KsAdjustmentRaster* a = start; a && a != stop; a = a->m_dependant)
        point = a->mapPointFromSource(point, lock);
    return point;
}

float KsAdjustmentRaster::cbrtCompand(float v)
{
    // Maps 0 to 256 onto itself and lifts the dark values: 32 gives 256 * cbrt(0.125), about 128.
    return 256.0f * ksFastCbrt(v / 256.0f);
}

float KsAdjustmentRaster::cubeExpand(float v)
{
    const float t = v / 256.0f;
    // Undoes cbrtCompand(): 128 gives 256 * 0.5 * 0.5 * 0.5 = 32.
    return 256.0f * t * t * t;
}
