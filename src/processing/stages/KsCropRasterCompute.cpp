// The geometry stage's pixels: vignetting gain, inverse-mapped bicubic
// warp and crop offset, the trained-store lookups and the flat-field
// analysis that the first tile needing them runs.

#include "processing/stages/KsCropRaster.h"

#include "core/KsMutex.h"
#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "params/KsDistortionPresetMgr.h"
#include "params/KsModeParam.h"
#include "params/KsVignettingPresetMgr.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsHalving.h"
#include "processing/stages/KsLensCorrectionEstimation.h"
#include "raster/KsRectContents.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace
{
// Stands for everything outside the source: calcCorrected fills with it directly, and both fetches
// hand it to the source. The warp fills with the distortion model's own pixel instead.
const KsPixel kFill(32.0f, 32.0f, 32.0f, 256.0f);
// Source pixels fetched beyond the mapped area, for the bicubic kernel.
const int32_t kMargin = 3;
// The finer level's border kept around a tile computed from it.
const int32_t kFinerBorder = 4;
// The smallest side the halving filter works on.
const int32_t kMinHalvingSide = 8;

// One lock per kind of one-time measurement, over the whole process.
KsMutex& distortionLookupMutex()
{
    // Allocated on first use and never deleted, so a worker thread that is still running while the
    // process shuts down can't lock a destroyed mutex. The same holds for the two mutexes below.
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

KsMutex& vignettingLookupMutex()
{
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

KsMutex& flatFieldMutex()
{
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

// Halves one level at a time and truncates toward zero. Crop edges can be negative, and there this
// differs from a shift: -5 at level 2 gives -2, then -1, while an arithmetic shift would give -2.
int32_t halved(int32_t v, int32_t level)
{
    for (int32_t i = 0; i < level; ++i)
        v /= 2;
    return v;
}

// The width and height are those of the finer level, already doubled. A tile starting at 10 with a
// finer width of 64 gives 16 to 88: twice the start, plus four border pixels on either side.
KsRect finerRect(const KsRect& rect, int32_t width, int32_t height)
{
    return KsRect(2 * rect.left - kFinerBorder, 2 * rect.top - kFinerBorder, 2 * rect.left + width + kFinerBorder,
                  2 * rect.top + height + kFinerBorder);
}

// Level 3 gives 8, the number of level 0 pixels along one side of a level 3 pixel. The clamp keeps
// the shift within its defined range.
float levelFactor(int32_t level) { return float(int64_t(1) << std::clamp(level, 0, 30)); }
} // namespace

// --- Rectangles and models ---------------------------------------------------------------

bool KsCropRaster::sourceSize(int32_t& w, int32_t& h) const
{
    // On failure w and h stay untouched, so callers that ignore the result set them to 0 first.
    const KsRaster* src = source();
    if (!src || src->levelCount() == 0)
        return false;
    w = src->levelWidth(0);
    h = src->levelHeight(0);
    return true;
}

// The area this stage shows, in source coordinates: the whole canvas during editing, the full
// source when the crop instance is off, the stored crop rectangle otherwise. The size, the tile
// offset and the point mappings all start from it, so they stay consistent when the editing flag
// flips.
KsRect KsCropRaster::cropRect(int32_t level) const
{
    int32_t w = 0, h = 0;
    const bool haveSource = sourceSize(w, h);
    KsRect r;
    {
        // m_canvas and the crop rectangle share the settings mutex. The source size is read before
        // it is taken.
        KsMutexLocker locker(current()->mutex());
        if (m_cropEditing.load())
            r = m_canvas;
        else if (!instanceOn(2) && haveSource)
            return KsRect(0, 0, halved(w, level), halved(h, level));
        else
            r = current()->cropRect;
    }
    return KsRect(halved(r.left, level), halved(r.top, level), halved(r.right, level), halved(r.bottom, level));
}

KsRect KsCropRaster::editingRect(int32_t level) const
{
    KsRect r;
    {
        KsMutexLocker locker(current()->mutex());
        r = m_canvas;
    }
    return KsRect(halved(r.left, level), halved(r.top, level), halved(r.right, level), halved(r.bottom, level));
}

KsPoint KsCropRaster::cropOffset(int32_t level) const
{
    const KsRect c = cropRect(level);
    return KsPoint(c.left, c.top);
}

// Returns a copy, so the caller maps its points without holding the mutex while a parameter change
// may replace the member.
KsDistortionModel KsCropRaster::distortionModel() const
{
    KsMutexLocker locker(current()->mutex());
    return m_distortion;
}

KsVignettingModel KsCropRaster::vignettingModel() const
{
    KsMutexLocker locker(current()->mutex());
    return m_vignetting;
}

KsCropRaster::LensValues KsCropRaster::distortionCache() const
{
    KsMutexLocker locker(current()->mutex());
    return m_distortionCache;
}

KsCropRaster::LensValues KsCropRaster::vignettingCache() const
{
    KsMutexLocker locker(current()->mutex());
    return m_vignettingCache;
}

KsCropRaster::LensValues KsCropRaster::flatFieldEstimate() const
{
    KsMutexLocker locker(current()->mutex());
    return m_flatField;
}

// --- Point mappings ------------------------------------------------------------------------

KsPointF KsCropRaster::mapPointToSource(const KsPointF& point, KsReadLocker&)
{
    // Crop first, then distortion: the model works in uncropped coordinates. With a crop starting
    // at 200, point 10 enters the model as 210. mapPointFromSource undoes the two steps in reverse
    // order.
    const KsPoint c = cropOffset(0);
    const KsPointF p(point.x + float(c.x), point.y + float(c.y));
    return instanceOn(1) ? distortionModel().mapToSource(p, 1.0f) : p;
}

KsPointF KsCropRaster::mapPointFromSource(const KsPointF& point, KsReadLocker&)
{
    const KsPointF p = instanceOn(1) ? distortionModel().mapFromSource(point, 1.0f) : point;
    const KsPoint c = cropOffset(0);
    return KsPointF(p.x - float(c.x), p.y - float(c.y));
}

// --- Tiles -----------------------------------------------------------------------------------

void KsCropRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                                      KsReadLocker&)
{
    // Takes the same decisions as calcRectContentsImpl, so that the tiles fetched ahead are the
    // ones the computation will ask for. A change to the routes or margins there has to be
    // repeated here.
    KsRaster* src = source();
    if (!src)
        return;
    bool resample = false;
    {
        KsMutexLocker locker(current()->mutex());
        resample = current()->resample;
    }
    const bool geometry = instanceOn(1);
    // A full-quality tile of a resampled level is made from the next finer level of this raster,
    // so the item names this raster and not the source.
    if (resample && level > 0 && requiredQuality >= 3 && geometry) {
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(this), level - 1,
                                      finerRect(rect, 2 * rect.width(), 2 * rect.height())});
        return;
    }
    KsRect r0 = rect + cropOffset(level);
    if (geometry)
        r0 = distortionModel().mapRectToSource(r0, levelFactor(level));
    // The computation fetches the margin with the vignetting alone too.
    if (geometry || instanceOn(0))
        r0.expand(kMargin);
    int32_t w = 0, h = 0;
    sourceSize(w, h);
    // Without a known size, w and h are 0, the intersection is empty and nothing is requested.
    r0 &= KsRect(0, 0, halved(w, level), halved(h, level));
    if (!r0.isEmpty())
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(src), level, r0});
}

void KsCropRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                        KsCalcStatus& status, KsReadLocker& lock)
{
    // Without a source the destination keeps the content it came with.
    if (!source())
        return;
    const KsRect r0 = rect + cropOffset(level);
    const bool vignetting = instanceOn(0);
    const bool geometry = instanceOn(1);
    if (!vignetting && !geometry) {
        calcStraight(level, r0, destination, status, lock);
        return;
    }
    // All decisions are read under one lock, then acted on after its release, because the
    // measurements below take the same mutex themselves. Another thread may finish a measurement
    // in between, which is why each of them tests its valid flag again.
    bool vigLookup = false, flatField = false, distLookup = false, resample = false;
    {
        const Settings* s = current();
        KsMutexLocker locker(s->mutex());
        vigLookup = vignetting && s->vigMode == 0 && !m_vignettingCache.valid;
        flatField = vignetting && s->vigMode == 1 && !m_flatField.valid;
        distLookup = geometry && s->distortionMode == 0 && !m_distortionCache.valid;
        resample = s->resample;
    }
    const bool fromFiner = resample && level > 0 && geometry;
    // Returns before the one-time measurements on purpose: the recursion ends at level 0, where
    // fromFiner is false, and they run there.
    if (fromFiner && status.requiredQuality >= 3) {
        calcFromFiner(level, rect, destination, status, lock);
        return;
    }
    if (vigLookup)
        lookupVignettingPreset(lock);
    if (flatField)
        analyzeFlatField(lock);
    if (distLookup)
        lookupDistortionPreset(lock);
    // Must follow the measurements, since it copies the models as they stand at that moment.
    calcCorrected(level, rect, r0, destination, status, lock);
    // A coarse level warped directly is only a preview of the version made from finer pixels.
    // Capping the quality at 2 keeps it from counting as the level 3 result.
    if (fromFiner)
        status.quality = std::min(status.quality, 2);
}

// With neither correction active a tile is the source shifted by the crop offset, so the source
// writes straight into the destination.
void KsCropRaster::calcStraight(int32_t level, const KsRect& r0, KsRefPtr<KsChunkyData>& destination,
                                KsCalcStatus& status, KsReadLocker& lock)
{
    KsRectContents contents;
    contents.level = level;
    contents.rect = r0;
    contents.edgeMode = 0;
    contents.fill = kFill;
    source()->calcChunkyInto(contents, destination, status, lock);
}

// The finer level of this same raster, halved: each level of a resampled
// image comes from the one below it, down to level 0. The halving filter
// needs 8 pixels on a side; a narrower tile is halved from a wider area
// and copied out.
void KsCropRaster::calcFromFiner(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                 KsCalcStatus& status, KsReadLocker& lock)
{
    // A tile 3 pixels wide needs 6 finer ones, which is raised to 8. The half is then 4 wide, and
    // the first 3 columns are copied out below.
    const int32_t w = std::max(2 * rect.width(), kMinHalvingSide);
    const int32_t h = std::max(2 * rect.height(), kMinHalvingSide);
    KsRectContents contents;
    contents.level = level - 1;
    contents.rect = finerRect(rect, w, h);
    contents.edgeMode = 1;
    // Asks this raster, not the source, for the finer pixels, which makes the method recursive
    // through calcRectContentsImpl. On an abort the destination is left unwritten.
    const KsRefPtr<KsChunkyData> finer = calcChunky(contents, status, lock);
    if (status.aborted())
        return;
    // Skips the border that finerRect added, so the filter can read neighbours beyond the halved
    // area.
    const KsRect halvedArea(kFinerBorder, kFinerBorder, kFinerBorder + w, kFinerBorder + h);
    if (w == 2 * rect.width() && h == 2 * rect.height()) {
        decimateChunkyRect(finer, halvedArea, destination);
        return;
    }
    KsRefPtr<KsChunkyData> half = KsChunkyData::create(w / 2, h / 2);
    decimateChunkyRect(finer, halvedArea, half);
    ksCopyChunkyRect(half, KsRect(0, 0, rect.width(), rect.height()), destination, KsPoint(0, 0));
}

void KsCropRaster::calcCorrected(int32_t level, const KsRect& rect, const KsRect& r0,
                                 KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status, KsReadLocker& lock)
{
    const bool vignetting = instanceOn(0);
    const bool geometry = instanceOn(1);
    const float s = levelFactor(level);
    int32_t w = 0, h = 0;
    sourceSize(w, h);
    const KsRect area(0, 0, halved(w, level), halved(h, level));
    KsDistortionModel distortion;
    // Local copies keep one tile consistent: a parameter change during the fetch can't mix two
    // sets of values.
    KsVignettingModel vignettingModel;
    {
        KsMutexLocker locker(current()->mutex());
        distortion = m_distortion;
        vignettingModel = m_vignetting;
    }
    KsRect r = geometry ? distortion.mapRectToSource(r0, s) : r0;
    r &= area;
    // Nothing of the tile falls on the source, so no fetch is needed.
    if (r.isEmpty()) {
        destination->fill(kFill);
        return;
    }
    // Kept without the margin, because the gain is applied to this part alone.
    const KsRect inside = r;
    r.expand(kMargin);
    KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(r.width(), r.height());
    if (status.aborted())
        return;
    KsRectContents contents;
    contents.level = level;
    contents.rect = r;
    contents.edgeMode = 0;
    contents.fill = kFill;
    source()->calcChunkyInto(contents, buffer, status, lock);
    const KsPoint origin(r.left, r.top);
    // The gain depends on the position in the source, so it has to come before the warp moves the
    // pixels. The factor 1 / s tells the model the scale of this level.
    if (vignetting)
        vignettingModel.apply(*buffer, origin, inside - origin, 1.0f / s, status);
    if (geometry) {
        distortion.warp(*buffer, origin, *destination, KsPoint(r0.left, r0.top), s, status);
        return;
    }
    // The part of the tile beyond the fetched area lies outside the source.
    const KsRect covered = KsRect::intersected(r0, r);
    // A tile from -10 to 54 on a wide source fetches -3 to 57, so only 57 of its 64 columns are
    // covered. The tile is filled first and the copy then starts at column 7.
    if (covered.width() < rect.width() || covered.height() < rect.height())
        destination->fill(kFill);
    if (!covered.isEmpty())
        ksCopyChunkyRect(buffer, covered - origin, destination, KsPoint(covered.left - r0.left, covered.top - r0.top));
}

// --- One-time measurements -----------------------------------------------------------------

void KsCropRaster::lookupDistortionPreset(KsReadLocker& lock)
{
    // Several tiles can arrive here at once. The first one searches, the others wait on the guard
    // and leave at the second test of the valid flag.
    KsMutexLocker guard(distortionLookupMutex());
    if (distortionCache().valid)
        return;
    KsVector values;
    const int32_t result = KsDistortionPresetMgr().lookup(imageInfo(), values);
    {
        KsMutexLocker locker(current()->mutex());
        m_distortionCache.result = result;
        // With fewer than three values a, b and c keep what they held. The cache still becomes
        // valid, so that an image without a record isn't searched for again with every tile.
        if (values.size() >= 3) {
            m_distortionCache.a = values[0];
            m_distortionCache.b = values[1];
            m_distortionCache.c = values[2];
        }
        m_distortionCache.valid = true;
    }
    // Called once the settings mutex is free; the lookup guard is still held.
    settingsToParams(lock);
}

void KsCropRaster::lookupVignettingPreset(KsReadLocker& lock)
{
    // Has its own guard, so a distortion lookup on another thread doesn't hold this one up.
    KsMutexLocker guard(vignettingLookupMutex());
    if (vignettingCache().valid)
        return;
    KsVector values;
    const int32_t result = KsVignettingPresetMgr().lookup(imageInfo(), values);
    {
        KsMutexLocker locker(current()->mutex());
        m_vignettingCache.result = result;
        if (values.size() >= 3) {
            m_vignettingCache.a = values[0];
            m_vignettingCache.b = values[1];
            m_vignettingCache.c = values[2];
        }
        m_vignettingCache.valid = true;
    }
    settingsToParams(lock);
}

// The estimate is computed under the analysis lock alone, so that the
// settings (and every parameter change on the GUI thread) stay free while
// it runs; only the result is stored under the settings mutex.
void KsCropRaster::analyzeFlatField(KsReadLocker& lock)
{
    KsMutexLocker guard(flatFieldMutex());
    if (flatFieldEstimate().valid)
        return;
    // Walks down to the raster without a source, so the estimate sees the pixels before any stage
    // has changed them.
    KsRaster* base = this;
    while (base->source())
        base = base->source();
    float r1 = 0.55f, r2 = 0.85f, falloff = 1.0f;
    setVigBusy(true);
    // If the estimate throws, the busy mark is taken back and the result stays invalid, so a later
    // tile tries again.
    try {
        ksEstimateVignetting(*base, r1, r2, falloff, lock);
    } catch (...) {
        setVigBusy(false);
        throw;
    }
    setVigBusy(false);
    ++m_flatFieldRuns;
    {
        KsMutexLocker locker(current()->mutex());
        m_flatField = LensValues{true, 3, r1, r2, falloff};
    }
    settingsToParams(lock);
}

// Tiles may be computed on worker threads, but the parameter is to be changed on its own thread.
// From elsewhere the call is queued there; the queue keeps its order, so true arrives before
// false. The lambda captures the parameter and not this stage.
void KsCropRaster::setVigBusy(bool busy)
{
    KsModeParam* param = m_vigMode;
    if (QThread::currentThread() == param->thread()) {
        param->setBusy(busy);
        return;
    }
    QMetaObject::invokeMethod(param, [param, busy]() { param->setBusy(busy); }, Qt::QueuedConnection);
}
