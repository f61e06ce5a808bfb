/*
 * Computes the pixels that views show: source pixels are fetched in bands, turned to the display
 * orientation, passed through the display transform and composed over a checkerboard. The
 * orientation code and the two maps built from it are the state the methods share: rectangles and
 * points go through the maps, while the pixels are moved by the code itself. The maps contain the
 * source's level-0 size, so a change of orientation, source or size rebuilds them before the views
 * are told. Finished tiles can also be read back as 8-bit words without computing them again.
 */
#include "image/viewport/KsViewportRaster.h"

#include "core/KsEx.h"
#include "core/KsMutexLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsMeta_tiff.h"
#include "formats/metadata/KsMetadata.h"
#include "image/document/KsImage.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsImageUtils.h"
#include "pixel/KsPixelConverters.h"
#include "pixel/KsPixelSpans.h"
#include "pixel/KsRowKernels.h"
#include "color/KsColorManager.h"
#include "color/KsColorTransform.h"
#include "raster/KsMemoryBlock.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileCacheHdr.h"
#include "raster/TileLockPool.h"

#include <QImage>
#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace {

// A and B of every code, for the source's level-0 size W x H: the rows
// (m00, m01, m02, m10, m11, m12) of each.
void mapsFor(int32_t code, float w, float h, float a[6], float b[6])
{
    auto put = [](float* m, float m00, float m01, float m02, float m10, float m11, float m12) {
        m[0] = m00;
        m[1] = m01;
        m[2] = m02;
        m[3] = m10;
        m[4] = m11;
        m[5] = m12;
    };
    // In each pair b undoes a, and both use the source's w and h. Code 1 with w = 6 and h = 4
    // sends (1, 1) to (-1 + 4, 1) = (3, 1); b sends that back to (1, -3 + 4) = (1, 1).
    switch (code) {
    case 1:
        put(a, 0, -1, h, 1, 0, 0);
        put(b, 0, 1, 0, -1, 0, h);
        break;
    case 2:
        put(a, -1, 0, w, 0, -1, h);
        put(b, -1, 0, w, 0, -1, h);
        break;
    case 3:
        put(a, 0, 1, 0, -1, 0, w);
        put(b, 0, -1, w, 1, 0, 0);
        break;
    case 4:
        put(a, -1, 0, w, 0, 1, 0);
        put(b, -1, 0, w, 0, 1, 0);
        break;
    case 5:
        put(a, 1, 0, 0, 0, -1, h);
        put(b, 1, 0, 0, 0, -1, h);
        break;
    case 6:
        put(a, 0, 1, 0, 1, 0, 0);
        put(b, 0, 1, 0, 1, 0, 0);
        break;
    case 7:
        put(a, 0, -1, h, -1, 0, w);
        put(b, 0, -1, w, -1, 0, h);
        break;
    default:
        put(a, 1, 0, 0, 0, 1, 0);
        put(b, 1, 0, 0, 0, 1, 0);
        break;
    }
}

bool swapsSides(int32_t code)
{
    return code == 1 || code == 3 || code == 6 || code == 7;
}

// Dark where bit 2 of x equals bit 2 of y.
inline bool darkAt(int32_t x, int32_t y)
{
    return ((x ^ y) & 4) == 0;
}

void composeScalar(KsPixel* pixels, int32_t count, int32_t x, int32_t y)
{
    const KsPixel& dark = KsViewportRaster::kDarkChecker;
    const KsPixel& light = KsViewportRaster::kLightChecker;
    for (int32_t k = 0; k < count; ++k) {
        KsPixel& p = pixels[k];
        const float a = p.a * 0.00390625f;
        // Not below 1 (a NaN included): left as it is.
        if (!(a < 1.0f))
            continue;
        const KsPixel& c = darkAt(x + k, y) ? dark : light;
        // An alpha of 128 gives a = 0.5, so a red of 100 over the dark square becomes 0.5 x 128 +
        // 0.5 x 100 = 114.
        const float rest = 1.0f - a;
        p.r = rest * c.r + a * p.r;
        p.g = rest * c.g + a * p.g;
        p.b = rest * c.b + a * p.b;
    }
}

// One pixel per register, the same operations in the same order as the
// scalar form; the blend is kept only in the colour lanes of pixels whose
// alpha is below 256. Runs of four opaque pixels are passed over at once.
void composeVector(KsPixel* pixels, int32_t count, int32_t x, int32_t y)
{
    const KsPixel& d = KsViewportRaster::kDarkChecker;
    const KsPixel& l = KsViewportRaster::kLightChecker;
    const __m128 dark = _mm_setr_ps(d.r, d.g, d.b, d.a);
    const __m128 light = _mm_setr_ps(l.r, l.g, l.b, l.a);
    const __m128 scale = _mm_set1_ps(0.00390625f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 opaque = _mm_set1_ps(256.0f);
    const __m128 colourLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    auto blend = [&](int32_t k) {
        float* p = &pixels[k].r;
        const __m128 v = _mm_loadu_ps(p);
        const __m128 a = _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), scale);
        const __m128 c = darkAt(x + k, y) ? dark : light;
        const __m128 mixed = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, a), c), _mm_mul_ps(a, v));
        // The comparison is false for a NaN alpha, so such a pixel stays untouched, as in the
        // scalar form.
        const __m128 keep = _mm_and_ps(_mm_cmplt_ps(a, one), colourLanes);
        _mm_storeu_ps(p, _mm_or_ps(_mm_and_ps(keep, mixed), _mm_andnot_ps(keep, v)));
    };
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const float* p = &pixels[k].r;
        // The alphas of the four pixels: (a0, a1, a2, a3).
        const __m128 a01 = _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 a23 = _mm_shuffle_ps(_mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12), _MM_SHUFFLE(3, 3, 3, 3));
        // A zero mask means that none of the four alphas is below 256. One translucent pixel sends
        // all four through blend, which leaves the opaque ones as they were.
        if (_mm_movemask_ps(_mm_cmplt_ps(_mm_shuffle_ps(a01, a23, _MM_SHUFFLE(2, 0, 2, 0)), opaque)) == 0)
            continue;
        for (int32_t j = k; j < k + 4; ++j)
            blend(j);
    }
    for (; k < count; ++k)
        blend(k);
}

} // namespace

KsViewportRaster::KsViewportRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    // A queued connection copies the signal's arguments and needs their type registered under the
    // name used in the signal. The static makes this run once for the process.
    static const int rectListType = qRegisterMetaType<QList<KsRect>>("QList<KsRect>");
    (void)rectListType;
    init(lock);
    updateMaps();
}

// --- Orientation -------------------------------------------------------------------

void KsViewportRaster::checkCode(int32_t code, const char* operation) const
{
    if (code >= 0 && code <= 7)
        return;
    const KsMetadata* record = metadata();
    const QString path = record ? record->output.path : QString();
    throw KsEx(tr("%1: orientation code %2 is not one of 0 to 7 (view of image \"%3\")")
                   .arg(QLatin1String(operation))
                   .arg(code)
                   .arg(path));
}

void KsViewportRaster::setOrientation(int32_t code, KsWriteLocker& lock)
{
    // The check precedes the assignment, so a throw leaves the code, the maps and the size as they
    // were. Unlike transformOrientation, this method does not drop the preview.
    checkCode(code, "KsViewportRaster::setOrientation");
    m_orientation = code;
    applyOrientation(lock);
}

void KsViewportRaster::transformOrientation(int32_t operation, KsWriteLocker& lock)
{
    checkCode(operation, "KsViewportRaster::transformOrientation");
    // An image of a foreign class is refused before anything changes.
    KsImage* owner = image<KsImage>();
    m_orientation = ksComposeOrientation(m_orientation, operation);
    applyOrientation(lock);
    if (owner)
        owner->setPreview(QImage(), true);
}

// The metadata's orientation follows at priority 1, unless a better source
// set it; then the maps, the pyramid and every tile follow.
void KsViewportRaster::applyOrientation(KsWriteLocker& lock)
{
    if (KsMetadata* record = metadata())
        record->tiff.Orientation.set(KsMeta_tiff::OrientationEnum(orientationToTiff(unsigned(m_orientation))), 1);
    // The order matters: invalidate announces the whole of level 0, so the new size must be set
    // first. When a 600 x 400 picture is turned by 90 degrees, the repaint has to cover 400 x 600.
    // The signals come last, when maps, size and tiles agree.
    updateMaps();
    int32_t width = 0;
    int32_t height = 0;
    computeDimensions(width, height, lock);
    setDimensions(width, height, lock);
    invalidate(lock);
    emit dimensionsChanged();
    emit orientationChanged();
}

void KsViewportRaster::updateMaps()
{
    KsRaster* from = source();
    // Without a source both maps are the identity. A source with no levels keeps the code's axes
    // but gets translations of 0, until a later call finds its size.
    const bool sized = from && from->levelCount() > 0;
    const float w = sized ? float(from->levelWidth(0)) : 0.0f;
    const float h = sized ? float(from->levelHeight(0)) : 0.0f;
    mapsFor(from ? m_orientation : 0, w, h, m_fromSource, m_toSource);
}

// --- Mapping ------------------------------------------------------------------------

KsRect KsViewportRaster::mapRect(const Map& m, const KsRect& rect, int32_t level)
{
    // Each level halves the size, so the translations are multiplied by 2 to the power of -level;
    // a negative level counts as 0. Code 1 with a source height of 101 at level 1 has tx =
    // trunc(50.5) = 50, and the rectangle (0, 0, 10, 20) becomes (30, 0, 50, 10).
    const float scale = std::ldexp(1.0f, -std::max(level, 0));
    const float tx = std::trunc(m[2] * scale);
    const float ty = std::trunc(m[5] * scale);
    auto x = [&](float px, float py) { return m[0] * px + m[1] * py + tx; };
    auto y = [&](float px, float py) { return m[3] * px + m[4] * py + ty; };
    const float l = float(rect.left), t = float(rect.top), r = float(rect.right), b = float(rect.bottom);
    // Two opposite corners are enough, because the maps only turn or mirror. A mirror exchanges
    // the edges, so min and max put left before right and top before bottom again.
    const float x0 = x(l, t), x1 = x(r, b), y0 = y(l, t), y1 = y(r, b);
    // Adding 0.5 and taking the floor rounds to nearest for negative values too: -2 stays -2,
    // where a plain cast of -1.5 would give -1.
    return KsRect(int32_t(std::floor(std::min(x0, x1) + 0.5f)), int32_t(std::floor(std::min(y0, y1) + 0.5f)),
                  int32_t(std::floor(std::max(x0, x1) + 0.5f)), int32_t(std::floor(std::max(y0, y1) + 0.5f)));
}

KsPointF KsViewportRaster::mapPoint(const Map& m, const KsPointF& p)
{
    const float tx = std::trunc(m[2]);
    const float ty = std::trunc(m[5]);
    return KsPointF(m[0] * p.x + m[1] * p.y + tx, m[3] * p.x + m[4] * p.y + ty);
}

KsRect KsViewportRaster::mapRectToSource(const KsRect& rect, int32_t level) const
{
    return mapRect(m_toSource, rect, level);
}

KsRect KsViewportRaster::mapRectFromSource(const KsRect& rect, int32_t level) const
{
    return mapRect(m_fromSource, rect, level);
}

KsPointF KsViewportRaster::mapPointToSource(const KsPointF& point, KsReadLocker& lock)
{
    (void)lock;
    return mapPoint(m_toSource, point);
}

KsPointF KsViewportRaster::mapPointFromSource(const KsPointF& point, KsReadLocker& lock)
{
    (void)lock;
    return mapPoint(m_fromSource, point);
}

KsRect KsViewportRaster::sourceRect(KsRaster* raster, const KsRect& rect)
{
    if (!raster || raster != source())
        return KsRect(0, 0, 0, 0);
    return mapRectFromSource(rect, 0);
}

KsRect KsViewportRaster::wholeLevelZero() const
{
    return KsRect(0, 0, levelWidth(0), levelHeight(0));
}

// --- Size, source and signals ---------------------------------------------------------

void KsViewportRaster::computeDimensions(int32_t& width, int32_t& height, KsReadLocker& lock)
{
    (void)lock;
    KsRaster* from = source();
    if (!from || from->levelCount() == 0) {
        width = 0;
        height = 0;
        return;
    }
    width = from->levelWidth(0);
    height = from->levelHeight(0);
    if (swapsSides(m_orientation))
        std::swap(width, height);
}

void KsViewportRaster::invalidate(KsReadLocker& lock)
{
    // Tiles are invalidated before the repaint is announced, so a view that answers the signal
    // asks for new pixels.
    KsRaster::invalidate(lock);
    regionsInvalidated(QList<KsRect>{wholeLevelZero()}, lock);
}

void KsViewportRaster::sourceChanged(KsReadLocker& lock)
{
    updateMaps();
    regionsInvalidated(QList<KsRect>{wholeLevelZero()}, lock);
}

void KsViewportRaster::regionsInvalidated(const QList<KsRect>& rects, KsReadLocker& lock)
{
    (void)lock;
    // With one argument this is the signal and not a call of this two-argument override, so it
    // does not recurse.
    emit regionsInvalidated(QList<KsRect>(rects));
}

void KsViewportRaster::updateDimensions(KsReadLocker& lock)
{
    updateMaps();
    KsRaster::updateDimensions(lock);
    emit dimensionsChanged();
}

// --- Computing -------------------------------------------------------------------------

void KsViewportRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality,
                                          KsPrefetchList& list, KsReadLocker& lock)
{
    (void)requiredQuality;
    (void)lock;
    // The list item holds a counted reference, which keeps the source alive as long as the item
    // exists. The level is the same on both sides; only the rectangle is mapped.
    if (KsRaster* from = source())
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(from), level, mapRectToSource(rect, level)});
}

// The rectangle is computed in bands of rows, small enough to stay in the
// processor's cache beside the display table: each band's pixels come from
// the source (the grey filler outside it), are oriented when the code asks
// for it, and go through the display transform into the destination, where
// they are composed over the checkerboard. The orientation only moves
// pixels, so the checkerboard lies in this raster's own coordinates,
// whatever the code.
void KsViewportRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                            KsCalcStatus& status, KsReadLocker& lock)
{
    KsRaster* from = source();
    if (!from) {
        // The destination starts at its own (0, 0), so rect's position is dropped. This filler
        // keeps its alpha of 0 and gets no checkerboard.
        ksFillChunkyRect(destination, KsRect(0, 0, rect.width(), rect.height()), kNoSourceFill);
        return;
    }
    const int32_t width = rect.width();
    if (width <= 0 || rect.height() <= 0)
        return;
    // A copy: a new display profile takes effect at the next computation.
    const KsColorTransform transform = KsColorManager::instance()->displayTransform();
    // A width of 512 gives 4096 / 512 = 8 rows. A width of 5000 gives 0, raised to 1 so that the
    // loop advances. The division relies on the width check above.
    const int32_t bandRows = std::max(1, std::min(rect.height(), kBandPixels / width));
    KsRefPtr<KsChunkyData> sourceBand;
    KsRefPtr<KsChunkyData> orientedBand;
    for (int32_t top = 0; top < rect.height() && !status.aborted(); top += bandRows) {
        const int32_t rows = std::min(bandRows, rect.height() - top);
        const KsRect band(rect.left, rect.top + top, rect.right, rect.top + top + rows);
        KsRectContents contents;
        contents.level = level;
        contents.rect = mapRectToSource(band, level);
        contents.edgeMode = 0;
        contents.fill = kOutsideFill;
        // Bands of equal size share one buffer. A height of 500 in bands of 8 has 62 full bands
        // and a last one of 4 rows, which needs a buffer of its own. Under a code that swaps the
        // sides, a band 512 wide and 8 high is read as 8 wide and 512 high.
        if (!sourceBand || sourceBand->width != contents.rect.width() || sourceBand->height != contents.rect.height())
            sourceBand = KsChunkyData::create(contents.rect.width(), contents.rect.height());
        from->calcChunkyInto(contents, sourceBand, status, lock);
        // After an abort the band may be incomplete, so it is not carried into the destination;
        // rows of earlier bands stay.
        if (status.aborted())
            return;
        const KsChunkyData* pixels = sourceBand.get();
        if (m_orientation != 0) {
            if (!orientedBand || orientedBand->height != rows)
                orientedBand = KsChunkyData::create(width, rows);
            ksCopyChunkyOriented(sourceBand, m_orientation, orientedBand);
            pixels = orientedBand.get();
        }
        for (int32_t i = 0; i < rows; ++i) {
            KsPixel* out = destination->pixelAt(top + i, 0);
            transform.transformViaTable(pixels->pixelAt(i, 0), out, width);
            // Composed after the transform, so the checkerboard colours are not altered by it. The
            // position is the raster's and not the band's, so the squares continue across bands
            // and across rectangles computed separately.
            composeOverChecker(out, width, rect.left, band.top + i);
        }
    }
}

// --- Reading resident tiles as 8-bit words ---------------------------------------------

// The tiles hold the base's half-float pixels (loadTile is not
// overridden), which ksHalfPixelsToRgb32 reads as loadTile would decode
// them. Each tile is copied under its slot's mutex and pinned, as the
// ordinary copy does.
bool KsViewportRaster::copyResidentRgb32(int32_t level, const KsRect& rect, uint32_t* words, ptrdiff_t stride,
                                         KsCalcStatus& status, KsReadLocker& lock)
{
    if (!isActive() || isUncached() || !ksBuiltinHalfDecoder() || level < 0 || level >= levelCount()
        || rect.isEmpty() || status.aborted())
        return false;
    if (rect.left < 0 || rect.top < 0 || rect.right > levelWidth(level) || rect.bottom > levelHeight(level))
        return false;
    KsTileCache* cache = ksTileCache();
    const KsRect range = tileRange(level, rect, lock);
    // The lowest quality is collected apart from status, whose quality is written only after the
    // last tile, so a false return leaves it as it was.
    int32_t worst = status.quality;
    for (int32_t row = range.top; row < range.bottom; ++row) {
        for (int32_t column = range.left; column < range.right; ++column) {
            const KsRect part = KsRect::intersected(tileRect(row, column), rect);
            if (part.isEmpty())
                continue;
            // Held for one tile at a time, so that the slot checked below is still the slot that
            // is copied.
            KsMutexLocker locker(ksTileSlotMutex(row, column));
            const TileSlot& slot = tileEntry(level, row, column);
            if (!slot.header || !slot.isValid(status.requiredQuality) || !cache->isResident(slot.header))
                return false;
            worst = std::min(worst, slot.quality.load());
            // The pin keeps the block resident while its rows are read. No return lies between
            // here and unpinTile, so each pin is matched.
            cache->pinTile(slot.header, false);
            const KsPoint origin = tileOrigin(row, column);
            const auto* tile = static_cast<const uint16_t*>(slot.header->block->data());
            for (int32_t y = part.top; y < part.bottom; ++y) {
                // A pixel is four half-float samples, and rows lie tileWidth() pixels apart even
                // where less of the tile is used. In a tile 256 wide with its origin at (512, 0),
                // the pixel (520, 2) starts at sample (2 x 256 + 8) x 4 = 2080.
                const uint16_t* samples =
                    tile + (size_t(y - origin.y) * size_t(tileWidth()) + size_t(part.left - origin.x)) * 4;
                ksHalfPixelsToRgb32(samples, words + ptrdiff_t(y - rect.top) * stride + (part.left - rect.left),
                                    part.width());
            }
            cache->unpinTile(slot.header);
        }
    }
    status.quality = worst;
    return true;
}

void KsViewportRaster::composeOverChecker(KsPixel* pixels, int32_t count, int32_t x, int32_t y)
{
    if (count <= 0)
        return;
    if (ksKernelPath() == KsKernelPath::Scalar)
        composeScalar(pixels, count, x, y);
    else
        composeVector(pixels, count, x, y);
}
