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
#include "color/KsCameraMatrix.h"
#include "processing/raw/KsXTransWorkThread.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const int kBlock = 256;
const int kMargin = 16;
const KsPixel kFill(64.0f, 64.0f, 64.0f, 256.0f);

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

KsRect extendedRect(const KsRect& r) { return KsRect(r.left - kMargin, r.top - kMargin, r.right + kMargin, r.bottom + kMargin); }

// Geometry of one block buffer: the cell origin (c0, r0), the pattern
// colour of a buffer position and the rows the passes cover. Columns run
// from c0 to the buffer width; positions near the right edge read up to
// three samples into the spare tail of their row, which the mosaic reading
// sets to 0, and lie in the margin.
struct Cells {
    Cells(int column0, int row0, int w, int h) : c0(column0), r0(row0), width(w), height(h)
    {
        end = r0 + 6 * ((height - r0 - 4) / 6);
        for (int r = 0; r < 6; ++r)
            for (int q = 0; q < 6; ++q)
                colors[r][q] = KsXTransPattern::colorAt(q, r);
    }
    int c0, r0, width, height, end;
    int colors[6][6];
    int rowPhase(int y) const { return mod6(y - r0); }
    int color(int y, int x) const { return colors[mod6(y - r0)][mod6(x - c0)]; }
};

struct Planes {
    KsPlanarData& b;
    float& at(int p, int y, int x) const { return b.row(p, y)[x]; }
    float& g(int y, int x) const { return at(1, y, x); }
};

// The first sample greater than 0 from `from` stepping by `step`, at most 6
// samples and not past `limit` (inclusive); 40 when there is none.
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

// Fills the parts of the buffer outside C = [cl, cr) x [ct, cb), plane by
// plane: above, below, then left and right of every row.
void fillBands(KsPlanarData& b, int cl, int ct, int cr, int cb)
{
    const int wb = b.width, hb = b.height;
    if (cb <= ct || cr <= cl)
        return;
    for (int p = 0; p < 3; ++p) {
        auto at = [&](int y, int x) -> float& { return b.row(p, y)[x]; };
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

// The samples of the extended rectangle e of a source of size w x h (in
// `samples`, laid out over e) stored into the plane of their colour.
void storeMosaic(const KsPlanarData& samples, const KsRect& e, int32_t w, int32_t h, int columnPhase, int rowPhase,
                 KsPlanarData& b)
{
    const KsRect c = KsRect::intersected(e, KsRect(0, 0, w, h));
    b.fill(0.0f);
    for (int32_t y = c.top; y < c.bottom; ++y)
        for (int32_t x = c.left; x < c.right; ++x) {
            const int color = KsXTransPattern::colorOf(x, y, columnPhase, rowPhase);
            b.row(color, y - e.top)[x - e.left] = samples.row(0, y - e.top)[x - e.left];
        }
    if (!c.isEmpty())
        fillBands(b, c.left - e.left, c.top - e.top, c.right - e.left, c.bottom - e.top);
}

void readMosaicInto(const KsXTransEngine::Request& request, KsPlanarData& b)
{
    const KsRect e = extendedRect(request.rect);
    if (request.sourceBuffer) {
        // The planar form: plane 0 of the source buffer, the parts of e
        // outside it left to the band fill.
        const KsPlanarData& src = *request.sourceBuffer;
        KsRefPtr<KsPlanarData> samples = KsPlanarData::create(1, b.width, b.height);
        samples->fill(0.0f);
        const KsRect c = KsRect::intersected(e, KsRect(0, 0, src.width, src.height));
        for (int32_t y = c.top; y < c.bottom; ++y)
            std::copy(src.row(0, y) + c.left, src.row(0, y) + c.right, samples->row(0, y - e.top) + (c.left - e.left));
        storeMosaic(*samples, e, src.width, src.height, request.columnPhase, request.rowPhase, b);
        return;
    }
    KsRefPtr<KsPlanarData> samples;
    int32_t w = 0, h = 0;
    {
        KsReadLocker lock(request.source->lock);
        w = request.source->width(lock);
        h = request.source->height(lock);
        samples = request.source->getFirstPlane(KsPixelRequest(e, KsPixelRequest::edgeLeave, kFill), lock);
    }
    storeMosaic(*samples, e, w, h, request.columnPhase, request.rowPhase, b);
}

// Green at the red and blue sites along the step (dy, dx).
void greenPass(const Planes& P, const Cells& c, int dy, int dx)
{
    const bool diagonal = dy != 0 && dx != 0;
    for (int y = c.r0; y < c.end; ++y)
        for (int x = c.c0; x < c.width; ++x) {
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
            // The step toward green, a.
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

// Both values of the pair clamped to the range of six green neighbours.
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
    for (int y = c.r0; y < c.height - 2; y += 3)
        for (int x = c.c0 + 2; x < c.width; x += 3) {
            const int n[6][2] = {{y - 1, x}, {y + 2, x}, {y, x - 1}, {y, x + 1}, {y + 1, x - 1}, {y + 1, x + 1}};
            clampPair(P, y, x, y + 1, x, n);
        }
    for (int y = c.r0 + 2; y < c.height - 2; y += 3)
        for (int x = c.c0; x < c.width; x += 3) {
            const int n[6][2] = {{y, x - 1}, {y, x + 2}, {y - 1, x}, {y - 1, x + 1}, {y + 1, x}, {y + 1, x + 1}};
            clampPair(P, y, x, y, x + 1, n);
        }
}

// Colour `color` at (y, x) from the neighbours at offsets A and B, weighted
// toward the neighbour whose green is closer to the site's.
void pairEstimate(const Planes& P, int color, int y, int x, int ay, int ax, int by, int bx)
{
    const float gx = P.g(y, x), gA = P.g(y + ay, x + ax), gB = P.g(y + by, x + bx);
    const float cA = P.at(color, y + ay, x + ax), cB = P.at(color, y + by, x + bx);
    const float h = ((cA + cB) * 0.5f) * rcp((gx + gA + gB) * 0.33333f + 0.001f);
    const float dA = sq(gx - gA), dB = sq(gx - gB);
    const float w = dA * rcp(dB + dA + 0.001f);
    P.at(color, y, x) = std::max(1e-6f, (h * (gx - gA) + cA) * (1.0f - w) + (h * (gx - gB) + cB) * w);
}

// Colour `color` at (y, x) from the mean colour difference of the four
// axis neighbours.
void differenceEstimate(const Planes& P, int color, int y, int x)
{
    auto d = [&](int yy, int xx) { return P.at(color, yy, xx) - P.g(yy, xx); };
    P.at(color, y, x) = P.g(y, x) + 0.25f * (d(y, x + 1) + d(y, x - 1) + d(y + 1, x) + d(y - 1, x));
}

enum What { R = 1, B = 2, RB = 3, DIFF = 4 };

// One entry of a red and blue step: at column phase `col` of the rows whose
// phase is in `rows` (bit per phase), colours `what` by the pair estimate
// from offsets A = (ay, ax) and B = (by, bx), or by the difference estimate.
struct Entry {
    int rows, col, what, ay, ax, by, bx;
};
using Step = std::vector<Entry>;

constexpr int row(int p) { return 1 << p; }
const int kRows03 = row(0) | row(3), kRows14 = row(1) | row(4), kRows25 = row(2) | row(5);

const std::vector<Step>& horizontalSteps()
{
    static const std::vector<Step> steps = {
        {{row(2), 2, R, 0, 1, 0, -1}, {row(2), 2, B, 0, 2, 0, -2}, {row(2), 5, B, 0, 1, 0, -1},
         {row(2), 5, R, 0, 2, 0, -2}},
        {{row(5), 2, B, 0, 1, 0, -1}, {row(5), 2, R, 0, 2, 0, -2}, {row(5), 5, R, 0, 1, 0, -1},
         {row(5), 5, B, 0, 2, 0, -2}},
        {{row(0), 2, B, 1, 0, -1, 0}, {row(0), 5, R, 1, 0, -1, 0}},
        {{row(1), 2, R, 1, 0, -1, 0}, {row(1), 5, B, 1, 0, -1, 0}},
        {{row(2), 0, R, 0, 1, 0, -1}, {row(2), 1, B, 0, 1, 0, -1}, {row(2), 3, B, 0, 1, 0, -1},
         {row(2), 4, R, 0, 1, 0, -1}},
        {{row(3), 2, R, 0, 3, 0, -3}, {row(3), 5, B, 0, 3, 0, -3}},
        {{row(4), 2, B, 0, 3, 0, -3}, {row(4), 5, R, 0, 3, 0, -3}},
        {{row(5), 0, B, 0, 1, 0, -1}, {row(5), 1, R, 0, 1, 0, -1}, {row(5), 3, R, 0, 1, 0, -1},
         {row(5), 4, B, 0, 1, 0, -1}},
        {{kRows03, 0, RB, 0, 2, 0, -1}, {kRows03, 3, RB, 0, 2, 0, -1}, {kRows03, 1, RB, 0, 1, 0, -2},
         {kRows03, 4, RB, 0, 1, 0, -2}},
        {{kRows14, 0, RB, 0, 2, 0, -1}, {kRows14, 3, RB, 0, 2, 0, -1}, {kRows14, 1, RB, 0, 1, 0, -2},
         {kRows14, 4, RB, 0, 1, 0, -2}},
    };
    return steps;
}

const std::vector<Step>& verticalSteps()
{
    static const std::vector<Step> steps = {
        {{row(2), 2, R, 2, 0, -2, 0}, {row(2), 2, B, 1, 0, -1, 0}, {row(2), 5, B, 2, 0, -2, 0},
         {row(2), 5, R, 1, 0, -1, 0}},
        {{row(5), 2, B, 2, 0, -2, 0}, {row(5), 2, R, 1, 0, -1, 0}, {row(5), 5, R, 2, 0, -2, 0},
         {row(5), 5, B, 1, 0, -1, 0}},
        {{row(0), 2, B, 1, 0, -1, 0}, {row(0), 5, R, 1, 0, -1, 0}},
        {{row(1), 2, R, 1, 0, -1, 0}, {row(1), 5, B, 1, 0, -1, 0}},
        {{row(2), 0, R, 3, 0, -3, 0}, {row(2), 1, B, 3, 0, -3, 0}, {row(2), 3, B, 3, 0, -3, 0},
         {row(2), 4, R, 3, 0, -3, 0}},
        {{row(3), 2, R, 1, 0, -1, 0}, {row(3), 5, B, 1, 0, -1, 0}},
        {{row(4), 2, B, 1, 0, -1, 0}, {row(4), 5, R, 1, 0, -1, 0}},
        {{row(5), 0, B, 3, 0, -3, 0}, {row(5), 1, R, 3, 0, -3, 0}, {row(5), 3, R, 3, 0, -3, 0},
         {row(5), 4, B, 3, 0, -3, 0}},
        {{kRows03, 0, RB, 2, 0, -1, 0}, {kRows03, 1, RB, 2, 0, -1, 0}, {kRows03, 3, RB, 2, 0, -1, 0},
         {kRows03, 4, RB, 2, 0, -1, 0}},
        {{kRows14, 0, RB, 1, 0, -2, 0}, {kRows14, 1, RB, 1, 0, -2, 0}, {kRows14, 3, RB, 1, 0, -2, 0},
         {kRows14, 4, RB, 1, 0, -2, 0}},
    };
    return steps;
}

// The difference estimate at the green sites of columns 2 and 5 of rows 2
// and 5 (every third column from column 2), whose four axis neighbours hold
// both colours by then.
const Step kDifferenceStep = {{kRows25, 2, DIFF, 0, 0, 0, 0}};

// Step (1, 1): every offset lies on the diagonal through the site.
const std::vector<Step>& diagonalSteps()
{
    static const std::vector<Step> steps = {
        {{row(0), 2, B, 2, 2, -1, -1}, {row(0), 5, R, 2, 2, -1, -1}},
        {{row(1), 2, R, -2, -2, 1, 1}, {row(1), 5, B, -2, -2, 1, 1}},
        {{row(2), 0, R, 2, 2, -1, -1}, {row(2), 1, B, -2, -2, 1, 1}, {row(2), 3, B, 2, 2, -1, -1},
         {row(2), 4, R, -2, -2, 1, 1}},
        {{row(3), 2, R, 2, 2, -1, -1}, {row(3), 5, B, 2, 2, -1, -1}},
        {{row(4), 2, B, -2, -2, 1, 1}, {row(4), 5, R, -2, -2, 1, 1}},
        {{row(5), 0, B, 2, 2, -1, -1}, {row(5), 1, R, -2, -2, 1, 1}, {row(5), 3, R, 2, 2, -1, -1},
         {row(5), 4, B, -2, -2, 1, 1}},
        kDifferenceStep,
        {{kRows03, 0, RB, 2, 2, -1, -1}, {kRows03, 3, RB, 2, 2, -1, -1}, {kRows03, 1, RB, -1, -1, 1, 1},
         {kRows03, 4, RB, -1, -1, 1, 1}},
        {{kRows14, 0, RB, -1, -1, 1, 1}, {kRows14, 3, RB, -1, -1, 1, 1}, {kRows14, 1, RB, -2, -2, 1, 1},
         {kRows14, 4, RB, -2, -2, 1, 1}},
    };
    return steps;
}

// Step (1, -1): every offset lies on the anti-diagonal through the site.
const std::vector<Step>& antiDiagonalSteps()
{
    static const std::vector<Step> steps = {
        {{row(0), 2, B, 2, -2, -1, 1}, {row(0), 5, R, 2, -2, -1, 1}},
        {{row(1), 2, R, -2, 2, 1, -1}, {row(1), 5, B, -2, 2, 1, -1}},
        {{row(2), 0, R, -2, 2, 1, -1}, {row(2), 1, B, 2, -2, -1, 1}, {row(2), 3, B, -2, 2, 1, -1},
         {row(2), 4, R, 2, -2, -1, 1}},
        {{row(3), 2, R, 2, -2, -1, 1}, {row(3), 5, B, 2, -2, -1, 1}},
        {{row(4), 2, B, -2, 2, 1, -1}, {row(4), 5, R, -2, 2, 1, -1}},
        {{row(5), 0, B, -2, 2, 1, -1}, {row(5), 1, R, 2, -2, -1, 1}, {row(5), 3, R, -2, 2, 1, -1},
         {row(5), 4, B, 2, -2, -1, 1}},
        kDifferenceStep,
        {{kRows03, 0, RB, 1, -1, -1, 1}, {kRows03, 3, RB, 1, -1, -1, 1}, {kRows03, 1, RB, 2, -2, -1, 1},
         {kRows03, 4, RB, 2, -2, -1, 1}},
        {{kRows14, 0, RB, 2, -2, -1, 1}, {kRows14, 3, RB, 2, -2, -1, 1}, {kRows14, 1, RB, 1, -1, -1, 1},
         {kRows14, 4, RB, 1, -1, -1, 1}},
    };
    return steps;
}

const std::vector<Step>& stepsOf(int direction)
{
    switch (direction) {
    case 0:
        return horizontalSteps();
    case 1:
        return verticalSteps();
    case 2:
        return diagonalSteps();
    default:
        return antiDiagonalSteps();
    }
}

// Red and blue of one direction, step by step, each step over all its rows
// before the next starts.
void redBluePass(const Planes& P, const Cells& c, int direction)
{
    for (const Step& step : stepsOf(direction))
        for (int y = c.r0; y < c.end; ++y) {
            const int phase = c.rowPhase(y);
            for (const Entry& e : step) {
                if (!(e.rows & row(phase)))
                    continue;
                const int stride = e.what == DIFF ? 3 : 6;
                for (int x = c.c0 + e.col; x < c.width; x += stride) {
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

// Every plane of src, spare row tails included, into dst of the same
// geometry.
void copyBuffer(const KsPlanarData& src, KsPlanarData& dst)
{
    for (int p = 0; p < src.planes; ++p)
        std::copy(src.row(p, 0), src.row(p, 0) + size_t(src.rowStride) * size_t(src.height), dst.row(p, 0));
}

// Chroma median: a* and b* of the buffer each filtered in place with the
// separable median of five, from the top down (the two rows above a row
// already hold medians when its column medians are taken); lightness kept.
void chromaMedian(KsXYZTransform& transform, KsRefPtr<KsPlanarData>& rgb, KsRefPtr<KsPlanarData>& lab)
{
    transform.toLab(rgb, lab);
    for (int p = 1; p < 3; ++p) {
        KsRefPtr<KsPlanarData> plane = lab->planeView(p);
        ksMedianSeparable5(plane, plane);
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

int KsXTransEngine::cellOrigin(int bufferStart, int phase) { return 4 + mod6(phase - bufferStart - 4); }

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
    // Direction step e, perpendicular p and smoothing step s, all (dy, dx).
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
                      0.25f * (sigma(1, y, x, p) + sigma(2, y, x, p));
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
    const KsRect e = extendedRect(r);
    const int wb = e.right - e.left, hb = e.bottom - e.top;
    KsRefPtr<KsPlanarData> b[4];
    for (int k = 0; k < 4; ++k)
        b[k] = &workerBuffer(k, 3, wb, hb);
    readMosaicInto(request, *b[0]);
    for (int k = 1; k < 4; ++k)
        copyBuffer(*b[0], *b[k]);
    const int c0 = cellOrigin(e.left, request.columnPhase), r0 = cellOrigin(e.top, request.rowPhase);
    for (int k = 0; k < 4; ++k)
        interpolateDirection(*b[k], k, c0, r0);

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
    chromaMedian(transform, out, lab);

    KsRefPtr<KsPlanarData> block = KsPlanarData::create(3, r.right - r.left, r.bottom - r.top);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < block->height; ++y)
            std::copy(out->row(p, y + kMargin) + kMargin, out->row(p, y + kMargin) + kMargin + block->width,
                      block->row(p, y));
    if (request.destinationBuffer) {
        KsPlanarData& dst = *request.destinationBuffer;
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < block->height; ++y)
                std::copy(block->row(p, y), block->row(p, y) + block->width, dst.row(p, r.top + y) + r.left);
        return;
    }
    KsReadLocker lock(request.destination->lock);
    request.destination->putPixels(KsPixelRequest(r, KsPixelRequest::edgeLeave, kFill), block, lock);
}

void KsXTransEngine::queueBlocks(int32_t w, int32_t h, const KsPixelRaster* source, KsPixelRaster* destination,
                                 const KsRefPtr<KsPlanarData>& sourceBuffer,
                                 const KsRefPtr<KsPlanarData>& destinationBuffer)
{
    KsCriticalSectionLocker locker(&m_queueLock);
    m_queue.clear();
    for (int32_t top = 0; top < h; top += kBlock)
        for (int32_t left = 0; left < w; left += kBlock) {
            KsRefPtr<Request> r(new Request);
            r->source = source;
            r->destination = destination;
            r->sourceBuffer = sourceBuffer;
            r->destinationBuffer = destinationBuffer;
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

bool KsXTransEngine::stopRequested() const { return m_stop.load(); }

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
    // A worker that ended on a failure leaves blocks in the queue: the
    // progress loop must then wake without waiting for an empty queue.
    m_progressFlag.set(true, locker);
}

void KsXTransEngine::showProgress(KsStatus* status, int blocks, bool planar)
{
    status->begin(0, planar ? blocks : blocks + 1, true);
    status->showMessage(QStringLiteral("Demosaicing..."));
    for (;;) {
        size_t c = 0;
        bool failed = false;
        {
            KsCriticalSectionLocker locker(&m_queueLock);
            m_progressFlag.waitUntilTrue(locker);
            if (planar) {
                m_progressFlag.set(false, locker);
                c = m_queue.size();
            } else {
                c = m_queue.size();
                m_progressFlag.set(false, locker);
            }
            failed = m_running == 0 || m_failure;
        }
        // The planar run's range ends at the block count, which its last
        // value, one past the blocks taken, would overshoot.
        const int value = blocks - int(c) + 1;
        status->showProgress(planar ? std::min(value, blocks) : value, QString());
        if (c == 0 || failed)
            break;
    }
    status->end();
}

void KsXTransEngine::runQueued(KsStatus* status, bool planar)
{
    const int blocks = int(m_queue.size());
    int count = m_workerCount;
    if (count <= 0) {
        uint32_t cores = 1, logical = 1;
        ksCountProcessors(cores, logical);
        count = int(std::max<uint32_t>(1, cores));
    }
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
        showProgress(status, blocks, planar);
    for (auto& w : workers)
        w->wait();
    workers.clear();
    {
        KsCriticalSectionLocker locker(&m_queueLock);
        m_queue.clear();
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void KsXTransEngine::run(const KsPixelRaster& source, KsPixelRaster& destination, KsStatus* status)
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
    queueBlocks(w, h, &source, &destination, KsRefPtr<KsPlanarData>(), KsRefPtr<KsPlanarData>());
    runQueued(status, false);
}

void KsXTransEngine::runPlanar(const KsRefPtr<KsPlanarData>& source, const KsRefPtr<KsPlanarData>& destination,
                               KsStatus* status)
{
    if (!source || source->planes < 1)
        throw KsEx("KsXTransEngine: the source buffer must have a plane");
    if (!destination || destination->planes < 3 || destination->width != source->width ||
        destination->height != source->height)
        throw KsEx("KsXTransEngine: the destination buffer must have three planes of the source's size");
    queueBlocks(source->width, source->height, nullptr, nullptr, source, destination);
    runQueued(status, true);
}
