/*
 * Resamples the planes of an image so that red and blue, displaced along the radius, fall onto
 * green again. Settings and fitted maps live in a reference-counted Record that copies of a
 * corrector share until one of them changes it. The setters mark the maps stale, and update fits
 * them anew: each colour gets a forward map and a sampling map, all normalised by one common
 * factor. The two correct methods then resample planar or interleaved output row by row, while
 * correctRaw first interpolates the four Bayer planes to full size in cube-root space and samples
 * the result back onto the mosaic.
 */
#include "processing/raw/KsLateralCACorrector.h"

#include "core/KsEx.h"
#include "core/KsRefCountBase.h"
#include "numerics/KsRegress.h"
#include "pixel/KsPixelSpans.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsRawInfo.h"
#include "pixel/KsRowKernels.h"
#include "processing/raw/KsPlaneInterpolation.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

// Held through d and shared between copies of a corrector, so write to it only after detach. The
// maps match the settings only while stale is 0.
class KsLateralCACorrector::Record : public KsRefCountBase
{
public:
    Record() = default;
    // A new record starts with a count of its own rather than the copied one. A field added to the
    // class must be added here too, or detach would silently reset it.
    Record(const Record& o)
        : KsRefCountBase(),
          width(o.width),
          height(o.height),
          redMultizoned(o.redMultizoned),
          blueMultizoned(o.blueMultizoned),
          fill(o.fill),
          stale(o.stale),
          redForward(o.redForward),
          blueForward(o.blueForward),
          greenForward(o.greenForward),
          redSampling(o.redSampling),
          blueSampling(o.blueSampling),
          greenSampling(o.greenSampling)
    {
        std::copy(o.red, o.red + 3, red);
        std::copy(o.blue, o.blue + 3, blue);
    }

    float width = 0.0f;
    float height = 0.0f;
    // Shifts in pixels at one third, two thirds and the whole of the half diagonal; positive
    // values point outwards.
    float red[3] = {0.0f, 0.0f, 0.0f};
    float blue[3] = {0.0f, 0.0f, 0.0f};
    // 0 takes the third shift alone as a uniform scale; other values use all three.
    int32_t redMultizoned = 1;
    int32_t blueMultizoned = 1;
    KsPixel fill{32.0f, 32.0f, 32.0f, 256.0f};
    uint8_t stale = 1;
    // Factors by which a radius is multiplied: forward takes a radius to its shifted place,
    // sampling goes the opposite way. A map is c0 + c1 r + c2 r^2.
    Map redForward;
    Map blueForward;
    float greenForward = 1.0f;
    Map redSampling;
    Map blueSampling;
    float greenSampling = 1.0f;
};

namespace {

using Map = KsLateralCACorrector::Map;

bool allFinite(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
bool finiteMap(const Map& m) { return std::isfinite(m.c0) && std::isfinite(m.c1) && std::isfinite(m.c2); }

// The least-squares fit of y = c0 x + c1 x^2 + c2 x^3 through the origin
// and three points. The radii are divided by R for the solve, which keeps
// the three columns of one magnitude; the coefficients are scaled back.
bool fitCubic(const float xs[3], const float ys[3], float radius, Map& out)
{
    KsRegress regress(3, 1, 4);
    regress.addRow(true);
    for (int k = 0; k < 3; ++k) {
        regress.addRow();
        const float t = xs[k] / radius;
        *regress.x(0) = t;
        *regress.x(1) = t * t;
        *regress.x(2) = t * t * t;
        *regress.y(0) = ys[k] / radius;
    }
    // A failed solve becomes false, and fitColour then keeps the identity instead of passing the
    // exception on.
    try {
        regress.leastSquares();
    } catch (const std::exception&) {
        return false;
    }
    const KsVector c = regress.coefficients();
    out.c0 = c[0];
    // With t = x / R and y / R fitted, y = a0 x + (a1 / R) x^2 + (a2 / R^2) x^3.
    out.c1 = c[1] / radius;
    out.c2 = c[2] / (radius * radius);
    return finiteMap(out);
}

// Forward and sampling maps of one colour before normalisation; the
// identity where the shifts cannot give a sound map.
void fitColour(const float v[3], int32_t multizoned, float radius, Map& forward, Map& sampling)
{
    // Set first, so each early return below leaves a usable identity pair.
    forward = Map();
    sampling = Map();
    if (!(radius > 0.0f) || !std::isfinite(radius) || !allFinite(v))
        return;
    if (multizoned == 0) {
        const float shifted = radius + v[2];
        if (!(shifted > 0.0f))
            return;
        // A half diagonal of 1000 with a third shift of -2 gives 0.998 forward and about 1.002 for
        // sampling.
        forward.c0 = shifted / radius;
        sampling.c0 = radius / shifted;
        return;
    }
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f)
        return;
    float r[3];
    float shifted[3];
    for (int k = 0; k < 3; ++k) {
        r[k] = radius * float(k + 1) / 3.0f;
        shifted[k] = r[k] + v[k];
        // A radius moved to the centre or beyond it cannot be sampled back, so the colour keeps
        // the identity.
        if (!(shifted[k] > 0.0f))
            return;
    }
    Map f;
    Map s;
    // The sampling map is the same fit with the axes swapped: an inverse that holds at the three
    // points and is approximate between them. Both fits must succeed before either result is
    // passed on.
    if (fitCubic(r, shifted, radius, f) && fitCubic(shifted, r, radius, s)) {
        forward = f;
        sampling = s;
    }
}

Map scaled(const Map& m, float factor) { return Map{m.c0 * factor, m.c1 * factor, m.c2 * factor}; }

template <class Buffer>
void checkRect(const KsRect& rect, const Buffer& dst)
{
    // The right and bottom edges are exclusive, in the destination buffer's own coordinates.
    if (rect.left < 0 || rect.top < 0 || rect.right > dst.width || rect.bottom > dst.height)
        throw KsEx(QString("Lateral CA correction: the rectangle (%1, %2, %3, %4) lies outside the %5 x %6 "
                           "destination")
                       .arg(rect.left).arg(rect.top).arg(rect.right).arg(rect.bottom)
                       .arg(dst.width).arg(dst.height));
}

// The largest |r (m(r) - 1)| for r in [0, rmax]: at an end of the interval
// or where its derivative (c0 - 1) + 2 c1 r + 3 c2 r^2 vanishes. Not finite
// for a map that is not.
double largestDisplacement(const Map& m, double rmax)
{
    const double a = double(m.c0) - 1.0;
    const double b = double(m.c1);
    const double c = double(m.c2);
    auto at = [&](double r) { return std::fabs(r * (a + r * (b + r * c))); };
    double best = std::max(at(0.0), at(rmax));
    double roots[2] = {-1.0, -1.0};
    if (c == 0.0) {
        if (b != 0.0)
            roots[0] = -a / (2.0 * b);
    } else {
        const double disc = 4.0 * b * b - 12.0 * a * c;
        if (disc >= 0.0) {
            roots[0] = (-2.0 * b + std::sqrt(disc)) / (6.0 * c);
            roots[1] = (-2.0 * b - std::sqrt(disc)) / (6.0 * c);
        }
    }
    // c0 = 1.002, c1 = -0.000001, c2 = 0 and rmax = 2000 give 0 at both ends; the derivative
    // vanishes at r = 1000, where the displacement is 1 pixel.
    for (double r : roots)
        if (r > 0.0 && r < rmax)
            best = std::max(best, at(r));
    // std::max drops a NaN on its right side, so best can look fine for a broken map; infinity
    // makes readRect ask for everything.
    if (!std::isfinite(a + b + c))
        return std::numeric_limits<double>::infinity();
    return best;
}

void fillPixelRows(KsChunkyData& dst, int32_t y0, int32_t y1, const KsPixel& value)
{
    for (int32_t y = y0; y < y1; ++y)
        std::fill(dst.pixelAt(y, 0), dst.pixelAt(y, 0) + dst.width, value);
}

void checkSourceSize(int32_t width, int32_t height)
{
    if (width < KsLateralCACorrector::kMinSourceWidth || height < KsLateralCACorrector::kMinSourceHeight)
        throw KsEx(QString("Lateral CA correction: a source of %1 x %2 is too small to resample")
                       .arg(width).arg(height));
}

// What both plane corrections ask of their source and scale.
void checkPlaneSource(const KsPlanarRef& src, int32_t scale)
{
    if (!src || src->planes < 3)
        throw KsEx("Lateral CA correction: the source has fewer than three planes");
    if (scale < 1)
        throw KsEx(QString("Lateral CA correction: a scale of %1").arg(scale));
    checkSourceSize(src->width, src->height);
}

void fillRows(KsPlanarData& dst, int32_t plane, int32_t y0, int32_t y1, float value)
{
    for (int32_t y = y0; y < y1; ++y)
        std::fill(dst.row(plane, y), dst.row(plane, y) + dst.width, value);
}

// Every row of the plane outside [top, bottom).
void fillOutsideRows(KsPlanarData& dst, int32_t plane, const KsRect& rect, float value)
{
    // The bounds are held to the plane because checkRect accepts an empty rectangle whose top lies
    // below the buffer or whose bottom is negative.
    fillRows(dst, plane, 0, std::min(rect.top, dst.height), value);
    fillRows(dst, plane, std::max(rect.bottom, 0), dst.height, value);
}

// Columns x0 .. x1 - 1 of destination row y of the fourth plane, the
// destination lying shift from the source: columns left of the source
// repeat its first sample, columns right of it its last; the rest is one
// copy.
void copyFourthPlaneRow(const KsPlanarData& src, const KsPoint& shift, int32_t y, int32_t x0, int32_t x1, float* out)
{
    // A shift of -3 puts columns 0 to 2 left of the source. Clamping right to at least left keeps
    // the three spans ordered, even where source and columns do not overlap.
    const int32_t left = std::clamp(-shift.x, x0, x1);
    const int32_t right = std::clamp(src.width - shift.x, left, x1);
    const float* in = src.rowClamped(3, y + shift.y);
    std::fill(out + x0, out + left, in[0]);
    std::copy(in + left + shift.x, in + right + shift.x, out + left);
    std::fill(out + right, out + x1, in[src.width - 1]);
}

void copyFourthPlane(const KsPlanarData& src, const KsPoint& srcOrigin, KsPlanarData& dst, const KsPoint& dstOrigin,
                     const KsRect& rect)
{
    // Without a source alpha the whole plane becomes 256. Otherwise only the rectangle is written,
    // and the rest of the plane keeps its content.
    if (src.planes < 4) {
        fillRows(dst, 3, 0, dst.height, 256.0f);
        return;
    }
    const KsPoint shift(dstOrigin.x - srcOrigin.x, dstOrigin.y - srcOrigin.y);
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        copyFourthPlaneRow(src, shift, y, rect.left, rect.right, dst.row(3, y));
}

void checkRawBuffers(const KsRawLayout& layout, const KsPlanarRef& src, const KsPlanarRef& dst, const KsRect& rect)
{
    if (!layout.isBayerQuad())
        throw KsEx("Lateral CA correction: the raw descriptor is no four-plane Bayer pattern");
    if (!src || src->planes < 4)
        throw KsEx("Lateral CA correction: the raw source has fewer than four planes");
    if (!dst || dst->planes < 4)
        throw KsEx("Lateral CA correction: the raw destination has fewer than four planes");
    checkRect(rect, *dst);
    // Raw planes hold every second row and column, so the images that get resampled are twice
    // their size.
    checkSourceSize(2 * src->width, 2 * src->height);
}

// The source pixels that the row resampling of the destination rectangle
// (buffer coordinates, origin dstOrigin) reads through rows: every group's
// position lies within the largest displacement of the map over the
// rectangle's radii from the position without correction, and a group
// reads one column before to five after it and one row above to two
// below. One pixel more on every side covers the rounding.
KsRect readBox(const KsCARowSource& rows, const KsRect& rect, const KsPoint& dstOrigin)
{
    const float cx = rows.centreX;
    const float cy = rows.centreY;
    const float xs[2] = {float(rect.left + dstOrigin.x) - cx, float(rect.right - 1 + dstOrigin.x) - cx};
    const float ys[2] = {float(rect.top + dstOrigin.y) - cy, float(rect.bottom - 1 + dstOrigin.y) - cy};
    float rmax = 0.0f;
    for (float x : xs)
        for (float y : ys)
            rmax = std::max(rmax, std::sqrt(x * x + y * y));
    float reach = 0.0f;
    bool finite = std::isfinite(rmax);
    // Sampled at whole radii, up to one beyond rmax; a map that overflows ends the loop and leads
    // to the whole plane below.
    for (float r = 0.0f; finite && r <= rmax + 1.0f; r += 1.0f) {
        const float v = std::fabs(rows.c0 + rows.c1 * r + rows.c2 * r * r - 1.0f) * r;
        finite = std::isfinite(v);
        reach = std::max(reach, v);
    }
    reach += 2.0f;
    if (!finite || !std::isfinite(reach))
        return KsRect(0, 0, rows.width, rows.height);
    auto clamped = [](float v, float hi) { return int32_t(std::floor(std::min(std::max(v, 1.0f), hi))); };
    // With a width of 100 the last group starts at 94 and reads columns 93 to 99; the edge added
    // below, 94 + 6, is exclusive.
    const float maxU = float(rows.width - 6);
    const float maxW = float(rows.height - 3);
    const float dx = float(dstOrigin.x) - rows.originX;
    const float dy = float(dstOrigin.y) - rows.originY;
    const KsRect box(clamped(float(rect.left) + dx - reach, maxU) - 1, clamped(float(rect.top) + dy - reach, maxW) - 1,
                     clamped(float(rect.right - 1) + dx + reach, maxU) + 6,
                     clamped(float(rect.bottom - 1) + dy + reach, maxW) + 3);
    return KsRect::intersected(box, KsRect(0, 0, rows.width, rows.height));
}

} // namespace

KsLateralCACorrector::KsLateralCACorrector() : d(new Record) {}
KsLateralCACorrector::KsLateralCACorrector(Record* record) : d(record) {}
KsLateralCACorrector::KsLateralCACorrector(const KsLateralCACorrector& other) = default;
KsLateralCACorrector& KsLateralCACorrector::operator=(const KsLateralCACorrector& other) = default;
KsLateralCACorrector::~KsLateralCACorrector() = default;

KsLateralCACorrector KsLateralCACorrector::create() { return KsLateralCACorrector(new Record); }

void KsLateralCACorrector::detach()
{
    if (d->currentRefCount() > 1)
        d = new Record(*d);
}

void KsLateralCACorrector::setSize(float width, float height)
{
    detach();
    // Equal values leave the maps valid, so repeating a setting costs no new fit.
    if (d->width != width || d->height != height)
        d->stale = 1;
    d->width = width;
    d->height = height;
}

void KsLateralCACorrector::setShifts(const float red[3], const float blue[3])
{
    detach();
    for (int k = 0; k < 3; ++k) {
        // Compared bitwise-sensibly: a NaN stored once does not mark the
        // maps stale on every later call with the same NaN.
        const bool redSame = d->red[k] == red[k] || (std::isnan(d->red[k]) && std::isnan(red[k]));
        const bool blueSame = d->blue[k] == blue[k] || (std::isnan(d->blue[k]) && std::isnan(blue[k]));
        if (!redSame || !blueSame)
            d->stale = 1;
        d->red[k] = red[k];
        d->blue[k] = blue[k];
    }
}

void KsLateralCACorrector::setMultizoned(int32_t red, int32_t blue)
{
    detach();
    if (d->redMultizoned != red || d->blueMultizoned != blue)
        d->stale = 1;
    d->redMultizoned = red;
    d->blueMultizoned = blue;
}

void KsLateralCACorrector::setFillPixel(const KsPixel& pixel)
{
    detach();
    d->fill = pixel;
}

void KsLateralCACorrector::update()
{
    detach();
    // Bound after detach, which may replace the record.
    Record& r = *d;
    // Half the diagonal: 2500 for 4000 x 3000.
    const float radius = std::sqrt(r.width * 0.5f * (r.width * 0.5f) + r.height * 0.5f * (r.height * 0.5f));
    Map redForward;
    Map redSampling;
    Map blueForward;
    Map blueSampling;
    fitColour(r.red, r.redMultizoned, radius, redForward, redSampling);
    fitColour(r.blue, r.blueMultizoned, radius, blueForward, blueSampling);
    // e is the largest sampling factor at the corners and the edge midpoints, at least 1. Dividing
    // by it brings those factors down to 1 or less, so at these points no plane is sampled from
    // outside the image. If red samples at 1.002 in the corner, green gets 1 / 1.002 and the
    // picture grows slightly, while red and green keep their ratio.
    float e = 1.0f;
    const float radii[3] = {radius, r.width * 0.5f, r.height * 0.5f};
    for (float at : radii)
        e = std::max({e, redSampling.at(at), blueSampling.at(at)});
    if (!std::isfinite(e))
        e = 1.0f;
    r.redSampling = scaled(redSampling, 1.0f / e);
    r.blueSampling = scaled(blueSampling, 1.0f / e);
    r.greenSampling = 1.0f / e;
    r.redForward = scaled(redForward, e);
    r.blueForward = scaled(blueForward, e);
    r.greenForward = e;
    r.stale = 0;
}

void KsLateralCACorrector::ensureMaps()
{
    // This may replace or write the record: call update before sharing a corrector between
    // threads.
    if (d->stale)
        update();
}

KsRect KsLateralCACorrector::sourceRect(const KsRect& rect, int32_t scale)
{
    ensureMaps();
    const double s = std::max(scale, 1);
    auto edge = [s](int32_t v, double margin, double pixel) {
        return int32_t(std::floor((double(v) * s + margin) / s + pixel));
    };
    // A fixed margin of 15 full-size pixels plus one scaled pixel, whatever the maps say; readRect
    // derives its margin from them. At scale 2 a left edge of 10 gives (20 - 15) / 2 - 1 = 1.5,
    // floored to 1 and then made even, 0.
    int32_t left = edge(rect.left, -15.0, -1.0);
    int32_t top = edge(rect.top, -15.0, -1.0);
    int32_t right = edge(rect.right, 15.0, 1.0);
    int32_t bottom = edge(rect.bottom, 15.0, 1.0);
    // Subtracting the low bit moves negative odd edges outwards as well: -17 becomes -18.
    left -= left & 1;
    top -= top & 1;
    right += right & 1;
    bottom += bottom & 1;
    return KsRect(left, top, right, bottom);
}

KsLateralCACorrector::RowSource KsLateralCACorrector::rowSource(const KsPlanarData& plane, int32_t index,
                                                                const KsPoint& origin, const Map& map,
                                                                float scale) const
{
    RowSource src;
    // Only a pointer into the plane is taken, so the plane must outlive the result.
    src.data = plane.row(index, 0);
    src.rowStride = plane.rowStride;
    src.width = plane.width;
    src.height = plane.height;
    src.originX = float(origin.x);
    src.originY = float(origin.y);
    src.c0 = map.c0;
    src.c1 = map.c1;
    src.c2 = map.c2;
    // Centre in pixel indices of the full-size image, not of the buffer, which may be just a block
    // of it.
    src.centreX = (d->width - 1.0f) * 0.5f;
    src.centreY = (d->height - 1.0f) * 0.5f;
    src.scale = scale;
    return src;
}

void KsLateralCACorrector::resampleRow(const RowSource& src, float* dst, int32_t dstWidth, int32_t y,
                                       const KsPoint& dstOrigin, int32_t x0, int32_t x1, float fill)
{
    // Together with the kernel this covers dst from 0 to dstWidth, which needs 0 <= x0 <= x1 <=
    // dstWidth.
    std::fill(dst, dst + x0, fill);
    std::fill(dst + x1, dst + dstWidth, fill);
    ksCAResampleRow(src, dst, y, dstOrigin.x, dstOrigin.y, x0, x1);
}

void KsLateralCACorrector::correct(const KsPlanarRef& src, const KsPoint& srcOrigin, KsPlanarRef& dst,
                                   const KsPoint& dstOrigin, const KsRect& rect, int32_t scale)
{
    // Checks come before the first write, so a refused call leaves the destination unchanged.
    if (!dst || dst->planes < 3)
        throw KsEx("Lateral CA correction: the destination has fewer than three planes");
    checkPlaneSource(src, scale);
    checkRect(rect, *dst);
    ensureMaps();
    // The three planes share one grey value, the average of the fill pixel.
    const float fill = d->fill.average();
    // Green has no displacement of its own and only follows the common normalisation.
    const Map green{d->greenSampling, 0.0f, 0.0f};
    const Map* maps[3] = {&d->redSampling, &green, &d->blueSampling};
    for (int32_t p = 0; p < 3; ++p) {
        const RowSource rows = rowSource(*src, p, srcOrigin, *maps[p], float(scale));
        fillOutsideRows(*dst, p, rect, fill);
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            resampleRow(rows, dst->row(p, y), dst->width, y, dstOrigin, rect.left, rect.right, fill);
    }
    if (dst->planes >= 4)
        copyFourthPlane(*src, srcOrigin, *dst, dstOrigin, rect);
}

KsRect KsLateralCACorrector::readRect(const KsRect& rect, int32_t scale)
{
    ensureMaps();
    if (rect.isEmpty())
        return KsRect(0, 0, 0, 0);
    const double s = std::max(scale, 1);
    const double cx = (double(d->width) - 1.0) * 0.5;
    const double cy = (double(d->height) - 1.0) * 0.5;
    double rmax = 0.0;
    for (int32_t x : {rect.left, rect.right - 1})
        for (int32_t y : {rect.top, rect.bottom - 1})
            rmax = std::max(rmax, std::hypot(double(x) * s - cx, double(y) * s - cy));
    const Map green{d->greenSampling, 0.0f, 0.0f};
    double reach = 0.0;
    for (const Map& m : {d->redSampling, green, d->blueSampling})
        reach = std::max(reach, largestDisplacement(m, rmax + 1.0));
    // Two pixels more cover the rounding of the single-precision positions.
    reach = reach / s + 2.0;
    // A quarter of the range leaves room for the width and for growing the rectangle without
    // overflow.
    const int32_t big = std::numeric_limits<int32_t>::max() / 4;
    // Negated, so NaN and infinity end here as well, before the conversion to an integer.
    if (!(reach < 1.0e6))
        return KsRect(-big, -big, big, big);
    const int32_t r = int32_t(std::ceil(reach));
    // A group reads one column before to five after and one row above to two below; right and
    // bottom are exclusive. A reach of 3.4 gives r = 4, and columns 0 to 128 become -5 to 137.
    return KsRect(rect.left - r - 1, rect.top - r - 1, rect.right + r + 5, rect.bottom + r + 2);
}

void KsLateralCACorrector::correct(const KsPlanarRef& src, const KsPoint& srcOrigin, KsRefPtr<KsChunkyData>& dst,
                                   const KsPoint& dstOrigin, const KsRect& rect, int32_t scale)
{
    if (!dst)
        throw KsEx("Lateral CA correction: no destination pixels");
    checkPlaneSource(src, scale);
    checkRect(rect, *dst);
    ensureMaps();
    const float fill = d->fill.average();
    const KsPixel outside(fill, fill, fill, d->fill.a);
    fillPixelRows(*dst, 0, std::min(rect.top, dst->height), outside);
    fillPixelRows(*dst, std::max(rect.bottom, 0), dst->height, outside);
    if (rect.isEmpty()) {
        // A rectangle without width may still span rows, which need the fill too.
        fillPixelRows(*dst, rect.top, rect.bottom, outside);
        return;
    }
    const Map green{d->greenSampling, 0.0f, 0.0f};
    const Map* maps[3] = {&d->redSampling, &green, &d->blueSampling};
    RowSource rows[3];
    for (int32_t p = 0; p < 3; ++p)
        rows[p] = rowSource(*src, p, srcOrigin, *maps[p], float(scale));
    const size_t lineSize = size_t(dst->width) + 8;
    // The fourth line keeps its 256 when the source has no fourth plane, and so becomes the alpha.
    std::vector<float> lines(4 * lineSize, 256.0f);
    float* line[4] = {lines.data(), lines.data() + lineSize, lines.data() + 2 * lineSize, lines.data() + 3 * lineSize};
    // Alpha as the planar form's fourth plane.
    const KsPoint shift(dstOrigin.x - srcOrigin.x, dstOrigin.y - srcOrigin.y);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // The kernel is called directly instead of through resampleRow, as the columns beside the
        // rectangle are filled as whole pixels below.
        for (int32_t p = 0; p < 3; ++p)
            ksCAResampleRow(rows[p], line[p], y, dstOrigin.x, dstOrigin.y, rect.left, rect.right);
        if (src->planes >= 4)
            copyFourthPlaneRow(*src, shift, y, rect.left, rect.right, line[3]);
        KsPixel* out = dst->pixelAt(y, 0);
        std::fill(out, out + rect.left, outside);
        std::fill(out + rect.right, out + dst->width, outside);
        const int32_t x0 = rect.left;
        ksPlanes4ToPixels(line[0] + x0, line[1] + x0, line[2] + x0, line[3] + x0, out + x0, rect.width());
    }
}

void KsLateralCACorrector::resampleCfaRows(const RowSource& src, int32_t rowParity, int32_t column,
                                           KsPlanarData& dst, int32_t plane, const KsPoint& dstOrigin,
                                           const KsRect& rect, float* scratch, float fill)
{
    const int32_t fullWidth = 2 * dst.width;
    // Full-size rows of one parity: with a top of 10 and parity 1 the first is 21, which is stored
    // in row 10.
    for (int32_t y = 2 * rect.top + rowParity; y < 2 * rect.bottom; y += 2) {
        resampleRow(src, scratch, fullWidth, y, dstOrigin, 2 * rect.left, 2 * rect.right, fill);
        float* out = dst.row(plane, y / 2);
        const float* in = scratch + column;
        int32_t k = 0;
        for (; k + 4 <= dst.width; k += 4)
            _mm_storeu_ps(out + k, _mm_shuffle_ps(_mm_loadu_ps(in + 2 * k), _mm_loadu_ps(in + 2 * k + 4),
                                                  _MM_SHUFFLE(2, 0, 2, 0)));
        for (; column + 2 * k < fullWidth; ++k)
            out[k] = in[2 * k];
        // Back to linear inside the rectangle while the row is in the
        // cache: the rest keeps the fill value.
        ksCbrtDecodeFloats(out + rect.left, out + rect.left, rect.width());
    }
}

// The source is encoded to cube roots in place, red and blue just where they are read: after the
// call src no longer holds its linear samples, and a second call on it would encode them again.
void KsLateralCACorrector::correctRaw(KsPlanarRef& src, const KsPoint& srcOrigin, const KsRawInfo& info,
                                      KsPlanarRef& dst, const KsPoint& dstOrigin, const KsRect& rect)
{
    const KsRawLayout layout = ksRawLayout(info);
    checkRawBuffers(layout, src, dst, rect);
    ensureMaps();
    const int32_t fullWidth = 2 * src->width;
    const int32_t fullHeight = 2 * src->height;
    const KsPoint srcFull(2 * srcOrigin.x, 2 * srcOrigin.y);
    const KsPoint dstFull(2 * dstOrigin.x, 2 * dstOrigin.y);
    const float fill = d->fill.average();

    KsPlanarRef green = KsPlanarData::createSinglePlane(fullWidth, fullHeight);
    // One buffer serves both colours in turn, so each colour must be interpolated before the guide
    // is made for the next.
    KsPlanarRef guide = KsPlanarData::createSinglePlane(fullWidth, fullHeight);
    KsPlanarRef colours[2] = {KsPlanarData::createSinglePlane(fullWidth, fullHeight),
                              KsPlanarData::createSinglePlane(fullWidth, fullHeight)};
    // Planes 0 and 3 are red and blue, 1 and 2 the two greens.
    const int32_t rawPlanes[2] = {0, 3};
    // Dividing by the green factor takes the common normalisation out again, since the guide has
    // to match the source, which is not normalised.
    const Map forwards[2] = {scaled(d->redForward, 1.0f / d->greenForward),
                             scaled(d->blueForward, 1.0f / d->greenForward)};
    const Map* samplings[2] = {&d->redSampling, &d->blueSampling};
    const KsRect fullRect(2 * rect.left, 2 * rect.top, 2 * rect.right, 2 * rect.bottom);
    // Where each colour's resampling below reads; its plane is made there
    // only, from the samples its interpolation reads.
    KsRect boxes[2];
    for (int i = 0; i < 2; ++i)
        boxes[i] = readBox(rowSource(*colours[i], 0, srcFull, *samplings[i], 1.0f), fullRect, dstFull);

    // The green planes are read whole, red and blue only where their
    // interpolation reads.
    for (int32_t p = 1; p < 3; ++p) {
        KsPlanarRef plane = KsPlanarData::planeView(src, p);
        ksCbrt256Plane(plane, plane);
    }
    for (int i = 0; i < 2; ++i) {
        const int32_t p = rawPlanes[i];
        const KsRect read =
            ksGuidedInSampleRect(layout.rowParity[p], layout.column[p], boxes[i], fullWidth, fullHeight);
        for (int32_t y = read.top; y < read.bottom; ++y) {
            float* row = src->row(p, y) + read.left;
            ksCbrtEncodeFloats(row, row, read.width());
        }
    }

    // Both greens are already cube roots here, and the result feeds both the guides and the two
    // green outputs.
    ksInterpolateGreenFull(KsPlanarData::planeView(src, 1), KsPlanarData::planeView(src, 2), layout.column[1], green);

    // Green moved by each colour's own aberration guides that colour's
    // interpolation, so that its differences to the guide stay smooth. Both
    // are made only where the colour's resampling reads.
    for (int i = 0; i < 2; ++i) {
        const KsRect& box = boxes[i];
        const KsRect guided = KsRect::intersected(box.expanded(2), KsRect(0, 0, fullWidth, fullHeight));
        // Groups of four from column 0, as over whole rows, and only whole
        // ones while the plane lasts: a part group would take the scalar
        // form, and the columns it adds are never read.
        const int32_t x0 = guided.left & ~3;
        // A guided range of 5 to 22 starts at 4 and ends at 4 + 20 = 24.
        const int32_t x1 = std::min(x0 + ((guided.right - x0 + 3) & ~3), fullWidth);
        const RowSource rows = rowSource(*green, 0, srcFull, forwards[i], 1.0f);
        for (int32_t y = guided.top; y < guided.bottom; ++y)
            ksCAResampleRow(rows, guide->row(0, y), y, srcFull.x, srcFull.y, x0, x1);
        const int32_t p = rawPlanes[i];
        ksInterpolatePlaneGuidedIn(KsPlanarData::planeView(src, p), layout.rowParity[p], layout.column[p], guide,
                                   colours[i], box);
    }

    // The rows inside the rectangle are written whole by the resampling
    // (fill outside its columns); the others take the fill value.
    for (int32_t p = 0; p < 4; ++p)
        fillOutsideRows(*dst, p, rect, fill);
    const Map greenMap{d->greenSampling, 0.0f, 0.0f};
    // In the order of the raw planes; both green planes are sampled from the one full-size green.
    const KsPlanarData* planes[4] = {colours[0].get(), green.get(), green.get(), colours[1].get()};
    const Map* maps[4] = {&d->redSampling, &greenMap, &greenMap, &d->blueSampling};
    // The spare floats are needed for column 1, where the last group of four can load one float
    // past the full width.
    std::vector<float> scratch(size_t(2 * dst->width) + 4);
    for (int32_t p = 0; p < 4; ++p) {
        const RowSource rows = rowSource(*planes[p], 0, srcFull, *maps[p], 1.0f);
        resampleCfaRows(rows, layout.rowParity[p], layout.column[p], *dst, p, dstFull, rect, scratch.data(), fill);
    }
}

float KsLateralCACorrector::width() const { return d->width; }
float KsLateralCACorrector::height() const { return d->height; }
bool KsLateralCACorrector::isStale() const { return d->stale != 0; }
KsPixel KsLateralCACorrector::fillPixel() const { return d->fill; }
// The map getters do not fit anything: after a setter they return the previous maps until update
// or a resampling call runs; isStale tells.
KsLateralCACorrector::Map KsLateralCACorrector::redForward() const { return d->redForward; }
KsLateralCACorrector::Map KsLateralCACorrector::blueForward() const { return d->blueForward; }
float KsLateralCACorrector::greenForwardScale() const { return d->greenForward; }
KsLateralCACorrector::Map KsLateralCACorrector::redSampling() const { return d->redSampling; }
KsLateralCACorrector::Map KsLateralCACorrector::blueSampling() const { return d->blueSampling; }
float KsLateralCACorrector::greenSamplingScale() const { return d->greenSampling; }
