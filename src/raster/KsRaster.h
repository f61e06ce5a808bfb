#pragma once

#include "core/KsMutex.h"
#include "core/KsReadWriteLock.h"
#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "numerics/KsPoint.h"
#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"
#include "params/KsSettingsGroup.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPlanarData.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsFieldBinding.h"
#include "raster/KsImageCore.h"
#include "raster/KsPrefetchItem.h"
#include "raster/KsRectContents.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class KsCFAPattern;
class KsImage;
class KsLayer;
class KsMetadata;
class KsMutexLocker;
class KsOverlayItem;
class KsParamSet;
class KsParamSpec;
class KsReadLocker;
class KsStatus;
class KsTileConsumers;
class KsXMP;
struct KsLateralCAFeature;
struct KsTileCacheHdr;
struct KsTileFragment;

// The base of every node of an image's processing chain: a field of
// four-channel float pixels (working RGB plus alpha, 0 to 256) at a pyramid
// of levels, each half the size of the one before, computed lazily tile by
// tile from the source raster and kept in the tile cache as half floats.
// Each tile slot records the generation and quality its content was
// computed for; invalidation advances the generation and runs depth-first
// through the dependants, so the whole chain downstream recomputes on
// demand.
//
// A stage overrides calcRectContentsImpl (compute a rectangle into a chunky
// buffer from the source) and requestSourceTiles (say which source
// rectangles that needs); the tile machinery does the rest. Every
// operation takes the caller's hold on the image's lock as its last
// argument; the raster never takes that lock itself, except in the
// notification slots and the destructor, which run on the raster's thread.
class KsRaster : public QObject, public KsRefCountBase
{
    Q_OBJECT

public:
    // Base of each stage's settings record. The record's mutex guards its
    // fields; the locker argument is the caller's hold on it.
    class SettingsBase
    {
    public:
        SettingsBase() = default;
        virtual ~SettingsBase();
        SettingsBase(const SettingsBase&) = delete;
        SettingsBase& operator=(const SettingsBase&) = delete;

        // Copies the fields of a stage instance (all when negative) from a
        // record of the same class; a record of another class is ignored.
        virtual void assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker);
        // Writes the fields of the instance whose settings groups are in
        // the set as properties of the namespace.
        virtual void writeXmp(const char* ns, KsXMP& xmp, int32_t instance, KsSettingsGroups groups,
                              KsMutexLocker& locker);
        virtual void readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker);

        KsMutex& mutex() const { return m_mutex; }

    private:
        mutable KsMutex m_mutex;
    };

    // The slot's mutex (ksTileSlotMutex) guards its changes. The
    // generation and quality are atomic so that the validity checks that
    // only steer what gets queued (needsComputing, isTileValid) can read
    // them without waiting for the mutex; the writers store the quality
    // before the generation, and every computation checks again under the
    // mutex.
    struct TileSlot
    {
        TileSlot() = default;
        TileSlot(const TileSlot& other) { *this = other; }
        TileSlot& operator=(const TileSlot& other)
        {
            header = other.header;
            generation = other.generation;
            quality.store(other.quality.load(std::memory_order_relaxed), std::memory_order_relaxed);
            computedGeneration.store(other.computedGeneration.load(std::memory_order_acquire),
                                     std::memory_order_release);
            listed = other.listed;
            return *this;
        }

        // Null for an uncached raster.
        KsTileCacheHdr* header = nullptr;
        // The raster's generation, which every slot wants: invalidation
        // advances it once instead of stamping each slot.
        const std::atomic<uint64_t>* generation = nullptr;
        // The generation the stored content was computed for, as it was
        // recorded; doneGeneration reads it against the raster's.
        std::atomic<uint64_t> computedGeneration{0};
        // 0 (placeholder) to 3 (full); kReleased once releaseTile gave the
        // tile's memory back.
        std::atomic<int32_t> quality{0};
        // Whether the slot is in the raster's list of slots whose header
        // may hold content.
        bool listed = false;
        // The quality that a computation in progress makes the tile at,
        // for busyGeneration, and who runs it; -1 while none runs. Set and
        // cleared under the slot's mutex; a copy of a slot is never busy.
        std::atomic<int32_t> busyQuality{-1};
        uint64_t busyGeneration = 0;
        std::thread::id busyThread;
        static constexpr int32_t kReleased = -1;

        // The generation the tile must have been computed for to be valid.
        uint64_t wantedGeneration() const { return generation ? generation->load(std::memory_order_acquire) : 0; }
        // The generation the content counts for: an invalid slot's is the
        // one before the wanted generation, however long ago it was made.
        uint64_t doneGeneration() const
        {
            const uint64_t wanted = wantedGeneration();
            return computedGeneration.load(std::memory_order_acquire) == wanted ? wanted : wanted - 1;
        }
        bool isValid(int32_t requiredQuality) const
        {
            return computedGeneration.load(std::memory_order_acquire) == wantedGeneration()
                && quality.load(std::memory_order_acquire) >= requiredQuality;
        }
        // Records a computed content: the quality first, so that a reader
        // that sees the generation sees its quality too.
        void record(uint64_t computed, int32_t newQuality)
        {
            quality.store(newQuality, std::memory_order_release);
            computedGeneration.store(computed, std::memory_order_release);
        }
    };

    KsRaster(KsImageCore* image, KsReadLocker& lock);
    ~KsRaster() override;

    // Hides the base's release: the last reference is dropped on the
    // raster's own thread, since the destructor takes the image's write
    // lock (see ksReleaseOnOwnerThread).
    void release() const;

    // Called by every subclass constructor once it has appended its
    // parameter sets.
    void init(KsReadLocker& lock);

    // --- The virtual interface -------------------------------------------

    virtual void setDimensions(int32_t width, int32_t height, KsReadLocker& lock);
    virtual void paramSetChanged(KsParamSet* set, KsReadLocker& lock);
    virtual void invalidate(KsReadLocker& lock);
    virtual void paramChanged(KsParamSpec* param, KsReadLocker& lock);
    virtual KsPointF mapPointToSource(const KsPointF& point, KsReadLocker& lock);
    virtual KsPointF mapPointFromSource(const KsPointF& point, KsReadLocker& lock);
    virtual void blockParamChanges();
    virtual SettingsBase* newSettings();
    virtual SettingsBase* newDefaultSettings();
    virtual void setSettings(const SettingsBase& source, int32_t instance, KsReadLocker& lock);
    virtual void loadTile(void* tile, int32_t row, int32_t x, int32_t count, float* destination, KsReadLocker& lock);
    virtual void storeTile(const float* source, void* tile, int32_t row, int32_t x, int32_t count, KsReadLocker& lock);
    virtual void computeDimensions(int32_t& width, int32_t& height, KsReadLocker& lock);
    virtual void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                      KsCalcStatus& status, KsReadLocker& lock);
    virtual KsRect sourceRect(KsRaster* source, const KsRect& rect);
    virtual void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                                    KsReadLocker& lock);
    virtual void sourceChanged(KsReadLocker& lock);
    // Shows a settings record in the parameters: in their values, their
    // defaults or their alternate defaults. The three pushes below show the
    // raster's current, default and alternate records through it.
    virtual void pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock);
    virtual void settingsToParams(KsReadLocker& lock);
    virtual void altSettingsToParams(KsReadLocker& lock);
    virtual void defaultSettingsToParams(KsReadLocker& lock);
    virtual void settingsReset(KsReadLocker& lock);
    virtual void paramToSettings(KsParamSpec* param, KsReadLocker& lock);
    virtual void loadUiState(int32_t instance, KsReadLocker& lock);
    virtual void saveUiState(bool cancelled, KsReadLocker& lock);
    virtual void regionsInvalidated(const QList<KsRect>& rects, KsReadLocker& lock);
    virtual void sourceRegionsInvalidated(KsRaster* source, const QList<KsRect>& rects, KsReadLocker& lock);
    virtual void updateDimensions(KsReadLocker& lock);
    virtual void cameraProfileChanged(KsReadLocker& lock);

    // --- Accessors ----------------------------------------------------------

    // The owning image as the class the caller expects (KsImage for
    // callers that see the image model); null without an image. An image
    // of another class is a KsEx, never a blind cast.
    template <class Image = KsImage>
    Image* image() const
    {
        if (!m_image)
            return nullptr;
        if (Image* image = qobject_cast<Image*>(m_image))
            return image;
        throwForeignImage(Image::staticMetaObject.className());
    }
    KsImageCore* imageCore() const { return m_image; }
    KsMetadata* metadata() const;
    const KsRefPtr<KsReadWriteLock>& imageLock() const { return m_lock; }
    KsLayer* layer() const { return m_layer; }
    void setLayer(KsLayer* layer) { m_layer = layer; }
    QString className() const;

    KsRaster* source() const { return m_source; }
    void setSource(KsRaster* source, KsReadLocker& lock);
    int dependantCount() const { return m_dependants.size(); }
    KsRaster* dependant(int i) const { return m_dependants.at(i); }
    void removeDependant(KsRaster* raster) { m_dependants.removeAll(raster); }

    QList<KsParamSet*>& paramSets() { return m_paramSets; }
    int paramSetCount() const { return m_paramSets.size(); }
    KsParamSet* paramSet(int instance) const;
    SettingsBase* settings() const { return m_settings; }
    SettingsBase* altSettings() const { return m_altSettings; }
    SettingsBase* defaultSettings() const { return m_defaultSettings; }
    SettingsBase* beforeSettings() const { return m_beforeSettings; }

    bool isActive() const { return m_active; }
    void setUncached(int32_t uncached) { m_uncached = uncached ? 1 : 0; }
    int32_t isUncached() const { return m_uncached; }
    void setTileWidth(int32_t width) { m_tileWidth = width > 1 ? width : 1; }
    void setTileHeight(int32_t height) { m_tileHeight = height > 1 ? height : 1; }
    int32_t tileWidth() const { return m_tileWidth; }
    int32_t tileHeight() const { return m_tileHeight; }
    bool isEditing() const { return m_editing; }
    bool paramChangesBlocked() const { return m_paramChangesBlocked; }
    // True while changes of this raster's parameters wait to reach its
    // settings (they arrive through queued calls).
    bool paramChangesPending() const { return m_pendingParamChanges.load() > 0; }
    uint64_t generation();

    int32_t levelCount() const { return m_levelCount; }
    int32_t levelWidth(int32_t level) const { return m_widths[size_t(level)]; }
    int32_t levelHeight(int32_t level) const { return m_heights[size_t(level)]; }
    int32_t tilesAcross(int32_t level) const { return m_tilesAcross[size_t(level)]; }
    int32_t tilesDown(int32_t level) const { return m_tilesDown[size_t(level)]; }
    float levelScale(int32_t level) const { return m_scales[size_t(level)]; }
    float levelInverseScale(int32_t level) const { return m_inverseScales[size_t(level)]; }
    KsRect tileRect(int32_t row, int32_t column) const;
    KsPoint tileOrigin(int32_t row, int32_t column) const;
    KsPoint tileOffset(const KsPoint& point) const;
    TileSlot& tileEntry(int32_t level, int32_t row, int32_t column);
    // A copy of the slot, read under its mutex.
    TileSlot tileSlot(int32_t level, int32_t row, int32_t column);

    bool overlaysVisible() const { return m_overlaysVisible; }
    void setOverlaysVisible(bool visible) { m_overlaysVisible = visible; }
    QList<KsOverlayItem*> overlayItems() const { return m_overlayItems; }
    void addOverlayItem(KsOverlayItem* item);
    void removeOverlayItem(KsOverlayItem* item);
    void clearOverlayItems();

    // --- Settings and parameter flows -----------------------------------

    void setAltSettings(const SettingsBase& source, KsReadLocker& lock);
    void setDefaultSettings(const SettingsBase& source, KsReadLocker& lock);
    void saveBeforeSettings(int32_t instance);
    void swapBeforeSettings(int32_t instance, KsReadLocker& lock);
    void resetSettings(KsReadLocker& lock);
    void beginEditing(int32_t instance, KsReadLocker& lock);
    void endEditing(bool cancelled, KsReadLocker& lock);

    // --- Life of the tiles -------------------------------------------------

    void deactivate(KsReadLocker& lock);
    void reactivate(KsReadLocker& lock);
    void dropTiles();
    // Gives one tile's memory back to the cache and marks it invalid, so
    // that the next reader computes it again.
    void releaseTile(int32_t level, int32_t row, int32_t column, KsReadLocker& lock);
    // Moves a computed tile's bytes to the scratch file in the background
    // and gives its memory back; it stays valid, and the next reader reads
    // it back unchanged. For tiles that cannot be computed again.
    void spillTile(int32_t level, int32_t row, int32_t column, KsReadLocker& lock);
    // The record of a one-shot prefetch that this raster tells about every
    // tile it computes, until it is cleared (by that same record).
    void setTileConsumers(KsTileConsumers* consumers);
    void clearTileConsumers(const KsTileConsumers* consumers);
    // Such a record will have this raster compute the tiles of the level
    // (x the column, y the row); nothing here. Told once, before any of
    // them is computed.
    virtual void tilesPlanned(int32_t level, const std::vector<KsPoint>& tiles, KsReadLocker& lock);
    // A tile computed at the quality asked for while such a record was
    // attached; nothing here.
    virtual void plannedTileDone(int32_t level, int32_t row, int32_t column, KsReadLocker& lock);

    // --- Computing rectangles ----------------------------------------------

    void calcRect(KsRectContents& contents, KsCalcStatus& status, KsReadLocker& lock);
    KsRefPtr<KsChunkyData> calcChunky(KsRectContents& contents, KsCalcStatus& status, KsReadLocker& lock);
    KsRefPtr<KsPlanarData> calcPlanar(KsRectContents& contents, KsCalcStatus& status, KsReadLocker& lock);
    void calcChunkyInto(KsRectContents& contents, const KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                        KsReadLocker& lock);
    // A destination of fewer than four planes gets the first channels
    // only (three: the colour without alpha).
    void calcPlanarInto(KsRectContents& contents, const KsRefPtr<KsPlanarData>& destination, KsCalcStatus& status,
                        KsReadLocker& lock);
    // The end of a calcRectContentsImpl whose result is planes: the part
    // `inside` of them (the destination's size) goes into destination. A
    // tile that makeTile computes into destination takes the planes
    // instead, and its half floats are made from them when it is stored:
    // the pixels then never pass through the whole tile of float pixels
    // (a megabyte written and read back). Nothing may read destination
    // after this call.
    void putPlanarResult(const KsRefPtr<KsPlanarData>& planes, const KsRect& inside,
                         KsRefPtr<KsChunkyData>& destination);
    // Runs calcRectContentsImpl. A failure is not swallowed: it leaves
    // here as it came, so that nothing half-computed is stored as a tile
    // and a background request reports it through its queue.
    void calcRectContents(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                          KsCalcStatus& status, KsReadLocker& lock);

    // --- Tiles ---------------------------------------------------------------

    bool needsComputing(int32_t level, int32_t row, int32_t column, int32_t requiredQuality);
    bool isTileValid(int32_t level, int32_t row, int32_t column, int32_t requiredQuality);
    void computeTile(int32_t level, int32_t row, int32_t column, KsCalcStatus& status, KsReadLocker& lock);
    void ensureTile(int32_t level, int32_t row, int32_t column, KsCalcStatus& status, KsReadLocker& lock);
    void ensureUncachedTile(int32_t level, int32_t row, int32_t column, KsCalcStatus& status, KsReadLocker& lock);
    void collectSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock);
    // (column, row) of the tile holding the point, clamped into the grid.
    KsPoint tileAt(int32_t level, const KsPoint& point) const;
    // Tile indices (first column, first row, last column + 1, last row + 1).
    KsRect tileRange(int32_t level, const KsRect& rect, KsReadLocker& lock) const;

    // --- Direct tile access for source rasters -------------------------------

    void* pinTile(int32_t level, int32_t row, int32_t column, bool noFill);
    void unpinTile(int32_t level, int32_t row, int32_t column);
    void unpinTileDirty(int32_t level, int32_t row, int32_t column);
    void markLevelZeroValid();
    void markAllLevelsValid();
    void putRect(KsRectContents& contents, const KsRefPtr<KsChunkyData>& source, KsReadLocker& lock);

    // --- Chromatic-aberration measurement -----------------------------------

    // Displacement samples of red against green and of blue against green,
    // for the stages' chromatic-aberration analyses, with progress and
    // cancelling on the optional status; the stage rasters that can
    // measure override it. The base throws KsEx naming the class.
    virtual void measureCASamples(QList<KsLateralCAFeature>& red, QList<KsLateralCAFeature>& blue,
                                  KsStatus* status, KsReadLocker& lock);
    // The raster of undemosaiced sensor planes that this raster develops,
    // with their CFA pattern into pattern, for measurements that read the
    // sensor's planes rather than the developed pixels. Null, pattern
    // untouched, for a raster that develops no mosaic (the base).
    virtual KsRaster* developedMosaic(KsCFAPattern& pattern) const;

protected:
    // For a queued push of the settings into the parameters: while
    // parameter changes are still on their way to the settings, the push
    // is queued again behind them and true returned, so that it cannot
    // overwrite a value the user has just set with the settings' older one.
    bool deferBehindParamChanges(const char* slot);

private slots:
    void onParamChanged(KsParamSpec* param, void* caller);
    void discardDeferredContent();
    void notifyCameraProfileChanged();

private:
    [[noreturn]] void throwForeignImage(const char* expectedClass) const;
    void buildTileTables();
    void detachDependants(KsReadLocker& lock);
    void leaveSource(KsReadLocker& lock);
    void deleteParamSets();
    void deleteSettings();
    bool insideGrid(int32_t level, int32_t row, int32_t column) const;
    void calcUncached(KsRectContents& contents, KsCalcStatus& status, const std::vector<KsTileFragment>& fragments,
                      KsReadLocker& lock);
    void copyFragment(KsRectContents& contents, const KsTileFragment& fragment, KsCalcStatus& status,
                      KsReadLocker& lock);
    void copyTileRows(KsRectContents& contents, const KsTileFragment& fragment, TileSlot& slot, KsReadLocker& lock);
    void drawPlaceholder(KsRectContents& contents, const KsTileFragment& fragment);
    void calcBeyondPyramid(KsRectContents& contents, KsCalcStatus& status, KsReadLocker& lock);
    void recordComputed(TileSlot& slot, int32_t row, int32_t column, uint64_t generation, int32_t quality);
    void releaseSlot(TileSlot& slot);
    // Adds the slot to the list of slots that may hold content; the
    // caller holds the slot's mutex.
    void listSlot(TileSlot& slot, int32_t level, int32_t row, int32_t column);
    void forgetListedSlots();
    // After the generation advanced: forgets the content of the listed
    // slots, or of every slot once tiles were written directly.
    bool discardStaleSlot(int32_t level, int32_t row, int32_t column, uint64_t generation);
    enum class Discard { Discarded, Kept, Busy };
    Discard tryDiscardStaleSlot(int32_t level, int32_t row, int32_t column, uint64_t generation);
    bool discardLockedSlot(int32_t level, int32_t row, int32_t column, uint64_t generation);
    // False when every listed slot was handled; true when some were busy.
    bool discardListedContent(uint64_t generation);
    void discardAllContent(uint64_t generation);
    bool makeTile(int32_t level, int32_t row, int32_t column, KsCalcStatus& status, KsReadLocker& lock);
    // The tile's rows from planes (their part `inside`, of the tile's
    // size) into the tile's half floats.
    void storePlanes(const KsPlanarData& planes, const KsRect& inside, void* tile, KsReadLocker& lock);
    // Whether another computation of the tile is running (read without
    // the slot's mutex, for ordering work only).
    bool tileBusy(int32_t level, int32_t row, int32_t column);
    void copyFragments(KsRectContents& contents, const std::vector<KsTileFragment>& fragments,
                       KsCalcStatus& status, KsReadLocker& lock);
    // Whether a one-shot prefetch's record of readers is attached.
    bool reportsTiles();

    KsImageCore* m_image;
    KsLayer* m_layer = nullptr;
    KsRefPtr<KsReadWriteLock> m_lock;
    QList<KsParamSet*> m_paramSets;
    SettingsBase* m_settings = nullptr;
    SettingsBase* m_altSettings = nullptr;
    SettingsBase* m_defaultSettings = nullptr;
    SettingsBase* m_beforeSettings = nullptr;
    int32_t m_uncached = 0;
    std::vector<int32_t> m_widths;
    std::vector<int32_t> m_heights;
    int32_t m_tileWidth = 256;
    int32_t m_tileHeight = 256;
    std::vector<int32_t> m_tilesAcross;
    std::vector<int32_t> m_tilesDown;
    std::vector<float> m_scales;
    std::vector<float> m_inverseScales;
    std::vector<std::vector<TileSlot>> m_tileTables;
    int32_t m_levelCount = 0;
    QList<KsRaster*> m_dependants;
    KsRaster* m_source = nullptr;
    bool m_active = true;
    KsMutex m_tableMutex;
    std::atomic<uint64_t> m_generation{0};
    // The slots (level, row, column) that received content since their
    // last discard, so that invalidation forgets only those.
    std::mutex m_listedMutex;
    std::vector<std::array<int32_t, 3>> m_listedSlots;
    std::atomic<bool> m_discardPosted{false};
    // Set once tiles are written or read outside the tile computation
    // (source rasters filled directly): invalidation then visits every slot.
    std::atomic<bool> m_directContent{false};
    QList<KsOverlayItem*> m_overlayItems;
    bool m_overlaysVisible = false;
    bool m_paramChangesBlocked = false;
    std::atomic<int> m_pendingParamChanges{0};
    bool m_editing = false;
    std::mutex m_consumersMutex;
    KsRefPtr<KsTileConsumers> m_consumers;
};

// Maps a point of from's level-0 coordinates up the chain to stop (or to
// the chain's first source when stop is not upstream of from).
KsPointF ksMapPointToUpstream(KsPointF point, KsRaster* stop, KsRaster* from, KsReadLocker& lock);
// The reverse: from stop's coordinates down to to's.
KsPointF ksMapPointFromUpstream(KsPointF point, KsRaster* stop, KsRaster* to, KsReadLocker& lock);
