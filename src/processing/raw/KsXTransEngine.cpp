#include "processing/raw/KsXTransEngine.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"
#include "core/KsReadLocker.h"
#include "core/KsStatus.h"
#include "numerics/KsVector.h"
#include "pixel/KsMedianFilters.h"
#include "pixel/KsPixelRaster.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsXTransPattern.h"
#include "processing/color/KsCameraMatrix.h"
#include "processing/raw/KsXTransWorkThread.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const int kBlock = 256;
const int kMargin = 16;
const KsPixel kFill(64.0f, 64.0f, 64.0f, 256.0f);
// Weight of the chroma change across a direction in its homogeneity cost.
// That term catches false colour, but it also charges the direction that
// runs along a true colour edge with the edge itself, while a direction
// that blurs across the edge flattens it; at 1/4 the blurred direction wins
// along long straight edges, and how far it wins depends on which pattern
// row or column the edge falls on (the rows of mixed red and blue hold the
// sparsest green). At 1/8 the error along such edges is about halved on
// every pattern row and column, and textured photos keep their
// false-colour suppression.
const float kAcrossChromaWeight = 0.125f;
// Change of a pixel's chroma (a*, b*) by the median from which its
// lightness is taken wholly from its measured sample.
const float kFalseColourChroma = 60.0f;
// Spread of the four directions' greens at a red or blue site, as the
// difference of the square roots of the highest and the lowest (the 0 to
// 256 scale, so 16 at full scale), from which the pixel's lightness starts
// to follow its measured sample, and the further spread over which that
// share grows to the whole.
const float kDirectionSpread = 4.5f;
const float kDirectionSpreadRange = 2.0f;

int mod6(int v) { return ((v % 6) + 6) % 6; }
float rcp(float v) { return ksFastReciprocal(v); }
float sq(float v) { return v * v; }

KsMatrix scaledRows(const KsMatrix& matrix, const float gains[3])
{
    KsVector v(3);
    for (int i = 0; i < 3; ++i)
        v[i] = gains[i];
    KsMatrix scaled(matrix);
    scaled.scaleRows(v);
    return scaled;
}

int mod3(int v) { return ((v % 3) + 3) % 3; }

// Buffer geometry of one block: cell origin and the pattern colour of a
// buffer position. The passes cover the same buffer rows and columns
// whatever the phases, every position whose neighbours up to 3 away lie in
// the buffer, so that the unfinished edges sit at a fixed distance from the
// block and the margin absorbs them for every phase alike.
struct Cells {
    Cells(int column0, int row0, int w, int h) : c0(column0), r0(row0), width(w), height(h)
    {
        for (int r = 0; r < 6; ++r)
            for (int q = 0; q < 6; ++q)
                colors[r][q] = KsXTransPattern::colorAt(q, r);
    }
    int c0, r0, width, height;
    // The pattern table, read inline by the per-pixel loops.
    int colors[6][6];
    int color(int y, int x) const { return colors[mod6(y - r0)][mod6(x - c0)]; }
    static constexpr int first = 3;
    int rowEnd() const { return height - 3; }
    int columnEnd() const { return width - 3; }
    // First covered column of pattern column q.
    int firstColumn(int q) const { return first + mod6(c0 + q - first); }
};

struct Planes {
    KsPlanarData& b;
    float& at(int p, int y, int x) const { return b.row(p, y)[x]; }
    float& g(int y, int x) const { return at(1, y, x); }
};

// Search of the first positive sample from `from` stepping by `step`, at most
// 6 samples and not past `limit` (inclusive); 40 when none is found.
template <typename Get>
float firstPositive(int from, int step, int limit, Get get)
{
    for (int i = 0, k = from; i < 6 && (step > 0 ? k <= limit : k >= limit); ++i, k += step) {
        const float v = get(k);
        if (v > 0.0f)
            return v;
    }
    return 40.0f;
}

void fillBands(KsPlanarData& b, int cl, int ct, int cr, int cb)
{
    const int wb = b.width, hb = b.height;
    for (int p = 0; p < 3; ++p) {
        auto at = [&](int y, int x) -> float& { return b.row(p, y)[x]; };
        if (cb <= ct || cr <= cl)
            continue;
        for (int x = cl; x < cr; ++x) {
            if (ct > 0) {
                const float v = firstPositive(ct, 1, cb - 1, [&](int y) { return at(y, x); });
                for (int y = 0; y < ct; ++y)
                    at(y, x) = v;
            }
            if (cb < hb) {
                const float v = firstPositive(cb - 1, -1, ct, [&](int y) { return at(y, x); });
                for (int y = cb; y < hb; ++y)
                    at(y, x) = v;
            }
        }
        for (int y = 0; y < hb; ++y) {
            if (cl > 0) {
                const float v = firstPositive(cl, 1, cr - 1, [&](int x) { return at(y, x); });
                for (int x = 0; x < cl; ++x)
                    at(y, x) = v;
            }
            if (cr < wb) {
                const float v = firstPositive(cr - 1, -1, cl, [&](int x) { return at(y, x); });
                for (int x = cr; x < wb; ++x)
                    at(y, x) = v;
            }
        }
    }
}

// Green at the red and blue sites along direction (dy, dx).
void greenPass(const Planes& P, const Cells& c, int dy, int dx)
{
    const bool diagonal = dy != 0 && dx != 0;
    for (int y = Cells::first; y < c.rowEnd(); ++y)
        for (int x = Cells::first; x < c.columnEnd(); ++x) {
            const int own = c.color(y, x);
            if (own == 1)
                continue;
            const bool minusGreen = c.color(y - dy, x - dx) == 1;
            const bool plusGreen = c.color(y + dy, x + dx) == 1;
            if (!diagonal && minusGreen && plusGreen) {
                P.g(y, x) = 0.68f * (P.g(y - dy, x - dx) + P.g(y + dy, x + dx)) -
                            0.18f * (P.g(y - 2 * dy, x - 2 * dx) + P.g(y + 2 * dy, x + 2 * dx));
                continue;
            }
            const int ay = plusGreen ? dy : -dy, ax = plusGreen ? dx : -dx;
            const float gA = P.g(y + ay, x + ax), gM2 = P.g(y - 2 * ay, x - 2 * ax);
            if (!diagonal) {
                const float cx = P.at(own, y, x), c2 = P.at(own, y + 2 * ay, x + 2 * ax);
                const float h = std::min(4.0f, ((gA + gM2) * 0.5f) * rcp(std::max((cx + c2) * 0.5f, 1e-6f)));
                P.g(y, x) = 0.36f * h * (cx - c2) + 0.87f * gA + 0.13f * gM2;
            } else {
                const int other = 2 - own;
                const float cm = P.at(other, y - ay, x - ax), c2 = P.at(other, y + 2 * ay, x + 2 * ax);
                const float h = std::min(4.0f, ((gM2 + gA) * 0.5f) * rcp(std::max((cm + c2) * 0.5f, 1e-6f)));
                P.g(y, x) = 0.68f * (h * cm + gA) - 0.18f * (h * c2 + gM2);
            }
        }
}

void clampPair(const Planes& P, int y0, int x0, int y1, int x1, const int (&n)[6][2])
{
    float lo = P.g(n[0][0], n[0][1]), hi = lo;
    for (int i = 1; i < 6; ++i) {
        lo = std::min(lo, P.g(n[i][0], n[i][1]));
        hi = std::max(hi, P.g(n[i][0], n[i][1]));
    }
    P.g(y0, x0) = std::max(lo, std::min(hi, P.g(y0, x0)));
    P.g(y1, x1) = std::max(lo, std::min(hi, P.g(y1, x1)));
}

void greenClamp(const Planes& P, const Cells& c)
{
    for (int y = 1 + mod3(c.r0 - 1); y < c.height - 2; y += 3)
        for (int x = 1 + mod3(c.c0 + 1); x < c.width - 1; x += 3) {
            const int n[6][2] = {{y - 1, x}, {y + 2, x}, {y, x - 1}, {y, x + 1}, {y + 1, x - 1}, {y + 1, x + 1}};
            clampPair(P, y, x, y + 1, x, n);
        }
    for (int y = 1 + mod3(c.r0 + 1); y < c.height - 2; y += 3)
        for (int x = 1 + mod3(c.c0 - 1); x < c.width - 2; x += 3) {
            const int n[6][2] = {{y, x - 1}, {y, x + 2}, {y - 1, x}, {y - 1, x + 1}, {y + 1, x}, {y + 1, x + 1}};
            clampPair(P, y, x, y, x + 1, n);
        }
}

void pairEstimate(const Planes& P, int color, int y, int x, int ay, int ax, int by, int bx)
{
    const float gx = P.g(y, x), gA = P.g(y + ay, x + ax), gB = P.g(y + by, x + bx);
    const float cA = P.at(color, y + ay, x + ax), cB = P.at(color, y + by, x + bx);
    const float h = ((cA + cB) * 0.5f) * rcp((gx + gA + gB) * 0.33333f + 0.001f);
    const float dA = sq(gx - gA), dB = sq(gx - gB);
    const float w = dA * rcp(dB + dA + 0.001f);
    P.at(color, y, x) = std::max(1e-6f, (h * (gx - gA) + cA) * (1.0f - w) + (h * (gx - gB) + cB) * w);
}

void differenceEstimate(const Planes& P, int color, int y, int x)
{
    auto d = [&](int yy, int xx) { return P.at(color, yy, xx) - P.g(yy, xx); };
    P.at(color, y, x) = P.g(y, x) + 0.25f * (d(y, x + 1) + d(y, x - 1) + d(y + 1, x) + d(y - 1, x));
}

enum { R = 1, B = 2, RB = 3, DIFF = 4 };

// One entry of a red and blue pass: at pattern column `col` of the rows in
// `rows` (bit per row phase), colours `what` from offsets A and B.
struct Entry {
    int rows, col, what, ay, ax, by, bx;
};
struct Step {
    std::vector<Entry> entries;
};

constexpr int row(int p) { return 1 << p; }

// Four entries of one colour layout (cols 0, 1, 3, 4) sharing offsets.
std::vector<Entry> four(int rows, const int what[4], int ay, int ax, int by, int bx)
{
    const int cols[4] = {0, 1, 3, 4};
    std::vector<Entry> e;
    for (int i = 0; i < 4; ++i)
        e.push_back({rows, cols[i], what[i], ay, ax, by, bx});
    return e;
}

// The pattern repeats moved three columns and three rows, so rows 0 and 1
// take the partner colour three columns away exactly as rows 3 and 4 do:
// the result then does not depend on which of the two equal phases names
// the mosaic.
std::vector<Step> horizontalSteps()
{
    const int s5[4] = {R, B, B, R}, s8[4] = {B, R, R, B};
    return {
        {{{row(2), 2, R, 0, 1, 0, -1}, {row(2), 2, B, 0, 2, 0, -2}, {row(2), 5, B, 0, 1, 0, -1},
          {row(2), 5, R, 0, 2, 0, -2}}},
        {{{row(5), 2, B, 0, 1, 0, -1}, {row(5), 2, R, 0, 2, 0, -2}, {row(5), 5, R, 0, 1, 0, -1},
          {row(5), 5, B, 0, 2, 0, -2}}},
        {{{row(0), 2, B, 0, 3, 0, -3}, {row(0), 5, R, 0, 3, 0, -3}}},
        {{{row(1), 2, R, 0, 3, 0, -3}, {row(1), 5, B, 0, 3, 0, -3}}},
        {four(row(2), s5, 0, 1, 0, -1)},
        {{{row(3), 2, R, 0, 3, 0, -3}, {row(3), 5, B, 0, 3, 0, -3}}},
        {{{row(4), 2, B, 0, 3, 0, -3}, {row(4), 5, R, 0, 3, 0, -3}}},
        {four(row(5), s8, 0, 1, 0, -1)},
        {{{row(0) | row(3), 0, RB, 0, 2, 0, -1}, {row(0) | row(3), 3, RB, 0, 2, 0, -1},
          {row(0) | row(3), 1, RB, 0, 1, 0, -2}, {row(0) | row(3), 4, RB, 0, 1, 0, -2}}},
        {{{row(1) | row(4), 0, RB, 0, 2, 0, -1}, {row(1) | row(4), 3, RB, 0, 2, 0, -1},
          {row(1) | row(4), 1, RB, 0, 1, 0, -2}, {row(1) | row(4), 4, RB, 0, 1, 0, -2}}},
    };
}

std::vector<Step> verticalSteps()
{
    const int s5[4] = {R, B, B, R}, s8[4] = {B, R, R, B}, all[4] = {RB, RB, RB, RB};
    return {
        {{{row(2), 2, R, 2, 0, -2, 0}, {row(2), 2, B, 1, 0, -1, 0}, {row(2), 5, B, 2, 0, -2, 0},
          {row(2), 5, R, 1, 0, -1, 0}}},
        {{{row(5), 2, B, 2, 0, -2, 0}, {row(5), 2, R, 1, 0, -1, 0}, {row(5), 5, R, 2, 0, -2, 0},
          {row(5), 5, B, 1, 0, -1, 0}}},
        {{{row(0), 2, B, 1, 0, -1, 0}, {row(0), 5, R, 1, 0, -1, 0}}},
        {{{row(1), 2, R, 1, 0, -1, 0}, {row(1), 5, B, 1, 0, -1, 0}}},
        {four(row(2), s5, 3, 0, -3, 0)},
        {{{row(3), 2, R, 1, 0, -1, 0}, {row(3), 5, B, 1, 0, -1, 0}}},
        {{{row(4), 2, B, 1, 0, -1, 0}, {row(4), 5, R, 1, 0, -1, 0}}},
        {four(row(5), s8, 3, 0, -3, 0)},
        {four(row(0) | row(3), all, 2, 0, -1, 0)},
        {four(row(1) | row(4), all, 1, 0, -2, 0)},
    };
}

// Diagonal passes; sx is 1 for step (1, 1) and -1 for step (1, -1).
std::vector<Step> diagonalSteps(int sx)
{
    // Offsets (2,2)/(-1,-1) and (-2,-2)/(1,1), mirrored for the anti-diagonal.
    const int f[4] = {2, 2 * sx, -1, -sx}, b[4] = {-2, -2 * sx, 1, sx};
    auto e = [&](int rows, int col, int what, const int (&o)[4]) {
        return Entry{rows, col, what, o[0], o[1], o[2], o[3]};
    };
    const int m[4] = {-1, -sx, 1, sx};     // (-1,-1); (1,1)
    const int am[4] = {1, -1, -1, 1};      // (1,-1); (-1,1)
    const bool diag = sx > 0;
    // Steps 3 and 6 differ between the two diagonals.
    const int(&s3a)[4] = diag ? f : b;
    const int(&s3b)[4] = diag ? b : f;
    std::vector<Step> s = {
        {{e(row(0), 2, B, f), e(row(0), 5, R, f)}},
        {{e(row(1), 2, R, b), e(row(1), 5, B, b)}},
        {{e(row(2), 0, R, s3a), e(row(2), 1, B, s3b), e(row(2), 3, B, s3a), e(row(2), 4, R, s3b)}},
        {{e(row(3), 2, R, f), e(row(3), 5, B, f)}},
        {{e(row(4), 2, B, b), e(row(4), 5, R, b)}},
        {{e(row(5), 0, B, s3a), e(row(5), 1, R, s3b), e(row(5), 3, R, s3a), e(row(5), 4, B, s3b)}},
        {{{row(2) | row(5), 2, DIFF, 0, 0, 0, 0}, {row(2) | row(5), 5, DIFF, 0, 0, 0, 0}}},
    };
    const int r03 = row(0) | row(3), r14 = row(1) | row(4);
    if (diag) {
        s.push_back({{e(r03, 0, RB, f), e(r03, 3, RB, f), e(r03, 1, RB, m), e(r03, 4, RB, m)}});
        s.push_back({{e(r14, 0, RB, m), e(r14, 3, RB, m), e(r14, 1, RB, b), e(r14, 4, RB, b)}});
    } else {
        s.push_back({{e(r03, 0, RB, am), e(r03, 3, RB, am), e(r03, 1, RB, f), e(r03, 4, RB, f)}});
        s.push_back({{e(r14, 0, RB, f), e(r14, 3, RB, f), e(r14, 1, RB, am), e(r14, 4, RB, am)}});
    }
    return s;
}

const std::vector<Step>& stepsOf(int direction)
{
    static const std::vector<Step> tables[4] = {horizontalSteps(), verticalSteps(), diagonalSteps(1),
                                                diagonalSteps(-1)};
    return tables[direction];
}

void redBluePass(const Planes& P, const Cells& c, int direction)
{
    for (const Step& step : stepsOf(direction))
        for (int y = Cells::first; y < c.rowEnd(); ++y) {
            const int phase = mod6(y - c.r0);
            for (const Entry& e : step.entries) {
                if (!(e.rows & (1 << phase)))
                    continue;
                for (int x = c.firstColumn(e.col); x < c.columnEnd(); x += 6) {
                    if (e.what == DIFF) {
                        differenceEstimate(P, 0, y, x);
                        differenceEstimate(P, 2, y, x);
                        continue;
                    }
                    if (e.what & R)
                        pairEstimate(P, 0, y, x, e.ay, e.ax, e.by, e.bx);
                    if (e.what & B)
                        pairEstimate(P, 2, y, x, e.ay, e.ax, e.by, e.bx);
                }
            }
        }
}

Cells cellsOf(const KsPlanarData& b, const KsRect& extended, int columnPhase, int rowPhase)
{
    return Cells(4 + mod6(columnPhase - extended.left - 4), 4 + mod6(rowPhase - extended.top - 4), b.width, b.height);
}

// Block buffers of the calling worker, kept between blocks of one size so
// that the large allocations are not returned to the system per block.
KsPlanarData& workerBuffer(int slot, int planes, int w, int h)
{
    thread_local KsRefPtr<KsPlanarData> buffers[8];
    KsRefPtr<KsPlanarData>& b = buffers[slot];
    if (!b || b->planes != planes || b->width != w || b->height != h)
        b = KsPlanarData::create(planes, w, h);
    return *b;
}

void readMosaicInto(const KsXTransEngine::Request& request, KsPlanarData& b)
{
    const KsRect& r = request.rect;
    const KsRect e(r.left - kMargin, r.top - kMargin, r.right + kMargin, r.bottom + kMargin);
    KsRefPtr<KsPlanarData> samples;
    int32_t w = 0, h = 0;
    {
        KsReadLocker lock(request.source->lock);
        w = request.source->width(lock);
        h = request.source->height(lock);
        samples = request.source->getFirstPlane(KsPixelRequest(e, KsPixelRequest::edgeLeave, kFill), lock);
    }
    const KsRect c = KsRect::intersected(e, KsRect(0, 0, w, h));
    b.fill(0.0f);
    for (int32_t y = c.top; y < c.bottom; ++y)
        for (int32_t x = c.left; x < c.right; ++x) {
            const int color = KsXTransPattern::colorOf(x, y, request.columnPhase, request.rowPhase);
            b.row(color, y - e.top)[x - e.left] = samples->row(0, y - e.top)[x - e.left];
        }
    fillBands(b, c.left - e.left, c.top - e.top, c.right - e.left, c.bottom - e.top);
}

// Chroma median: a* and b* of the buffer filtered with the separable median
// of five, lightness kept. Each plane is filtered from a copy (scratch
// planes 0 and 1 keep the unfiltered a* and b*): filtered in place, the rows
// above the current one would already hold medians, so that every row would
// depend on the whole block above it and blocks would not join seamlessly.
void chromaMedian(KsXYZTransform& transform, KsRefPtr<KsPlanarData>& rgb, KsRefPtr<KsPlanarData>& lab,
                  KsPlanarData& scratch)
{
    transform.toLab(rgb, lab);
    for (int p = 1; p < 3; ++p) {
        KsRefPtr<KsPlanarData> copy = scratch.planeView(p - 1);
        KsRefPtr<KsPlanarData> plane = lab->planeView(p);
        for (int y = 0; y < lab->height; ++y)
            std::copy(plane->row(0, y), plane->row(0, y) + lab->width, copy->row(0, y));
        ksMedianSeparable5(copy, plane);
    }
    transform.fromLab(lab, rgb);
}

// How far the four directional greens at (y, x) disagree, as a share from
// 0 to 1 (0 at green sites, where all four hold the sample).
float directionShare(const KsRefPtr<KsPlanarData> (&directions)[4], int y, int x)
{
    float lo = directions[0]->row(1, y)[x], hi = lo;
    for (int k = 1; k < 4; ++k) {
        const float g = directions[k]->row(1, y)[x];
        lo = std::min(lo, g);
        hi = std::max(hi, g);
    }
    const float spread = std::sqrt(std::max(hi, 0.0f)) - std::sqrt(std::max(lo, 0.0f));
    return std::min(1.0f, std::max(0.0f, spread - kDirectionSpread) * (1.0f / kDirectionSpreadRange));
}

// The median keeps the lightness of the blend, which comes mostly from the
// two estimated planes of a photosite; where those fail (strokes one or two
// pixels wide) it turns the false colour into grey at the wrong lightness
// and moves the sample the sensor measured there far off (a blue site read
// 74 written 154 on the 8-bit scale). How far the median moved a pixel's
// chroma tells how far its blended colour was off; in that share, up to
// the whole at a chroma change of kFalseColourChroma, the pixel's three
// planes move together until its own plane holds the measured sample. The
// pixel keeps the median's chroma: the lightness of the moved colour
// replaces L in lab, and lab goes back into rgb. A sample at its clip level
// only bounds the lightness from below, so it never moves a colour down.
// The chroma change depends on the camera matrix (a wide-gamut one makes
// every change smaller), and it misses the strokes whose blended colour is
// wrong in lightness more than in chroma: there the four directions' greens
// lie far apart and the lowest cost can pick the wrong one (a thin stroke of
// green 86 read 196, 134, 83 and 178, the 83 with the highest cost). So the
// share is at least that of the directions' spread (directionShare), which
// reads the camera's samples alone.
void lightnessFromSamples(KsXYZTransform& transform, KsRefPtr<KsPlanarData>& rgb, KsRefPtr<KsPlanarData>& lab,
                          const KsPlanarData& unfiltered, const KsRefPtr<KsPlanarData> (&directions)[4],
                          const Cells& c, const float (&clipLevels)[3])
{
    // No pass changes a site's own plane, so any direction holds the samples.
    const KsPlanarData& mosaic = *directions[0];
    const int w = rgb->width;
    const float* m = transform.forwardMatrix().rowData(1);
    const float limit = transform.limit();
    std::vector<float> f(size_t(std::max(w, 0)));
    for (int y = 0; y < rgb->height; ++y) {
        const float* a0 = unfiltered.row(0, y);
        const float* b0 = unfiltered.row(1, y);
        const float* a1 = lab->row(1, y);
        const float* b1 = lab->row(2, y);
        float* out[3] = {rgb->row(0, y), rgb->row(1, y), rgb->row(2, y)};
        for (int x = 0; x < w; ++x) {
            const float change = std::sqrt(sq(a1[x] - a0[x]) + sq(b1[x] - b0[x]));
            const float share =
                std::min(1.0f, std::max(change * (1.0f / kFalseColourChroma), directionShare(directions, y, x)));
            const int own = c.color(y, x);
            const float measured = mosaic.row(own, y)[x];
            float shift = share * (measured - out[own][x]);
            if (measured >= clipLevels[own])
                shift = std::max(shift, 0.0f);
            float lum = 0.0f;
            for (int p = 0; p < 3; ++p) {
                out[p][x] = std::max(0.0f, out[p][x] + shift);
                lum += m[p] * std::min(out[p][x], limit);
            }
            f[size_t(x)] = lum;
        }
        ksLabCurve(f.data(), f.data(), w);
        float* L = lab->row(0, y);
        for (int x = 0; x < w; ++x)
            L[x] = 116.0f * f[size_t(x)] - 16.0f;
    }
    transform.fromLab(lab, rgb);
}

} // namespace

KsXTransEngine::KsXTransEngine() : m_progressFlag(&m_queueLock, true, false)
{
    KsCameraMatrix camera;
    if (camera.initForCamera(QStringLiteral("FujiFilm"), QStringLiteral("Fujifilm X-Pro1")))
        m_transform.setMatrix(scaledRows(camera.cameraToWorking(), m_gains));
}

KsXTransEngine::~KsXTransEngine() = default;

void KsXTransEngine::setCfaPhase(int column, int row)
{
    m_columnPhase = column;
    m_rowPhase = row;
}

void KsXTransEngine::setCameraMatrix(const KsMatrix& cameraToWorking, float gainR, float gainG, float gainB)
{
    m_gains[0] = gainR;
    m_gains[1] = gainG;
    m_gains[2] = gainB;
    m_transform.setMatrix(scaledRows(cameraToWorking, m_gains));
}

void KsXTransEngine::setClipLevels(float r, float g, float b)
{
    m_clipLevels[0] = r;
    m_clipLevels[1] = g;
    m_clipLevels[2] = b;
}

KsRefPtr<KsPlanarData> KsXTransEngine::readMosaic(const Request& request)
{
    const KsRect& r = request.rect;
    KsRefPtr<KsPlanarData> b = KsPlanarData::create(3, r.right - r.left + 2 * kMargin, r.bottom - r.top + 2 * kMargin);
    readMosaicInto(request, *b);
    return b;
}

void KsXTransEngine::interpolateDirection(KsPlanarData& buffer, int direction, int c0, int r0)
{
    const Cells c(c0, r0, buffer.width, buffer.height);
    const Planes P{buffer};
    const int steps[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
    greenPass(P, c, steps[direction][0], steps[direction][1]);
    greenClamp(P, c);
    redBluePass(P, c, direction);
}

void KsXTransEngine::homogeneity(const KsPlanarData& lab, int direction, KsPlanarData& cost, KsPlanarData& scratch)
{
    // Direction step e, perpendicular p, smoothing step s, all (dy, dx).
    static const int E[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
    static const int Pp[4][2] = {{1, 0}, {0, 1}, {1, -1}, {1, 1}};
    static const int S[4][2] = {{1, 0}, {0, 1}, {0, 1}, {1, 1}};
    const int wb = lab.width, hb = lab.height;
    auto sigma = [&](int plane, int y, int x, const int (&o)[2]) {
        const float c = lab.row(plane, y)[x];
        const float plus = lab.row(plane, y + o[0])[x + o[1]], minus = lab.row(plane, y - o[0])[x - o[1]];
        return sq(c - plus) + sq(minus - c) + sq(minus - plus);
    };
    auto D = [&](int y, int x) -> float& { return scratch.row(0, y)[x]; };
    auto Sm = [&](int y, int x) -> float& { return scratch.row(1, y)[x]; };
    scratch.fill(0.0f);
    cost.fill(0.0f);
    const int(&e)[2] = E[direction];
    const int(&p)[2] = Pp[direction];
    const int(&s)[2] = S[direction];
    for (int y = 1; y < hb - 1; ++y)
        for (int x = 1; x < wb - 1; ++x)
            D(y, x) = 2.0f * sigma(0, y, x, e) + sigma(1, y, x, e) + sigma(2, y, x, e) +
                      kAcrossChromaWeight * (sigma(1, y, x, p) + sigma(2, y, x, p));
    for (int y = 1; y < hb - 1; ++y)
        for (int x = 1; x < wb - 1; ++x)
            Sm(y, x) = D(y, x) + (D(y - s[0], x - s[1]) + D(y + s[0], x + s[1])) * 0.5f;
    for (int y = 2; y < hb - 2; ++y)
        for (int x = 2; x < wb - 2; ++x)
            cost.row(0, y)[x] = Sm(y, x) + std::min(Sm(y - e[0], x - e[1]), Sm(y + e[0], x + e[1]));
}

void KsXTransEngine::blendDirections(const KsRefPtr<KsPlanarData> buffers[4], const KsPlanarData& costs,
                                     KsPlanarData& output)
{
    for (int y = 0; y < output.height; ++y)
        for (int x = 0; x < output.width; ++x) {
            float w[4], sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                w[k] = rcp(sq(std::max(costs.row(k, y)[x], 0.001f)));
                sum += w[k];
            }
            const float norm = rcp(sum);
            for (int j = 0; j < 3; ++j) {
                float v = 0.0f;
                for (int k = 0; k < 4; ++k)
                    v += w[k] * buffers[k]->row(j, y)[x];
                output.row(j, y)[x] = v * norm;
            }
        }
}

void KsXTransEngine::processBlock(const Request& request)
{
    const KsRect& r = request.rect;
    const KsRect e(r.left - kMargin, r.top - kMargin, r.right + kMargin, r.bottom + kMargin);
    const int wb = e.right - e.left, hb = e.bottom - e.top;
    KsRefPtr<KsPlanarData> b[4];
    for (int k = 0; k < 4; ++k)
        b[k] = &workerBuffer(k, 3, wb, hb);
    readMosaicInto(request, *b[0]);
    const Cells c = cellsOf(*b[0], e, request.columnPhase, request.rowPhase);
    for (int k = 1; k < 4; ++k)
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < hb; ++y)
                std::copy(b[0]->row(p, y), b[0]->row(p, y) + wb, b[k]->row(p, y));
    for (int k = 0; k < 4; ++k)
        interpolateDirection(*b[k], k, c.c0, c.r0);

    KsXYZTransform& transform = *request.transform;
    KsRefPtr<KsPlanarData> lab = &workerBuffer(4, 3, wb, hb);
    KsRefPtr<KsPlanarData> costs = &workerBuffer(5, 4, wb, hb);
    KsPlanarData& scratch = workerBuffer(6, 2, wb, hb);
    for (int k = 0; k < 4; ++k) {
        transform.toLab(b[k], lab);
        KsRefPtr<KsPlanarData> plane = costs->planeView(k);
        homogeneity(*lab, k, *plane, scratch);
    }
    KsRefPtr<KsPlanarData> out = &workerBuffer(7, 3, wb, hb);
    blendDirections(b, *costs, *out);

    chromaMedian(transform, out, lab, scratch);
    lightnessFromSamples(transform, out, lab, scratch, b, c, request.clipLevels);

    KsRefPtr<KsPlanarData> block = KsPlanarData::create(3, r.right - r.left, r.bottom - r.top);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < block->height; ++y)
            std::copy(out->row(p, y + kMargin) + kMargin, out->row(p, y + kMargin) + kMargin + block->width,
                      block->row(p, y));
    KsReadLocker lock(request.destination->lock);
    request.destination->putPixels(KsPixelRequest(r, KsPixelRequest::edgeLeave, kFill), block, lock);
}

void KsXTransEngine::queueBlocks(const KsPixelRaster& source, KsPixelRaster& destination)
{
    int32_t w = 0, h = 0;
    {
        KsReadLocker lock(source.lock);
        if (source.planes(lock) != 1)
            throw KsEx("KsXTransEngine: the source raster must have one plane");
        w = source.width(lock);
        h = source.height(lock);
    }
    {
        KsReadLocker lock(destination.lock);
        if (destination.planes(lock) < 3 || destination.width(lock) != w || destination.height(lock) != h)
            throw KsEx("KsXTransEngine: the destination raster must have three planes of the source's size");
    }
    KsCriticalSectionLocker locker(&m_queueLock);
    m_queue.clear();
    for (int32_t top = 0; top < h; top += kBlock)
        for (int32_t left = 0; left < w; left += kBlock) {
            KsRefPtr<Request> r(new Request);
            r->source = &source;
            r->destination = &destination;
            r->rect = KsRect(left, top, std::min(left + kBlock, w), std::min(top + kBlock, h));
            r->columnPhase = m_columnPhase;
            r->rowPhase = m_rowPhase;
            std::copy(m_clipLevels, m_clipLevels + 3, r->clipLevels);
            std::copy(m_gains, m_gains + 3, r->gains);
            r->transform = &m_transform;
            m_queue.push_back(r);
        }
}

KsRefPtr<KsXTransEngine::Request> KsXTransEngine::takeRequest()
{
    KsCriticalSectionLocker locker(&m_queueLock);
    const size_t n = m_queue.size();
    KsRefPtr<Request> request;
    if (n > 0) {
        request = m_queue.front();
        m_queue.pop_front();
    }
    if (n % 16 == 0)
        m_progressFlag.set(true, locker);
    return request;
}

bool KsXTransEngine::stopRequested() const
{
    return m_stop.load() || (m_status && m_status->isCancelled());
}

void KsXTransEngine::workerFailed(std::exception_ptr failure)
{
    KsCriticalSectionLocker locker(&m_queueLock);
    if (!m_failure)
        m_failure = failure;
    m_stop = true;
}

void KsXTransEngine::workerExited()
{
    KsCriticalSectionLocker locker(&m_queueLock);
    --m_running;
    m_progressFlag.set(true, locker);
}

void KsXTransEngine::showProgress(KsStatus* status, int blocks)
{
    status->begin(0, blocks + 1, true);
    status->showMessage(QStringLiteral("Demosaicing..."));
    for (;;) {
        size_t c = 0;
        bool finished = false;
        {
            KsCriticalSectionLocker locker(&m_queueLock);
            m_progressFlag.waitUntilTrue(locker);
            c = m_queue.size();
            m_progressFlag.set(false, locker);
            finished = m_running == 0 || m_failure;
        }
        if (status->isCancelled())
            m_stop = true;
        status->showProgress(blocks - int(c) + 1, QString());
        if (c == 0 || finished || m_stop)
            break;
    }
    status->end();
}

bool KsXTransEngine::run(const KsPixelRaster& source, KsPixelRaster& destination, KsStatus* status)
{
    queueBlocks(source, destination);
    const int blocks = int(m_queue.size());
    int count = m_workerCount;
    if (count <= 0) {
        uint32_t cores = 1, logical = 1;
        ksCountProcessors(cores, logical);
        count = int(std::max<uint32_t>(1, cores));
    }
    m_status = status;
    m_stop = false;
    m_failure = nullptr;
    std::vector<std::unique_ptr<KsXTransWorkThread>> workers;
    for (int i = 0; i < count; ++i)
        workers.emplace_back(new KsXTransWorkThread(this, m_transform));
    {
        KsCriticalSectionLocker locker(&m_queueLock);
        m_progressFlag.set(false, locker);
        m_running = count;
    }
    for (auto& w : workers)
        w->start();
    if (status)
        showProgress(status, blocks);
    for (auto& w : workers)
        w->wait();
    workers.clear();
    m_status = nullptr;
    bool untaken = false;
    {
        KsCriticalSectionLocker locker(&m_queueLock);
        untaken = !m_queue.empty();
        m_queue.clear();
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
    return !untaken;
}
