/*
 * Builds a full-size image from two L*a*b* candidates, one interpolated along rows and one along
 * columns, and decides between them pixel by pixel. demosaic runs the path: KsBayer delivers the
 * candidates and the mosaic, buildMask marks sites where the choice is doubtful, the two cost
 * functions measure roughness, and blend mixes. In the higher modes refineWithCosts repeats the
 * decision with a guide from smaller copies, and only masked pixels take its result. Masks are
 * single planes with 1 at marked sites, and their site parity comes from init through
 * nonGreenColumn. Vector loops stop short of the row end and leave the rest to a scalar loop.
 */
#include "processing/raw/KsRGGBEngine2.h"

#include "core/KsEx.h"
#include "numerics/KsMathMedian.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsMedianFilters.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsPlaneResample.h"
#include "pixel/KsRowKernels.h"
#include "processing/raw/KsBayer.h"
#include "processing/raw/KsRGGBEngine2Avx2.h"
#include "processing/raw/KsRGGBEngine2Body.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

using Plane = KsRGGBEngine2::Plane;

// Threshold that separates a marked mask sample from a clear one. Masks written here hold 0 or 1,
// so it only has to lie between them.
constexpr float kSet = 0.01f;

inline float sq(float a) { return a * a; }
inline float sqDiff(float a, float b) { return (a - b) * (a - b); }
// The roughness of three neighbours b, a, c (a in the middle).
inline float roughness(float a, float b, float c) { return sq(a - b) + sq(c - a) + sq(c - b); }
// The same four at a time, in the same order of operations.
inline __m128 roughness4(__m128 a, __m128 b, __m128 c)
{
    // For a 3, b 1 and c 2 the squares are 4, 1 and 1, so the roughness is 6. Three equal samples
    // give 0.
    const __m128 ab = _mm_sub_ps(a, b), ca = _mm_sub_ps(c, a), cb = _mm_sub_ps(c, b);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ab, ab), _mm_mul_ps(ca, ca)), _mm_mul_ps(cb, cb));
}
inline bool isValid(const KsPlanarData* p) { return p != nullptr; }

// Reads plane 0 without a bounds check; loops and setIn have to keep the position inside the
// plane.
inline float at(const KsPlanarData& p, int y, int x) { return p.row(0, y)[x]; }
inline float& at(KsPlanarData& p, int y, int x) { return p.row(0, y)[x]; }

Plane clearedPlane(int w, int h)
{
    Plane p = KsPlanarData::createSinglePlane(w, h);
    p->fill(0.0f);
    return p;
}

void requireSize(const Plane& a, const Plane& b, const char* what)
{
    // Compares width and height only, so a one-plane mask can be checked against a three-plane
    // image; requirePlanes covers the plane count.
    if (!isValid(a.get()) || !isValid(b.get()) || a->width != b->width || a->height != b->height)
        throw KsEx(QString("KsRGGBEngine2::%1: Planes of unequal size").arg(what));
}

void requirePlanes(const Plane& a, int planes, const char* what)
{
    if (!isValid(a.get()) || a->planes < planes)
        throw KsEx(QString("KsRGGBEngine2::%1: Fewer than %2 planes").arg(what).arg(planes));
}

// The non-green sites (x + y) & 1 == ngc of rows 2 .. H - 3, columns
// 2 .. W - 3.
// atRow(y) comes before the sites of each of those rows.
template <class R, class F>
void forInnerNonGreenRows(int w, int h, int ngc, R atRow, F f)
{
    // With ngc 0 even rows start at column 2 and odd rows at 3, with ngc 1 the other way round, so
    // (x + y) & 1 equals ngc throughout. The margin of two lets f read two samples away in every
    // direction.
    for (int y = 2; y <= h - 3; ++y) {
        atRow(y);
        for (int x = (y & 1) ? 3 - ngc : ngc + 2; x <= w - 3; x += 2)
            f(y, x);
    }
}

template <class F>
void forInnerNonGreen(int w, int h, int ngc, F f)
{
    forInnerNonGreenRows(w, h, ngc, [](int) {}, f);
}

// The sites of one kind (green or not) of rows 1 .. H - 2, columns
// 1 .. W - 2.
template <class R, class F>
void forRing1Rows(int w, int h, int ngc, bool green, R atRow, F f)
{
    for (int y = 1; y <= h - 2; ++y) {
        atRow(y);
        // With ngc 0 and y 2 a non-green site would start at column 0, which is moved to 2; a
        // green one starts at 1. Column 0 is never visited, so f may read x - 1.
        int x = (ngc + y + (green ? 1 : 0)) & 1;
        if (x < 1)
            x += 2;
        for (; x <= w - 2; x += 2)
            f(y, x);
    }
}

template <class F>
void forRing1(int w, int h, int ngc, bool green, F f)
{
    forRing1Rows(w, h, ngc, green, [](int) {}, f);
}

// A single plane cleared outside rows first .. last, whose caller clears
// each of those rows (clearRow) as it reaches it, while the row is in
// cache: the same zeros as a plane cleared whole, in one pass fewer.
Plane clearedOutside(int w, int h, int first, int last)
{
    Plane p = KsPlanarData::createSinglePlane(w, h);
    // Rows first to last hold undefined values until the caller clears or writes them. If the
    // plane is too low for such rows, as with height 3 and rows 2 to 0, the condition holds for
    // every row and the plane is cleared whole.
    for (int y = 0; y < h; ++y)
        if (y < first || y > last)
            std::fill(p->row(0, y), p->row(0, y) + p->rowStride, 0.0f);
    return p;
}

inline void clearRow(KsPlanarData& p, int y) { std::fill(p.row(0, y), p.row(0, y) + p.rowStride, 0.0f); }

// Columns from .. to - 1 of row y cleared; a caller that writes whole
// blocks of a row clears only what its blocks leave, so that no sample is
// stored twice.
inline void clearColumns(KsPlanarData& p, int y, int from, int to)
{
    // The end may be given as the full row stride, which also clears the spare tail. An empty or
    // reversed range writes nothing.
    to = std::min(to, p.rowStride);
    if (from < to)
        std::fill(p.row(0, y) + from, p.row(0, y) + to, 0.0f);
}

// Inside is true when (y, x) is known to lie in the plane.
template <bool Inside = false>
inline bool setIn(const KsPlanarData& k, int y, int x)
{
    // The bounds test has to come first, as it keeps at from reading outside the plane.
    return (Inside || (y >= 0 && x >= 0 && y < k.height && x < k.width)) && at(k, y, x) >= kSet;
}

// A run of `remaining` further set sites from (y, x) by either step.
template <bool Inside>
bool hasChain(const KsPlanarData& k, int y, int x, int remaining, int dy1, int dx1, int dy2, int dx2)
{
    // The starting site itself is not tested; only the sites reached from it count. At each site
    // both steps are tried, so a run may zigzag, and three remaining steps mean at most eight
    // paths.
    if (remaining == 0)
        return true;
    return (setIn<Inside>(k, y + dy1, x + dx1) &&
            hasChain<Inside>(k, y + dy1, x + dx1, remaining - 1, dy1, dx1, dy2, dx2)) ||
           (setIn<Inside>(k, y + dy2, x + dx2) &&
            hasChain<Inside>(k, y + dy2, x + dx2, remaining - 1, dy1, dx1, dy2, dx2));
}

template <bool Inside>
bool chainRemovesAt(const KsPlanarData& k, int y, int x)
{
    // A set site goes when both diagonal neighbours on one side are clear and no run of three more
    // set sites leads away from that side. The end of a diagonal run of four therefore stays,
    // while the end of a run of three or a lone site is removed.
    const bool ul = setIn<Inside>(k, y - 1, x - 1), ur = setIn<Inside>(k, y - 1, x + 1);
    const bool dl = setIn<Inside>(k, y + 1, x - 1), dr = setIn<Inside>(k, y + 1, x + 1);
    return (!ul && !ur && !hasChain<Inside>(k, y, x, 3, 1, -1, 1, 1)) ||
           (!ul && !dl && !hasChain<Inside>(k, y, x, 3, -1, 1, 1, 1)) ||
           (!dl && !dr && !hasChain<Inside>(k, y, x, 3, -1, -1, -1, 1)) ||
           (!ur && !dr && !hasChain<Inside>(k, y, x, 3, -1, -1, 1, -1));
}

// The chains reach three sites from (y, x) at most: away from the edges
// no step needs the plane's bounds.
bool chainRemoves(const KsPlanarData& k, int y, int x)
{
    if (y >= 3 && x >= 3 && y + 3 < k.height && x + 3 < k.width)
        return chainRemovesAt<true>(k, y, x);
    return chainRemovesAt<false>(k, y, x);
}

bool tipRemoves(const KsPlanarData& k, int y, int x)
{
    // Reads two samples away in each direction without bounds checks, which holds because prune
    // visits only rows 2 to h - 3 and columns 2 to w - 3.
    auto clear = [&](int yy, int xx) { return at(k, yy, xx) < kSet; };
    auto empty = [&](int y1, int x1, int y2, int x2) { return at(k, y1, x1) + at(k, y2, x2) < kSet; };
    const bool ul = clear(y - 1, x - 1), ur = clear(y - 1, x + 1), dl = clear(y + 1, x - 1), dr = clear(y + 1, x + 1);
    // Nothing is set above, and each diagonal branch below is either clear or ends after one site:
    // beyond the lower left neighbour the run could only go on at (y + 2, x - 2) or (y + 2, x).
    // The three tests below are the same for the other sides.
    if (ul && ur && (dl || empty(y + 2, x - 2, y + 2, x)) && (dr || empty(y + 2, x, y + 2, x + 2)))
        return true;
    if (dl && dr && (ul || empty(y - 2, x - 2, y - 2, x)) && (ur || empty(y - 2, x, y - 2, x + 2)))
        return true;
    if (ul && dl && (ur || empty(y - 2, x + 2, y, x + 2)) && (dr || empty(y, x + 2, y + 2, x + 2)))
        return true;
    return ur && dr && (ul || empty(y, x - 2, y - 2, x - 2)) && (dl || empty(y + 2, x - 2, y, x - 2));
}

// Regions of set samples of a copy of the mask, grown depth first through
// the given neighbour offsets, each handed to f in scan order.
template <class F>
void forEachRegion(const KsPlanarData& mask, const int (*offsets)[2], int count, F f)
{
    // The walk consumes a copy, so f may change the mask itself without disturbing regions that
    // are still to be found. smallRegionFilter relies on this.
    const int w = mask.width, h = mask.height;
    Plane copy = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(copy->row(0, y), mask.row(0, y), sizeof(float) * size_t(w));
    std::vector<KsPoint> stack, members;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (at(*copy, y, x) < kSet)
                continue;
            members.clear();
            stack.assign(1, KsPoint(x, y));
            // A site is cleared in the copy when it is pushed, not when it is popped. Otherwise
            // two neighbours could push it twice and it would appear twice in members.
            at(*copy, y, x) = 0.0f;
            while (!stack.empty()) {
                const KsPoint p = stack.back();
                stack.pop_back();
                members.push_back(p);
                for (int i = 0; i < count; ++i) {
                    const int nx = p.x + offsets[i][0], ny = p.y + offsets[i][1];
                    if (setIn(*copy, ny, nx)) {
                        at(*copy, ny, nx) = 0.0f;
                        stack.push_back(KsPoint(nx, ny));
                    }
                }
            }
            // members is reused for the next region, so f must not keep a reference to it.
            f(members);
        }
}

// Entries are x step, then y step. The diagonal neighbours of a non-green site are again
// non-green, so four steps connect a mask that has no green sites yet.
constexpr int kDiagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
// All eight neighbours are for a mask whose green sites have been filled as well.
constexpr int kEight[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

void smallRegionFilter(KsPlanarData& p)
{
    forEachRegion(p, kDiagonal, 4, [&](const std::vector<KsPoint>& members) {
        int x0 = members[0].x, x1 = x0, y0 = members[0].y, y1 = y0;
        for (const KsPoint& q : members) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        // A region survives only if its bounding box covers at least four columns and four rows.
        // Columns 10 to 12 give 12 - 10 = 2, and the region is erased however tall it is.
        if (x1 - x0 < 3 || y1 - y0 < 3)
            for (const KsPoint& q : members)
                at(p, q.y, q.x) = 0.0f;
    });
}

bool testA(const KsPlanarData& m, int y, int x)
{
    auto M = [&](int yy, int xx) { return at(m, yy, xx); };
    // gh and gv estimate the same missing value along the row and along the column, each a mean of
    // two neighbours corrected by the curvature of the site's own colour.
    const float gh = (M(y, x - 1) + M(y, x + 1)) * 0.5f + M(y, x) * 0.5f - (M(y, x - 2) + M(y, x + 2)) * 0.25f;
    const float gv = (M(y - 1, x) + M(y + 1, x)) * 0.5f + M(y, x) * 0.5f - (M(y - 2, x) + M(y + 2, x)) * 0.25f;
    float sh = 0.0f, sv = 0.0f;
    for (int d = -1; d <= 1; ++d) {
        sh += sqDiff(M(y + d, x - 2), M(y + d, x)) + sqDiff(M(y + d, x), M(y + d, x + 2)) +
              sqDiff(M(y + d, x - 1), M(y + d, x + 1));
        sv += sqDiff(M(y - 2, x + d), M(y, x + d)) + sqDiff(M(y, x + d), M(y + 2, x + d)) +
              sqDiff(M(y - 1, x + d), M(y + 1, x + d));
    }
    // sh and sv are sums of nine squared differences between samples two apart, so the ninths make
    // them means. Estimates of 100 and 90 with means 50 and 60 compare 100 with 0.6 * 110 = 66 and
    // mark the site. A flat area compares 0 with 0 and is not marked.
    return sq(gh - gv) > 0.6f * (sh / 9.0f + sv / 9.0f);
}

bool testB(const KsPlanarData& m, int y, int x)
{
    auto M = [&](int yy, int xx) { return at(m, yy, xx); };
    // Here the plain neighbour means are compared, and the curvature terms dh and dv go into the
    // limit instead.
    const float gh = (M(y, x - 1) + M(y, x + 1)) * 0.5f, gv = (M(y - 1, x) + M(y + 1, x)) * 0.5f;
    const float dh = M(y, x) * 0.5f - (M(y, x - 2) + M(y, x + 2)) * 0.25f;
    const float dv = M(y, x) * 0.5f - (M(y - 2, x) + M(y + 2, x)) * 0.25f;
    // The factor makes n 2.5 percent of the mean of the four neighbours, so small differences in
    // bright areas do not count.
    const float n = 0.00625f * (M(y, x - 1) + M(y, x + 1) + M(y - 1, x) + M(y + 1, x));
    // With gh 110, gv 90, dh 3, dv -2 and a neighbour mean of 100, the value is 400 - (4 * 25 +
    // 2.5 squared) = 293.75, and the site is marked.
    return sq(gh - gv) - (4.0f * sq(dv - dh) + sq(n)) > 0.0f;
}

// True where one direction clearly dominates the local structure.
bool directionIsClear(const KsPlanarData& m, int y, int x)
{
    auto M = [&](int yy, int xx) { return at(m, yy, xx); };
    float up = 0, down = 0, acrossV = 0, right = 0, left = 0, acrossH = 0;
    for (int d = -1; d <= 1; ++d) {
        up += std::fabs(M(y - 2, x + d) - M(y, x + d));
        down += std::fabs(M(y + 2, x + d) - M(y, x + d));
        acrossV += std::fabs(M(y - 1, x + d) - M(y + 1, x + d));
        right += std::fabs(M(y + d, x + 2) - M(y + d, x));
        left += std::fabs(M(y + d, x - 2) - M(y + d, x));
        acrossH += std::fabs(M(y + d, x - 1) - M(y + d, x + 1));
    }
    // For each axis the calmer of the two sides counts, but never less than the difference across
    // the centre. An edge on one side alone therefore does not make the whole axis look rough.
    const float vMin = std::min(std::max(up, acrossV), std::max(down, acrossV));
    const float hMin = std::min(std::max(right, acrossH), std::max(left, acrossH));
    // A quarter of the mean of the four neighbours. If even both axes together vary less than
    // this, there is too little structure to name a direction.
    const float t = (M(y, x - 1) + M(y, x + 1) + M(y - 1, x) + M(y + 1, x)) * 0.0625f;
    if (t > vMin + hMin)
        return false;
    // One axis has to vary more than eight times as much as the other: 90 against 5 passes, 90
    // against 12 does not. buildMask unmarks the sites that pass.
    return vMin > 8.0f * hMin || hMin > 8.0f * vMin;
}

// f(x) at the sites x0, x0 + 2, ... up to last where the chroma (a and b
// planes) of the two candidates differ by a squared distance not below 4
// (NaN included); four samples at a time, two of them sites, with the
// same operations as the scalar form.
template <class F>
void forChromaDisagreeing(const float* a1, const float* b1, const float* a2, const float* b2, int x0, int last, F f)
{
    auto differ = [&](int x) { return !(sqDiff(a1[x], a2[x]) + sqDiff(b1[x], b2[x]) < 4.0f); };
    const __m128 four = _mm_set1_ps(4.0f);
    int x = x0;
    // A block is taken only while its fourth column is at most last, so no load goes beyond the
    // range the caller gave.
    for (; x + 3 <= last; x += 4) {
        const __m128 da = _mm_sub_ps(_mm_loadu_ps(a1 + x), _mm_loadu_ps(a2 + x));
        const __m128 db = _mm_sub_ps(_mm_loadu_ps(b1 + x), _mm_loadu_ps(b2 + x));
        const __m128 d = _mm_add_ps(_mm_mul_ps(da, da), _mm_mul_ps(db, db));
        // Bits 0 and 2 are the columns x and x + 2, which have the site parity; the mask 0x5 drops
        // the two columns between them. The not-less-than compare is true for NaN, as is the
        // negated scalar test.
        const int bits = _mm_movemask_ps(_mm_cmpnlt_ps(d, four)) & 0x5;
        if (bits & 1)
            f(x);
        if (bits & 4)
            f(x + 2);
    }
    for (; x <= last; x += 2)
        if (differ(x))
            f(x);
}

// Per-pixel roughness of row y (1 .. h - 2) summed over the planes,
// along the row (alongRows) or the column, into o at columns 1 .. w - 2:
// the first plane stores, the others add, so each sample takes the sums
// in plane order.
void roughnessRow(const KsPlanarData& img, int y, bool alongRows, float* o)
{
    const int w = img.width, planes = std::min(img.planes, 3);
    // Without planes the sum is 0. The upper bound keeps the range empty for rows too narrow to
    // have inner columns.
    if (planes <= 0) {
        std::fill(o + 1, o + std::max(w - 1, 1), 0.0f);
        return;
    }
    const bool avx2 = ksKernelPath() == KsKernelPath::Avx2;
    // The neighbours after and before each sample along the direction.
    const float *centres[3], *nexts[3], *prevs[3];
    for (int p = 0; p < planes; ++p) {
        centres[p] = img.row(p, y);
        // Shifted pointers let the same loops serve both directions. Columns 0 and w - 1 are never
        // centres, so the shifts stay inside the row.
        nexts[p] = alongRows ? centres[p] + 1 : img.row(p, y + 1);
        prevs[p] = alongRows ? centres[p] - 1 : img.row(p, y - 1);
    }
    // Three planes in one pass where they can, their sum kept in
    // registers; the planes one by one from where it stopped.
    const int first = avx2 && planes == 3 ? ksRoughnessSpan3Avx2(centres, nexts, prevs, o, 1, w - 1) : 1;
    // Every plane starts at the same column first, because everything before it already holds the
    // sum of all three planes. Starting a plane earlier would add it twice.
    for (int p = 0; p < planes; ++p) {
        const float *c = centres[p], *next = nexts[p], *prev = prevs[p];
        int x = first;
        if (avx2)
            x = ksRoughnessSpanAvx2(c, next, prev, o, x, w - 1, p != 0);
        // Plane 0 has to store, since o still holds an older row or nothing defined; the later
        // planes add to it.
        if (p == 0) {
            for (; x + 4 <= w - 1; x += 4)
                _mm_storeu_ps(o + x, roughness4(_mm_loadu_ps(c + x), _mm_loadu_ps(next + x), _mm_loadu_ps(prev + x)));
            for (; x < w - 1; ++x)
                o[x] = roughness(c[x], next[x], prev[x]);
        } else {
            for (; x + 4 <= w - 1; x += 4)
                _mm_storeu_ps(o + x, _mm_add_ps(_mm_loadu_ps(o + x), roughness4(_mm_loadu_ps(c + x),
                                                                                _mm_loadu_ps(next + x),
                                                                                _mm_loadu_ps(prev + x))));
            for (; x < w - 1; ++x)
                o[x] += roughness(c[x], next[x], prev[x]);
        }
    }
}

// A cost plane whose rows 2 .. h - 3, columns 2 .. w - 3 the caller writes:
// only the outer two rows and columns (and the spare row tails) are
// cleared. Tiny planes are cleared whole.
Plane costPlaneFrame(int w, int h)
{
    // Below five columns or rows there is no inner site, and the frame writes would overlap.
    if (w < 5 || h < 5)
        return clearedPlane(w, h);
    Plane c = KsPlanarData::createSinglePlane(w, h);
    const int stride = c->rowStride;
    for (int y : {0, 1, h - 2, h - 1})
        std::fill(c->row(0, y), c->row(0, y) + stride, 0.0f);
    for (int y = 2; y <= h - 3; ++y) {
        float* o = c->row(0, y);
        o[0] = o[1] = 0.0f;
        // Columns w - 2 onwards up to the stride are cleared; the columns between them and column
        // 1 stay undefined until the cost function writes them.
        std::fill(o + w - 2, o + stride, 0.0f);
    }
    return c;
}

// Blend weights of one row: 1 where the row cost is lower, 0 where the
// column cost is, a half on a tie.
void hardWeights(const float* h, const float* v, float* weight, int w)
{
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128 a = _mm_loadu_ps(h + x), b = _mm_loadu_ps(v + x);
        const __m128 lower = _mm_cmplt_ps(a, b), higher = _mm_cmplt_ps(b, a);
        // A tie is whatever is neither lower nor higher, so NaN costs also give a half, as they do
        // in the scalar form.
        const __m128 tie = _mm_andnot_ps(_mm_or_ps(lower, higher), half);
        _mm_storeu_ps(weight + x, _mm_or_ps(_mm_and_ps(lower, one), tie));
    }
    for (; x < w; ++x)
        weight[x] = h[x] < v[x] ? 1.0f : (v[x] < h[x] ? 0.0f : 0.5f);
}

inline float softWeight(float h, float v, bool cubeRoots)
{
    // Cube roots pull the weight towards a half where the mask marks a doubtful site: costs of 1
    // and 8 give 8 / 9 directly, but 2 / 3 through their roots 1 and 2.
    if (cubeRoots) {
        h = ksFastCbrt(h);
        v = ksFastCbrt(v);
    }
    // The comparison is written so that NaN becomes the floor. Two zero costs give equal floors
    // and a weight near a half.
    h = h > 0.001f ? h : 0.001f;
    v = v > 0.001f ? v : 0.001f;
    return v * ksFastReciprocal(h + v);
}

// v / (h + v) with both floored at 0.001, through the cube roots where the
// mask (may be null) is set; four at a time where no mask sample of the
// four is set, with the same operations as the scalar form.
void softWeights(const float* h, const float* v, const float* mask, float* weight, int w)
{
    const __m128 floor = _mm_set1_ps(0.001f), set = _mm_set1_ps(kSet);
    const bool avx2 = ksKernelPath() == KsKernelPath::Avx2;
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        // Eight at a time up to a block with a set mask sample, whose first
        // four this step takes.
        if (avx2 && (x = ksSoftWeightSpanAvx2(h, v, mask, weight, x, w)) + 4 > w)
            break;
        // One marked sample sends the whole block to the scalar form, because only its marked
        // lanes may take cube roots.
        if (mask && _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(mask + x), set)) != 0) {
            for (int i = x; i < x + 4; ++i)
                weight[i] = softWeight(h[i], v[i], mask[i] >= kSet);
            continue;
        }
        const __m128 a = _mm_loadu_ps(h + x), b = _mm_loadu_ps(v + x);
        // x > 0.001 ? x : 0.001, NaN included, as the scalar form.
        const __m128 fa = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(a, floor), a), _mm_andnot_ps(_mm_cmpgt_ps(a, floor), floor));
        const __m128 fb = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(b, floor), b), _mm_andnot_ps(_mm_cmpgt_ps(b, floor), floor));
        const __m128 sum = _mm_add_ps(fa, fb);
        const __m128 r = _mm_rcp_ps(sum);
        // One Newton step sharpens the estimate r of 1 / sum: for a sum of 4 and r of 0.24 it
        // gives 0.48 - 0.2304 = 0.2496. An exact division would give slightly different weights
        // from those of the other forms.
        const __m128 recip = _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(_mm_mul_ps(r, sum), r));
        _mm_storeu_ps(weight + x, _mm_mul_ps(fb, recip));
    }
    for (; x < w; ++x)
        weight[x] = softWeight(h[x], v[x], mask && mask[x] >= kSet);
}

void mixRow(const float* a, const float* b, const float* weight, float* o, int w)
{
    const __m128 one = _mm_set1_ps(1.0f);
    // A weight of 1 takes a and 0 takes b. demosaic may pass the same row as a and o; the loops
    // here read each block or sample before they store it.
    int x = ksKernelPath() == KsKernelPath::Avx2 ? ksMixSpanAvx2(a, b, weight, o, 0, w) : 0;
    for (; x + 4 <= w; x += 4) {
        const __m128 k = _mm_loadu_ps(weight + x);
        _mm_storeu_ps(o + x, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(b + x), _mm_sub_ps(one, k)),
                                        _mm_mul_ps(_mm_loadu_ps(a + x), k)));
    }
    for (; x < w; ++x)
        o[x] = b[x] * (1.0f - weight[x]) + a[x] * weight[x];
}

// Lanes x, x + 2 of a block of four from x.
inline __m128 siteLanes() { return _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0)); }

// The isolation step of the sites x, x + 2, ... of row c (rows u and d
// above and below) in blocks of four columns ending at or before last:
// o at a site is 1 where it holds at least 0.1 and its diagonal
// neighbours at least 1 in all; o's other columns stay 0. Returns the
// first site left.
int isolatedSites(const float* u, const float* c, const float* d, float* o, int x, int last)
{
    const __m128 tenth = _mm_set1_ps(0.1f), one = _mm_set1_ps(1.0f), sites = siteLanes();
    // x has to be at least 1 and last at most w - 2: the loads reach from column x - 1 to x + 4,
    // which is then at most w - 1.
    for (; x + 3 <= last; x += 4) {
        const __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(u + x - 1), _mm_loadu_ps(u + x + 1)),
                                               _mm_loadu_ps(d + x - 1)),
                                    _mm_loadu_ps(d + x + 1));
        // A site survives if it was set and at least one of its four diagonal neighbours is set
        // too.
        const __m128 keep = _mm_and_ps(_mm_cmpge_ps(_mm_loadu_ps(c + x), tenth), _mm_cmpge_ps(s, one));
        _mm_storeu_ps(o + x, _mm_and_ps(_mm_and_ps(keep, sites), one));
    }
    return x;
}

// The green sites x, x + 2, ... of row c whose four neighbours hold at
// least 3 in all become 1, in blocks of four columns ending at or before
// last (the neighbours are no green sites, so no step reads what another
// writes). The blocks go to the scratch row t first and then back into c,
// so that no load of c straddles a store just made. Returns the first
// site left.
int fillGreenSites(const float* u, float* c, const float* d, float* t, int x, int last)
{
    const __m128 three = _mm_set1_ps(3.0f), one = _mm_set1_ps(1.0f), sites = siteLanes();
    const int first = x;
    // The loads reach one column to either side of the block, so the caller starts at column 1 or
    // later and ends at w - 2.
    for (; x + 3 <= last; x += 4) {
        const __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(u + x), _mm_loadu_ps(c + x - 1)),
                                               _mm_loadu_ps(c + x + 1)),
                                    _mm_loadu_ps(d + x));
        const __m128 fill = _mm_and_ps(_mm_cmpge_ps(s, three), sites);
        const __m128 old = _mm_loadu_ps(c + x);
        // Filled sites become 1; everything else, including the non-green columns of the block,
        // keeps its old value.
        _mm_storeu_ps(t + x, _mm_or_ps(_mm_and_ps(fill, one), _mm_andnot_ps(fill, old)));
    }
    // Only the columns covered by blocks are copied back, since the rest of t holds nothing from
    // this row. With no block taken the length is 0.
    std::memcpy(c + first, t + first, sizeof(float) * size_t(x - first));
    return x;
}

} // namespace

KsRGGBEngine2::KsRGGBEngine2() : m_matrix(KsMatrix::identity(3, 3) / 256.0f) {}

void KsRGGBEngine2::init(const KsRawInfo& info)
{
    const KsRawLayout layout = ksRawLayout(info);
    if (layout.kind != 0)
        throw KsEx("KsRGGBEngine2::init: Incompatible raw image data");
    if (layout.planeCount != 4)
        throw KsEx("KsRGGBEngine2::init: Wrong number of raw image planes");
    // Stored only after both checks, so a rejected info leaves the earlier pattern in place.
    m_cfaPattern = info;
    const int32_t channels[4] = {0, 1, 1, 2};
    for (int p = 0; p < 4; ++p) {
        m_channelOfPlane[p] = channels[p];
        // Index 0 is the column parity and index 1 the row parity; nonGreenColumn depends on this
        // order.
        m_planeSite[p][0] = layout.column[p] & 1;
        m_planeSite[p][1] = layout.rowParity[p] & 1;
    }
}

void KsRGGBEngine2::setMatrix(const KsMatrix& matrix)
{
    m_matrix = matrix;
    // demosaic uses m_transform for the way into L*a*b* and back, so it has to be renewed together
    // with the matrix.
    m_transform.setMatrix(ksXYZToWorkingMatrix() * matrix);
}

void KsRGGBEngine2::setClipLevels(float red, float green, float blue)
{
    m_clipLevels[0] = red;
    m_clipLevels[1] = green;
    m_clipLevels[2] = blue;
}

void KsRGGBEngine2::setColourEstimate(float c0, float c1, float c2)
{
    m_colourEstimate[0] = c0;
    m_colourEstimate[1] = c1;
    m_colourEstimate[2] = c2;
}

void KsRGGBEngine2::setPixelAspectRatio(float ratio)
{
    // 0.1 gives 0.25 and 9 gives 4. NaN fails both comparisons and ends at 4.
    m_pixelAspectRatio = ratio >= 0.25f ? std::min(ratio, 4.0f) : (ratio < 0.25f ? 0.25f : 4.0f);
}

int KsRGGBEngine2::nonGreenColumn() const
{
    // Picks the green plane that lies on the even rows; the other column of those rows is
    // non-green. With plane 1 at column 1 of an even row the result is 0, and the non-green sites
    // are those where x + y is even.
    return m_planeSite[1][1] == 1 ? 1 - m_planeSite[2][0] : 1 - m_planeSite[1][0];
}

KsRect KsRGGBEngine2::alignRect(const KsRect& r)
{
    // Widens outwards to whole 2 x 2 cells, so the wanted area stays covered: left 3 becomes 2 and
    // right 9 becomes 10.
    KsRect a = r;
    if (a.left % 2 == 1)
        --a.left;
    if (a.top % 2 == 1)
        --a.top;
    if (a.right % 2 == 1)
        ++a.right;
    if (a.bottom % 2 == 1)
        ++a.bottom;
    return a;
}

KsRect KsRGGBEngine2::sourceRect(const KsRect& wanted, KsRect* inner) const
{
    const KsRect a = alignRect(wanted);
    // Half-size coordinates with a margin of 8 samples. Wanted (3, 3, 9, 9) is aligned to (2, 2,
    // 10, 10) and gives (-7, -7, 13, 13) with inner (8, 8, 12, 12). Negative coordinates are not
    // clipped here.
    KsRect s(a.left / 2 - 8, a.top / 2 - 8, a.right / 2 + 8, a.bottom / 2 + 8);
    if (inner)
        *inner = KsRect(8, 8, (a.right - a.left) / 2 + 8, (a.bottom - a.top) / 2 + 8);
    return s;
}

Plane KsRGGBEngine2::horizontalCost(const Plane& image)
{
    const int w = image->width, h = image->height;
    Plane c = costPlaneFrame(w, h);
    if (w < 5 || h < 5)
        return c;
    // The roughness rows y - 1, y, y + 1 in a ring of three.
    const size_t stride = size_t(KsPlanarData::rowStrideFor(w));
    // Each roughness row is needed by three output rows but computed once. Slot y % 3 makes row y
    // + 1 overwrite row y - 2, the one no longer needed.
    std::vector<float> ring(3 * stride);
    auto ringRow = [&](int y) { return ring.data() + size_t(y % 3) * stride; };
    // Rows 1 and 2 have to be in the ring before the loop, which adds only row y + 1 for each y.
    roughnessRow(*image, 1, true, ringRow(1));
    roughnessRow(*image, 2, true, ringRow(2));
    // Three planes with three squares each, under row weights of 0.5 + 1 + 0.5, make 18, so the
    // cost is a mean squared difference.
    const float k = 1.0f / 18.0f;
    const __m128 k4 = _mm_set1_ps(k), half = _mm_set1_ps(0.5f);
    const bool avx2 = ksKernelPath() == KsKernelPath::Avx2;
    for (int y = 2; y <= h - 3; ++y) {
        roughnessRow(*image, y + 1, true, ringRow(y + 1));
        const float* u = ringRow(y - 1);
        const float* m = ringRow(y);
        const float* d = ringRow(y + 1);
        float* o = c->row(0, y);
        // Columns 2 to w - 3 are written, matching the frame that costPlaneFrame has cleared.
        // Whatever the wide step leaves goes to the four-lane loop and then to single samples.
        int x = avx2 ? ksCostSpanAvx2(u, m, d, o, 2, w - 2) : 2;
        for (; x + 4 <= w - 2; x += 4) {
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(half, _mm_loadu_ps(u + x)), _mm_loadu_ps(m + x)),
                                          _mm_mul_ps(half, _mm_loadu_ps(d + x)));
            _mm_storeu_ps(o + x, _mm_mul_ps(k4, sum));
        }
        for (; x <= w - 3; ++x)
            o[x] = k * (0.5f * u[x] + m[x] + 0.5f * d[x]);
    }
    return c;
}

Plane KsRGGBEngine2::verticalCost(const Plane& image)
{
    const int w = image->width, h = image->height;
    Plane c = costPlaneFrame(w, h);
    if (w < 5 || h < 5)
        return c;
    // Roughness down the columns is averaged over the left and right neighbours, which lie in the
    // same row, so one row buffer is enough here.
    std::vector<float> rough(size_t(KsPlanarData::rowStrideFor(w)));
    float* m = rough.data();
    const float k = 1.0f / 18.0f;
    const __m128 k4 = _mm_set1_ps(k), half = _mm_set1_ps(0.5f);
    const bool avx2 = ksKernelPath() == KsKernelPath::Avx2;
    for (int y = 2; y <= h - 3; ++y) {
        roughnessRow(*image, y, false, m);
        float* o = c->row(0, y);
        // The pointers are moved by two columns so that the span can count from 0 to w - 4; adding
        // 2 turns its result back into a column of the plane. m is valid in columns 1 to w - 2,
        // which covers the neighbours.
        int x = avx2 ? ksCostSpanAvx2(m + 1, m + 2, m + 3, o + 2, 0, w - 4) + 2 : 2;
        for (; x + 4 <= w - 2; x += 4) {
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(half, _mm_loadu_ps(m + x - 1)), _mm_loadu_ps(m + x)),
                                          _mm_mul_ps(half, _mm_loadu_ps(m + x + 1)));
            _mm_storeu_ps(o + x, _mm_mul_ps(k4, sum));
        }
        for (; x <= w - 3; ++x)
            o[x] = k * (0.5f * m[x - 1] + m[x] + 0.5f * m[x + 1]);
    }
    return c;
}

void KsRGGBEngine2::mixByWeight(const Plane& hi, const Plane& vi, const Plane& weight, Plane& out)
{
    // Each check also rejects null handles, so all four planes are known to exist before the loop.
    // The weight needs only its first plane, which serves all three colours.
    requireSize(hi, vi, "mixByWeight");
    requireSize(hi, weight, "mixByWeight");
    requireSize(hi, out, "mixByWeight");
    requirePlanes(hi, 3, "mixByWeight");
    requirePlanes(vi, 3, "mixByWeight");
    requirePlanes(out, 3, "mixByWeight");
    for (int y = 0; y < hi->height; ++y)
        for (int p = 0; p < 3; ++p)
            mixRow(hi->row(p, y), vi->row(p, y), weight->row(0, y), out->row(p, y), hi->width);
}

void KsRGGBEngine2::blend(const Plane& hi, const Plane& vi, const Plane& ch, const Plane& cv, const Plane& mask,
                          bool hard, Plane& out)
{
    requireSize(hi, vi, "blend");
    requireSize(hi, ch, "blend");
    requireSize(hi, cv, "blend");
    requireSize(hi, out, "blend");
    requirePlanes(hi, 3, "blend");
    requirePlanes(vi, 3, "blend");
    requirePlanes(out, 3, "blend");
    // The mask only selects cube roots in softWeights, so hard weighting ignores it and does not
    // check its size.
    const bool masked = isValid(mask.get()) && !hard;
    if (masked)
        requireSize(hi, mask, "blend");
    const int w = hi->width;
    // One row of weights is computed from the costs and shared by the three planes, so no full
    // weight plane is needed.
    std::vector<float> weight(size_t(std::max(w, 1)));
    for (int y = 0; y < hi->height; ++y) {
        const float* m = masked ? mask->row(0, y) : nullptr;
        if (hard)
            hardWeights(ch->row(0, y), cv->row(0, y), weight.data(), w);
        else
            softWeights(ch->row(0, y), cv->row(0, y), m, weight.data(), w);
        for (int p = 0; p < 3; ++p)
            mixRow(hi->row(p, y), vi->row(p, y), weight.data(), out->row(p, y), w);
    }
}

void KsRGGBEngine2::relaxMask(Plane& mask, const Plane& ch, const Plane& cv)
{
    // Unmarks pixels whose costs already favour one direction clearly. blend then uses their costs
    // directly instead of the cube roots, so this has to run before the blend.
    requireSize(mask, ch, "relaxMask");
    requireSize(mask, cv, "relaxMask");
    const bool vector = ksKernelPath() != KsKernelPath::Scalar;
    const __m128 set = _mm_set1_ps(kSet), ten = _mm_set1_ps(10.0f), bias = _mm_set1_ps(0.01f);
    const __m128 low = _mm_set1_ps(0.125f), high = _mm_set1_ps(0.875f);
    for (int y = 0; y < mask->height; ++y) {
        float* k = mask->row(0, y);
        const float* h = ch->row(0, y);
        const float* v = cv->row(0, y);
        int x = 0;
        // Four at a time with the scalar form's operations; most of the
        // mask is clear.
        for (; vector && x + 4 <= mask->width; x += 4) {
            const __m128 kk = _mm_loadu_ps(k + x);
            const __m128 marked = _mm_cmpgt_ps(kk, set);
            // Skips blocks without a marked sample before the costs are loaded.
            if (_mm_movemask_ps(marked) == 0)
                continue;
            const __m128 hh = _mm_loadu_ps(h + x);
            const __m128 s = _mm_add_ps(hh, _mm_loadu_ps(v + x));
            const __m128 r = _mm_mul_ps(hh, ksFastReciprocal4(_mm_add_ps(s, bias)));
            // Cleared are marked samples with a cost sum of at least 10 and a row share below an
            // eighth or above seven eighths. Costs of 2 and 30 give 2 / 32.01, about 0.06, and are
            // cleared; 10 and 14 give about 0.42 and stay.
            const __m128 clear =
                _mm_and_ps(_mm_and_ps(marked, _mm_cmpnlt_ps(s, ten)), _mm_or_ps(_mm_cmplt_ps(r, low), _mm_cmpgt_ps(r, high)));
            _mm_storeu_ps(k + x, _mm_andnot_ps(clear, kk));
        }
        // Takes the columns left over by the blocks, or the whole row when the scalar path is
        // selected.
        for (; x < mask->width; ++x) {
            if (!(k[x] > kSet))
                continue;
            const float s = h[x] + v[x];
            if (s < 10.0f)
                continue;
            const float r = h[x] * ksFastReciprocal(s + 0.01f);
            if (r < 0.125f || r > 0.875f)
                k[x] = 0.0f;
        }
    }
}

void KsRGGBEngine2::prune(const Plane& k, Plane& p, bool variantB) const
{
    const int w = k->width, h = k->height, ngc = nonGreenColumn();
    // Both tests read k, while removals go to p. The outcome therefore does not depend on the scan
    // order, and k and p must be different planes.
    auto removes = [&](int y, int x) { return variantB ? tipRemoves(*k, y, x) : chainRemoves(*k, y, x); };
    const bool vector = ksKernelPath() != KsKernelPath::Scalar;
    const __m128 set = _mm_set1_ps(kSet), sites = siteLanes();
    for (int y = 2; y <= h - 3; ++y) {
        const float* kr = k->row(0, y);
        float* pr = p->row(0, y);
        int x = (y & 1) ? 3 - ngc : ngc + 2;
        // The columns before the first site and after the last block are cleared separately,
        // because the caller hands over p with these rows undefined.
        clearColumns(*p, y, 0, x);
        // Four columns a step: the sites copied (the others become 0), and
        // the set ones tested.
        for (; vector && x + 3 <= w - 3; x += 4) {
            const __m128 v = _mm_loadu_ps(kr + x);
            // Copies the two sites of the block and writes 0 between them, which also covers the
            // green columns.
            _mm_storeu_ps(pr + x, _mm_and_ps(v, sites));
            const int marked = _mm_movemask_ps(_mm_cmpge_ps(v, set)) & 0x5;
            for (int i = 0; i <= 2; i += 2)
                if ((marked & (1 << i)) && removes(y, x + i))
                    pr[x + i] = 0.0f;
        }
        // The sites left write themselves only.
        clearColumns(*p, y, x, p->rowStride);
        // On the scalar path this loop handles the whole row, as x is still at its first site.
        for (; x <= w - 3; x += 2) {
            const float v = kr[x];
            pr[x] = v;
            if (v >= kSet && removes(y, x))
                pr[x] = 0.0f;
        }
    }
    // Has to wait until p is complete, since it measures whole connected regions.
    if (variantB)
        smallRegionFilter(*p);
}

Plane KsRGGBEngine2::cleanMask(const Plane& k, bool variantB) const
{
    const int w = k->width, h = k->height, ngc = nonGreenColumn();
    // prune clears what it does not write of the rows it visits, as does
    // the isolation step below.
    Plane p = clearedOutside(w, h, 2, h - 3);
    // Pruning comes first, so a site whose neighbours have just been removed counts as isolated
    // below.
    prune(k, p, variantB);
    Plane out = clearedOutside(w, h, 1, h - 2);
    const bool vector = ksKernelPath() != KsKernelPath::Scalar;
    for (int y = 1; y <= h - 2; ++y) {
        const float *u = p->row(0, y - 1), *c = p->row(0, y), *d = p->row(0, y + 1);
        float* o = out->row(0, y);
        // Starts at the first non-green column that has a left neighbour, which the diagonal sum
        // reads.
        int x = (ngc + y) & 1;
        if (x < 1)
            x += 2;
        clearColumns(*out, y, 0, x);
        // Four columns a step, two of them sites, then the sites left on
        // the cleared rest of the row.
        if (vector)
            x = isolatedSites(u, c, d, o, x, w - 2);
        clearColumns(*out, y, x, out->rowStride);
        for (; x <= w - 2; x += 2) {
            const float s = u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1];
            // Needs itself and at least one diagonal neighbour set. What remains is written as
            // exactly 1, so later sums over the mask count sites.
            if (c[x] >= 0.1f && s >= 1.0f)
                o[x] = 1.0f;
        }
    }
    return out;
}

Plane KsRGGBEngine2::buildMask(const Plane& m, const Plane& hi, const Plane& vi, bool variantB) const
{
    requireSize(m, hi, "buildMask");
    requireSize(m, vi, "buildMask");
    requirePlanes(hi, 3, "buildMask");
    requirePlanes(vi, 3, "buildMask");
    const int w = m->width, h = m->height, ngc = nonGreenColumn();
    // Rows 2 to h - 3 are cleared inside the loop below, just before they are written.
    Plane k = clearedOutside(w, h, 2, h - 3);
    // Detection, where the two candidates disagree in chroma: where they
    // agree there is no maze to fix (a detected site would be cleared
    // there at once, so the test is not even made).
    const KsKernelPath path = ksKernelPath();
    for (int y = 2; y <= h - 3; ++y) {
        clearRow(*k, y);
        const float *a1 = hi->row(1, y), *b1 = hi->row(2, y), *a2 = vi->row(1, y), *b2 = vi->row(2, y);
        int x0 = (y & 1) ? 3 - ngc : ngc + 2;
        // Only the first variant has a vector form. It returns the column where it stopped, and
        // the loop below carries on from there with testA.
        if (!variantB && path != KsKernelPath::Scalar) {
            const float* const r[5] = {m->row(0, y - 2), m->row(0, y - 1), m->row(0, y), m->row(0, y + 1),
                                       m->row(0, y + 2)};
            float* o = k->row(0, y);
            x0 = path == KsKernelPath::Avx2 ? ksMazeDetectRowAAvx2(a1, b1, a2, b2, r, o, x0, w - 3)
                                            : mazeDetectRowA<KsVec4>(a1, b1, a2, b2, r, o, x0, w - 3);
        }
        forChromaDisagreeing(a1, b1, a2, b2, x0, w - 3, [&](int x) {
                                 if (variantB ? testB(*m, y, x) : testA(*m, y, x))
                                     at(*k, y, x) = 1.0f;
                             });
    }
    // Cleaning expects a mask with non-green sites only, so it has to run before the green sites
    // are filled.
    k = cleanMask(k, variantB);
    // Unmarking in place is independent of the order, because the test reads only the mosaic.
    forInnerNonGreen(w, h, ngc, [&](int y, int x) {
        if (at(*k, y, x) != 0.0f && directionIsClear(*m, y, x))
            at(*k, y, x) = 0.0f;
    });
    const bool vector = ksKernelPath() != KsKernelPath::Scalar;
    std::vector<float> scratch(size_t(std::max(w, 1)));
    // Last step: a green site is marked when at least three of its four direct neighbours, all
    // non-green, are marked. This turns the checkered mask into solid areas, which decideRegions
    // and smoothGreenSites work on.
    for (int y = 1; y <= h - 2; ++y) {
        const float *u = k->row(0, y - 1), *d = k->row(0, y + 1);
        float* c = k->row(0, y);
        int x = (ngc + y + 1) & 1;
        if (x < 1)
            x += 2;
        if (vector)
            x = fillGreenSites(u, c, d, scratch.data(), x, w - 2);
        // The sum reads only non-green sites, which this loop never writes, so vector and scalar
        // steps can follow each other in one row.
        for (; x <= w - 2; x += 2)
            if (u[x] + c[x - 1] + c[x + 1] + d[x] >= 3.0f)
                c[x] = 1.0f;
    }
    return k;
}

void KsRGGBEngine2::halvePlanes(const Plane& src, Plane& dst)
{
    // One scratch plane serves all planes in turn. Smoothing before dropping every second sample
    // keeps fine detail from turning up as false patterns in the half-size copy.
    Plane work = KsPlanarData::createSinglePlane(src->width, src->height);
    for (int p = 0; p < std::min(src->planes, dst->planes); ++p) {
        ksSmoothPlaneAt(src, p, work, 0, 1.0f);
        // A view of one plane of dst, so the result lands there without a further copy.
        Plane d = KsPlanarData::planeView(dst, p);
        ksSubsampleHalf(work, d);
    }
}

void KsRGGBEngine2::resizePlanes(const Plane& src, Plane& dst)
{
    // Handles as many planes as both images have; surplus planes of dst keep their contents.
    for (int p = 0; p < std::min(src->planes, dst->planes); ++p) {
        Plane d = KsPlanarData::planeView(dst, p);
        ksResamplePlanes(KsPlanarData::planeView(src, p), d, -0.5f);
    }
}

void KsRGGBEngine2::addGuideTerm(const Plane& image, const Plane& guide, Plane& cost)
{
    requireSize(image, guide, "addGuideTerm");
    requireSize(image, cost, "addGuideTerm");
    const int w = image->width, h = image->height;
    if (w <= 0 || h <= 0)
        return;
    // The squared differences are smoothed along rows into s first, and down the columns only
    // afterwards, because the column step needs the next row complete.
    Plane s = KsPlanarData::createSinglePlane(w, h);
    std::vector<float> d(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const float *a = image->row(1, y), *b = image->row(2, y), *ga = guide->row(1, y), *gb = guide->row(2, y);
        // Only planes 1 and 2 are compared, so the guide influences the cost through chroma and
        // not through lightness.
        for (int x = 0; x < w; ++x)
            d[size_t(x)] = sqDiff(a[x], ga[x]) + sqDiff(b[x], gb[x]);
        float* o = s->row(0, y);
        for (int x = 0; x < w; ++x) {
            // At column 0 the left neighbour is mirrored to column 1, or to column 0 in a plane
            // one sample wide. The right neighbour of the last column is that column itself.
            const float l = d[size_t(x > 0 ? x - 1 : std::min(1, w - 1))];
            const float r = d[size_t(std::min(x + 1, w - 1))];
            o[x] = 0.275f * l + 0.45f * d[size_t(x)] + 0.275f * r;
        }
    }
    for (int y = 0; y < h; ++y) {
        // The first and last rows stand in for the missing rows above and below.
        const float* u = s->row(0, std::max(y - 1, 0));
        const float* m = s->row(0, y);
        const float* n = s->row(0, std::min(y + 1, h - 1));
        float* c = cost->row(0, y);
        // The smoothing weights add up to 1, so a candidate whose a* differs from the guide by 2
        // everywhere gains 0.5 * 4 = 2 in cost.
        for (int x = 0; x < w; ++x)
            c[x] += 0.5f * (0.275f * u[x] + 0.45f * m[x] + 0.275f * n[x]);
    }
}

namespace {

// The cost of D over the region members along rows (dx = 1) or columns.
float regionCost(const std::vector<KsPoint>& members, const KsPlanarData& d, const KsPlanarData& g, bool alongRows)
{
    const int w = d.width, h = d.height;
    const int dx = alongRows ? 1 : 0, dy = alongRows ? 0 : 1;
    float sum = 0.0f;
    int n = 0;
    for (const KsPoint& q : members) {
        // Members on the border have no neighbour on one side and are left out of both the sum and
        // the count.
        if (q.x < 1 || q.x > w - 2 || q.y < 1 || q.y > h - 2)
            continue;
        float s = 0.0f;
        for (int p = 0; p < 3; ++p) {
            const float c = d.row(p, q.y)[q.x];
            // Neighbours are read from d, so at the rim of the region they are pixels outside it,
            // and the cost shows how well a candidate fits its surroundings.
            const float a = d.row(p, q.y - dy)[q.x - dx];
            const float b = d.row(p, q.y + dy)[q.x + dx];
            s += roughness(c, b, a);
        }
        const float t = sqDiff(d.row(1, q.y)[q.x], g.row(1, q.y)[q.x]) + sqDiff(d.row(2, q.y)[q.x], g.row(2, q.y)[q.x]);
        // Roughness is roughly averaged over the three planes, while the chroma distance to the
        // guide counts twice.
        sum += 0.333f * s + 2.0f * t;
        ++n;
    }
    // The small term keeps the divisor above zero: a region made only of border members has sum 0
    // and costs 0.
    return sum * ksFastReciprocal(float(n) + 1e-6f);
}

void setMembers(const std::vector<KsPoint>& members, const KsPlanarData& hi, const KsPlanarData& vi, float c,
                KsPlanarData& d)
{
    // c is the share of the row candidate. Only members are written, so the rest of d keeps its
    // blend.
    for (const KsPoint& q : members)
        for (int p = 0; p < 3; ++p)
            d.row(p, q.y)[q.x] = c * hi.row(p, q.y)[q.x] + (1.0f - c) * vi.row(p, q.y)[q.x];
}

void copyMembers(const std::vector<KsPoint>& members, const KsPlanarData& src, KsPlanarData& d)
{
    for (const KsPoint& q : members)
        for (int p = 0; p < 3; ++p)
            d.row(p, q.y)[q.x] = src.row(p, q.y)[q.x];
}

} // namespace

void KsRGGBEngine2::decideRegions(const Plane& mask, const Plane& hi, const Plane& vi, const Plane& guide, Plane& d)
{
    requireSize(mask, hi, "decideRegions");
    requireSize(mask, vi, "decideRegions");
    requireSize(mask, guide, "decideRegions");
    requireSize(mask, d, "decideRegions");
    // Regions are decided one after another in d, so a later region is measured against the final
    // values of an earlier neighbour.
    forEachRegion(*mask, kEight, 8, [&](const std::vector<KsPoint>& members) {
        // The row candidate has to be written into d before its cost is taken, and the column
        // candidate likewise below. Both are provisional and are replaced by setMembers.
        copyMembers(members, *hi, *d);
        const float eH = regionCost(members, *d, *guide, true);
        copyMembers(members, *vi, *d);
        const float eV = regionCost(members, *d, *guide, false);
        // The lower cost gets the larger share: 1 for rows and 3 for columns gives about 0.75 of
        // the row candidate. If both costs are 0, c is 0 and the column candidate is taken.
        const float c = eV * ksFastReciprocal(eH + eV + 1e-6f);
        setMembers(members, *hi, *vi, c, *d);
    });
}

void KsRGGBEngine2::refine(int levels, const Plane& hi, const Plane& vi, const Plane& mask, bool hard,
                           Plane& out) const
{
    // Used for the coarser levels, whose costs do not exist yet; demosaic already has those of the
    // finest level and calls refineWithCosts directly.
    Plane ch = horizontalCost(hi);
    Plane cv = verticalCost(vi);
    refineWithCosts(levels, hi, vi, ch, cv, mask, hard, out);
}

void KsRGGBEngine2::refineWithCosts(int levels, const Plane& hi, const Plane& vi, Plane& ch, Plane& cv,
                                    const Plane& mask, bool hard, Plane& out) const
{
    // ch and cv are changed along the way by the guide term, so a caller must not use them
    // afterwards as plain roughness costs.
    const int w = out->width, h = out->height;
    // A level whose half would have a side below 2 samples is the last.
    if (levels > 0 && w / 2 >= 2 && h / 2 >= 2) {
        Plane hiHalf = KsPlanarData::create(3, w / 2, h / 2);
        Plane viHalf = KsPlanarData::create(3, w / 2, h / 2);
        halvePlanes(hi, hiHalf);
        halvePlanes(vi, viHalf);
        Plane coarse = KsPlanarData::create(3, w / 2, h / 2);
        // Each level first solves the half-size problem, without a mask and with hard weights.
        // From a width of 1000 and 4 levels the widths are 1000, 500, 250, 125 and 62, and the
        // last one is blended without a guide.
        refine(levels - 1, hiHalf, viHalf, Plane(), true, coarse);
        // The half-size candidates are released before the full-size guide is created, which
        // lowers the peak memory of the recursion.
        hiHalf = Plane();
        viHalf = Plane();
        // Removes single wrong decisions from the coarse chroma, which would otherwise be enlarged
        // into the guide and bias a whole patch of pixels.
        ksMedian5x5InPlace(coarse, 1);
        ksMedian5x5InPlace(coarse, 2);
        Plane guide = KsPlanarData::create(3, w, h);
        resizePlanes(coarse, guide);
        // Each candidate is charged for its own distance to the guide, and this has to happen
        // before the blend compares the costs.
        addGuideTerm(hi, guide, ch);
        addGuideTerm(vi, guide, cv);
        blend(hi, vi, ch, cv, mask, hard, out);
        // Follows the blend because it overwrites the marked regions in out and measures them
        // against the blended pixels around them.
        if (isValid(mask.get()))
            decideRegions(mask, hi, vi, guide, out);
        return;
    }
    // At the coarsest level there is no guide, so regions are not decided even if a mask was
    // passed.
    blend(hi, vi, ch, cv, mask, hard, out);
}

void KsRGGBEngine2::smoothGreenSites(Plane& lab, const Plane& mask) const
{
    requireSize(lab, mask, "smoothGreenSites");
    requirePlanes(lab, 3, "smoothGreenSites");
    const int w = lab->width, h = lab->height;
    // Works in place without a copy: the four direct neighbours of a green site are non-green and
    // are never written here, so the order of the sites does not matter.
    forRing1(w, h, nonGreenColumn(), true, [&](int y, int x) {
        if (at(*mask, y, x) < kSet)
            return;
        const float* L = lab->row(0, y);
        const float lh = roughness(L[x], L[x + 1], L[x - 1]);
        const float lv = roughness(L[x], lab->row(0, y + 1)[x], lab->row(0, y - 1)[x]);
        const float sv = std::sqrt(lv), sh = std::sqrt(lh);
        // The share of the horizontal neighbours rises with the vertical roughness: roots of 1
        // along the row and 3 down the column give about 0.75. The small term avoids 0 / 0 in flat
        // areas.
        const float m = sv / (sv + sh + 0.0001f);
        for (int p = 0; p < 3; ++p) {
            float* c = lab->row(p, y);
            const float vert = (lab->row(p, y - 1)[x] + lab->row(p, y + 1)[x]) * 0.5f;
            const float horz = (c[x - 1] + c[x + 1]) * 0.5f;
            // Two thirds come from the neighbours and one third from the old value: vertical mean
            // 50, horizontal mean 70, m 0.75 and an old value of 40 give 0.67 * 65 + 0.33 * 40 =
            // 56.75.
            c[x] = 0.67f * ((1.0f - m) * vert + m * horz) + (1.0f - 0.67f) * c[x];
        }
    });
}

void KsRGGBEngine2::postFilter(Plane& lab) const
{
    // Expects L*a*b* planes: the medians go to both chroma planes, while lightness is only kept
    // within 2 units of its neighbours' range, so detail is not blurred.
    requirePlanes(lab, 3, "postFilter");
    ksMedian3x3InPlace(lab, 1);
    ksMedian3x3InPlace(lab, 2);
    ksClampToNeighboursOffsetInPlace(lab, 0, -2.0f, 2.0f);
}

Plane KsRGGBEngine2::demosaic(const Plane& raw)
{
    requirePlanes(raw, 4, "demosaic");
    if (raw->width <= 0 || raw->height <= 0)
        throw KsEx(QString("KsRGGBEngine2::demosaic: Empty raw planes (%1 x %2)").arg(raw->width).arg(raw->height));
    // Every plane from here on is full size, twice the raw planes in both directions.
    const int w = 2 * raw->width, h = 2 * raw->height;
    KsBayer bayer;
    bayer.init(m_cfaPattern);
    // The local KsBayer knows nothing of this engine's settings, so pattern and clip levels have
    // to be passed before interpolate.
    bayer.setClipLevels(m_clipLevels[0], m_clipLevels[1], m_clipLevels[2]);
    Plane hi = KsPlanarData::create(3, w, h);
    Plane vi = KsPlanarData::create(3, w, h);
    // Both candidates come out in L*a*b*.
    bayer.interpolate(raw, hi, vi, &m_transform);
    Plane m = KsPlanarData::createSinglePlane(w, h);
    // The masks test measured samples, not interpolated ones, so the four raw planes are put back
    // into one full-size mosaic.
    bayer.mosaic(raw, m);

    Plane maskA = buildMask(m, hi, vi, false);
    // Only the masks read the mosaic.
    if (m_mode <= 1)
        m = Plane();
    // The costs serve the blend and, unchanged by it, the refinement's
    // finest level.
    Plane ch = horizontalCost(hi);
    Plane cv = verticalCost(vi);
    // Needs both costs and has to come before the blend, which reads the mask.
    relaxMask(maskA, ch, cv);
    // Without the refinement nothing reads the row candidate after the
    // blend, which mixes each sample in place.
    Plane q = m_mode > 1 ? KsPlanarData::create(3, w, h) : hi;
    // In modes up to 1, q is the same image as hi, so hi is overwritten here and must not be read
    // as the row candidate afterwards.
    blend(hi, vi, ch, cv, maskA, false, q);
    if (m_mode > 1) {
        // Built from hi and vi, which are still intact because q is a separate image in these
        // modes.
        const Plane maskB = buildMask(m, hi, vi, true);
        Plane d = KsPlanarData::create(3, w, h);
        // Four levels with hard weights; the costs receive the guide term here and are released
        // right after.
        refineWithCosts(4, hi, vi, ch, cv, maskB, true, d);
        ch = Plane();
        cv = Plane();
        // In mode 2 the refined result goes in where the relaxed first mask is set; higher modes
        // use the second mask.
        const Plane& f = m_mode == 2 ? maskA : maskB;
        // Only marked pixels take the refined value. With mask samples of 1 it replaces the blend
        // entirely; elsewhere q keeps the soft blend.
        for (int y = 0; y < h; ++y) {
            const float* fr = f->row(0, y);
            for (int p = 0; p < 3; ++p) {
                float* o = q->row(p, y);
                const float* r = d->row(p, y);
                for (int x = 0; x < w; ++x)
                    if (fr[x] > kSet)
                        o[x] = fr[x] * r[x] + (1.0f - fr[x]) * o[x];
            }
        }
        // Uses the same mask as the replacement, since that is where hard decisions may have left
        // steps between green and non-green sites.
        smoothGreenSites(q, f);
    }
    // Only q is read from here on; the others' blocks go back for reuse.
    ch = Plane();
    cv = Plane();
    hi = Plane();
    vi = Plane();
    m = Plane();
    maskA = Plane();
    // The filter treats lightness and chroma separately, so it has to run before the conversion
    // out of L*a*b*.
    postFilter(q);
    m_transform.fromLab(q, q);
    return q;
}

void KsRGGBEngine2::paintMask(const Plane& mask, Plane& lab)
{
    requireSize(mask, lab, "paintMask");
    requirePlanes(lab, 3, "paintMask");
    // These are L*, a* and b* values, so the painting belongs on an image that has not yet been
    // converted back.
    const float colour[3] = {50.0f, 60.0f, 40.0f};
    for (int y = 0; y < mask->height; ++y)
        for (int x = 0; x < mask->width; ++x)
            if (at(*mask, y, x) > kSet)
                for (int p = 0; p < 3; ++p)
                    lab->row(p, y)[x] = colour[p];
}

void KsRGGBEngine2::detectGreenOrder(const Plane& m, Plane& mask) const
{
    requireSize(m, mask, "detectGreenOrder");
    forInnerNonGreen(m->width, m->height, nonGreenColumn(), [&](int y, int x) {
        const float d = at(*m, y, x - 1), e = at(*m, y, x + 1), f = at(*m, y - 1, x), g = at(*m, y + 1, x);
        // One percent of the mean of the four greens.
        const float t = (d + e + f + g) * 0.0025f;
        // Marks a site when both greens of one axis exceed both of the other by more than t. With
        // 110 and 112 above and below, 100 and 101 beside, t is about 1.06 and 110 - 101 = 9
        // passes. Sites are only set, never cleared, so the caller supplies the starting mask.
        if (std::min(f, g) - std::max(d, e) > t || std::min(d, e) - std::max(f, g) > t)
            at(*mask, y, x) = 1.0f;
    });
}

void KsRGGBEngine2::keepSupported(const Plane& mask, Plane& dst) const
{
    requireSize(mask, dst, "keepSupported");
    // Clearing dst before mask is read means the two must not be the same plane.
    dst->fill(0.0f);
    forInnerNonGreen(mask->width, mask->height, nonGreenColumn(), [&](int y, int x) {
        if (at(*mask, y, x) < kSet)
            return;
        // Samples two apart have the same site parity, so both sums count other non-green sites.
        const float straight = at(*mask, y, x - 2) + at(*mask, y, x + 2) + at(*mask, y - 2, x) + at(*mask, y + 2, x);
        const float diagonal =
            at(*mask, y - 2, x - 2) + at(*mask, y - 2, x + 2) + at(*mask, y + 2, x - 2) + at(*mask, y + 2, x + 2);
        // A marked site is kept if at least three of the four straight or three of the four
        // diagonal ones are marked with 1.
        if (straight >= 3.0f || diagonal >= 3.0f)
            at(*dst, y, x) = 1.0f;
    });
}

void KsRGGBEngine2::dilate3x3(const Plane& src, Plane& dst)
{
    requireSize(src, dst, "dilate3x3");
    dst->fill(0.0f);
    // Set samples in the outermost rows and columns are not spread, which keeps the 3 x 3 writes
    // inside the plane. src and dst must differ, or the growth would feed on itself.
    for (int y = 1; y < src->height - 1; ++y)
        for (int x = 1; x < src->width - 1; ++x)
            if (at(*src, y, x) >= 1.0f)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        at(*dst, y + dy, x + dx) = 1.0f;
}

void KsRGGBEngine2::copyMasked(const Plane& src, const Plane& mask, Plane& dst)
{
    requireSize(src, mask, "copyMasked");
    requireSize(src, dst, "copyMasked");
    // Takes the planes both images share; unmarked pixels of dst stay as they are.
    for (int p = 0; p < std::min(src->planes, dst->planes); ++p)
        for (int y = 0; y < src->height; ++y)
            for (int x = 0; x < src->width; ++x)
                if (at(*mask, y, x) > kSet)
                    dst->row(p, y)[x] = src->row(p, y)[x];
}

void KsRGGBEngine2::fillNonGreen(Plane& mask) const
{
    KsPlanarData& k = *mask;
    // Fills in place, and the diagonal neighbours are themselves visited sites. A site filled in
    // one row therefore already counts for the row below, and gaps can close downwards in a single
    // call.
    forRing1(k.width, k.height, nonGreenColumn(), false, [&](int y, int x) {
        if (at(k, y - 1, x - 1) + at(k, y - 1, x + 1) + at(k, y + 1, x - 1) + at(k, y + 1, x + 1) >= 3.0f)
            at(k, y, x) = 1.0f;
    });
}

void KsRGGBEngine2::setMaskAt(Plane& mask, const std::vector<KsPoint>& positions, float value)
{
    for (const KsPoint& p : positions)
        if (p.x >= 0 && p.y >= 0 && p.x < mask->width && p.y < mask->height)
            at(*mask, p.y, p.x) = value;
}

bool KsRGGBEngine2::isSetAt(const Plane& mask, int x, int y)
{
    // A position outside the mask counts as not set; the bounds tests have to precede the read.
    return x >= 0 && y >= 0 && x < mask->width && y < mask->height && at(*mask, y, x) > kSet;
}
