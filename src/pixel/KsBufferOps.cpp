/*
 * Fills, copies, converts, reorders and tests planes of floats and rows of KsPixel. Whole-buffer
 * functions mostly forward to a rectangle version, which finds its rows through rowOf and hands
 * runs of samples to the span and row kernels. Rectangles exclude their right and bottom edges and
 * are used without clipping, so they must lie inside buffers that are already allocated. The
 * orientation functions write their result from row 0, column 0 of the destination. At the end,
 * the finite checks log and throw, while the replace functions repair samples in place.
 */
#include "pixel/KsBufferOps.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "numerics/KsMath.h"
#include "pixel/KsPixelSpans.h"
#include "pixel/KsRowKernels.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A quarter turn writes each source row down a destination column; blocks of this size keep it to
// 16 destination rows at a time, so their cache lines are reused.
constexpr int kBlock = 16;

float* rowOf(const KsPlanarRef& b, int plane, int y) { return b->row(plane, y); }
// The stride counts pixels, not bytes, because it is added to a pixel pointer.
KsPixel* rowOf(const KsChunkyRef& b, int y) { return b->data + y * b->rowStride; }

void copyFloats(const float* src, float* dst, int n)
{
    // The test keeps a negative count from becoming a huge size_t, and memmove allows the two runs
    // to overlap within a row.
    if (n > 0)
        std::memmove(dst, src, size_t(n) * sizeof(float));
}

// rect is in source coordinates and at is the destination corner. Rows go from top to bottom, so
// within one plane an overlapping copy may move up or sideways but not down: moved down by one
// row, row 0 would overwrite row 1 before it is read.
void copyPlaneRows(const KsPlanarRef& src, int sp, const KsRect& rect, KsPlanarRef& dst, int dp, const KsPoint& at)
{
    for (int y = 0; y < rect.height(); ++y)
        copyFloats(rowOf(src, sp, rect.top + y) + rect.left, rowOf(dst, dp, at.y + y) + at.x, rect.width());
}

KsRect whole(const KsPlanarRef& b) { return KsRect(0, 0, b->width, b->height); }
KsRect whole(const KsChunkyRef& b) { return KsRect(0, 0, b->width, b->height); }

} // namespace

// ---- fills ----

void ksFillChunkyRect(KsChunkyRef& chunky, const KsRect& rect, const KsPixel& pixel)
{
    for (int y = rect.top; y < rect.bottom; ++y)
        ksFillPixels(rowOf(chunky, y) + rect.left, &pixel, rect.width());
}

void ksFillChunky(KsChunkyRef& chunky, const KsPixel& pixel) { ksFillChunkyRect(chunky, whole(chunky), pixel); }

void ksFillChunkyComponentRect(KsChunkyRef& chunky, int component, const KsRect& rect, float value)
{
    // The component is an offset in floats from r, so it must be 0 to 3 and relies on the pixel's
    // four floats lying next to each other.
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            (&rowOf(chunky, y)[x].r)[component] = value;
}

void ksSetChunkyAlpha(KsChunkyRef& chunky, float value)
{
    for (int y = 0; y < chunky->height; ++y)
        ksSetAlpha(rowOf(chunky, y), value, chunky->width);
}

void ksScaleChunkyAlpha(KsChunkyRef& chunky, float factor)
{
    for (int y = 0; y < chunky->height; ++y)
        ksScaleAlpha(rowOf(chunky, y), factor, chunky->width);
}

void ksFillPlaneRect(KsPlanarRef& planar, int plane, const KsRect& rect, float value)
{
    for (int y = rect.top; y < rect.bottom; ++y)
        ksFillFloats(rowOf(planar, plane, y) + rect.left, value, rect.width());
}

void ksFillPlaneRect(KsPlanarRef& planar, const KsRect& rect, float value) { ksFillPlaneRect(planar, 0, rect, value); }

void ksFillFirstPlane(KsPlanarRef& planar, float value) { ksFillPlaneRect(planar, 0, whole(planar), value); }

void ksFillPlanarRect(KsPlanarRef& planar, const KsRect& rect, float value)
{
    for (int p = 0; p < planar->planes; ++p)
        ksFillPlaneRect(planar, p, rect, value);
}

void ksFillPlanar(KsPlanarRef& planar, float value) { ksFillPlanarRect(planar, whole(planar), value); }

// ---- copies ----

void ksCopyChunky(const KsChunkyRef& src, KsChunkyRef& dst) { ksCopyChunkyRect(src, whole(src), dst, KsPoint()); }

void ksCopyChunkyRect(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst, const KsPoint& at)
{
    for (int y = 0; y < rect.height(); ++y)
        ksCopyChunkyPixels(rowOf(src, rect.top + y) + rect.left, rowOf(dst, at.y + y) + at.x, rect.width());
}

void ksCopyFirstPlane(const KsPlanarRef& src, KsPlanarRef& dst) { copyPlaneRows(src, 0, whole(src), dst, 0, KsPoint()); }

void ksCopyPlaneToFirst(const KsPlanarRef& src, int plane, KsPlanarRef& dst)
{
    copyPlaneRows(src, plane, whole(src), dst, 0, KsPoint());
}

void ksCopyFirstPlaneTo(const KsPlanarRef& src, KsPlanarRef& dst, int plane)
{
    copyPlaneRows(src, 0, whole(src), dst, plane, KsPoint());
}

void ksCopyFirstPlaneToAll(const KsPlanarRef& src, KsPlanarRef& dst)
{
    // The destination sets the plane count, and all its planes receive the same source plane 0.
    for (int p = 0; p < dst->planes; ++p)
        copyPlaneRows(src, 0, whole(src), dst, p, KsPoint());
}

void ksCopyPlane(const KsPlanarRef& src, int plane, KsPlanarRef& dst, int dstPlane)
{
    copyPlaneRows(src, plane, whole(src), dst, dstPlane, KsPoint());
}

void ksCopyPlanar(const KsPlanarRef& src, KsPlanarRef& dst)
{
    // The source sets the plane count: the destination needs at least as many planes, and any
    // beyond them keep their contents.
    for (int p = 0; p < src->planes; ++p)
        copyPlaneRows(src, p, whole(src), dst, p, KsPoint());
}

void ksCopyPlaneRect(const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsPoint& at)
{
    copyPlaneRows(src, 0, rect, dst, 0, at);
}

void ksCopyPlanarRect(const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsRect& at)
{
    // Only the left and top of at are used; the size comes from rect.
    for (int p = 0; p < src->planes; ++p)
        copyPlaneRows(src, p, rect, dst, p, KsPoint(at.left, at.top));
}

void ksCropPlane(const KsPlanarRef& src, int row, int column, KsPlanarRef& dst)
{
    // The destination sets the size of the crop: with a 100 x 50 destination, row 10 and column
    // 20, it reads rows 10 to 59 and columns 20 to 119.
    copyPlaneRows(src, 0, KsRect(column, row, column + dst->width, row + dst->height), dst, 0, KsPoint());
}

void ksPadRow(const float* src, float* dst, int before, int n, int total, float value)
{
    // before + n must not exceed total. With before 2, n 5 and total 10 the row becomes 2 fill
    // values, 5 samples and 3 fill values.
    ksFillFloats(dst, value, before);
    copyFloats(src, dst + before, n);
    ksFillFloats(dst + before + n, value, total - before - n);
}

void ksEmbedPlane(const KsPlanarRef& src, KsPlanarRef& dst, int above, int left, float value)
{
    for (int y = 0; y < dst->height; ++y) {
        // With above 2 and a source of 3 rows, destination rows 2 to 4 take source rows 0 to 2 and
        // the others are filled. A negative above drops rows from the top of the source, but left
        // must not be negative, since it offsets the write position.
        const int sy = y - above;
        if (sy >= 0 && sy < src->height)
            ksPadRow(rowOf(src, 0, sy), rowOf(dst, 0, y), left, src->width, dst->width, value);
        else
            ksFillFloats(rowOf(dst, 0, y), value, dst->width);
    }
}

// ---- layout conversion ----

void ksChunkyToPlanar(const KsChunkyRef& chunky, KsPlanarRef& planar)
{
    ksChunkyRectToPlanar(chunky, whole(chunky), planar, KsPoint());
}

void ksChunkyRectToPlanar(const KsChunkyRef& chunky, const KsRect& rect, KsPlanarRef& planar, const KsPoint& at)
{
    for (int y = 0; y < rect.height(); ++y) {
        const KsPixel* s = rowOf(chunky, rect.top + y) + rect.left;
        float* p[4];
        // With three planes the fourth pointer stays null and is not passed on, because the plane
        // count picks the kernel below.
        for (int k = 0; k < 4; ++k)
            p[k] = k < planar->planes ? rowOf(planar, k, at.y + y) + at.x : nullptr;
        if (planar->planes >= 4)
            ksPixelsToPlanes4(s, p[0], p[1], p[2], p[3], rect.width());
        else
            ksPixelsToPlanes3(s, p[0], p[1], p[2], rect.width());
    }
}

void ksPlanarToChunky(const KsPlanarRef& planar, KsChunkyRef& chunky)
{
    ksPlanarRectToChunky(planar, whole(planar), chunky);
}

void ksPlanarRectToChunky(const KsPlanarRef& planar, const KsRect& rect, KsChunkyRef& chunky)
{
    // rect selects the part of the planes to read; the pixels are written from row 0, column 0.
    for (int y = 0; y < rect.height(); ++y) {
        const float* p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = k < planar->planes ? rowOf(planar, k, rect.top + y) + rect.left : nullptr;
        if (planar->planes >= 4)
            ksPlanes4ToPixels(p[0], p[1], p[2], p[3], rowOf(chunky, y), rect.width());
        else
            ksPlanes3ToPixels(p[0], p[1], p[2], rowOf(chunky, y), rect.width());
    }
}

void ksRawPlanesToChunky(const KsPlanarRef& planar, KsChunkyRef& chunky)
{
    // The handles are tested first, as the later terms dereference them. A larger pixel buffer is
    // accepted, and its surplus rows and columns are not written.
    if (!planar || !chunky || planar->planes < 4 || chunky->width < planar->width || chunky->height < planar->height)
        throw KsEx(QStringLiteral("ksRawPlanesToChunky: four raw planes and a pixel buffer of their size are needed"));
    for (int y = 0; y < planar->height; ++y) {
        const float *r = rowOf(planar, 0, y), *g1 = rowOf(planar, 1, y), *g2 = rowOf(planar, 2, y),
                    *b = rowOf(planar, 3, y);
        KsPixel* d = rowOf(chunky, y);
        // The two middle planes are averaged into one component, so 0.2 and 0.4 give 0.3; the
        // fourth component is set to the constant 256.
        for (int x = 0; x < planar->width; ++x)
            d[x] = KsPixel(r[x], (g1[x] + g2[x]) * 0.5f, b[x], 256.0f);
    }
}

// ---- phases and subsampling ----

namespace {

// Gathers samples of equal k % phases into one run. With 4 phases and runs of 3, samples 0, 4, 8
// go to 0, 1, 2 and samples 1, 5, 9 go to 3, 4, 5.
int phasePosition(int k, int phases, int runLength) { return (k % phases) * runLength + k / phases; }

void splitPhases(const KsPlanarRef& src, KsPlanarRef& dst, int r, int c, int phases)
{
    // Run lengths are rounded up so that the longest phase fits. A width of 10 in 4 phases gives
    // runs of 3, so the destination needs 12 columns from c on; positions 8 and 11 belong to
    // shorter phases and are not written. The same holds for rows from r on.
    const int bx = (src->width + phases - 1) / phases, by = (src->height + phases - 1) / phases;
    for (int y = 0; y < src->height; ++y) {
        const float* s = rowOf(src, 0, y);
        // Samples are stored straight at their new place, so source and destination must not
        // overlap.
        float* d = rowOf(dst, 0, r + phasePosition(y, phases, by)) + c;
        for (int x = 0; x < src->width; ++x)
            d[phasePosition(x, phases, bx)] = s[x];
    }
}

void mergePhases(const KsPlanarRef& src, int r, int c, KsPlanarRef& dst, int phases)
{
    // The run lengths come from the destination here, so it must have the size of the plane that
    // was split; another size would look for the phases at the wrong offsets.
    const int bx = (dst->width + phases - 1) / phases, by = (dst->height + phases - 1) / phases;
    for (int y = 0; y < dst->height; ++y) {
        const float* s = rowOf(src, 0, r + phasePosition(y, phases, by)) + c;
        float* d = rowOf(dst, 0, y);
        for (int x = 0; x < dst->width; ++x)
            d[x] = s[phasePosition(x, phases, bx)];
    }
}

} // namespace

void ksSplitPhases4(const KsPlanarRef& src, KsPlanarRef& dst, int r, int c) { splitPhases(src, dst, r, c, 4); }
void ksMergePhases4(const KsPlanarRef& src, int r, int c, KsPlanarRef& dst) { mergePhases(src, r, c, dst, 4); }
void ksSplitPhases2(const KsPlanarRef& src, KsPlanarRef& dst, int r, int c) { splitPhases(src, dst, r, c, 2); }
void ksMergePhases2(const KsPlanarRef& src, int r, int c, KsPlanarRef& dst) { mergePhases(src, r, c, dst, 2); }

void ksTakeEven(const float* src, float* dst, int length)
{
    // length counts source samples: 5 of them give outputs from 0, 2 and 4. The write index never
    // passes the read index, so this also works in place.
    for (int k = 0; 2 * k < length; ++k)
        dst[k] = src[2 * k];
}

void ksTakeEvenRange(const float* src, int start, int end, float* dst)
{
    // Output starts at dst[0] whatever the start: the range 1 to 6 reads samples 1, 3 and 5.
    for (int k = 0; start + 2 * k < end; ++k)
        dst[k] = src[start + 2 * k];
}

void ksSubsampleHalf(const KsPlanarRef& src, KsPlanarRef& dst)
{
    // The smaller size limits the work. A source 5 wide fills 3 columns, and a destination 4 wide
    // keeps its last column as it was.
    const int w = std::min(2 * dst->width, src->width), h = std::min(2 * dst->height, src->height);
    for (int y = 0; 2 * y < h; ++y)
        ksTakeEven(rowOf(src, 0, 2 * y), rowOf(dst, 0, y), w);
}

void ksSubsampleQuincunx(const KsPlanarRef& src, KsPlanarRef& dst)
{
    // Odd rows start at column 1, and the even limit gives both kinds of row the same count. A
    // width of 7 is cut to 6, so even rows take 0, 2, 4 and odd rows 1, 3, 5; uncut, even rows
    // would yield a fourth sample. Only the columns are halved.
    const int limit = std::min(2 * dst->width, src->width - src->width % 2);
    for (int y = 0; y < std::min(dst->height, src->height); ++y)
        ksTakeEvenRange(rowOf(src, 0, y), y % 2, limit, rowOf(dst, 0, y));
}

// ---- orientation ----

namespace {

// Visits the W x H rectangle in blocks of 16 x 16 and stores source pixel
// (L + X, T + Y) at the destination position that place gives.
template <typename Place>
void blockedCopy(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst, Place place)
{
    // Blocks at the right and bottom edges are cut short: 40 columns are visited as 16, 16 and 8.
    for (int by = 0; by < rect.height(); by += kBlock)
        for (int bx = 0; bx < rect.width(); bx += kBlock)
            for (int y = by; y < std::min(by + kBlock, rect.height()); ++y) {
                const KsPixel* s = rowOf(src, rect.top + y) + rect.left;
                for (int x = bx; x < std::min(bx + kBlock, rect.width()); ++x) {
                    // place works on coordinates relative to rect. The pixel is written at once,
                    // without scratch, so the destination must not overlap the source.
                    const KsPoint p = place(x, y);
                    rowOf(dst, p.y)[p.x] = s[x];
                }
            }
}

// Row pairs from both ends toward the middle, each pair read into scratch
// before either is written, so that the copy may be in place.
void flipRows(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst, bool reverse)
{
    const int w = rect.width(), h = rect.height();
    // At least one pixel is allocated, which also keeps a negative width from becoming a huge
    // size.
    std::vector<KsPixel> top(size_t(std::max(w, 1))), bottom(size_t(std::max(w, 1)));
    // Rounding up includes the middle row of an odd height, which is its own partner: 5 rows pair
    // as 0 and 4, 1 and 3, 2 and 2. In place, rect.top must be 0, because output rows count from 0
    // and a pair could otherwise overwrite rows that a later pair still has to read.
    for (int j = 0; j < (h + 1) / 2; ++j) {
        ksCopyChunkyPixels(rowOf(src, rect.top + j) + rect.left, top.data(), w);
        ksCopyChunkyPixels(rowOf(src, rect.top + h - 1 - j) + rect.left, bottom.data(), w);
        if (reverse) {
            ksCopyPixelsReversed(top.data(), rowOf(dst, h - 1 - j), w);
            ksCopyPixelsReversed(bottom.data(), rowOf(dst, j), w);
        } else {
            ksCopyChunkyPixels(top.data(), rowOf(dst, h - 1 - j), w);
            ksCopyChunkyPixels(bottom.data(), rowOf(dst, j), w);
        }
    }
}

} // namespace

void ksRotateChunkyCw(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst)
{
    // The result is h wide and w high. The top left pixel lands at (h - 1, 0), the top right
    // corner.
    const int h = rect.height();
    blockedCopy(src, rect, dst, [h](int x, int y) { return KsPoint(h - 1 - y, x); });
}

void ksRotateChunky180(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst)
{
    // A half turn is a vertical flip with each row reversed as well.
    flipRows(src, rect, dst, true);
}

void ksRotateChunkyCcw(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst)
{
    // The result is h wide and w high. The top left pixel lands at (0, w - 1), the bottom left
    // corner.
    const int w = rect.width();
    blockedCopy(src, rect, dst, [w](int x, int y) { return KsPoint(y, w - 1 - x); });
}

void ksFlipChunkyH(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst)
{
    // The scratch row allows the flip to run in place: reversing a row directly onto itself would
    // lose half of its pixels.
    std::vector<KsPixel> scratch(size_t(std::max(rect.width(), 1)));
    for (int y = 0; y < rect.height(); ++y) {
        ksCopyChunkyPixels(rowOf(src, rect.top + y) + rect.left, scratch.data(), rect.width());
        ksCopyPixelsReversed(scratch.data(), rowOf(dst, y), rect.width());
    }
}

void ksFlipChunkyV(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst) { flipRows(src, rect, dst, false); }

void ksTransposeChunky(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst)
{
    blockedCopy(src, rect, dst, [](int x, int y) { return KsPoint(y, x); });
}

void ksTransverseChunky(const KsChunkyRef& src, const KsRect& rect, KsChunkyRef& dst)
{
    // Mirrors about the other diagonal: the top left pixel lands at the bottom right, while the
    // top right and bottom left pixels stay in their corners.
    const int w = rect.width(), h = rect.height();
    blockedCopy(src, rect, dst, [w, h](int x, int y) { return KsPoint(h - 1 - y, w - 1 - x); });
}

void ksTransposePlane(const KsPlanarRef& src, KsPlanarRef& dst)
{
    ksTransposePlaneRect(src, whole(src), dst, KsPoint());
}

void ksTransposePlaneRect(const KsPlanarRef& src, const KsRect& rect, KsPlanarRef& dst, const KsPoint& at)
{
    // Works on plane 0 only, in the same blocks as blockedCopy. The result covers rect.height()
    // columns and rect.width() rows from at on, and it must not overlap the source.
    for (int by = 0; by < rect.height(); by += kBlock)
        for (int bx = 0; bx < rect.width(); bx += kBlock)
            for (int y = by; y < std::min(by + kBlock, rect.height()); ++y) {
                const float* s = rowOf(src, 0, rect.top + y) + rect.left;
                for (int x = bx; x < std::min(bx + kBlock, rect.width()); ++x)
                    rowOf(dst, 0, at.y + x)[at.x + y] = s[x];
            }
}

// ---- tests and checks ----

bool ksIsConstantPlaneRect(const KsPlanarRef& planar, int plane, const KsRect& rect, float value)
{
    // An empty rectangle counts as constant. The negated equality makes a NaN sample fail, and a
    // NaN value matches nothing, not even NaN.
    for (int y = rect.top; y < rect.bottom; ++y) {
        const float* s = rowOf(planar, plane, y);
        for (int x = rect.left; x < rect.right; ++x)
            if (!(s[x] == value))
                return false;
    }
    return true;
}

bool ksIsConstantChunkyRect(const KsChunkyRef& chunky, int component, const KsRect& rect, float value)
{
    for (int y = rect.top; y < rect.bottom; ++y) {
        const KsPixel* s = rowOf(chunky, y);
        for (int x = rect.left; x < rect.right; ++x)
            if (!((&s[x].r)[component] == value))
                return false;
    }
    return true;
}

bool ksConstantPlaneValue(const KsPlanarRef& planar, int plane, const KsRect& rect, float& out)
{
    // There is no first sample to take from an empty rectangle, so it is refused here although the
    // test above would accept it. out is written only on success.
    if (rect.isEmpty())
        return false;
    // The first sample is the candidate for all the others; if it is NaN it does not equal itself
    // and the result is false.
    const float v = rowOf(planar, plane, rect.top)[rect.left];
    if (!ksIsConstantPlaneRect(planar, plane, rect, v))
        return false;
    out = v;
    return true;
}

bool ksConstantChunkyValue(const KsChunkyRef& chunky, int component, const KsRect& rect, float& out)
{
    if (rect.isEmpty())
        return false;
    const float v = (&rowOf(chunky, rect.top)[rect.left].r)[component];
    if (!ksIsConstantChunkyRect(chunky, component, rect, v))
        return false;
    out = v;
    return true;
}

bool ksConstantInt16Value(const int16_t* samples, int rowStep, const KsRect& rect, int16_t& out)
{
    if (rect.isEmpty())
        return false;
    // rowStep counts samples, not bytes.
    const int16_t v = samples[rect.top * rowStep + rect.left];
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (samples[y * rowStep + x] != v)
                return false;
    out = v;
    return true;
}

bool ksIsFlatRect(const KsPlanarRef& planar, const KsRect& rect, float tolerance, float& middle)
{
    if (rect.isEmpty())
        return false;
    // Tracks the extremes and stops as soon as their spread passes the tolerance. Samples from
    // 0.50 to 0.58 with a tolerance of 0.1 are flat with middle 0.54; middle is the centre of the
    // range, not the mean, and is left alone on failure.
    float lo = rowOf(planar, 0, rect.top)[rect.left], hi = lo;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const float* s = rowOf(planar, 0, y);
        for (int x = rect.left; x < rect.right; ++x) {
            lo = std::min(lo, s[x]);
            hi = std::max(hi, s[x]);
            if (!(hi - lo <= tolerance))
                return false;
        }
    }
    middle = (hi + lo) * 0.5f;
    return true;
}

namespace {

[[noreturn]] void failNotFinite(const QString& text)
{
    // Logged before the throw, so the message is kept even if a caller swallows the exception.
    KsMessageLog::error(text);
    throw KsEx(text);
}

} // namespace

// Looks at plane 0 only and stops at the first bad sample in row order.
void ksCheckFinite(const KsPlanarRef& planar, const QString& name)
{
    for (int y = 0; y < planar->height; ++y) {
        const float* s = rowOf(planar, 0, y);
        for (int x = 0; x < planar->width; ++x)
            if (ksIsNotFinite(s[x]))
                failNotFinite(QStringLiteral("Nan or inf at row %1 col %2 in %3").arg(y).arg(x).arg(name));
    }
}

// name is the last argument on purpose: each arg call replaces the lowest marker left in the text,
// so a name holding something like %2 would be altered if it went in earlier.
void ksCheckFiniteAllPlanes(const KsPlanarRef& planar, const QString& name)
{
    for (int p = 0; p < planar->planes; ++p)
        for (int y = 0; y < planar->height; ++y) {
            const float* s = rowOf(planar, p, y);
            for (int x = 0; x < planar->width; ++x)
                if (ksIsNotFinite(s[x]))
                    failNotFinite(QStringLiteral("Nan or inf at plane %1 row %2 col %3 in %4")
                                      .arg(p)
                                      .arg(y)
                                      .arg(x)
                                      .arg(name));
        }
}

// Infinities are kept; only NaN is replaced, in all planes.
void ksReplaceNaN(KsPlanarRef& planar, float value)
{
    for (int p = 0; p < planar->planes; ++p)
        for (int y = 0; y < planar->height; ++y) {
            float* s = rowOf(planar, p, y);
            for (int x = 0; x < planar->width; ++x)
                if (ksIsNaN(s[x]))
                    s[x] = value;
        }
}

void ksReplaceNaNBorder(KsPlanarRef& planar, float value)
{
    const int w = planar->width, h = planar->height;
    for (int p = 0; p < planar->planes; ++p)
        for (int y = 0; y < h; ++y) {
            float* s = rowOf(planar, p, y);
            // The top and bottom rows are walked in full, the others jump from column 0 to w - 1:
            // a width of 5 visits 0 and 4. The minimum of 1 keeps a plane one column wide from
            // looping forever on a step of 0.
            const int step = (y == 0 || y == h - 1) ? 1 : std::max(w - 1, 1);
            for (int x = 0; x < w; x += step)
                if (ksIsNaN(s[x]))
                    s[x] = value;
        }
}

void ksReplaceNonFinitePixel(KsPixel& pixel, float value)
{
    // Walks the four floats from r on, so the fourth component is repaired too, and infinities as
    // well as NaN.
    float* v = &pixel.r;
    for (int c = 0; c < 4; ++c)
        if (ksIsNotFinite(v[c]))
            v[c] = value;
}

void ksReplaceNonFiniteChunky(KsChunkyRef& chunky, float value)
{
    for (int y = 0; y < chunky->height; ++y)
        for (int x = 0; x < chunky->width; ++x)
            ksReplaceNonFinitePixel(rowOf(chunky, y)[x], value);
}

void ksReplaceNonFiniteChunkyBorder(KsChunkyRef& chunky, float value)
{
    const int w = chunky->width, h = chunky->height;
    for (int y = 0; y < h; ++y) {
        // The same stepping as in ksReplaceNaNBorder, with the same minimum step for a width of 1.
        const int step = (y == 0 || y == h - 1) ? 1 : std::max(w - 1, 1);
        for (int x = 0; x < w; x += step)
            ksReplaceNonFinitePixel(rowOf(chunky, y)[x], value);
    }
}
