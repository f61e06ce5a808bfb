/*
 * Rebuilds clipped highlights of a raw image in place and writes the result to a destination
 * raster. recover checks the sizes, fetches all pixels as one chunky image and hands it to
 * recoverImage, which builds a clip mask, applies the gains, widens the green clipping, repairs
 * the regions, removes the gains again and smooths the seams. Image and mask are shared by all
 * these steps, and the mask's visited and driver bits carry state between them, so their order is
 * fixed. If no mask is built, the source is copied across instead.
 */
#include "processing/raw/KsRawHighlightRecovery.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "numerics/KsMath.h"
#include "numerics/KsMathMedian.h"
#include "pixel/KsPixelRaster.h"
#include "processing/raw/KsClipRegion.h"
#include "processing/raw/KsHighlightRollOff.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const KsPixel kFill(64.0f, 64.0f, 64.0f, 256.0f);

// Marks the neighbour n as green-clipped when its green lies low against
// its red and blue (or a value is not a number). Pixels marked in the
// second ring are marked visited, so that they do not spread.
void markNeighbour(uint8_t& n, const KsPixel& p, bool second)
{
    if (KsClipByte::green(n))
        return;
    uint8_t b = static_cast<uint8_t>(n | KsClipByte::kGreen);
    // The count stored in the byte has to match its channel bits: one for the new green plus one
    // each for blue and red if already set.
    KsClipByte::setCount(b, 1u + (KsClipByte::blue(n) ? 1u : 0u) + (KsClipByte::red(n) ? 1u : 0u));
    // The driver bit tells grown pixels from measured ones. growGreen spreads only unvisited
    // drivers, so a visited one ends the growth.
    if (!(n & KsClipByte::kDriver)) {
        b |= KsClipByte::kDriver;
        b = static_cast<uint8_t>(second ? (b | KsClipByte::kVisited) : (b & ~KsClipByte::kVisited));
    }
    // The limit lies a quarter of the way from the smaller to the larger of red and blue: 200 and
    // 100 give 125, so a green of 120 is marked and 130 is not.
    const float low = 0.25f * std::max(p.r, p.b) + 0.75f * std::min(p.r, p.b);
    // The negated comparison also holds for a NaN green; written as p.g < low it would leave such
    // a pixel unmarked.
    if (!(p.g >= low))
        n = b;
}

// There is no bounds check, so (y, x) must be at least one pixel away from each border, as in
// growGreen's loops.
void markRing(const KsChunkyData& image, KsClipMaskData& mask, int y, int x, bool second)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dy != 0 || dx != 0)
                markNeighbour(mask.at(y + dy, x + dx), *image.pixelAt(y + dy, x + dx), second);
}

// Both limits must hold: two runs of two pixels are small, three runs of one pixel are not.
bool smallRegion(const KsClipRegion& region) { return region.runs.size() <= 2 && region.area() <= 4; }

struct BorderPixel
{
    int32_t y;
    int32_t x;
};

// The pixels along the borders between differently clipped pixels.
std::vector<BorderPixel> collectBorders(KsClipMaskData& mask)
{
    std::vector<BorderPixel> list;
    const int w = mask.width, h = mask.height;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            uint8_t& p = mask.at(y, x);
            const uint8_t channels = p & KsClipByte::kChannels;
            if (!channels)
                continue;
            bool marked = false;
            for (int qy = y - 1; qy <= y + 1; ++qy)
                for (int qx = x - 1; qx <= x + 1; ++qx) {
                    uint8_t& q = mask.at(qy, qx);
                    // Neighbours clipped in the same channels form no border, and the visited bit
                    // keeps a pixel from being listed twice.
                    if ((q & KsClipByte::kChannels) == channels || (q & KsClipByte::kVisited))
                        continue;
                    q |= KsClipByte::kVisited;
                    marked = true;
                    // Listed pixels need a complete 3 x 3 neighbourhood, because
                    // neighbourhoodMeans reads it without a bounds check.
                    if (qx >= 2 && qx <= w - 2 && qy >= 2 && qy <= h - 2)
                        list.push_back({qy, qx});
                }
            // The clipped pixel itself joins the list only if it marked a neighbour just now and
            // is not listed already.
            if (marked && !(p & KsClipByte::kVisited)) {
                p |= KsClipByte::kVisited;
                list.push_back({y, x});
            }
        }
    for (const BorderPixel& b : list)
        mask.at(b.y, b.x) &= static_cast<uint8_t>(~KsClipByte::kVisited);
    return list;
}

// Weighted means over the 3 x 3 neighbourhood in cube-root space: r - y,
// y and b - y.
struct BorderMeans
{
    float rMinusY;
    float y;
    float bMinusY;
};

BorderMeans neighbourhoodMeans(const KsChunkyData& image, const BorderPixel& c, const float weights[3])
{
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const KsPixel& p = *image.pixelAt(c.y + dy, c.x + dx);
            // The squared distance picks the weight: 0 for the centre, 1 for the four sides, 2 for
            // the corners.
            const float w = weights[dy * dy + dx * dx];
            const float r = ksFastCbrt(p.r), g = ksFastCbrt(p.g), b = ksFastCbrt(p.b);
            const float y = 0.5f * g + 0.25f * r + 0.25f * b;
            sum[0] += w * (r - y);
            sum[1] += w * y;
            sum[2] += w * (b - y);
            total += w;
        }
    return {sum[0] / total, sum[1] / total, sum[2] / total};
}

float cube(float v)
{
    // Strong chroma around a pixel can drive a channel below zero; light
    // is never negative.
    const float c = std::max(v, 0.0f);
    return c * c * c;
}

// Replaces the chroma of the pixel by the neighbourhood's but keeps 40 percent of its own
// brightness, so seams lose their colour fringe without losing all detail.
void rewriteBorderPixel(KsPixel& p, const BorderMeans& m)
{
    const float r = ksFastCbrt(p.r), g = ksFastCbrt(p.g), b = ksFastCbrt(p.b);
    const float y = 0.5f * g + 0.25f * r + 0.25f * b;
    const float y1 = 0.6f * m.y + 0.4f * y;
    const float r1 = y1 + m.rMinusY;
    const float b1 = y1 + m.bMinusY;
    // Solves y = g / 2 + r / 4 + b / 4 for green. With y1 = 4, r1 = 5 and b1 = 3 it gives 4, and
    // the brightness is again 4.
    const float g1 = 2.0f * (y1 - 0.25f * r1 - 0.25f * b1);
    p.r = cube(r1);
    p.g = cube(g1);
    p.b = cube(b1);
}

// NaN and both infinities become a tiny positive value; finite samples stay, negative ones
// included.
void cleanSample(float& v)
{
    if (!std::isfinite(v))
        v = 1e-5f;
}

void cleanPixel(KsPixel& p)
{
    cleanSample(p.r);
    cleanSample(p.g);
    cleanSample(p.b);
    cleanSample(p.a);
}

} // namespace

KsRawHighlightRecovery::KsRawHighlightRecovery() : m_matrix(KsMatrix::identity(3, 3)) {}

KsRawHighlightRecovery::~KsRawHighlightRecovery() = default;

void KsRawHighlightRecovery::setGains(float red, float green, float blue)
{
    m_gains[0] = red;
    m_gains[1] = green;
    m_gains[2] = blue;
}

// The stored levels already include ksClipLevelFactor(), so they differ from the arguments.
void KsRawHighlightRecovery::setClipLevels(float red, float green, float blue)
{
    m_clipLevels[0] = ksClipLevelFactor() * red;
    m_clipLevels[1] = ksClipLevelFactor() * green;
    m_clipLevels[2] = ksClipLevelFactor() * blue;
}

// The size is checked before the assignment, so after an exception the previous matrix still
// applies.
void KsRawHighlightRecovery::setMatrix(const KsMatrix& matrix)
{
    if (matrix.rows() != 3 || matrix.cols() != 3)
        throw KsEx(QStringLiteral("KsRawHighlightRecovery: the colour matrix is %1 x %2, not 3 x 3")
                       .arg(matrix.rows())
                       .arg(matrix.cols()));
    m_matrix = matrix;
}

// Called in pairs around the repair, first with remove false, then true: a red of 100 at gain 2
// becomes 200 and returns to about 100. Gains must not be zero. Alpha is left alone.
void KsRawHighlightRecovery::applyGains(KsChunkyData& image, bool remove) const
{
    float g[3];
    for (int c = 0; c < 3; ++c)
        g[c] = remove ? ksRcpRefined(m_gains[c]) : m_gains[c];
    for (int32_t y = 0; y < image.height; ++y) {
        KsPixel* row = ksChunkyRow(image, y);
        for (int32_t x = 0; x < image.width; ++x) {
            row[x].r *= g[0];
            row[x].g *= g[1];
            row[x].b *= g[2];
        }
    }
}

// The first pass marks around measured green clipping, the second around the pixels the first one
// marked. Pixels marked in the second are already visited, so the scan does not carry the growth
// on across the image.
void KsRawHighlightRecovery::growGreen(const KsChunkyData& image, KsClipMaskData& mask) const
{
    const int w = image.width, h = image.height;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const uint8_t b = mask.at(y, x);
            if (KsClipByte::green(b) && !(b & KsClipByte::kDriver))
                markRing(image, mask, y, x, false);
        }
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            uint8_t& b = mask.at(y, x);
            if ((b & KsClipByte::kDriver) && !(b & KsClipByte::kVisited)) {
                markRing(image, mask, y, x, true);
                KsClipByte::setVisited(b);
            }
        }
    // collectBorders uses the same bit and passes over visited pixels, so leftovers would drop out
    // of the border list.
    mask.clearVisited();
}

// Repairs in three rounds, each with its own region search and limits. In the first, small regions
// are filled from their samples at once, and only the others are measured and repaired.
void KsRawHighlightRecovery::recoverRegions(const KsRefPtr<KsChunkyData>& image, const KsClipMaskRef& mask) const
{
    QVector<KsClipRegion> regions = ksFindClipRegions(mask, image, 1, 3);
    QVector<KsClipRegion> large;
    for (KsClipRegion& r : regions) {
        if (smallRegion(r))
            r.fillFromSamples();
        else
            large.append(r);
    }
    regions.clear();
    ksMeasureClipSamples(large, m_matrix);
    ksRepairSingleChannelRegions(large);
    large.clear();

    regions = ksFindClipRegions(mask, image, 2, 2);
    ksMeasureClipSamples(regions, m_matrix);
    ksRepairSampledRegions(regions);
    regions.clear();

    regions = ksFindClipRegions(mask, image, 2, 3);
    ksMeasureClipSamples(regions, m_matrix);
    ksRepairMultiChannelRegions(regions);
}

void KsRawHighlightRecovery::smoothBorders(KsChunkyData& image, KsClipMaskData& mask)
{
    const std::vector<BorderPixel> list = collectBorders(mask);
    const float weights[3] = {ksRcpEstimate(1.0f), ksRcpEstimate(2.0f), ksRcpEstimate(3.0f)};
    std::vector<BorderMeans> means;
    means.reserve(list.size());
    // All means are taken before the first pixel is rewritten; otherwise neighbouring entries
    // would influence each other according to list order.
    for (const BorderPixel& b : list)
        means.push_back(neighbourhoodMeans(image, b, weights));
    for (size_t i = 0; i < list.size(); ++i)
        rewriteBorderPixel(*image.pixelAt(list[i].y, list[i].x), means[i]);
}

// Treats the outermost rows and columns, which growGreen never uses as centres and collectBorders
// never lists.
void KsRawHighlightRecovery::cleanEdges(KsChunkyData& image)
{
    const int w = image.width, h = image.height;
    if (w <= 0 || h <= 0)
        return;
    for (int x = 0; x < w; ++x) {
        cleanPixel(*image.pixelAt(0, x));
        cleanPixel(*image.pixelAt(h - 1, x));
    }
    for (int y = 0; y < h; ++y) {
        cleanPixel(*image.pixelAt(y, 0));
        cleanPixel(*image.pixelAt(y, w - 1));
    }
}

bool KsRawHighlightRecovery::recoverImage(const KsRefPtr<KsChunkyData>& image, KsStatus* status) const
{
    if (!image)
        throw KsEx(QStringLiteral("KsRawHighlightRecovery: no image"));
    KsClipMaskRef mask = ksCreateClipMask(image->width, image->height);
    const KsPixel levels(m_clipLevels[0], m_clipLevels[1], m_clipLevels[2], 256.0f);
    // The mask is built before the gains go on, so m_clipLevels refer to the image without gains.
    // False tells recover that there is nothing to write back.
    if (!ksBuildClipMask(mask, image, levels))
        return false;
    if (status)
        status->showMessage(QStringLiteral("Recovering highlights..."));
    applyGains(*image, false);
    // This must run with the gains applied, because markNeighbour compares green directly with red
    // and blue.
    growGreen(*image, *mask);
    recoverRegions(image, mask);
    applyGains(*image, true);
    smoothBorders(*image, *mask);
    cleanEdges(*image);
    return true;
}

void KsRawHighlightRecovery::recover(const KsPixelRaster& source, KsPixelRaster& destination,
                                     const KsReadLocker& lock, KsStatus* status)
{
    const int32_t w = source.width(lock), h = source.height(lock);
    if (source.planes(lock) < 3 || destination.planes(lock) < 3 || destination.width(lock) != w ||
        destination.height(lock) != h)
        throw KsEx(QStringLiteral("KsRawHighlightRecovery: the destination (%1 planes, %2 x %3) does not match the "
                                  "source (%4 planes, %5 x %6)")
                       .arg(destination.planes(lock))
                       .arg(destination.width(lock))
                       .arg(destination.height(lock))
                       .arg(source.planes(lock))
                       .arg(w)
                       .arg(h));
    if (status)
        status->begin(0, 100, false);
    // The destructor ends the status on the early return and on exceptions too, so each begin gets
    // its end. It is declared after begin, so a failed size check ends nothing.
    struct Ender
    {
        KsStatus* status;
        ~Ender()
        {
            if (status)
                status->end();
        }
    } ender{status};
    const KsPixelRequest request(KsRect(0, 0, w, h), KsPixelRequest::edgeLeave, kFill);
    const KsRefPtr<KsChunkyData> image = source.getChunky(request, lock);
    if (!recoverImage(image, status)) {
        destination.assign(source, lock, lock);
        return;
    }
    destination.putPixels(request, image, lock);
}
