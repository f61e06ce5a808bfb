#include "raster/KsRaster.h"

#include "core/KsPhaseTimes.h"

#include "core/KsEx.h"
#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "params/KsParamSet.h"
#include "params/KsParamSpec.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsEdgeCompletion.h"
#include "pixel/KsPixelConverters.h"
#include "pixel/KsPixelSpans.h"
#include "raster/KsMemoryBlock.h"
#include "raster/KsOverlayItem.h"
#include "raster/KsOwnerThreadRelease.h"
#include "raster/KsOwnerThreadReleaser.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileConsumers.h"
#include "raster/KsTileFragment.h"
#include "raster/TileLockPool.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <xmmintrin.h>

namespace {

// Set by KsRaster::loadTile: tells a caller that a loadTile call reached
// the half-float decoder of the base class.
thread_local bool t_halfTileLoad = false;

// A fragment's rows of half-float pixels are asked for this many rows
// ahead of their conversion. A fragment is often a part of its tile's
// width, so its next row starts further on than the line after the
// current one, where the processor's own look-ahead would not go.
constexpr int32_t kPrefetchRows = 2;

// Asks for the lines of the first pixels (at most limit) of a run of
// half-float pixels, 64 bytes a line.
void prefetchRun(const uint16_t* run, int32_t count, int32_t limit)
{
    const char* bytes = reinterpret_cast<const char*>(run);
    const int32_t end = std::min(count, limit) * 8;
    for (int32_t at = 0; at < end; at += 64)
        __builtin_prefetch(bytes + at);
}

// The planar converter asks for the rest of a row itself, 64 pixels ahead.
constexpr int32_t kPlanarPrefetchPixels = 64;

// One row of pixels into the first planeCount (1 to 4) planes.
void pixelsToPlanes(const KsPixel* src, float* const* planes, int32_t planeCount, int32_t count)
{
    if (planeCount == 4) {
        ksPixelsToPlanes4(src, planes[0], planes[1], planes[2], planes[3], count);
        return;
    }
    if (planeCount == 3) {
        ksPixelsToPlanes3(src, planes[0], planes[1], planes[2], count);
        return;
    }
    for (int32_t k = 0; k < planeCount; ++k) {
        const float* from = &src->r + k;
        for (int32_t i = 0; i < count; ++i)
            planes[k][i] = from[4 * i];
    }
}

// The fragment's rows into the destination's planes (at most four: the
// channels of a pixel; a block of three planes leaves alpha out). The
// first row goes through load and a row of pixels; when that reached the
// base class's decoder, the other rows are decoded from the tile's half
// floats straight into the planes, which gives the same values.
template <class Load>
void copyRowsToPlanes(KsPlanarData& p, const KsTileFragment& fragment, const uint16_t* tile, int32_t tileWidth,
                      const Load& load)
{
    const int32_t count = fragment.xEnd - fragment.xStart;
    const int32_t planeCount = std::min(p.planes, int32_t(4));
    const bool direct = planeCount >= 3;
    bool halfTiles = false;
    KsRefPtr<KsChunkyData> rowBuffer;
    const auto rowAt = [&](int32_t y) {
        return tile + (size_t(y) * size_t(tileWidth) + size_t(fragment.xStart)) * 4;
    };
    for (int32_t y = fragment.yStart; y < fragment.yEnd; ++y) {
        const int32_t destY = fragment.yOffset + y - fragment.yStart;
        float* planes[4];
        for (int32_t k = 0; k < planeCount; ++k)
            planes[k] = p.row(k, destY) + fragment.xOffset;
        if (halfTiles) {
            if (y + kPrefetchRows < fragment.yEnd)
                prefetchRun(rowAt(y + kPrefetchRows), count, kPlanarPrefetchPixels);
            ksHalfPixelsToPlanes(rowAt(y), planes, planeCount, count);
            continue;
        }
        if (!rowBuffer)
            rowBuffer = KsChunkyData::create(count, 1);
        t_halfTileLoad = false;
        load(y, &rowBuffer->data->r);
        halfTiles = direct && t_halfTileLoad;
        pixelsToPlanes(rowBuffer->data, planes, planeCount, count);
    }
}

const KsPixel kGrey(64.0f, 64.0f, 64.0f, 256.0f);

// The planes a stage handed over for the tile that makeTile computes on
// this thread into `buffer` (see KsRaster::putPlanarResult).
struct PlanarResult
{
    const KsChunkyData* buffer = nullptr;
    KsRefPtr<KsPlanarData> planes;
    KsRect inside;
};

thread_local PlanarResult* t_planarResult = nullptr;

// Makes the result the thread's own while it lives; a tile computed
// further up the stack (a source's, through calcRectContents) has its own.
class PlanarResultScope
{
public:
    explicit PlanarResultScope(PlanarResult* result) : m_outer(t_planarResult) { t_planarResult = result; }
    ~PlanarResultScope() { t_planarResult = m_outer; }
    PlanarResultScope(const PlanarResultScope&) = delete;
    PlanarResultScope& operator=(const PlanarResultScope&) = delete;

private:
    PlanarResult* m_outer;
};

// The pixels of a plane row go into half floats this many at a time,
// through a row of float pixels that stays in the processor's caches.
constexpr int32_t kPlanarStoreRun = 256;

// The tile width the cache's tile bytes allow for four half floats a pixel
// in 256 rows; 256 with the configured 524288 bytes, and 256 too while the
// cache has not been given its memory yet.
int32_t defaultTileWidth()
{
    const int32_t bytes = ksTileCache()->tileBytes();
    return bytes > 0 ? std::max(1, bytes / 2048) : 256;
}

// Returns a fragment list to its pool however the scope is left.
struct FragListGuard
{
    explicit FragListGuard(KsTileFrag_old::FragList* l) : list(l) {}
    ~FragListGuard() { ksReleaseFragList(list); }
    FragListGuard(const FragListGuard&) = delete;
    FragListGuard& operator=(const FragListGuard&) = delete;
    KsTileFrag_old::FragList* list;
};

} // namespace

// --- Settings records --------------------------------------------------------

KsRaster::SettingsBase::~SettingsBase() = default;

void KsRaster::SettingsBase::assign(const SettingsBase&, int32_t, KsMutexLocker&)
{
}

void KsRaster::SettingsBase::writeXmp(const char*, KsXMP&, int32_t, KsSettingsGroups, KsMutexLocker&)
{
}

void KsRaster::SettingsBase::readXmp(const char*, KsXMP&, int32_t, KsMutexLocker&)
{
}

// --- Construction and destruction ---------------------------------------------

KsRaster::KsRaster(KsImageCore* image, KsReadLocker& lock)
    : m_image(image)
    , m_lock(lock.lock())
    , m_tileWidth(defaultTileWidth())
{
    // Made here, on the owner's thread, before any pool thread needs it.
    KsOwnerThreadReleaser::forThread(thread());
    setDimensions(0, 0, lock);
    if (m_image)
        connect(m_image, &KsImageCore::cameraProfileChanged, this, &KsRaster::notifyCameraProfileChanged);
}

KsRaster::~KsRaster()
{
    m_paramChangesBlocked = true;
    {
        KsWriteLocker locker(m_lock);
        detachDependants(locker);
        leaveSource(locker);
        dropTiles();
        deleteParamSets();
        deleteSettings();
        clearOverlayItems();
    }
    m_lock.reset();
}

void KsRaster::release() const
{
    ksReleaseOnOwnerThread(this, this);
}

void KsRaster::init(KsReadLocker& lock)
{
    for (KsParamSet* set : m_paramSets) {
        QList<KsParamSpec*> params;
        set->collectParams(params);
        params.append(set);
        // Each change is counted as it is made and uncounted as it arrives.
        for (KsParamSpec* param : params) {
            connect(param, &KsParamSpec::paramChanged, this, [this] { ++m_pendingParamChanges; }, Qt::DirectConnection);
            connect(param, &KsParamSpec::paramChanged, this, &KsRaster::onParamChanged, Qt::QueuedConnection);
        }
    }
    m_settings = newSettings();
    m_beforeSettings = newSettings();
    m_altSettings = newSettings();
    m_defaultSettings = newDefaultSettings();
    settingsToParams(lock);
    altSettingsToParams(lock);
    defaultSettingsToParams(lock);
}

void KsRaster::deleteParamSets()
{
    for (KsParamSet* set : m_paramSets) {
        QList<KsParamSpec*> params;
        set->collectParams(params);
        for (KsParamSpec* param : params)
            param->disconnect();
        set->disconnect();
        delete set;
    }
    m_paramSets.clear();
}

void KsRaster::deleteSettings()
{
    delete m_settings;
    delete m_beforeSettings;
    delete m_altSettings;
    delete m_defaultSettings;
    m_settings = m_beforeSettings = m_altSettings = m_defaultSettings = nullptr;
}

// --- Pyramid and tile tables ---------------------------------------------------

void KsRaster::setDimensions(int32_t width, int32_t height, KsReadLocker& lock)
{
    if (m_levelCount > 0 && width == m_widths[0] && height == m_heights[0])
        return;
    dropTiles();
    m_levelCount = 1;
    for (int32_t w = width, h = height; w > m_tileWidth || h > m_tileHeight; w /= 2, h /= 2)
        ++m_levelCount;
    const size_t n = size_t(m_levelCount);
    m_widths.resize(n);
    m_heights.resize(n);
    m_tilesAcross.resize(n);
    m_tilesDown.resize(n);
    m_scales.resize(n);
    m_inverseScales.resize(n);
    int32_t w = width;
    int32_t h = height;
    float s = 1.0f;
    for (size_t i = 0; i < n; ++i, w /= 2, h /= 2, s *= 0.5f) {
        m_widths[i] = w;
        m_heights[i] = h;
        m_tilesAcross[i] = std::max(1, (w + m_tileWidth - 1) / m_tileWidth);
        m_tilesDown[i] = std::max(1, (h + m_tileHeight - 1) / m_tileHeight);
        m_scales[i] = s;
        m_inverseScales[i] = 1.0f / s;
    }
    ksTileCache()->sortScratchBlocks();
    buildTileTables();
    for (KsRaster* dependant : QList<KsRaster*>(m_dependants))
        dependant->updateDimensions(lock);
}

void KsRaster::buildTileTables()
{
    KsMutexLocker locker(m_tableMutex);
    const uint64_t generation = ++m_generation;
    forgetListedSlots();
    m_tileTables.assign(size_t(m_levelCount), std::vector<TileSlot>());
    for (int32_t level = 0; level < m_levelCount; ++level) {
        std::vector<TileSlot>& table = m_tileTables[size_t(level)];
        table.resize(size_t(m_tilesAcross[size_t(level)]) * size_t(m_tilesDown[size_t(level)]));
        for (TileSlot& slot : table) {
            slot.header = m_uncached ? nullptr : ksTileCache()->newHeader();
            slot.generation = &m_generation;
            slot.record(generation - 1, 2);
        }
    }
}

void KsRaster::dropTiles()
{
    for (std::vector<TileSlot>& table : m_tileTables) {
        for (TileSlot& slot : table) {
            if (slot.header)
                ksTileCache()->releaseHeader(slot.header);
            slot.header = nullptr;
        }
    }
}

void KsRaster::releaseTile(int32_t level, int32_t row, int32_t column, KsReadLocker&)
{
    if (m_uncached || !insideGrid(level, row, column))
        return;
    KsMutexLocker locker(ksTileSlotMutex(row, column));
    releaseSlot(tileEntry(level, row, column));
}

void KsRaster::spillTile(int32_t level, int32_t row, int32_t column, KsReadLocker&)
{
    if (m_uncached || !insideGrid(level, row, column))
        return;
    KsMutexLocker locker(ksTileSlotMutex(row, column));
    const TileSlot& slot = tileEntry(level, row, column);
    if (slot.header && slot.quality != TileSlot::kReleased)
        ksTileCache()->spillTile(slot.header);
}

// The caller holds the slot's mutex. Readers pin a slot's tile only under
// it, so nobody holds the tile now; a tile the cache's writer is saving is
// freed once it is done.
void KsRaster::releaseSlot(TileSlot& slot)
{
    if (!slot.header)
        return;
    KsTileCache* cache = ksTileCache();
    cache->releaseHeader(slot.header);
    slot.header = cache->newHeader();
    slot.record(slot.wantedGeneration() - 1, TileSlot::kReleased);
}

void KsRaster::listSlot(TileSlot& slot, int32_t level, int32_t row, int32_t column)
{
    if (slot.listed)
        return;
    slot.listed = true;
    std::lock_guard<std::mutex> guard(m_listedMutex);
    m_listedSlots.push_back({level, row, column});
}

// The caller holds tableMutex and replaces or empties the tile tables.
void KsRaster::forgetListedSlots()
{
    std::lock_guard<std::mutex> guard(m_listedMutex);
    m_listedSlots.clear();
    m_directContent.store(false, std::memory_order_relaxed);
}

bool KsRaster::reportsTiles()
{
    std::lock_guard<std::mutex> guard(m_consumersMutex);
    return bool(m_consumers);
}

void KsRaster::setTileConsumers(KsTileConsumers* consumers)
{
    std::lock_guard<std::mutex> guard(m_consumersMutex);
    m_consumers = consumers;
}

void KsRaster::tilesPlanned(int32_t, const std::vector<KsPoint>&, KsReadLocker&) {}

void KsRaster::plannedTileDone(int32_t, int32_t, int32_t, KsReadLocker&) {}

void KsRaster::clearTileConsumers(const KsTileConsumers* consumers)
{
    // The reference is dropped after the mutex: the record may go with it.
    KsRefPtr<KsTileConsumers> old;
    {
        std::lock_guard<std::mutex> guard(m_consumersMutex);
        if (m_consumers.get() != consumers)
            return;
        old.swap(m_consumers);
    }
}

uint64_t KsRaster::generation()
{
    return m_generation.load(std::memory_order_acquire);
}

KsRect KsRaster::tileRect(int32_t row, int32_t column) const
{
    const int32_t x = column * m_tileWidth;
    const int32_t y = row * m_tileHeight;
    return KsRect(x, y, x + m_tileWidth, y + m_tileHeight);
}

KsPoint KsRaster::tileOrigin(int32_t row, int32_t column) const
{
    return KsPoint(column * m_tileWidth, row * m_tileHeight);
}

KsPoint KsRaster::tileOffset(const KsPoint& point) const
{
    return KsPoint(point.x % m_tileWidth, point.y % m_tileHeight);
}

KsRaster::TileSlot& KsRaster::tileEntry(int32_t level, int32_t row, int32_t column)
{
    return m_tileTables[size_t(level)][size_t(column) + size_t(row) * size_t(m_tilesAcross[size_t(level)])];
}

KsRaster::TileSlot KsRaster::tileSlot(int32_t level, int32_t row, int32_t column)
{
    KsMutexLocker locker(ksTileSlotMutex(row, column));
    return tileEntry(level, row, column);
}

bool KsRaster::insideGrid(int32_t level, int32_t row, int32_t column) const
{
    return level >= 0 && level < m_levelCount && row >= 0 && column >= 0 && row < m_tilesDown[size_t(level)]
        && column < m_tilesAcross[size_t(level)];
}

// --- Invalidation and the graph -------------------------------------------------

void KsRaster::invalidate(KsReadLocker& lock)
{
    {
        // Advancing the generation makes every slot invalid at once; only
        // the content still held is then forgotten.
        KsMutexLocker tableLocker(m_tableMutex);
        const uint64_t generation = ++m_generation;
        if (m_directContent.load(std::memory_order_relaxed))
            discardAllContent(generation);
        else if (discardListedContent(generation) && !m_discardPosted.exchange(true))
            QMetaObject::invokeMethod(this, "discardDeferredContent", Qt::QueuedConnection);
    }
    const QList<KsRect> rects{KsRect(0, 0, m_widths[0], m_heights[0])};
    regionsInvalidated(rects, lock);
    for (KsRaster* dependant : QList<KsRaster*>(m_dependants)) {
        dependant->sourceRegionsInvalidated(this, rects, lock);
        dependant->invalidate(lock);
    }
}

// A slot already computed for the new generation (a computation that read
// it after the advance) keeps its content. Under tableMutex.
bool KsRaster::discardStaleSlot(int32_t level, int32_t row, int32_t column, uint64_t generation)
{
    KsMutexLocker slotLocker(ksTileSlotMutex(row, column));
    return discardLockedSlot(level, row, column, generation);
}

// The slot mutexes are shared by the tiles of one row and column of every
// raster, and a reader may hold one for milliseconds (a source tile's
// conversion while it is copied): invalidation, which runs on the GUI
// thread, does not wait for it. A busy slot keeps its listing and is
// forgotten a moment later. Until then it is invalid all the same (the
// generation has advanced), so nothing reads its content as current.
KsRaster::Discard KsRaster::tryDiscardStaleSlot(int32_t level, int32_t row, int32_t column, uint64_t generation)
{
    KsMutex& mutex = ksTileSlotMutex(row, column);
    if (!mutex.tryLock())
        return Discard::Busy;
    const bool discarded = discardLockedSlot(level, row, column, generation);
    mutex.unlock();
    return discarded ? Discard::Discarded : Discard::Kept;
}

// Under the slot's mutex and tableMutex.
bool KsRaster::discardLockedSlot(int32_t level, int32_t row, int32_t column, uint64_t generation)
{
    TileSlot& slot = tileEntry(level, row, column);
    if (slot.computedGeneration == generation)
        return false;
    slot.listed = false;
    if (slot.header)
        ksTileCache()->discardTile(slot.header, false);
    return true;
}

bool KsRaster::discardListedContent(uint64_t generation)
{
    std::vector<std::array<int32_t, 3>> listed;
    {
        std::lock_guard<std::mutex> guard(m_listedMutex);
        listed.swap(m_listedSlots);
    }
    std::vector<std::array<int32_t, 3>> kept;
    bool busy = false;
    for (const std::array<int32_t, 3>& at : listed) {
        if (!insideGrid(at[0], at[1], at[2]))
            continue;
        const Discard outcome = tryDiscardStaleSlot(at[0], at[1], at[2], generation);
        if (outcome != Discard::Discarded)
            kept.push_back(at);
        busy = busy || outcome == Discard::Busy;
    }
    if (!kept.empty()) {
        std::lock_guard<std::mutex> guard(m_listedMutex);
        m_listedSlots.insert(m_listedSlots.end(), kept.begin(), kept.end());
    }
    return busy;
}

// Forgets what the busy slots of an invalidation still hold, on the
// raster's thread; tried again after a millisecond while some stay busy.
void KsRaster::discardDeferredContent()
{
    bool busy = false;
    {
        KsReadLocker locker(m_lock);
        KsMutexLocker tableLocker(m_tableMutex);
        busy = !m_directContent.load(std::memory_order_relaxed) && discardListedContent(m_generation.load());
    }
    if (busy)
        QTimer::singleShot(1, this, SLOT(discardDeferredContent()));
    else
        m_discardPosted.store(false);
}

void KsRaster::discardAllContent(uint64_t generation)
{
    {
        std::lock_guard<std::mutex> guard(m_listedMutex);
        m_listedSlots.clear();
    }
    for (int32_t level = 0; level < m_levelCount; ++level) {
        for (int32_t row = 0; row < m_tilesDown[size_t(level)]; ++row) {
            for (int32_t column = 0; column < m_tilesAcross[size_t(level)]; ++column)
                discardStaleSlot(level, row, column, generation);
        }
    }
}

void KsRaster::setSource(KsRaster* source, KsReadLocker& lock)
{
    if (source == m_source)
        return;
    if (m_source)
        m_source->removeDependant(this);
    m_source = source;
    if (m_source && !m_source->m_dependants.contains(this))
        m_source->m_dependants.append(this);
    sourceChanged(lock);
    if (m_source)
        updateDimensions(lock);
    else
        invalidate(lock);
}

void KsRaster::detachDependants(KsReadLocker& lock)
{
    for (KsRaster* dependant : QList<KsRaster*>(m_dependants)) {
        if (dependant->m_source != this)
            continue;
        removeDependant(dependant);
        dependant->m_source = nullptr;
        dependant->sourceChanged(lock);
        dependant->invalidate(lock);
    }
    m_dependants.clear();
}

void KsRaster::leaveSource(KsReadLocker& lock)
{
    if (!m_source)
        return;
    m_source->removeDependant(this);
    m_source = nullptr;
    sourceChanged(lock);
    invalidate(lock);
}

void KsRaster::updateDimensions(KsReadLocker& lock)
{
    int32_t w = 128;
    int32_t h = 128;
    computeDimensions(w, h, lock);
    if (w != m_widths[0] || h != m_heights[0])
        setDimensions(w, h, lock);
    invalidate(lock);
}

void KsRaster::computeDimensions(int32_t& width, int32_t& height, KsReadLocker&)
{
    const KsRaster* from = m_source ? m_source : this;
    width = from->m_widths[0];
    height = from->m_heights[0];
}

void KsRaster::deactivate(KsReadLocker& lock)
{
    m_active = false;
    detachDependants(lock);
    leaveSource(lock);
    dropTiles();
}

void KsRaster::reactivate(KsReadLocker&)
{
    {
        KsMutexLocker locker(m_tableMutex);
        const uint64_t generation = ++m_generation;
        forgetListedSlots();
        for (std::vector<TileSlot>& table : m_tileTables) {
            for (TileSlot& slot : table) {
                if (slot.header)
                    ksTileCache()->releaseHeader(slot.header);
                slot.header = m_uncached ? nullptr : ksTileCache()->newHeader();
                slot.generation = &m_generation;
                slot.record(generation - 1, 2);
                slot.listed = false;
            }
        }
    }
    m_active = true;
}

// --- Accessors -----------------------------------------------------------------

KsMetadata* KsRaster::metadata() const
{
    return m_image ? m_image->metadata() : nullptr;
}

QString KsRaster::className() const
{
    return QString::fromLatin1(metaObject()->className());
}

void KsRaster::throwForeignImage(const char* expectedClass) const
{
    throw KsEx(QStringLiteral("%1 belongs to an image of class %2, not %3")
                   .arg(className(), QString::fromLatin1(m_image->metaObject()->className()),
                        QString::fromLatin1(expectedClass)));
}

KsParamSet* KsRaster::paramSet(int instance) const
{
    return instance >= 0 && instance < m_paramSets.size() ? m_paramSets.at(instance) : nullptr;
}

void KsRaster::addOverlayItem(KsOverlayItem* item)
{
    item->setRaster(this);
    m_overlayItems.append(item);
}

void KsRaster::removeOverlayItem(KsOverlayItem* item)
{
    if (m_overlayItems.removeAll(item) > 0)
        delete item;
}

void KsRaster::measureCASamples(QList<KsLateralCAFeature>&, QList<KsLateralCAFeature>&, KsStatus*, KsReadLocker&)
{
    throw KsEx(QStringLiteral("KsRaster::measureCASamples: %1 cannot measure chromatic aberration").arg(className()));
}

KsRaster* KsRaster::developedMosaic(KsCFAPattern&) const { return nullptr; }

void KsRaster::clearOverlayItems()
{
    const QList<KsOverlayItem*> items = m_overlayItems;
    m_overlayItems.clear();
    qDeleteAll(items);
}

// --- Default behaviour of the virtual interface ----------------------------------

void KsRaster::paramSetChanged(KsParamSet*, KsReadLocker&)
{
}

void KsRaster::paramChanged(KsParamSpec* param, KsReadLocker& lock)
{
    paramToSettings(param, lock);
    invalidate(lock);
}

KsPointF KsRaster::mapPointToSource(const KsPointF& point, KsReadLocker&)
{
    return point;
}

KsPointF KsRaster::mapPointFromSource(const KsPointF& point, KsReadLocker&)
{
    return point;
}

void KsRaster::blockParamChanges()
{
    m_paramChangesBlocked = true;
}

KsRaster::SettingsBase* KsRaster::newSettings()
{
    return new SettingsBase;
}

KsRaster::SettingsBase* KsRaster::newDefaultSettings()
{
    return newSettings();
}

void KsRaster::setSettings(const SettingsBase& source, int32_t instance, KsReadLocker& lock)
{
    if (!m_settings)
        return;
    {
        KsMutexLocker locker(m_settings->mutex());
        m_settings->assign(source, instance, locker);
    }
    settingsToParams(lock);
    invalidate(lock);
}

void KsRaster::loadTile(void* tile, int32_t row, int32_t x, int32_t count, float* destination, KsReadLocker&)
{
    t_halfTileLoad = true;
    const uint16_t* samples = static_cast<const uint16_t*>(tile) + (size_t(row) * size_t(m_tileWidth) + size_t(x)) * 4;
    ksPixelConverters.px_convert16To32(samples, destination, count * 4);
}

// The codes go out with non-temporal stores: a stored tile is read by a
// later stage, most often on another thread, and writing it through the
// caches would push out the working set of the computation going on. The
// callers (makeTile, putRect) fence the stores before they give the tile
// up.
void KsRaster::storeTile(const float* source, void* tile, int32_t row, int32_t x, int32_t count, KsReadLocker&)
{
    uint16_t* samples = static_cast<uint16_t*>(tile) + (size_t(row) * size_t(m_tileWidth) + size_t(x)) * 4;
    ksFloatsToHalfPixels(source, samples, count, true);
}

void KsRaster::calcRectContentsImpl(int32_t, const KsRect&, KsRefPtr<KsChunkyData>&,
                                    KsCalcStatus&, KsReadLocker&)
{
}

KsRect KsRaster::sourceRect(KsRaster*, const KsRect& rect)
{
    return rect;
}

void KsRaster::requestSourceTiles(int32_t, const KsRect&, int32_t, KsPrefetchList&,
                                  KsReadLocker&)
{
}

void KsRaster::sourceChanged(KsReadLocker&)
{
}

void KsRaster::pushToParams(SettingsBase&, KsParamTarget, KsReadLocker&)
{
}

void KsRaster::settingsToParams(KsReadLocker& lock)
{
    if (m_settings)
        pushToParams(*m_settings, KsParamTarget::Value, lock);
}

void KsRaster::altSettingsToParams(KsReadLocker& lock)
{
    if (m_altSettings)
        pushToParams(*m_altSettings, KsParamTarget::AltDefault, lock);
}

void KsRaster::defaultSettingsToParams(KsReadLocker& lock)
{
    if (m_defaultSettings)
        pushToParams(*m_defaultSettings, KsParamTarget::Default, lock);
}

void KsRaster::settingsReset(KsReadLocker&)
{
}

void KsRaster::paramToSettings(KsParamSpec*, KsReadLocker&)
{
}

void KsRaster::loadUiState(int32_t, KsReadLocker&)
{
}

void KsRaster::saveUiState(bool, KsReadLocker&)
{
}

void KsRaster::regionsInvalidated(const QList<KsRect>&, KsReadLocker&)
{
}

void KsRaster::sourceRegionsInvalidated(KsRaster*, const QList<KsRect>&, KsReadLocker&)
{
}

void KsRaster::cameraProfileChanged(KsReadLocker&)
{
}

// --- Settings and parameter flows ---------------------------------------------------

void KsRaster::setAltSettings(const SettingsBase& source, KsReadLocker& lock)
{
    if (!m_altSettings)
        return;
    {
        KsMutexLocker locker(m_altSettings->mutex());
        m_altSettings->assign(source, -1, locker);
    }
    altSettingsToParams(lock);
}

void KsRaster::setDefaultSettings(const SettingsBase& source, KsReadLocker& lock)
{
    if (!m_defaultSettings)
        return;
    {
        KsMutexLocker locker(m_defaultSettings->mutex());
        m_defaultSettings->assign(source, -1, locker);
    }
    defaultSettingsToParams(lock);
}

void KsRaster::saveBeforeSettings(int32_t instance)
{
    if (!m_settings || !m_beforeSettings)
        return;
    KsMutexLocker locker(m_settings->mutex());
    m_beforeSettings->assign(*m_settings, instance, locker);
}

void KsRaster::swapBeforeSettings(int32_t instance, KsReadLocker& lock)
{
    if (!m_settings || !m_beforeSettings)
        return;
    std::unique_ptr<SettingsBase> swap(newSettings());
    {
        KsMutexLocker locker(m_settings->mutex());
        swap->assign(*m_settings, instance, locker);
        m_settings->assign(*m_beforeSettings, instance, locker);
        m_beforeSettings->assign(*swap, instance, locker);
    }
    settingsToParams(lock);
    invalidate(lock);
}

void KsRaster::resetSettings(KsReadLocker& lock)
{
    std::unique_ptr<SettingsBase> fresh(newSettings());
    setSettings(*fresh, -1, lock);
    settingsReset(lock);
}

void KsRaster::beginEditing(int32_t instance, KsReadLocker& lock)
{
    m_editing = true;
    loadUiState(instance, lock);
}

void KsRaster::endEditing(bool cancelled, KsReadLocker& lock)
{
    saveUiState(cancelled, lock);
    m_editing = false;
}

void KsRaster::onParamChanged(KsParamSpec* param, void* caller)
{
    --m_pendingParamChanges;
    if (m_paramChangesBlocked || caller == this)
        return;
    KsReadLocker locker(m_lock);
    paramChanged(param, locker);
}

bool KsRaster::deferBehindParamChanges(const char* slot)
{
    if (!paramChangesPending())
        return false;
    QMetaObject::invokeMethod(this, slot, Qt::QueuedConnection);
    return true;
}

void KsRaster::notifyCameraProfileChanged()
{
    KsReadLocker locker(m_lock);
    cameraProfileChanged(locker);
}

// --- Computing rectangles ---------------------------------------------------------

KsRefPtr<KsChunkyData> KsRaster::calcChunky(KsRectContents& contents, KsCalcStatus& status, KsReadLocker& lock)
{
    KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(contents.rect.width(), contents.rect.height());
    calcChunkyInto(contents, buffer, status, lock);
    return buffer;
}

KsRefPtr<KsPlanarData> KsRaster::calcPlanar(KsRectContents& contents, KsCalcStatus& status, KsReadLocker& lock)
{
    KsRefPtr<KsPlanarData> buffer = KsPlanarData::create(4, contents.rect.width(), contents.rect.height());
    calcPlanarInto(contents, buffer, status, lock);
    return buffer;
}

void KsRaster::calcChunkyInto(KsRectContents& contents, const KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock)
{
    contents.kind = KsRectContents::Chunky;
    contents.chunky = destination;
    contents.planar.reset();
    calcRect(contents, status, lock);
}

void KsRaster::calcPlanarInto(KsRectContents& contents, const KsRefPtr<KsPlanarData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock)
{
    contents.kind = KsRectContents::Planar;
    contents.planar = destination;
    contents.chunky.reset();
    calcRect(contents, status, lock);
}

void KsRaster::putPlanarResult(const KsRefPtr<KsPlanarData>& planes, const KsRect& inside,
                               KsRefPtr<KsChunkyData>& destination)
{
    PlanarResult* result = t_planarResult;
    if (result && planes && destination && destination.get() == result->buffer && planes->planes >= 3
        && inside.width() == destination->width && inside.height() == destination->height && inside.left >= 0
        && inside.top >= 0 && inside.right <= planes->width && inside.bottom <= planes->height) {
        result->planes = planes;
        result->inside = inside;
        return;
    }
    ksPlanarRectToChunky(planes, inside, destination);
}

// Each run goes through the planar-to-pixel conversion that
// ksPlanarRectToChunky uses and then through storeTile, as the rows of the
// tile buffer would: the tile gets the same codes.
void KsRaster::storePlanes(const KsPlanarData& planes, const KsRect& inside, void* tile, KsReadLocker& lock)
{
    alignas(64) KsPixel run[kPlanarStoreRun];
    const bool four = planes.planes >= 4;
    for (int32_t y = 0; y < m_tileHeight; ++y) {
        const int32_t sourceY = inside.top + y;
        for (int32_t x = 0; x < m_tileWidth; x += kPlanarStoreRun) {
            const int32_t n = std::min(kPlanarStoreRun, m_tileWidth - x);
            const int32_t from = inside.left + x;
            const float* p0 = planes.row(0, sourceY) + from;
            const float* p1 = planes.row(1, sourceY) + from;
            const float* p2 = planes.row(2, sourceY) + from;
            if (four)
                ksPlanes4ToPixels(p0, p1, p2, planes.row(3, sourceY) + from, run, n);
            else
                ksPlanes3ToPixels(p0, p1, p2, run, n);
            storeTile(&run[0].r, tile, y, x, n, lock);
        }
    }
}

void KsRaster::calcRectContents(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                KsCalcStatus& status, KsReadLocker& lock)
{
    const KsPhaseTimes::Scope timed(KsPhaseTimes::Stage, [this]() { return className(); });
    calcRectContentsImpl(level, rect, destination, status, lock);
}

void KsRaster::calcRect(KsRectContents& contents, KsCalcStatus& status, KsReadLocker& lock)
{
    const KsRect whole(0, 0, contents.rect.width(), contents.rect.height());
    const KsRect buffer(0, 0, contents.bufferWidth(), contents.bufferHeight());
    if (buffer.width() > whole.width() || buffer.height() > whole.height()) {
        if (contents.kind == KsRectContents::Planar)
            ksFillOutsideRect(contents.planar, whole, buffer, kGrey);
        else
            ksFillOutsideRect(contents.chunky, whole, buffer, kGrey);
    }
    if (status.aborted() || !m_active)
        return;
    if (contents.level >= m_levelCount) {
        calcBeyondPyramid(contents, status, lock);
        return;
    }
    const int32_t level = contents.level;
    KsRect clipped;
    FragListGuard fragments(ksSplitIntoTiles(contents.rect, m_tileWidth, m_tileHeight, levelWidth(level) - 1,
                                             levelHeight(level) - 1, clipped));
    if (m_uncached) {
        calcUncached(contents, status, *fragments.list, lock);
    } else {
        copyFragments(contents, *fragments.list, status, lock);
    }
    const KsRect inner = clipped - KsPoint(contents.rect.left, contents.rect.top);
    if (inner.contains(whole))
        return;
    // Nothing of the level to replicate or mirror from: the pixels get the
    // filler of pixels that no source provides instead of staying undefined.
    if (inner.isEmpty() && (contents.edgeMode == 1 || contents.edgeMode == 2)) {
        if (contents.kind == KsRectContents::Planar)
            ksFillOutsideRect(contents.planar, inner, whole, kGrey);
        else
            ksFillOutsideRect(contents.chunky, inner, whole, kGrey);
        return;
    }
    ksCompleteContents(contents, inner, whole);
}

void KsRaster::calcUncached(KsRectContents& contents, KsCalcStatus& status,
                            const std::vector<KsTileFragment>& fragments, KsReadLocker& lock)
{
    const bool planar = contents.kind == KsRectContents::Planar;
    if (planar)
        contents.chunky = KsChunkyData::create(contents.rect.width(), contents.rect.height());
    std::vector<uint64_t> remembered(fragments.size(), 0);
    for (size_t i = 0; i < fragments.size(); ++i) {
        if (!fragments[i].whole)
            continue;
        KsMutexLocker locker(ksTileSlotMutex(fragments[i].tileRow, fragments[i].tileColumn));
        remembered[i] = tileEntry(contents.level, fragments[i].tileRow, fragments[i].tileColumn).wantedGeneration();
    }
    calcRectContents(contents.level, contents.rect, contents.chunky, status, lock);
    if (planar) {
        ksChunkyRectToPlanar(contents.chunky, KsRect(0, 0, contents.rect.width(), contents.rect.height()),
                             contents.planar, KsPoint(0, 0));
        contents.chunky.reset();
    }
    for (size_t i = 0; i < fragments.size(); ++i) {
        if (!fragments[i].whole)
            continue;
        const int32_t row = fragments[i].tileRow;
        const int32_t column = fragments[i].tileColumn;
        recordComputed(tileEntry(contents.level, row, column), row, column, remembered[i], status.quality);
    }
}

// The fragments whose tiles no other thread is computing first, then the
// others, by which time their computations have ended or are further on:
// the thread makes what nobody makes instead of waiting at once. The
// fragments cover separate parts of the destination, so the order does not
// change it.
void KsRaster::copyFragments(KsRectContents& contents, const std::vector<KsTileFragment>& fragments,
                             KsCalcStatus& status, KsReadLocker& lock)
{
    int32_t worst = status.quality;
    std::vector<const KsTileFragment*> later;
    const auto copy = [&](const KsTileFragment& fragment) {
        status.quality = 3;
        copyFragment(contents, fragment, status, lock);
        worst = std::min(worst, status.quality);
    };
    for (const KsTileFragment& fragment : fragments) {
        if (status.aborted())
            break;
        if (status.requiredQuality > 0 && tileBusy(contents.level, fragment.tileRow, fragment.tileColumn))
            later.push_back(&fragment);
        else
            copy(fragment);
    }
    for (const KsTileFragment* fragment : later) {
        if (status.aborted())
            break;
        copy(*fragment);
    }
    status.quality = worst;
}

bool KsRaster::tileBusy(int32_t level, int32_t row, int32_t column)
{
    return insideGrid(level, row, column)
        && tileEntry(level, row, column).busyQuality.load(std::memory_order_relaxed) >= 0;
}

// Marks a slot as computed for the generation at the quality, unless it
// already holds something at least as good for it.
void KsRaster::recordComputed(TileSlot& slot, int32_t row, int32_t column, uint64_t generation, int32_t quality)
{
    KsMutexLocker locker(ksTileSlotMutex(row, column));
    const uint64_t done = slot.doneGeneration();
    if (done < generation || (done == generation && slot.quality < quality)) {
        slot.record(generation, quality);
    }
}

void KsRaster::copyFragment(KsRectContents& contents, const KsTileFragment& fragment, KsCalcStatus& status,
                            KsReadLocker& lock)
{
    const int32_t row = fragment.tileRow;
    const int32_t column = fragment.tileColumn;
    TileSlot& slot = tileEntry(contents.level, row, column);
    if (status.requiredQuality > 0) {
        // A released tile is one that a one-shot prefetch needs no more: a
        // late reader (a second computation of one of its readers) makes
        // it again and, while the prefetch runs, gives it back after use.
        bool remade = false;
        for (;;) {
            if (!status.aborted())
                remade = makeTile(contents.level, row, column, status, lock) || remade;
            if (status.aborted())
                return;
            const bool giveBack = remade && reportsTiles();
            KsMutexLocker locker(ksTileSlotMutex(row, column));
            // Released between its computation and here: its bytes are
            // gone, so it is made again rather than read as zeros.
            if (slot.quality == TileSlot::kReleased)
                continue;
            copyTileRows(contents, fragment, slot, lock);
            if (giveBack)
                releaseSlot(slot);
            return;
        }
    }
    KsMutexLocker locker(ksTileSlotMutex(row, column));
    if (!slot.header || !ksTileCache()->isResident(slot.header)) {
        drawPlaceholder(contents, fragment);
        status.quality = 0;
        return;
    }
    if (slot.computedGeneration == slot.wantedGeneration())
        status.quality = std::min(status.quality, slot.quality.load());
    else
        status.quality = 0;
    copyTileRows(contents, fragment, slot, lock);
}

// The fragment's rows out of the pinned tile into the destination; the
// caller holds the slot's mutex.
void KsRaster::copyTileRows(KsRectContents& contents, const KsTileFragment& fragment, TileSlot& slot,
                            KsReadLocker& lock)
{
    if (!slot.header)
        return;
    KsTileCache* cache = ksTileCache();
    cache->pinTile(slot.header, false);
    void* tile = slot.header->block->data();
    const int32_t count = fragment.xEnd - fragment.xStart;
    if (contents.kind == KsRectContents::Planar) {
        copyRowsToPlanes(*contents.planar, fragment, static_cast<const uint16_t*>(tile), m_tileWidth,
                         [&](int32_t y, float* destination) {
                             loadTile(tile, y, fragment.xStart, count, destination, lock);
                         });
    } else {
        // Once a row came from the base class's decoder, the rows ahead
        // are asked for whole: that decoder does not look ahead.
        const uint16_t* halves = static_cast<const uint16_t*>(tile);
        bool halfTiles = false;
        for (int32_t y = fragment.yStart; y < fragment.yEnd; ++y) {
            const int32_t destY = fragment.yOffset + y - fragment.yStart;
            if (halfTiles && y + kPrefetchRows < fragment.yEnd)
                prefetchRun(halves + (size_t(y + kPrefetchRows) * size_t(m_tileWidth) + size_t(fragment.xStart)) * 4,
                            count, count);
            t_halfTileLoad = false;
            loadTile(tile, y, fragment.xStart, count, &contents.chunky->pixelAt(destY, fragment.xOffset)->r, lock);
            halfTiles = t_halfTileLoad;
        }
    }
    cache->unpinTile(slot.header);
}

// A checkerboard of 8 x 8 squares by level coordinates, white where the
// square indices have the same parity; planar destinations stay as they are.
void KsRaster::drawPlaceholder(KsRectContents& contents, const KsTileFragment& fragment)
{
    if (contents.kind != KsRectContents::Chunky || !contents.chunky)
        return;
    const KsPixel light(255.0f, 255.0f, 255.0f, 255.0f);
    const KsPixel dark(127.0f, 127.0f, 127.0f, 255.0f);
    for (int32_t j = 0; j < fragment.yEnd - fragment.yStart; ++j) {
        const int32_t y = contents.rect.top + fragment.yOffset + j;
        KsPixel* out = contents.chunky->pixelAt(fragment.yOffset + j, fragment.xOffset);
        for (int32_t i = 0; i < fragment.xEnd - fragment.xStart; ++i) {
            const int32_t x = contents.rect.left + fragment.xOffset + i;
            out[i] = ((x / 8) % 2 == (y / 8) % 2) ? light : dark;
        }
    }
}

void KsRaster::calcBeyondPyramid(KsRectContents& contents, KsCalcStatus& status, KsReadLocker& lock)
{
    if (status.aborted())
        return;
    const int32_t last = m_levelCount - 1;
    const int32_t k = 1 << std::min(contents.level - last, 30);
    KsRectContents coarse;
    coarse.level = last;
    coarse.rect = contents.rect * k;
    coarse.edgeMode = contents.edgeMode;
    coarse.fill = contents.fill;
    const int32_t w = contents.rect.width();
    const int32_t h = contents.rect.height();
    const float scale = 1.0f / float(k * k);
    if (contents.kind == KsRectContents::Chunky) {
        const KsRefPtr<KsChunkyData> t = calcChunky(coarse, status, lock);
        for (int32_t y = 0; y < h; ++y) {
            KsPixel* out = contents.chunky->pixelAt(y, 0);
            for (int32_t x = 0; x < w; ++x) {
                KsPixel sum(0.0f, 0.0f, 0.0f, 0.0f);
                for (int32_t j = 0; j < k; ++j) {
                    const KsPixel* in = t->pixelAt(y * k + j, x * k);
                    for (int32_t i = 0; i < k; ++i) {
                        sum.r += in[i].r;
                        sum.g += in[i].g;
                        sum.b += in[i].b;
                        sum.a += in[i].a;
                    }
                }
                out[x] = KsPixel(sum.r * scale, sum.g * scale, sum.b * scale, sum.a * scale);
            }
        }
        return;
    }
    const KsRefPtr<KsPlanarData> t = calcPlanar(coarse, status, lock);
    for (int32_t plane = 0; plane < 4 && plane < contents.planar->planes; ++plane) {
        for (int32_t y = 0; y < h; ++y) {
            float* out = contents.planar->row(plane, y);
            for (int32_t x = 0; x < w; ++x) {
                float sum = 0.0f;
                for (int32_t j = 0; j < k; ++j) {
                    const float* in = t->row(plane, y * k + j) + x * k;
                    for (int32_t i = 0; i < k; ++i)
                        sum += in[i];
                }
                out[x] = sum * scale;
            }
        }
    }
}

// --- Tiles ---------------------------------------------------------------------

// Both read the slot without its mutex (see TileSlot): the callers decide
// what to queue, and the queue's expansion calls them under its own lock,
// where waiting for a slot's mutex would hold up every thread of the pool.
bool KsRaster::needsComputing(int32_t level, int32_t row, int32_t column, int32_t requiredQuality)
{
    if (!m_active || !insideGrid(level, row, column))
        return false;
    return !tileEntry(level, row, column).isValid(requiredQuality);
}

bool KsRaster::isTileValid(int32_t level, int32_t row, int32_t column, int32_t requiredQuality)
{
    if (!insideGrid(level, row, column))
        return true;
    return tileEntry(level, row, column).isValid(requiredQuality);
}

void KsRaster::computeTile(int32_t level, int32_t row, int32_t column, KsCalcStatus& status, KsReadLocker& lock)
{
    makeTile(level, row, column, status, lock);
}

namespace {

// How long a thread waits for another's computation of a tile it wants
// before it computes the tile itself, and the steps in which it looks at
// its abort flag meanwhile. Waiting saves the work twice over; the limit
// only keeps a wait that could never end (a computation that waits for a
// lock the waiter holds) from hanging the thread.
constexpr std::chrono::milliseconds kBusyWaitLimit(2000);
constexpr std::chrono::milliseconds kBusyWaitStep(20);

// Clears the slot's mark of a computation in progress when the one that
// set it ends, however it ends, and wakes those waiting for it.
class BusyMark
{
public:
    BusyMark(KsRaster::TileSlot& slot, KsMutex& mutex, int index) : m_slot(slot), m_mutex(mutex), m_index(index) {}
    ~BusyMark()
    {
        if (!m_set)
            return;
        {
            KsMutexLocker locker(m_mutex);
            m_slot.busyQuality.store(-1, std::memory_order_release);
        }
        TileLockPool::instance().endOfComputation(m_index);
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

    // The caller holds the slot's mutex and found no computation running,
    // so this is the slot's only mark until it ends.
    void set(uint64_t generation, int32_t quality)
    {
        m_slot.busyGeneration = generation;
        m_slot.busyThread = std::this_thread::get_id();
        m_slot.busyQuality.store(quality, std::memory_order_release);
        m_set = true;
    }

private:
    KsRaster::TileSlot& m_slot;
    KsMutex& m_mutex;
    int m_index;
    bool m_set = false;
};

} // namespace

// computeTile; true when the tile it stored had been released before. A
// tile that another thread is making for the same generation, at the
// quality asked for or better, is waited for instead of made a second
// time.
bool KsRaster::makeTile(int32_t level, int32_t row, int32_t column, KsCalcStatus& status, KsReadLocker& lock)
{
    TileSlot& slot = tileEntry(level, row, column);
    KsMutex& slotMutex = ksTileSlotMutex(row, column);
    const int index = TileLockPool::indexOf(row, column);
    BusyMark mark(slot, slotMutex, index);
    uint64_t generation = 0;
    KsTileCacheHdr* header = nullptr;
    bool wasReleased = false;
    const auto waitUntil = std::chrono::steady_clock::now() + kBusyWaitLimit;
    for (;;) {
        {
            KsMutexLocker locker(slotMutex);
            generation = slot.wantedGeneration();
            header = slot.header;
            wasReleased = slot.quality == TileSlot::kReleased;
            if (slot.computedGeneration == generation && slot.quality >= status.requiredQuality) {
                status.quality = std::min(status.quality, slot.quality.load());
                return false;
            }
            const int32_t busy = slot.busyQuality.load(std::memory_order_relaxed);
            if (busy < 0) {
                mark.set(generation, status.requiredQuality);
                break;
            }
            // A computation for an older generation or a lower quality
            // does not give what is asked for; neither does waiting past
            // the limit, nor waiting for this thread's own computation of
            // the tile further up its stack.
            if (slot.busyGeneration != generation || busy < status.requiredQuality
                || slot.busyThread == std::this_thread::get_id() || std::chrono::steady_clock::now() >= waitUntil)
                break;
        }
        if (status.aborted())
            return false;
        TileLockPool::instance().waitWhileBusy(index, slot.busyQuality, kBusyWaitStep);
    }
    if (status.aborted())
        return false;
    KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(m_tileWidth, m_tileHeight);
    PlanarResult planar;
    planar.buffer = buffer.get();
    // A failure leaves through here: nothing of the unfinished buffer is
    // stored, and the slot stays invalid for the next request.
    {
        const PlanarResultScope scope(&planar);
        calcRectContents(level, tileRect(row, column), buffer, status, lock);
    }
    if (status.aborted())
        return false;
    // A stage that put another buffer in place of this one filled that.
    if (planar.planes && buffer.get() != planar.buffer)
        planar.planes.reset();
    {
        KsMutexLocker locker(slotMutex);
        // A new header means the tile was released meanwhile (another
        // computation finished first and its readers are done): nobody
        // wants this result any more.
        if (slot.wantedGeneration() != generation || !slot.header || slot.header != header)
            return false;
        KsTileCache* cache = ksTileCache();
        cache->pinTile(slot.header, true);
        void* tile = slot.header->block->data();
        if (planar.planes) {
            storePlanes(*planar.planes, planar.inside, tile, lock);
        } else {
            for (int32_t y = 0; y < m_tileHeight; ++y)
                storeTile(&buffer->pixelAt(y, 0)->r, tile, y, 0, m_tileWidth, lock);
        }
        _mm_sfence();
        cache->unpinDirty(slot.header);
        slot.record(generation, status.quality);
        listSlot(slot, level, row, column);
    }
    // Outside the slot's mutex: the sources released now take theirs.
    KsRefPtr<KsTileConsumers> consumers;
    {
        std::lock_guard<std::mutex> guard(m_consumersMutex);
        consumers = m_consumers;
    }
    // A tile that fell short of the quality asked for is made again later,
    // from the same sources.
    if (consumers && status.quality >= status.requiredQuality) {
        consumers->consumed(this, level, row, column, lock);
        plannedTileDone(level, row, column, lock);
    }
    return wasReleased;
}

void KsRaster::ensureTile(int32_t level, int32_t row, int32_t column, KsCalcStatus& status, KsReadLocker& lock)
{
    if (m_uncached) {
        ensureUncachedTile(level, row, column, status, lock);
        return;
    }
    if (!m_active || status.aborted() || !insideGrid(level, row, column))
        return;
    computeTile(level, row, column, status, lock);
    if (status.aborted())
        return;
    // Under the slot's mutex: a tile released meanwhile has a new, empty
    // header, which must not be given a block.
    KsMutexLocker locker(ksTileSlotMutex(row, column));
    const TileSlot& slot = tileEntry(level, row, column);
    if (slot.header && slot.quality != TileSlot::kReleased)
        ksTileCache()->makeResident(slot.header);
}

void KsRaster::ensureUncachedTile(int32_t level, int32_t row, int32_t column, KsCalcStatus& status,
                                  KsReadLocker& lock)
{
    if (!m_active || status.aborted() || !insideGrid(level, row, column) || !m_source)
        return;
    TileSlot& slot = tileEntry(level, row, column);
    uint64_t generation = 0;
    {
        KsMutexLocker locker(ksTileSlotMutex(row, column));
        generation = slot.wantedGeneration();
        if (slot.isValid(status.requiredQuality)) {
            status.quality = std::min(status.quality, slot.quality.load());
            return;
        }
    }
    KsPrefetchList list;
    collectSourceTiles(level, tileRect(row, column), status.requiredQuality, list, lock);
    int32_t worst = status.quality;
    for (const KsPrefetchItem& item : list) {
        const KsRect range = item.raster->tileRange(item.level, item.rect, lock);
        for (int32_t r = range.top; r < range.bottom && !status.aborted(); ++r) {
            for (int32_t c = range.left; c < range.right && !status.aborted(); ++c) {
                status.quality = 3;
                if (item.raster->needsComputing(item.level, r, c, status.requiredQuality))
                    item.raster->ensureTile(item.level, r, c, status, lock);
                worst = std::min(worst, status.quality);
            }
        }
    }
    status.quality = worst;
    recordComputed(slot, row, column, generation, worst);
}

void KsRaster::collectSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                                  KsReadLocker& lock)
{
    if (!m_active)
        return;
    const size_t first = list.size();
    requestSourceTiles(level, rect, requiredQuality, list, lock);
    for (size_t i = first; i < list.size(); ++i) {
        KsPrefetchItem& item = list[i];
        if (!item.raster)
            continue;
        while (item.level >= item.raster->levelCount() && item.level > 0) {
            item.rect = item.rect * 2;
            --item.level;
        }
    }
}

KsPoint KsRaster::tileAt(int32_t level, const KsPoint& point) const
{
    const int32_t column = std::clamp(point.x / m_tileWidth, 0, tilesAcross(level) - 1);
    const int32_t row = std::clamp(point.y / m_tileHeight, 0, tilesDown(level) - 1);
    return KsPoint(column, row);
}

KsRect KsRaster::tileRange(int32_t level, const KsRect& rect, KsReadLocker&) const
{
    if (rect.isEmpty())
        return KsRect(0, 0, 0, 0);
    const KsPoint first = tileAt(level, KsPoint(rect.left, rect.top));
    const KsPoint last = tileAt(level, KsPoint(rect.right - 1, rect.bottom - 1));
    return KsRect(first.x, first.y, last.x + 1, last.y + 1);
}

// --- Direct tile access -------------------------------------------------------------

void* KsRaster::pinTile(int32_t level, int32_t row, int32_t column, bool noFill)
{
    m_directContent.store(true, std::memory_order_relaxed);
    KsTileCacheHdr* header = tileEntry(level, row, column).header;
    if (!header)
        return nullptr;
    ksTileCache()->pinTile(header, noFill);
    return header->block->data();
}

void KsRaster::unpinTile(int32_t level, int32_t row, int32_t column)
{
    ksTileCache()->unpinTile(tileEntry(level, row, column).header);
}

void KsRaster::unpinTileDirty(int32_t level, int32_t row, int32_t column)
{
    ksTileCache()->unpinDirty(tileEntry(level, row, column).header);
}

void KsRaster::markLevelZeroValid()
{
    m_directContent.store(true, std::memory_order_relaxed);
    for (int32_t row = 0; row < m_tilesDown[0]; ++row) {
        for (int32_t column = 0; column < m_tilesAcross[0]; ++column) {
            KsMutexLocker locker(ksTileSlotMutex(row, column));
            TileSlot& slot = tileEntry(0, row, column);
            slot.record(slot.wantedGeneration(), 3);
        }
    }
}

void KsRaster::markAllLevelsValid()
{
    m_directContent.store(true, std::memory_order_relaxed);
    for (int32_t level = 0; level < m_levelCount; ++level) {
        for (int32_t row = 0; row < m_tilesDown[size_t(level)]; ++row) {
            for (int32_t column = 0; column < m_tilesAcross[size_t(level)]; ++column) {
                KsMutexLocker locker(ksTileSlotMutex(row, column));
                TileSlot& slot = tileEntry(level, row, column);
                slot.record(slot.wantedGeneration(), 3);
            }
        }
    }
}

void KsRaster::putRect(KsRectContents& contents, const KsRefPtr<KsChunkyData>& source, KsReadLocker& lock)
{
    if (contents.level >= m_levelCount || !source)
        return;
    m_directContent.store(true, std::memory_order_relaxed);
    contents.kind = KsRectContents::Chunky;
    contents.chunky = source;
    const int32_t level = contents.level;
    KsRect clipped;
    FragListGuard fragments(ksSplitIntoTiles(contents.rect, m_tileWidth, m_tileHeight, levelWidth(level) - 1,
                                             levelHeight(level) - 1, clipped));
    KsTileCache* cache = ksTileCache();
    for (const KsTileFragment& fragment : *fragments.list) {
        KsTileCacheHdr* header = tileEntry(level, fragment.tileRow, fragment.tileColumn).header;
        if (!header)
            continue;
        cache->pinTile(header, fragment.whole);
        void* tile = header->block->data();
        const int32_t count = fragment.xEnd - fragment.xStart;
        for (int32_t y = fragment.yStart; y < fragment.yEnd; ++y) {
            const float* from = &source->pixelAt(fragment.yOffset + y - fragment.yStart, fragment.xOffset)->r;
            storeTile(from, tile, y, fragment.xStart, count, lock);
        }
        _mm_sfence();
        cache->unpinDirty(header);
    }
}

// --- Point mapping ---------------------------------------------------------------------

KsPointF ksMapPointToUpstream(KsPointF point, KsRaster* stop, KsRaster* from, KsReadLocker& lock)
{
    for (KsRaster* r = from; r && r != stop; r = r->source())
        point = r->mapPointToSource(point, lock);
    return point;
}

KsPointF ksMapPointFromUpstream(KsPointF point, KsRaster* stop, KsRaster* to, KsReadLocker& lock)
{
    if (!to || to == stop)
        return point;
    return to->mapPointFromSource(ksMapPointFromUpstream(point, stop, to->source(), lock), lock);
}
