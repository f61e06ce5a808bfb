#pragma once

#include "core/KsMutex.h"
#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixelRequest.h"
#include "pixel/KsPlanarData.h"
#include "raster/KsCalcStatus.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class KsReadLocker;
class KsReadWriteLock;
class KsTileRaster;
class KsWriteLocker;

// The base of image adjustments that keep their result as a pyramid of
// tile rasters, apart from the raster chain of the image. Adjustments sit
// in an ordered list (previous, next); the enabled ones form the
// processing chain (source, dependant). A child shares its parent's input.
//
// Every tile of every level has two generation counters: the generation
// it must have and the one it was computed for; it is valid when they are
// equal. Changing parameters, dimensions or the enabled state advances the
// counters and passes the invalidation down the chain. Subclasses compute
// level 0 and say which source tiles a rectangle needs; with level
// decimation on, the smaller levels are computed by halving the level
// below.
//
// The lock arguments are holds on the level lock, which guards the pixels
// of every level raster: for writing around dimension changes and copies,
// for reading around everything else.
class KsAdjustmentRaster
{
public:
    class Params : public KsRefCountBase
    {
    public:
        ~Params() override;
        virtual void hook();
        virtual KsRefPtr<Params> clone() const = 0;
    };

    struct TileRequest
    {
        KsAdjustmentRaster* raster = nullptr;
        int32_t level = 0;
        KsRect rect;
    };

    KsAdjustmentRaster(const Params& params, int multiLevel, KsReadWriteLock* levelLock);
    // A copy for another owner on its own level lock (which the caller does
    // not hold), sharing the other's tiles copy-on-write.
    KsAdjustmentRaster(const KsAdjustmentRaster& other, int32_t flags, KsReadWriteLock* levelLock,
                       const KsReadLocker& lock);
    KsAdjustmentRaster(const KsAdjustmentRaster&) = delete;
    KsAdjustmentRaster& operator=(const KsAdjustmentRaster&) = delete;
    virtual ~KsAdjustmentRaster();

    // --- The virtual interface -------------------------------------------

    virtual QString name() const = 0;
    virtual void getChunky(int32_t level, const KsPixelRequest& request, KsRefPtr<KsChunkyData>& destination,
                           const KsReadLocker& lock);
    virtual void getPlanar(int32_t level, const KsPixelRequest& request, KsRefPtr<KsPlanarData>& destination,
                           const KsReadLocker& lock);
    virtual KsAdjustmentRaster* clone(KsReadWriteLock* levelLock, const KsReadLocker& lock, int32_t flags) const = 0;
    virtual void sourceDimensions(int32_t& planes, int32_t& width, int32_t& height, const KsReadLocker& lock);
    virtual bool acceptsParams(const Params& params, int32_t flags, const KsReadLocker& lock) = 0;
    virtual bool defaultTrueQuery();
    virtual void paramsChanged(const KsRefPtr<Params>& params, const KsReadLocker& lock);
    virtual void requestSourceTiles(int32_t level, const KsRect& rect, std::vector<TileRequest>& requests,
                                    const KsReadLocker& lock) = 0;
    virtual bool prefersChunky() = 0;
    virtual void calcRectContentsImpl(int32_t level, const KsRect& rect, KsCalcStatus& context,
                                      KsRefPtr<KsChunkyData>& destination, const KsReadLocker& lock);
    virtual void calcRectContentsImpl(int32_t level, const KsRect& rect, KsCalcStatus& context,
                                      KsRefPtr<KsPlanarData>& destination, const KsReadLocker& lock);
    virtual KsRect mapRectToSource(const KsRect& rect, const KsReadLocker& lock);
    virtual KsPointF mapPointToSource(const KsPointF& point, const KsReadLocker& lock);
    virtual KsPointF mapPointFromSource(const KsPointF& point, const KsReadLocker& lock);

    // --- Parameters and dimensions ---------------------------------------

    void setParams(const Params& params, bool propagate, const KsReadLocker& lock);
    KsRefPtr<Params> params() const;
    KsRefPtr<Params> paramsCopy() const;
    void setDimensions(int32_t planes, int32_t width, int32_t height, const KsWriteLocker& lock);
    void updateDimensions(const KsWriteLocker& lock);
    void setDecimateLevels(bool value, bool propagate, const KsReadLocker& lock);

    // --- Tiles -------------------------------------------------------------

    void computeTile(int32_t level, int32_t row, int32_t column, int32_t generation, KsCalcStatus& context,
                     bool store, const KsReadLocker& lock);
    void requestTile(int32_t level, const KsRect& rect, std::vector<TileRequest>& requests,
                     const KsReadLocker& lock);
    bool isTileValid(int32_t level, int32_t row, int32_t column) const;
    int32_t currentGeneration(int32_t level, int32_t row, int32_t column) const;
    int32_t computedGeneration(int32_t level, int32_t row, int32_t column) const;
    void invalidateAll(bool propagate, const KsReadLocker& lock);
    void invalidateDownstream(const KsReadLocker& lock);
    void invalidateRect(const KsRect& rect, bool propagate, const KsReadLocker& lock);
    void sourceRectInvalidated(const KsRect& rect, const KsReadLocker& lock);
    void discardAll(const KsReadLocker& lock);
    void freeLevels();

    // --- The chain -----------------------------------------------------------

    void setEnabled(bool enabled, const KsReadLocker& lock);
    void enable(const KsReadLocker& lock);
    void disable(const KsReadLocker& lock);
    void addChild(KsAdjustmentRaster* child);
    void setSource(KsAdjustmentRaster* source);
    KsAdjustmentRaster* previous() const { return m_previous; }
    KsAdjustmentRaster* next() const { return m_next; }
    KsAdjustmentRaster* source() const { return m_source; }
    KsAdjustmentRaster* dependant() const { return m_dependant; }
    void setPrevious(KsAdjustmentRaster* previous) { m_previous = previous; }
    void setNext(KsAdjustmentRaster* next) { m_next = next; }
    void setDependant(KsAdjustmentRaster* dependant) { m_dependant = dependant; }
    const std::vector<KsAdjustmentRaster*>& children() const { return m_children; }
    bool isEnabled() const { return m_enabled; }
    bool isChild() const { return m_isChild; }
    bool decimatesLevels() const { return m_decimatesLevels; }

    // --- Levels and results ----------------------------------------------

    int32_t levelCount() const { return int32_t(m_levels.size()); }
    KsTileRaster* levelRaster(int32_t level) const;
    int32_t levelPlanes(const KsReadLocker& lock) const;
    int32_t levelWidth(int32_t level, const KsReadLocker& lock) const;
    int32_t levelHeight(int32_t level, const KsReadLocker& lock) const;
    KsRefPtr<KsChunkyData> calcChunky(int32_t level, const KsPixelRequest& request, const KsReadLocker& lock);
    KsRefPtr<KsPlanarData> calcPlanar(int32_t level, const KsPixelRequest& request, const KsReadLocker& lock);
    KsRefPtr<KsPlanarData> calcFirstPlane(int32_t level, const KsPixelRequest& request, const KsReadLocker& lock);
    KsPointF mapPointToAncestor(KsPointF point, KsAdjustmentRaster* stop, KsAdjustmentRaster* start,
                                const KsReadLocker& lock);
    KsPointF mapPointFromAncestor(KsPointF point, KsAdjustmentRaster* start, KsAdjustmentRaster* stop,
                                  const KsReadLocker& lock);

    // Helpers for subclasses, on the 0..256 scale where it applies.
    static float max3(float a, float b, float c) { return std::max(a, std::max(b, c)); }
    static float min3(float a, float b, float c) { return std::min(a, std::min(b, c)); }
    static float cbrtCompand(float v);
    static float cubeExpand(float v);

private:
    void advanceTile(int32_t level, int32_t row, int32_t column);
    bool hasLevel(int32_t level) const { return level >= 0 && level < levelCount(); }
    size_t tileIndex(int32_t level, int32_t row, int32_t column) const;

    KsReadWriteLock* m_levelLock;
    KsAdjustmentRaster* m_previous = nullptr;
    KsAdjustmentRaster* m_next = nullptr;
    KsAdjustmentRaster* m_source = nullptr;
    KsAdjustmentRaster* m_dependant = nullptr;
    std::vector<KsAdjustmentRaster*> m_children;
    int32_t m_multiLevel = 0;
    std::vector<std::unique_ptr<KsTileRaster>> m_levels;
    KsRefPtr<Params> m_params;
    mutable KsMutex m_mutex;
    bool m_enabled = true;
    bool m_isChild = false;
    bool m_decimatesLevels = false;
    // Per level, tilesAcross x tilesDown counters; read and written with
    // atomic operations, since tiles are computed on several threads.
    std::vector<std::vector<int32_t>> m_currentGenerations;
    std::vector<std::vector<int32_t>> m_computedGenerations;
};
