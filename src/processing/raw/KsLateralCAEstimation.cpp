/*
 * Finds points on strong edges where red or blue can be compared with green, measures the radial
 * displacement at each point, and reduces the scattered shifts to three values per colour. The
 * raster, mosaic and pixel entry points differ in reader, planes, scale and shift measurement, and
 * all run through measureAll. That reads the image in overlapping tiles to collect and rank
 * features, then reads a small patch around each kept feature to fill in its shift. The model fit
 * is a separate step, run on lists whose positions and shifts are already filled. Readers are
 * called from several threads at once, while the status is touched on the calling thread alone.
 */
#include "processing/raw/KsLateralCAEstimation.h"

#include "core/KsEx.h"
#include "core/KsParallelBands.h"
#include "core/KsPhaseTimes.h"
#include "core/KsProcessorInfo.h"
#include "core/KsReadLocker.h"
#include "core/KsStatus.h"
#include "numerics/KsRegress.h"
#include "pixel/KsGradientEstimator.h"
#include "pixel/KsGradientKernels.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsPixelRaster.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsRawInfo.h"
#include "processing/raw/KsPlaneInterpolation.h"
#include "raster/KsRaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const int32_t kTile = 512;
// Neighbouring tiles overlap by twice this margin: the first covers 0 to 528 and the second starts
// at 512. The smoothing, gradients and 3 x 3 minimum thus have real neighbours around the windows
// that are searched.
const int32_t kTileMargin = 8;
const int32_t kWindow = 16;
const int32_t kPatch = 32;
// Steps of 0.1 from -3 make 61 trials when both ends, -3 and +3, are included.
const int32_t kSearchSteps = 61;
const KsPixel kFill{64.0f, 64.0f, 64.0f, 256.0f};
// Collection tiles detected at once, which bounds the measurement's memory.
const int32_t kTilesInFlight = 8;

// Floor, then one less when the result is odd.
int32_t evenFloor(float v)
{
    // Floor rather than a plain cast, which would round negative corners toward zero. With the
    // parity step 85.5 gives 84 and -2.5 gives -4, since the low bit of a negative odd number is
    // set too.
    int32_t i = int32_t(std::floor(v));
    if (i & 1)
        --i;
    return i;
}

KsPlanarRef plane(const KsPlanarRef& buffer, int32_t p) { return KsPlanarData::planeView(buffer, p); }

// Gradients and radial weight of plane 0 of src into plane 0 of dst.
void radialStrength(const KsPlanarRef& smoothed, const KsPointF& origin, const KsPointF& centre, KsPlanarRef& dst)
{
    const int32_t w = smoothed->width;
    const int32_t h = smoothed->height;
    KsPlanarRef gx = KsPlanarData::createSinglePlane(w, h);
    KsPlanarRef gy = KsPlanarData::createSinglePlane(w, h);
    KsGradientEstimator estimator;
    estimator.compute(smoothed, gx, gy);
    ksRadialEdgeWeight(gx, gy, origin, centre, dst);
}

// The returned callable keeps the raster pointer and a reference to the lock, so neither may end
// before it does. Workers call it at the same time, which is why the planes, the contents and the
// calculation status are made anew on each call.
KsCAPlanarReader rasterReader(KsRaster* raster, KsReadLocker& lock)
{
    return [raster, &lock](const KsRect& rect) {
        KsPlanarRef planes = KsPlanarData::create(4, rect.width(), rect.height());
        KsRectContents contents;
        contents.level = 0;
        contents.rect = rect;
        contents.edgeMode = 1;
        contents.fill = kFill;
        KsCalcStatus calc;
        raster->calcPlanarInto(contents, planes, calc, lock);
        return planes;
    };
}

// The leading window of a block for one colour. Product is the score to beat, so starting from 0
// admits only windows with a positive product.
struct Best
{
    float product = 0.0f;
    KsRect window;
};

// Progress of one measurement on the caller's optional status: a step per
// tile of the collection, then one per measured feature. Each step is
// reported before the cancel flag is read, so that a status which learns
// of a cancel while it is told of progress stops the run at that step.
class Steps
{
public:
    explicit Steps(KsStatus* status) : m_status(status) {}

    // May be called again during a run: the count of finished steps is kept, so a later total has
    // to include the steps already done.
    void plan(int32_t total)
    {
        if (m_status)
            m_status->setRange(0, total);
    }
    // False once the status is cancelled.
    bool next()
    {
        if (!m_status)
            return true;
        m_status->showProgress(++m_done, QString());
        return !m_status->isCancelled();
    }
    int32_t done() const { return m_done; }

private:
    KsStatus* m_status;
    int32_t m_done = 0;
};

// Collection tiles start at 8 and step by 512 while below size - 8.
int32_t tileStarts(int32_t size)
{
    // Has to agree with the loops in collect, because the planned range is the product of the two
    // counts. A size of 1040 has a span of 1024 and gives 2 starts, 8 and 520; a size of 16 or
    // less gives none.
    const int32_t span = size - 2 * kTileMargin;
    return span > 0 ? (span + kTile - 1) / kTile : 0;
}

} // namespace

// The window has to lie inside the plane, as rows and columns are not clamped. A window of zero
// area sums nothing and is divided by 1, so its mean is 0.
float ksWindowMean(const KsPlanarData& data, int32_t p, const KsRect& window)
{
    float sum = 0.0f;
    for (int32_t y = window.top; y < window.bottom; ++y) {
        const float* row = data.row(p, y);
        for (int32_t x = window.left; x < window.right; ++x)
            sum += row[x];
    }
    return sum / float(std::max(1, window.width() * window.height()));
}

// Reads the top left pixel before any test, so the window needs at least one pixel inside the
// plane. The strict comparison lets the first maximum in row order win, which keeps the chosen
// point reproducible.
KsPoint ksWindowArgMax(const KsPlanarData& data, int32_t p, const KsRect& window)
{
    KsPoint best(window.left, window.top);
    float value = data.row(p, window.top)[window.left];
    for (int32_t y = window.top; y < window.bottom; ++y) {
        const float* row = data.row(p, y);
        for (int32_t x = window.left; x < window.right; ++x)
            if (row[x] > value) {
                value = row[x];
                best = KsPoint(x, y);
            }
    }
    return best;
}

namespace {

// The three chosen planes of a tile at the cube-root scale, in a buffer of
// their own (so that the tile can go before the maps are made).
KsPlanarRef encodedPlanes(const KsPlanarRef& tile, const int32_t planes[3])
{
    // The output order is red, green, blue whatever the source layout: a mosaic passes planes 0, 1
    // and 3, and the later steps can rely on green being plane 1.
    KsPlanarRef encoded = KsPlanarData::create(3, tile->width, tile->height);
    for (int32_t i = 0; i < 3; ++i) {
        KsPlanarRef out = plane(encoded, i);
        ksCbrt256Plane(plane(tile, planes[i]), out);
    }
    return encoded;
}

// The strength maps Sr, Sg, Sb from the encoded planes, in place:
// smoothing at 1.5, radial edge weight, 3 x 3 minimum.
void makeStrengthInPlace(KsPlanarRef& planes, const KsPointF& origin, const KsPointF& centre)
{
    const int32_t w = planes->width;
    const int32_t h = planes->height;
    KsPlanarRef smoothed = KsPlanarData::createSinglePlane(w, h);
    KsPlanarRef gx = KsPlanarData::createSinglePlane(w, h);
    KsPlanarRef gy = KsPlanarData::createSinglePlane(w, h);
    for (int32_t i = 0; i < 3; ++i) {
        // A view of one plane of the buffer, so the erosion at the end of the loop replaces the
        // encoded values by the strength map. The encoded plane is read only by the smoothing,
        // before that happens.
        KsPlanarRef map = plane(planes, i);
        ksSmoothPlanes(map, smoothed, 1.5f);
        KsGradientEstimator estimator;
        estimator.compute(smoothed, gx, gy);
        // The smoothed plane is spent: it takes the weight.
        ksRadialEdgeWeight(gx, gy, origin, centre, smoothed);
        ksErode(smoothed, map, 1);
    }
}

// Declared ahead because ksDetectCAFeatures calls it before its definition. Both unnamed namespace
// blocks are the same namespace within this file, so the later definition matches.
void detectInStrength(const KsPlanarData& strength, const KsPoint& origin, const KsPointF& centre, int32_t scale,
                      KsLateralCAFeatures& red, KsLateralCAFeatures& blue);

// The 16 x 16 windows of a block with the largest mG x mR (red) and
// mB x mG (blue); the first in row order wins ties, and a block without a
// positive product keeps the window at (0, 0) with score 0.
void bestWindows(const KsPlanarData& strength, const KsRect& block, Best& red, Best& blue)
{
    red = Best{0.0f, KsRect(0, 0, kWindow, kWindow)};
    blue = red;
    for (int32_t y = block.top; y < block.bottom; y += kWindow)
        for (int32_t x = block.left; x < block.right; x += kWindow) {
            // The loops bound only where a window starts, so one may reach up to 15 pixels past
            // the block's right or bottom edge. The caller's block limit of size - 24 still ends
            // it at least 8 pixels inside the tile.
            const KsRect window(x, y, x + kWindow, y + kWindow);
            const float mr = ksWindowMean(strength, 0, window);
            const float mg = ksWindowMean(strength, 1, window);
            const float mb = ksWindowMean(strength, 2, window);
            // A product of the two means is large only where both colours have a strong radial
            // edge; an edge present in one colour alone offers nothing to correlate.
            if (mg * mr > red.product)
                red = Best{mg * mr, window};
            if (mb * mg > blue.product)
                blue = Best{mb * mg, window};
        }
}

} // namespace

// Detection for a single tile, appending to both lists without clearing or ranking them. The
// origin and the centre are in pixels of the tile's level; the positions that come out are
// multiplied by the scale.
void ksDetectCAFeatures(const KsPlanarRef& tile, const int32_t planes[3], const KsPoint& origin,
                        const KsPointF& centre, int32_t scale, KsLateralCAFeatures& red, KsLateralCAFeatures& blue)
{
    KsPlanarRef strength = encodedPlanes(tile, planes);
    makeStrengthInPlace(strength, KsPointF(float(origin.x), float(origin.y)), centre);
    detectInStrength(*strength, origin, centre, scale, red, blue);
}

namespace {

// Steps 2 to 6 of the detection over the strength maps of a tile.
void detectInStrength(const KsPlanarData& strength, const KsPoint& origin, const KsPointF& centre, int32_t scale,
                      KsLateralCAFeatures& red, KsLateralCAFeatures& blue)
{
    const int32_t w = strength.width;
    const int32_t h = strength.height;
    // Blocks are measured in level pixels, so at scale 2 a block of 48 spans 96 full-resolution
    // pixels. One red and one blue feature come from each block, which spreads them over the image
    // instead of gathering them at its strongest edge.
    const int32_t block = scale == 1 ? 64 : 48;
    const float fscale = float(scale);
    auto append = [&](KsLateralCAFeatures& list, const Best& best, const KsPoint& point) {
        KsLateralCAFeature f;
        f.score = best.product;
        // From tile pixels to full resolution: with scale 2 and a tile origin of (504, 0), the
        // point (10, 20) becomes (1028, 40). The centre is scaled likewise before the subtraction,
        // so the direction points outward from it.
        f.position = KsPointF(float(point.x + origin.x) * fscale, float(point.y + origin.y) * fscale);
        f.direction = f.position - fscale * centre;
        f.direction.normalize();
        list.append(f);
    };
    for (int32_t by = 8; by < h - 24; by += block)
        for (int32_t bx = 8; bx < w - 24; bx += block) {
            Best r, b;
            bestWindows(strength, KsRect(bx, by, std::min(bx + block, w - 24), std::min(by + block, h - 24)), r, b);
            // Both colours take their point from the green strength, the common reference. When
            // the two windows coincide the point is the same and the second search is saved.
            const KsPoint redPoint = ksWindowArgMax(strength, 1, r.window);
            const KsPoint bluePoint = b.window == r.window ? redPoint : ksWindowArgMax(strength, 1, b.window);
            append(red, r, redPoint);
            append(blue, b, bluePoint);
        }
}

} // namespace

// Keeps the strongest features until they hold 99 percent of the summed score. Scores 90, 9.5 and
// 0.5 give a limit of 99: the first two reach 99.5 and the third is dropped. Blocks that scored 0
// fall away here, and a list of zeros ends up empty.
void ksSelectStrongFeatures(KsLateralCAFeatures& features)
{
    // Stable, so that features of equal score stay in collection order and the cut falls at the
    // same place on every run.
    std::stable_sort(features.begin(), features.end(),
                     [](const KsLateralCAFeature& a, const KsLateralCAFeature& b) { return a.score > b.score; });
    float sum = 0.0f;
    for (const KsLateralCAFeature& f : features)
        sum += f.score;
    const float limit = 0.99f * sum;
    float total = 0.0f;
    int32_t kept = 0;
    for (const KsLateralCAFeature& f : features) {
        // Tested before adding, so the feature that crosses the limit is still kept. Written as a
        // negation, it also stops at once when the limit is NaN.
        if (!(total < limit))
            break;
        total += f.score;
        ++kept;
    }
    features.erase(features.begin() + kept, features.end());
}

namespace {

// Work between two looks at the caller's status: a few items per
// processor, so that a cancel stops the run soon while every helper has
// work.
int32_t batchSize(int32_t perProcessor)
{
    // With 8 logical processors a factor of 2 gives 16 items. The lower bound of 1 keeps the batch
    // above zero, without which the callers' loops would not advance.
    return perProcessor * int32_t(std::max<uint32_t>(1, ksProcessorInfo().logicalProcessors));
}

// Items first .. first + count - 1, one part each, on the band helpers
// beside the calling thread.
void runParts(int32_t first, int32_t count, const std::function<void(int32_t item)>& body)
{
    // Boundaries one item apart, count + 1 of them: first 0 and count 3 give 0, 1, 2, 3. The inner
    // loop runs over whatever range a helper receives.
    std::vector<int> limits(size_t(count) + 1);
    for (int32_t i = 0; i <= count; ++i)
        limits[size_t(i)] = first + i;
    ksParallelBands(limits, [&](int, int begin, int end) {
        for (int i = begin; i < end; ++i)
            body(i);
    });
}

// The collection with a step per tile; false when cancelled. Tiles are
// detected in parallel, each into lists of its own that join the result
// in tile order, so the lists are the same however many threads run. The
// status is told of each tile on the calling thread once its batch has
// ended.
bool collect(const KsCAPlanarReader& reader, int32_t width, int32_t height, const int32_t planes[3], int32_t scale,
             KsLateralCAFeatures& red, KsLateralCAFeatures& blue, Steps& steps)
{
    // In level pixels with pixel centres on whole numbers, so a width of 101 has its centre at 50.
    const KsPointF centre((float(width) - 1.0f) * 0.5f, (float(height) - 1.0f) * 0.5f);
    std::vector<KsRect> tiles;
    for (int32_t y = kTileMargin; y < height - kTileMargin; y += kTile)
        for (int32_t x = kTileMargin; x < width - kTileMargin; x += kTile)
            tiles.emplace_back(x - kTileMargin, y - kTileMargin, std::min(x + kTile, width - kTileMargin) + kTileMargin,
                               std::min(y + kTile, height - kTileMargin) + kTileMargin);
    const int32_t count = int32_t(tiles.size());
    const int32_t batch = batchSize(2);
    for (int32_t first = 0; first < count; first += batch) {
        const int32_t n = std::min(batch, count - first);
        // Sized before the workers start and never resized while they run, so each can fill the
        // entries of its own tile without a lock.
        std::vector<KsLateralCAFeatures> reds(static_cast<size_t>(n));
        std::vector<KsLateralCAFeatures> blues(static_cast<size_t>(n));
        // A few tiles at a time, each worker taking the next one: every
        // tile in flight holds its planes and maps (some 7 MB).
        std::atomic<int32_t> next{0};
        runParts(0, std::min(n, kTilesInFlight), [&](int32_t) {
            // The shared counter hands every index out once. A worker that gets a cheap tile
            // simply takes another, and no more than kTilesInFlight workers run whatever the batch
            // size.
            for (int32_t i = next++; i < n; i = next++) {
                const KsRect& rect = tiles[size_t(first + i)];
                const KsPoint origin(rect.left, rect.top);
                KsPlanarRef strength = encodedPlanes(reader(rect), planes);
                makeStrengthInPlace(strength, KsPointF(float(origin.x), float(origin.y)), centre);
                detectInStrength(*strength, origin, centre, scale, reds[size_t(i)], blues[size_t(i)]);
            }
        });
        for (int32_t i = 0; i < n; ++i) {
            red.append(reds[size_t(i)]);
            blue.append(blues[size_t(i)]);
            // Stopping here leaves the lists partly filled and unranked; measureAll empties them
            // when it sees false.
            if (!steps.next())
                return false;
        }
    }
    // Ranking waits until all tiles have been joined, because the 99 percent is a share of the
    // whole image's score. Ranked tile by tile, a flat tile would keep weak features that the
    // image as a whole discards.
    ksSelectStrongFeatures(red);
    ksSelectStrongFeatures(blue);
    return true;
}

using KsCAShiftReader = std::function<void(KsLateralCAFeature& feature, int32_t colour)>;

// Measures the features of a list in parallel batches (each feature on its
// own, so the order of the work does not matter), a step per feature;
// false when cancelled.
bool measureList(const KsCAShiftReader& measure, KsLateralCAFeatures& list, int32_t colour, Steps& steps)
{
    // The pointers lead into the list itself, so nothing may add to or remove from it until the
    // measuring ends.
    std::vector<KsLateralCAFeature*> items;
    items.reserve(size_t(list.size()));
    for (KsLateralCAFeature& f : list)
        items.push_back(&f);
    const int32_t count = int32_t(items.size());
    const int32_t batch = batchSize(32);
    constexpr int32_t kPart = 8;
    for (int32_t first = 0; first < count; first += batch) {
        const int32_t n = std::min(batch, count - first);
        // Eight features to a part, rounded up: 20 features make parts of 8, 8 and 4, the last one
        // cut short by the bound on end.
        runParts(0, (n + kPart - 1) / kPart, [&](int32_t part) {
            const int32_t end = std::min(first + (part + 1) * kPart, first + n);
            for (int32_t i = first + part * kPart; i < end; ++i)
                measure(*items[size_t(i)], colour);
        });
        for (int32_t i = 0; i < n; ++i)
            if (!steps.next())
                return false;
    }
    return true;
}

// Empties both lists, collects, and measures each kept feature (red for
// colour 0, blue for colour 2). A cancel leaves both lists empty.
void measureAll(const KsCAPlanarReader& reader, int32_t width, int32_t height, const int32_t planes[3],
                int32_t scale, const KsCAShiftReader& measure, KsLateralCAFeatures& red, KsLateralCAFeatures& blue,
                KsStatus* status)
{
    const KsPhaseTimes::Scope timed(QStringLiteral("lateral CA measurement"), KsPhaseTimes::Analysis);
    red.clear();
    blue.clear();
    Steps steps(status);
    steps.plan(tileStarts(width) * tileStarts(height));
    bool going = collect(reader, width, height, planes, scale, red, blue, steps);
    // The number of features is known only after the collection, so the range is extended now: 12
    // tiles done with 300 red and 280 blue features give a total of 592.
    if (going)
        steps.plan(steps.done() + red.size() + blue.size());
    going = going && measureList(measure, red, 0, steps) && measureList(measure, blue, 2, steps);
    if (!going) {
        red.clear();
        blue.clear();
    }
}

} // namespace

// Runs without a status, so it cannot be cancelled. The lists are not cleared first: entries
// already in them take part in the ranking and may be dropped by it.
void ksCollectCAFeatures(const KsCAPlanarReader& reader, int32_t width, int32_t height, const int32_t planes[3],
                         int32_t scale, KsLateralCAFeatures& red, KsLateralCAFeatures& blue)
{
    Steps silent(nullptr);
    collect(reader, width, height, planes, scale, red, blue, silent);
}

// Strength maps for the correlation, from planes already encoded by the caller. Smoothing is
// lighter than in the detection (1.0 against 1.5) and there is no 3 x 3 minimum; the input patch
// is left unchanged.
KsPlanarRef ksPatchStrength(const KsPlanarRef& patch, const KsPointF& origin, const KsPointF& centre)
{
    const int32_t w = patch->width;
    const int32_t h = patch->height;
    KsPlanarRef strength = KsPlanarData::create(3, w, h);
    KsPlanarRef smoothed = KsPlanarData::createSinglePlane(w, h);
    for (int32_t i = 0; i < 3; ++i) {
        ksSmoothPlanes(plane(patch, i), smoothed, 1.0f);
        KsPlanarRef out = plane(strength, i);
        radialStrength(smoothed, origin, centre, out);
    }
    return strength;
}

// Normalised correlation, near 1 at best, between the colour's strength at each window pixel and
// the green strength e pixels further along the direction. Dividing by both spreads makes it
// independent of how strong the edge is in either colour, so the trials at different e can be
// compared.
float ksShiftedCorrelation(const KsPlanarRef& strength, int32_t colour, const KsRect& window,
                           const KsPointF& direction, float e)
{
    const int32_t w = strength->width;
    const int32_t h = strength->height;
    const float dx = e * direction.x;
    const float dy = e * direction.y;
    // Double, because the variances below are differences of large, nearly equal products, in
    // which float sums would lose most of their digits.
    double si = 0.0, sg = 0.0, sii = 0.0, sgg = 0.0, sig = 0.0;
    for (int32_t y = window.top; y < window.bottom; ++y) {
        const float* colourRow = strength->row(colour, y);
        for (int32_t x = window.left; x < window.right; ++x) {
            const float px = float(x) + dx;
            const float py = float(y) + dy;
            const float fx0 = std::floor(px);
            const float fy0 = std::floor(py);
            const float fx = px - fx0;
            const float fy = py - fy0;
            // Clamping repeats the border pixels for positions outside the plane. In a 32-pixel
            // patch it does not come into play: the window covers 8 to 23, and a shift of up to 3
            // pixels plus the interpolation neighbour stays inside.
            const int32_t x0 = std::min(std::max(int32_t(fx0), 0), w - 1);
            const int32_t y0 = std::min(std::max(int32_t(fy0), 0), h - 1);
            const int32_t x1 = std::min(x0 + 1, w - 1);
            const int32_t y1 = std::min(y0 + 1, h - 1);
            const float* g0 = strength->row(1, y0);
            const float* g1 = strength->row(1, y1);
            const float top = g0[x0] + fx * (g0[x1] - g0[x0]);
            const float bottom = g1[x0] + fx * (g1[x1] - g1[x0]);
            const double g = double(top + fy * (bottom - top));
            const double i = double(colourRow[x]);
            si += i;
            sg += g;
            sii += i * i;
            sgg += g * g;
            sig += i * g;
        }
    }
    const double n = double(window.width()) * double(window.height());
    const double num = n * sig - si * sg;
    // Rounding can push the variance of a flat window slightly below zero. The floor keeps the
    // square root defined and the divisor above zero.
    const double den = std::sqrt(std::max(n * sii - si * si, 1e-10)) * std::sqrt(std::max(n * sgg - sg * sg, 1e-10));
    return float(num / (den + 1e-10));
}

// Tries every shift over the middle half of the patch in each direction, 16 x 16 pixels for a
// patch of 32. The feature's direction must already be set, and the strength maps must hold green
// in plane 1.
void ksMeasureFeatureShift(KsLateralCAFeature& feature, const KsPlanarRef& strength, int32_t colour)
{
    const int32_t quarter = strength->width / 4;
    const KsRect window(quarter, quarter, strength->width - quarter, strength->height - quarter);
    float best = 0.0f;
    float shift = 0.0f;
    float worst = 1.0f;
    float e = -3.0f;
    for (int32_t step = 0; step < kSearchSteps; ++step, e += 0.1f) {
        const float c = ksShiftedCorrelation(strength, colour, window, feature.direction, e);
        // The best starts at 0, so a feature that correlates positively nowhere keeps shift 0 and
        // correlation 0. Among equal values the lowest e wins, and a NaN changes neither the best
        // nor the worst.
        if (c > best) {
            best = c;
            shift = e;
        }
        worst = std::min(worst, c);
    }
    feature.shift = shift;
    feature.bestCorrelation = best;
    feature.worstCorrelation = worst;
}

void ksMeasureFeatureShiftRGB(const KsCAPlanarReader& reader, int32_t width, int32_t height,
                              KsLateralCAFeature& feature, int32_t colour)
{
    // Puts the feature near the middle of the patch, with an even corner: position 100 gives 84
    // and position 101 gives 84 too, so it lies at 16 or 17. Near the image border the corner can
    // be negative, and the reader has to supply pixels there.
    const int32_t left = evenFloor(feature.position.x - 16.0f + 0.5f);
    const int32_t top = evenFloor(feature.position.y - 16.0f + 0.5f);
    const KsPlanarRef read = reader(KsRect(left, top, left + kPatch, top + kPatch));
    KsPlanarRef patch = KsPlanarData::create(3, kPatch, kPatch);
    for (int32_t p = 0; p < 3; ++p) {
        KsPlanarRef out = plane(patch, p);
        ksCbrt256Plane(plane(read, p), out);
    }
    const KsPointF centre{float(width) * 0.5f, float(height) * 0.5f};
    const KsPlanarRef strength = ksPatchStrength(patch, KsPointF(float(left), float(top)), centre);
    ksMeasureFeatureShift(feature, strength, colour);
}

// The mosaic counterpart of ksMeasureFeatureShiftRGB. It reads 16 x 16 pixels of the half-size
// planes, interpolates them to a 32 x 32 RGB patch and measures that, so the shift comes out in
// full-resolution pixels. The colour is a plane of this patch, hence 2 for blue although the
// mosaic keeps blue in plane 3.
void ksMeasureRawFeatureShift(const KsCAPlanarReader& reader, const KsRawInfo& info, int32_t rawWidth,
                              int32_t rawHeight, KsLateralCAFeature& feature, int32_t colour)
{
    const int32_t half = kPatch / 2;
    // The position is in full resolution and the corner in half-size pixels: position 202 gives
    // 93.5 and then 92, which is 184 in full resolution and puts the feature at 18 in the patch.
    const int32_t left = evenFloor((feature.position.x - 16.0f) / 2.0f + 0.5f);
    const int32_t top = evenFloor((feature.position.y - 16.0f) / 2.0f + 0.5f);
    const KsPlanarRef read = reader(KsRect(left, top, left + half, top + half));
    KsPlanarRef raw = KsPlanarData::create(4, half, half);
    for (int32_t p = 0; p < 4; ++p) {
        KsPlanarRef out = plane(raw, p);
        ksSqrt16Plane(plane(read, p), out);
    }
    KsPlanarRef patch = KsPlanarData::create(3, kPatch, kPatch);
    patch->fill(128.0f);
    ksInterpolateRGBFull(raw, info, patch);
    // The raw sizes are those of the half-size planes, so unhalved they are the middle of the
    // full-size image, in the same units as the doubled patch origin.
    const KsPointF centre{float(rawWidth), float(rawHeight)};
    const KsPlanarRef strength = ksPatchStrength(patch, KsPointF(float(2 * left), float(2 * top)), centre);
    ksMeasureFeatureShift(feature, strength, colour);
}

// Both routes give positions and shifts in full-resolution pixels, so the fit treats lists from a
// mosaic and from a developed image alike. Lists that come back empty can mean a cancel as well as
// an image without usable edges.
void ksMeasureLateralCA(KsRaster* raster, KsLateralCAFeatures& red, KsLateralCAFeatures& blue, KsStatus* status,
                        KsReadLocker& lock)
{
    // A demosaic stage is measured on the sensor planes it develops.
    KsRawInfo pattern;
    if (KsRaster* mosaic = raster->developedMosaic(pattern)) {
        ksMeasureLateralCARaw(mosaic, pattern, red, blue, status, lock);
        return;
    }
    const int32_t w = raster->levelWidth(0);
    const int32_t h = raster->levelHeight(0);
    const KsCAPlanarReader reader = rasterReader(raster, lock);
    const int32_t planes[3] = {0, 1, 2};
    measureAll(reader, w, h, planes, 1,
               [&](KsLateralCAFeature& f, int32_t colour) { ksMeasureFeatureShiftRGB(reader, w, h, f, colour); },
               red, blue, status);
}

// Needs a Bayer pattern in four planes and throws KsEx for anything else, before the lists are
// touched.
void ksMeasureLateralCARaw(KsRaster* raw, const KsRawInfo& info, KsLateralCAFeatures& red, KsLateralCAFeatures& blue,
                           KsStatus* status, KsReadLocker& lock)
{
    const KsRawLayout layout = ksRawLayout(info);
    if (layout.kind != 0 || layout.planeCount != 4 || !layout.isBayerQuad())
        throw KsEx(QString("ksMeasureLateralCARaw: Incompatible raw image data (kind %1, %2 planes)")
                       .arg(layout.kind)
                       .arg(layout.planeCount));
    const int32_t w = raw->levelWidth(0);
    const int32_t h = raw->levelHeight(0);
    const KsCAPlanarReader reader = rasterReader(raw, lock);
    // Detection uses one of the two green planes; the shift measurement later reads all four. The
    // scale of 2 passed below turns half-size positions into full-resolution ones.
    const int32_t planes[3] = {0, 1, 3};
    measureAll(reader, w, h, planes, 2,
               [&](KsLateralCAFeature& f, int32_t colour) { ksMeasureRawFeatureShift(reader, info, w, h, f, colour); },
               red, blue, status);
}

// Measures pixels directly, without a status, so it runs to the end. The reader refers to the
// pixels and the lock, both of which outlive it here.
void ksMeasureLateralCAFromPixels(const KsPixelRaster& pixels, KsLateralCAFeatures& red, KsLateralCAFeatures& blue,
                                  const KsReadLocker& lock)
{
    const int32_t w = pixels.width(lock);
    const int32_t h = pixels.height(lock);
    const KsCAPlanarReader reader = [&pixels, &lock](const KsRect& rect) {
        return pixels.getPlanar(KsPixelRequest(rect, KsPixelRequest::edgeReplicate, kFill), lock);
    };
    const int32_t planes[3] = {0, 1, 2};
    measureAll(reader, w, h, planes, 1,
               [&](KsLateralCAFeature& f, int32_t colour) { ksMeasureFeatureShiftRGB(reader, w, h, f, colour); },
               red, blue, nullptr);
}

// Fits the shift as a function of the radius r, either a r or a r + b r^2 + c r^3, with no
// constant term, so the shift at the centre is zero. Returns the squared residual over the squared
// shifts: near 0 for a close fit, about 1 when the model explains no more than a zero shift would.
// An empty list or a failed regression gives zeros and 0.
float ksFitLateralCAModel(const KsLateralCAFeatures& features, float cx, float cy, bool cubic, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    if (features.isEmpty())
        return 0.0f;
    const KsPointF centre(cx, cy);
    // The centre's distance from the origin corner is half the diagonal, the largest radius in the
    // image.
    const float corner = centre.distanceTo(KsPointF(0.0f, 0.0f));
    try {
        KsRegress regress(3, 1, features.size());
        // Absolute error with a robust fit, so that single features matched to the wrong edge pull
        // the curve less than they would under squared error.
        regress.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
        for (const KsLateralCAFeature& f : features) {
            const float r = centre.distanceTo(f.position);
            regress.addRow();
            *regress.x(0) = r;
            *regress.x(1) = cubic ? r * r : 0.0f;
            *regress.x(2) = cubic ? r * r * r : 0.0f;
            *regress.y(0) = f.shift;
        }
        regress.robustFit();
        auto predict = [&](float r) {
            return cubic ? regress.predict3(r, r * r, r * r * r) : regress.predict3(r, 0.0f, 0.0f);
        };
        float residual = 0.0f;
        float total = 0.0f;
        for (const KsLateralCAFeature& f : features) {
            const float d = predict(centre.distanceTo(f.position)) - f.shift;
            residual += d * d;
            total += f.shift * f.shift;
        }
        // Evaluated at one, two and three thirds of the half diagonal: for a corner distance of
        // 3000 the radii are 1000, 2000 and 3000.
        for (int32_t k = 0; k < 3; ++k)
            out[k] = -predict(corner * float(k + 1) / 3.0f);
        return residual / (1e-8f + total);
    } catch (const KsEx&) {
        out[0] = out[1] = out[2] = 0.0f;
        return 0.0f;
    }
}

// Picks a model or rejects both, returning the ratio of the one chosen. A rejection writes three
// zeros and returns 1, the ratio of applying no shift at all.
float ksChooseLateralCAModel(float linearRatio, const float linear[3], float cubicRatio, const float cubic[3],
                             float out[3])
{
    auto cancel = [out]() {
        out[0] = out[1] = out[2] = 0.0f;
        return 1.0f;
    };
    // Above 0.93 in both cases, neither model accounts for even 7 percent of the squared shifts,
    // which is too little to tell from noise.
    if (cubicRatio > 0.93f && linearRatio > 0.93f)
        return cancel();
    // The cubic has two more coefficients and fits a little better almost by itself, so it must
    // beat the linear ratio by over 5 percent: 0.39 against 0.40 stays linear, 0.30 against 0.40
    // turns cubic. The floor avoids dividing by zero.
    const bool useCubic = cubicRatio / std::max(linearRatio, 1e-8f) < 0.95f;
    const float* chosen = useCubic ? cubic : linear;
    const float result = useCubic ? cubicRatio : linearRatio;
    // A degenerate design can give NaN, which passes every comparison
    // below and would blank the image as shifts.
    if (!std::isfinite(result))
        return cancel();
    // One value that is not finite or exceeds 5 pixels rejects all three, since they describe a
    // single curve.
    for (int32_t k = 0; k < 3; ++k)
        if (!std::isfinite(chosen[k]) || std::fabs(chosen[k]) > 5.0f)
            return cancel();
    for (int32_t k = 0; k < 3; ++k)
        out[k] = chosen[k];
    return result;
}

// Fits both models to the same features, which must have been measured already, and lets
// ksChooseLateralCAModel decide. An empty list yields zeros in out and a return value of 0.
float ksFitLateralCA(const KsLateralCAFeatures& features, float cx, float cy, float out[3])
{
    float linear[3];
    float cubic[3];
    const float l = ksFitLateralCAModel(features, cx, cy, false, linear);
    const float c = ksFitLateralCAModel(features, cx, cy, true, cubic);
    return ksChooseLateralCAModel(l, linear, c, cubic, out);
}
