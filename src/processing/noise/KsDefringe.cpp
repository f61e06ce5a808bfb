/*
 * Reduces colour fringes beside steep edges. ksDefringe converts the image to Lab and scans a work
 * copy along rows, then along columns by transposing it; around each run of steep luminance a and
 * b are clamped between the colours just outside, and the run is marked in a mask. learnAndApply
 * averages the clamped colours into a table indexed by the original colour and looks the masked
 * pixels up in it. Only their red and blue go back to the image. Each stage reads what the one
 * before left in the work copy, so the order matters. ksDefringeRowScanRgb is a separate scan on
 * RGB differences.
 */
#include "processing/noise/KsDefringe.h"

#include "core/KsEx.h"
#include "numerics/KsMath.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsRecursiveGaussian.h"
#include "pixel/KsXYZTransform.h"
#include "color/KsLut3x4.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kNodes = 33;

// The scan's smoothed luminance: a copy of the plane, blurred down the
// rectangle's columns.
KsPlanarRef smoothedColumns(const KsPlanarRef& planes, int plane, const KsRect& rect)
{
    KsPlanarRef src = KsPlanarData::planeView(planes, plane);
    // Gradients are read from this separate plane, so clamping the image's own samples during a
    // scan cannot shift edges still to be found.
    KsPlanarRef s = KsPlanarData::createSinglePlane(planes->width, planes->height);
    ksCopyPlane(src, 0, s, 0);
    ksGaussianBlurColumnsRect(src, rect, s, 1.0f);
    return s;
}

// Walks the runs of one row: step(k) gives the directional gradient at
// position k; mark(k) marks; clamp(e, i) clamps positions e - 1 .. i + 1
// from the references at e - 2 and i + 2.
template <class Step, class Mark, class Clamp>
void scanRow(int w, float t, Step step, Mark mark, Clamp clamp)
{
    // Starting at 3 keeps e at 2 or more, so the reference at e - 2 is never negative. At the far
    // end i reaches w - 2 at most, so the clamp stops at w - 1 and its reference is at most w, one
    // past the rectangle. Rows shorter than 7 are left alone.
    int n = 3, i = 3;
    while (i < w - 3) {
        const float g = step(i);
        if (std::fabs(g) < t) {
            ++i;
            continue;
        }
        mark(i);
        const float d = signOf(g);
        int k = i;
        // n stops the walk back from entering positions the previous run has dealt with.
        while (k >= n && d * step(k) >= t) {
            mark(k);
            --k;
        }
        const int e = k;
        while (i <= w - 3 && d * step(i) >= t) {
            mark(i);
            ++i;
        }
        mark(e);
        mark(i);
        // Example: steps of at least t at 10 to 12 give e = 9 and i = 13. Then 9 to 13 are marked,
        // 8 to 14 are clamped from 7 and 15, and the search resumes at 15.
        clamp(e, i);
        n = i + 2;
        i += 2;
    }
}

// Both ends are included and the references may come in either order; a sample already between
// them keeps its value.
void clampRange(float* v, int from, int to, float r0, float r1)
{
    const float lo = std::min(r0, r1), hi = std::max(r0, r1);
    for (int k = from; k <= to; ++k)
        v[k] = std::min(hi, std::max(lo, v[k]));
}

// Right and bottom are exclusive. An empty rectangle passes, and the callers return early on it.
void checkRect(const KsPlanarData& p, const KsRect& r, const char* what)
{
    if (p.planes < 3 || r.left < 0 || r.top < 0 || r.right > p.width || r.bottom > p.height || r.left > r.right ||
        r.top > r.bottom)
        throw KsEx(QString("%1: Rectangle (%2, %3, %4, %5) outside the %6 x %7 image")
                       .arg(what)
                       .arg(r.left)
                       .arg(r.top)
                       .arg(r.right)
                       .arg(r.bottom)
                       .arg(p.width)
                       .arg(p.height));
}

// Lets the row scan serve columns too; transposing the result again restores the layout.
KsPlanarRef transposed(const KsPlanarRef& p)
{
    KsPlanarRef t = KsPlanarData::create(p->planes, p->height, p->width);
    for (int k = 0; k < p->planes; ++k) {
        KsPlanarRef from = KsPlanarData::planeView(p, k);
        KsPlanarRef to = KsPlanarData::planeView(t, k);
        ksTransposePlane(from, to);
    }
    return t;
}

// source holds the Lab colours before the scans and work those after them. All pixels of the
// rectangle train the table, but only masked ones take their a and b from it; L is always
// source's.
void learnAndApply(const KsPlanarRef& source, KsPlanarRef& work, const KsPlanarRef& mask, const KsRect& rect)
{
    std::vector<float> sums(size_t(kNodes) * kNodes * kNodes * 4);
    auto at = [&](int i, int j, int k) { return &sums[((size_t(i) * kNodes + j) * kNodes + k) * 4]; };
    for (int i = 0; i < kNodes; ++i)
        for (int j = 0; j < kNodes; ++j)
            for (int k = 0; k < kNodes; ++k) {
                // Each cell starts with its own node colour at weight 1, so a cell without pixels
                // maps to itself and the division by s[3] below never meets a zero count.
                float* s = at(i, j, k);
                s[0] = 3.125f * i;
                s[1] = 6.25f * j - 100.0f;
                s[2] = 6.25f * k - 100.0f;
                s[3] = 1.0f;
            }
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            // The upper limit of 99.9 keeps the index at 32, the last node: 33 * 99.9 / 100 is
            // 32.97, whereas 100 would give 33. A neutral a of 0 gives 16.5, hence node 16, which
            // stands for 0.
            const float L = std::min(99.9f, std::max(0.0f, source->row(0, y)[x]));
            const float a = std::min(99.9f, std::max(-100.0f, source->row(1, y)[x]));
            const float b = std::min(99.9f, std::max(-100.0f, source->row(2, y)[x]));
            float* s = at(int(33.0f * L / 100.0f), int(33.0f * (a + 100.0f) / 200.0f),
                          int(33.0f * (b + 100.0f) / 200.0f));
            s[0] += work->row(0, y)[x];
            s[1] += work->row(1, y)[x];
            s[2] += work->row(2, y)[x];
            s[3] += 1.0f;
        }
    KsLut3x4 table(kNodes);
    for (int i = 0; i < kNodes; ++i)
        for (int j = 0; j < kNodes; ++j)
            for (int k = 0; k < kNodes; ++k) {
                const float* s = at(i, j, k);
                const float na = 6.25f * j - 100.0f, nb = 6.25f * k - 100.0f;
                // The seed counts as one pixel: three pixels with a = 0 in a cell whose node is at
                // 12.5 give 12.5 / 4 = 3.125.
                float node[4] = {3.125f * i, s[1] / s[3], s[2] / s[3], 256.0f};
                // Nodes are 6.25 apart, so only a = b = 0 (j = k = 16) passes. Pinning it keeps
                // the grey axis from taking on a tint from nearby fringes.
                if (std::sqrt(std::max(na * na + nb * nb, 1e-37f)) < 2.0f) {
                    node[1] = na;
                    node[2] = nb;
                }
                table.setNode(i, j, k, node);
            }
    // This overwrites work, so it must follow the loop that sums work into the table.
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const float L = source->row(0, y)[x], a = source->row(1, y)[x], b = source->row(2, y)[x];
            work->row(0, y)[x] = L;
            if (mask->row(0, y)[x] > 0.5f) {
                const float p[3] = {L / 100.0f, (a + 100.0f) / 200.0f, (b + 100.0f) / 200.0f};
                float out[4];
                table.trilinear(p, out);
                work->row(1, y)[x] = out[1];
                work->row(2, y)[x] = out[2];
            } else {
                work->row(1, y)[x] = a;
                work->row(2, y)[x] = b;
            }
        }
}

} // namespace

// Changes a and b in place and leaves L alone. The mask is only ever set to 1 here, so the caller
// clears it first and can collect several scans in it.
void ksDefringeRowScan(KsPlanarRef& lab, KsPlanarRef& mask, const KsRect& rect, float t)
{
    checkRect(*lab, rect, "ksDefringeRowScan");
    if (rect.isEmpty())
        return;
    const KsPlanarRef s = smoothedColumns(lab, 0, rect);
    const int w = rect.width(), x0 = rect.left, last = lab->width - 1;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const float* sr = s->row(0, y) + x0;
        float* m = mask->row(0, y) + x0;
        float* a = lab->row(1, y);
        float* b = lab->row(2, y);
        // Positions are relative to the rectangle, but references may lie outside it; at the image
        // border they fall back to the nearest column.
        auto ref = [&](const float* v, int k) { return v[std::min(last, std::max(0, x0 + k))]; };
        scanRow(
            w, t, [&](int k) { return sr[k + 1] - sr[k - 1]; }, [&](int k) { m[k] = 1.0f; },
            [&](int e, int i) {
                clampRange(a + x0, e - 1, std::min(i + 1, last - x0), ref(a, e - 2), ref(a, i + 2));
                clampRange(b + x0, e - 1, std::min(i + 1, last - x0), ref(b, e - 2), ref(b, i + 2));
            });
    }
}

// The same scan without Lab: green stays as it is, and R - G and B - G are clamped in place of a
// and b.
void ksDefringeRowScanRgb(KsPlanarRef& rgb, KsPlanarRef& mask, const KsRect& rect, float t)
{
    checkRect(*rgb, rect, "ksDefringeRowScanRgb");
    if (rect.isEmpty())
        return;
    const KsPlanarRef sr = smoothedColumns(rgb, 0, rect);
    const KsPlanarRef sg = smoothedColumns(rgb, 1, rect);
    const KsPlanarRef sb = smoothedColumns(rgb, 2, rect);
    const int w = rect.width(), x0 = rect.left, last = rgb->width - 1;
    std::vector<float> dr(size_t(w) + 2), db(size_t(w) + 2);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const float* r = sr->row(0, y) + x0;
        const float* g = sg->row(0, y) + x0;
        const float* b = sb->row(0, y) + x0;
        float* m = mask->row(0, y) + x0;
        float* R = rgb->row(0, y);
        float* G = rgb->row(1, y);
        float* B = rgb->row(2, y);
        auto diff = [&](const float* c, int k) {
            const int x = std::min(last, std::max(0, x0 + k));
            return c[x] - G[x];
        };
        float edgeSign = 1.0f;
        auto step = [&](int k) {
            const float gg = g[k + 1] - g[k - 1];
            const float rr = 2.0f * (r[k + 1] - r[k - 1]), bb = 2.0f * (b[k + 1] - b[k - 1]);
            // Before an edge is found the green step decides; inside a run
            // the largest step in the edge's direction.
            return std::fabs(gg) < t ? gg : edgeSign * std::max({edgeSign * rr, edgeSign * gg, edgeSign * bb});
        };
        scanRow(
            w, t,
            [&](int k) {
                // Both directions are tried and the larger step wins, a tie going to the rising
                // one. With t = 1.5, a green step of 2 and doubled red and blue steps of -3 and 1,
                // up is 2 and down is -3, so -3 is returned.
                edgeSign = 1.0f;
                const float up = step(k);
                edgeSign = -1.0f;
                const float down = step(k);
                return std::fabs(up) >= std::fabs(down) ? up : down;
            },
            [&](int k) { m[k] = 1.0f; },
            [&](int e, int i) {
                // The references are taken before the loop, since at the image's right border the
                // outer one falls on a column the loop rewrites.
                const float r0 = diff(R, e - 2), r1 = diff(R, i + 2), b0 = diff(B, e - 2), b1 = diff(B, i + 2);
                for (int k = e - 1; k <= std::min(i + 1, last - x0); ++k) {
                    const int x = x0 + k;
                    // With differences of 2 and 5 outside the run, a pixel whose R - G is 30 ends
                    // up with R = G + 5.
                    R[x] = G[x] + std::min(std::max(r0, r1), std::max(std::min(r0, r1), R[x] - G[x]));
                    B[x] = G[x] + std::min(std::max(b0, b1), std::max(std::min(b0, b1), B[x] - G[x]));
                }
            });
    }
}

void ksDefringe(const KsDefringeParams& params, KsPlanarRef& image, const KsRect& rect)
{
    checkRect(*image, rect, "ksDefringe");
    if (rect.isEmpty())
        return;
    const int w = image->width, h = image->height;
    // The scans read the column right of the rectangle and the row below it.
    if (rect.right >= w || rect.bottom >= h)
        throw KsEx(QString("ksDefringe: Rectangle (%1, %2, %3, %4) leaves no column to its right or row below it "
                           "in the %5 x %6 image")
                       .arg(rect.left)
                       .arg(rect.top)
                       .arg(rect.right)
                       .arg(rect.bottom)
                       .arg(w)
                       .arg(h));
    KsXYZTransform lab;
    lab.setLimit(240.0f);
    KsPlanarRef source = KsPlanarData::create(3, w, h);
    lab.toLab(image, source);
    KsPlanarRef work = KsPlanarData::create(3, w, h);
    for (int k = 0; k < 3; ++k)
        ksCopyPlane(source, k, work, k);
    KsPlanarRef mask = KsPlanarData::createSinglePlane(w, h);
    mask->fill(0.0f);

    ksDefringeRowScan(work, mask, rect, params.threshold());
    KsPlanarRef workT = transposed(work);
    KsPlanarRef maskT = transposed(mask);
    // Left and top, and right and bottom, trade places to match the transposed planes. This scan
    // starts from the a and b the row scan clamped, while L is still the original, and it adds its
    // marks to the same mask.
    ksDefringeRowScan(workT, maskT, KsRect(rect.top, rect.left, rect.bottom, rect.right), params.threshold());
    work = transposed(workT);
    mask = transposed(maskT);

    learnAndApply(source, work, mask, rect);
    KsPlanarRef rgb = KsPlanarData::create(3, w, h);
    lab.fromLab(work, rgb);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const float* m = mask->row(0, y);
        float* R = image->row(0, y);
        const float* G = image->row(1, y);
        float* B = image->row(2, y);
        const float* r = rgb->row(0, y);
        const float* g = rgb->row(1, y);
        const float* b = rgb->row(2, y);
        for (int x = rect.left; x < rect.right; ++x)
            if (m[x] > 0.5f) {
                // Only the converted differences are used, so green keeps its exact value: G =
                // 0.40 with r = 0.35 and g = 0.38 gives R = 0.37. Unmasked pixels never go through
                // the Lab round trip.
                R[x] = G[x] + (r[x] - g[x]);
                B[x] = G[x] + (b[x] - g[x]);
            }
    }
}
