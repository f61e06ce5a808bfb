#include "processing/raw/KsPlaneInterpolation.h"

#include "core/KsEx.h"
#include "pixel/KsRawInfo.h"
#include "pixel/KsRowKernels.h"
#include "processing/raw/KsPlaneInterpolationAvx2.h"
#include "processing/raw/KsPlaneInterpolationBody.h"

#include <algorithm>
#include <cmath>

namespace {

const float kTiny = kGreenTiny;

// The green passes and the guided fills fill every second column of a
// row; each fill reads only samples, the guide and its own column, so the
// fills of one row are independent. The vector steps
// (KsPlaneInterpolationBody.h) do four of them (columns x, x + 2, x + 4,
// x + 6) here, eight in the AVX2 unit, with the scalar form's
// single-precision operations in its order.
using Lanes = GreenLanes4;

void checkParity(int32_t r, int32_t c)
{
    if ((r & ~1) != 0 || (c & ~1) != 0)
        throw KsEx("Plane interpolation: a row parity or column outside 0 and 1");
}

void checkHalfFull(const KsPlanarRef& half, const KsPlanarRef& full)
{
    if (!half || !full || half->planes < 1 || full->planes < 1)
        throw KsEx("Plane interpolation: a plane is missing");
    if (half->width < 1 || half->height < 1 || full->width != 2 * half->width ||
        full->height != 2 * half->height)
        throw KsEx(QString("Plane interpolation: a full plane of %1 x %2 for a half plane of %3 x %4")
                       .arg(full->width).arg(full->height).arg(half->width).arg(half->height));
}

void checkGuide(const KsPlanarRef& guide, const KsPlanarRef& full)
{
    if (!guide || guide->planes < 1 || guide->width != full->width || guide->height != full->height)
        throw KsEx("Plane interpolation: the guide plane differs in size from the full plane");
}

// The rows above and below y; at the first and last row the one inside
// serves as both.
int32_t rowAbove(int32_t y, int32_t height) { return y > 0 ? y - 1 : (height > 1 ? y + 1 : y); }
int32_t rowBelow(int32_t y, int32_t height) { return y < height - 1 ? y + 1 : (y > 0 ? y - 1 : y); }

// Columns of parity s missing on row y of a green checkerboard whose
// even-row greens sit at parity cg.
int32_t greenMissingColumn(int32_t y, int32_t cg) { return (y & 1) ? cg : 1 - cg; }

float blend(float horizontal, float vertical, float wHorizontal, float wVertical)
{
    return (horizontal * wHorizontal + vertical * wVertical) * ksFastReciprocal(wHorizontal + wVertical);
}

// The missing columns of a missing row from the diagonal whose two
// samples differ less (a tie takes up-left and down-right); the first and
// last columns from their own column.
void fillDiagonals(const float* up, const float* dn, float* row, int32_t w, int32_t s)
{
    for (int32_t x = s; x < w; x += 2) {
        if (x == 0 || x == w - 1) {
            row[x] = (up[x] + dn[x]) * 0.5f;
            continue;
        }
        if (std::fabs(dn[x - 1] - up[x + 1]) < std::fabs(dn[x + 1] - up[x - 1]))
            row[x] = (up[x + 1] + dn[x - 1]) * 0.5f;
        else
            row[x] = (dn[x + 1] + up[x - 1]) * 0.5f;
    }
}

// The first column of parity s at or after x0.
int32_t firstOfParity(int32_t x0, int32_t s) { return x0 + ((x0 ^ s) & 1); }

// Columns [x0, x1) of parity s of a missing row: the guide plus the mean
// of the two diagonal differences that differ less; the first and last
// columns of the row from their own column.
void fillDiagonalsGuided(const float* up, const float* dn, const float* gu, const float* gd, const float* g,
                         float* row, int32_t w, int32_t s, int32_t x0, int32_t x1)
{
    for (int32_t x = firstOfParity(x0, s); x < x1; x += 2) {
        if (x == 0 || x == w - 1) {
            row[x] = g[x] + ((up[x] - gu[x]) + (dn[x] - gd[x])) * 0.5f;
            continue;
        }
        const float upLeft = up[x - 1] - gu[x - 1];
        const float upRight = up[x + 1] - gu[x + 1];
        const float downLeft = dn[x - 1] - gd[x - 1];
        const float downRight = dn[x + 1] - gd[x + 1];
        const float e1 = downLeft - upRight;
        const float e2 = downRight - upLeft;
        if (std::fabs(e1) < std::fabs(e2))
            row[x] = g[x] + (upRight + downLeft) * 0.5f;
        else
            row[x] = g[x] + (downRight + upLeft) * 0.5f;
    }
}

// ksFillRowGuided over the columns [x0, x1) only.
void fillRowGuided(float* row, const float* guide, int32_t width, int32_t s, int32_t x0, int32_t x1)
{
    int32_t x = firstOfParity(x0, s);
    if (x == 0 && x < x1) {
        if (width > 1)
            row[0] = row[1] - guide[1] + guide[0];
        x = 2;
    }
    if (ksKernelPath() == KsKernelPath::Avx2)
        x = ksFillRowGuidedAvx2(row, guide, x, x1, width);
    for (; x + 8 < width && x + 6 < x1; x += 8)
        rowGuidedStep<Lanes>(row, guide, x);
    for (; x < x1; x += 2) {
        if (x == 0) {
            if (width > 1)
                row[0] = row[1] - guide[1] + guide[0];
        } else if (x == width - 1) {
            row[x] = row[x - 1] - guide[x - 1] + guide[x];
        } else {
            row[x] = guide[x] + ((row[x - 1] - guide[x - 1]) + (row[x + 1] - guide[x + 1])) * 0.5f;
        }
    }
}

void checkRaw(const KsPlanarRef& raw, const KsRawInfo& info, const KsPlanarRef& out)
{
    if (!ksRawLayout(info).isBayerQuad())
        throw KsEx("Plane interpolation: the raw descriptor is no four-plane Bayer pattern");
    if (!raw || raw->planes < 4)
        throw KsEx("Plane interpolation: the raw buffer has fewer than four planes");
    if (!out || out->planes < 3)
        throw KsEx("Plane interpolation: the output has fewer than three planes");
    checkHalfFull(raw, out);
}

void interpolateRGB(const KsPlanarRef& raw, const KsRawInfo& info, KsPlanarRef& out, bool guided)
{
    checkRaw(raw, info, out);
    const KsRawLayout layout = ksRawLayout(info);
    KsPlanarRef green = KsPlanarData::planeView(out, 1);
    ksInterpolateGreenFull(KsPlanarData::planeView(raw, 1), KsPlanarData::planeView(raw, 2), layout.column[1],
                           green);
    const int32_t colours[2][2] = {{0, 0}, {3, 2}};  // raw plane, output plane
    for (const auto& colour : colours) {
        const int32_t p = colour[0];
        KsPlanarRef plane = KsPlanarData::planeView(out, colour[1]);
        const KsPlanarRef half = KsPlanarData::planeView(raw, p);
        if (guided)
            ksInterpolatePlaneGuided(half, layout.rowParity[p], layout.column[p], green, plane);
        else
            ksInterpolatePlaneFull(half, layout.rowParity[p], layout.column[p], plane);
    }
}

// The half-plane samples (i, k) whose full-plane pixels (r + 2i, c + 2k)
// lie inside rect.
KsRect halfRectOf(int32_t r, int32_t c, const KsRect& rect, int32_t halfWidth, int32_t halfHeight)
{
    const int32_t i0 = (rect.top - r + 1) / 2;
    const int32_t i1 = std::min(halfHeight, (rect.bottom - r + 1) / 2);
    const int32_t k0 = (rect.left - c + 1) / 2;
    const int32_t k1 = std::min(halfWidth, (rect.right - c + 1) / 2);
    return KsRect(std::max(k0, 0), std::max(i0, 0), k1, i1);
}

// ksScatterPlane for the half-plane samples inside rect only.
void scatterRect(const KsPlanarData& half, int32_t r, int32_t c, const KsRect& rect, KsPlanarData& full)
{
    for (int32_t i = rect.top; i < rect.bottom; ++i) {
        const float* src = half.row(0, i);
        float* dst = full.row(0, r + 2 * i) + c;
        for (int32_t k = rect.left; k < rect.right; ++k)
            dst[2 * k] = src[k];
    }
}

// The first green pass on row y (0 < y < height - 1): it reads the
// samples of the rows above and below and of its own row.
void greenFirstPassRow(KsPlanarData& g, int32_t y, int32_t cg)
{
    const int32_t w = g.width;
    const float* up = g.row(0, y - 1);
    const float* dn = g.row(0, y + 1);
    float* cur = g.row(0, y);
    int32_t x = greenMissingColumn(y, cg);
    if (x == 0) {
        cur[0] = (up[0] + dn[0]) * 0.5f;
        x = 2;
    }
    if (ksKernelPath() == KsKernelPath::Avx2)
        x = ksGreenFirstPassAvx2(up, dn, cur, x, w);
    for (; x + 8 < w; x += 8)
        firstPassStep<Lanes>(up, dn, cur, x);
    for (; x < w; x += 2) {
        const float vm = (up[x] + dn[x]) * 0.5f;
        if (x == 0 || x == w - 1) {
            cur[x] = vm;
            continue;
        }
        const float h = cur[x + 1] - cur[x - 1];
        const float v = dn[x] - up[x];
        const float dH = h * h + kTiny;
        const float dV = v * v + kTiny;
        cur[x] = blend((cur[x - 1] + cur[x + 1]) * 0.5f, vm, dV, dH);
    }
}

// The second green pass on row y (0 < y < height - 1): it reads the row
// above after its own second pass and the row below after its first.
void greenSecondPassRow(KsPlanarData& g, int32_t y, int32_t cg)
{
    const int32_t w = g.width;
    const float* up = g.row(0, y - 1);
    const float* dn = g.row(0, y + 1);
    float* cur = g.row(0, y);
    const float* rows[3] = {up, cur, dn};
    const int32_t s = greenMissingColumn(y, cg);
    int32_t x = s == 0 ? 2 : s;
    if (ksKernelPath() == KsKernelPath::Avx2)
        x = ksGreenSecondPassAvx2(up, dn, cur, x, w);
    for (; x + 8 < w; x += 8)
        secondPassStep<Lanes>(up, dn, cur, x);
    for (; x < w - 1; x += 2) {
        float aV = 0.0f;
        for (int32_t j = x - 1; j <= x + 1; ++j)
            aV += std::fabs(cur[j] - up[j]) + std::fabs(dn[j] - cur[j]);
        float aH = 0.0f;
        for (const float* row : rows)
            aH += std::fabs(row[x] - row[x - 1]) + std::fabs(row[x + 1] - row[x]);
        const float pV = aV * aV + kTiny;
        const float pH = aH * aH + kTiny;
        cur[x] = blend((cur[x - 1] + cur[x + 1]) * 0.5f, (up[x] + dn[x]) * 0.5f, pV, pH);
    }
}

// Full row y of a green checkerboard gets its samples: from even-row
// greens at columns cg + 2k or odd-row greens at 1 - cg + 2k.
void scatterGreenRow(const KsPlanarData& even, const KsPlanarData& odd, int32_t cg, int32_t y, KsPlanarData& full)
{
    const KsPlanarData& half = (y & 1) ? odd : even;
    const float* src = half.row(0, y / 2);
    float* dst = full.row(0, y) + ((y & 1) ? 1 - cg : cg);
    for (int32_t k = 0; k < half.width; ++k)
        dst[2 * k] = src[k];
}

} // namespace

void ksScatterPlane(const KsPlanarRef& half, int32_t r, int32_t c, KsPlanarRef& full)
{
    checkParity(r, c);
    checkHalfFull(half, full);
    for (int32_t i = 0; i < half->height; ++i) {
        const float* src = half->row(0, i);
        float* dst = full->row(0, r + 2 * i) + c;
        for (int32_t k = 0; k < half->width; ++k)
            dst[2 * k] = src[k];
    }
}

void ksFillRowMean(float* row, int32_t width, int32_t s)
{
    for (int32_t x = s; x < width; x += 2) {
        if (x == 0) {
            if (width > 1)
                row[0] = row[1];
        } else if (x == width - 1) {
            row[x] = row[x - 1];
        } else {
            row[x] = (row[x - 1] + row[x + 1]) * 0.5f;
        }
    }
}

void ksFillRowGuided(float* row, const float* guide, int32_t width, int32_t s)
{
    fillRowGuided(row, guide, width, s, 0, width);
}

void ksFillColumnMean(const float* up, const float* down, float* row, int32_t width, int32_t s)
{
    for (int32_t x = s; x < width; x += 2)
        row[x] = (up[x] + down[x]) * 0.5f;
}

void ksFillColumnGuided(const float* up, const float* down, const float* guideUp, const float* guideDown,
                        const float* guide, float* row, int32_t width, int32_t s)
{
    for (int32_t x = s; x < width; x += 2)
        row[x] = guide[x] + ((up[x] - guideUp[x]) + (down[x] - guideDown[x])) * 0.5f;
}

void ksGreenFirstPass(KsPlanarData& g, int32_t cg)
{
    for (int32_t y = 1; y < g.height - 1; ++y)
        greenFirstPassRow(g, y, cg);
}

void ksGreenSecondPass(KsPlanarData& g, int32_t cg)
{
    for (int32_t y = 1; y < g.height - 1; ++y)
        greenSecondPassRow(g, y, cg);
}

void ksInterpolateGreenFull(const KsPlanarRef& evenGreen, const KsPlanarRef& oddGreen, int32_t cg,
                            KsPlanarRef& full)
{
    checkParity(0, cg);
    checkHalfFull(evenGreen, full);
    checkHalfFull(oddGreen, full);
    // Row by row, so that the rows each step reads are still in the cache:
    // row y + 1 gets its samples, row y its first pass and row y - 1 its
    // second (which reads row y after the first pass only). The first and
    // last rows are filled along the row as soon as their samples are in.
    KsPlanarData& g = *full;
    const int32_t last = g.height - 1;
    scatterGreenRow(*evenGreen, *oddGreen, cg, 0, g);
    ksFillRowMean(g.row(0, 0), g.width, greenMissingColumn(0, cg));
    scatterGreenRow(*evenGreen, *oddGreen, cg, 1, g);
    if (last == 1)
        ksFillRowMean(g.row(0, 1), g.width, greenMissingColumn(1, cg));
    for (int32_t y = 1; y < last; ++y) {
        scatterGreenRow(*evenGreen, *oddGreen, cg, y + 1, g);
        if (y + 1 == last)
            ksFillRowMean(g.row(0, last), g.width, greenMissingColumn(last, cg));
        greenFirstPassRow(g, y, cg);
        if (y > 1)
            greenSecondPassRow(g, y - 1, cg);
    }
    if (last > 1)
        greenSecondPassRow(g, last - 1, cg);
}

void ksInterpolatePlaneFull(const KsPlanarRef& half, int32_t r, int32_t c, KsPlanarRef& full)
{
    checkParity(r, c);
    checkHalfFull(half, full);
    ksScatterPlane(half, r, c, full);
    const int32_t w = full->width;
    const int32_t h = full->height;
    for (int32_t y = r; y < h; y += 2)
        ksFillRowMean(full->row(0, y), w, 1 - c);
    for (int32_t y = 1 - r; y < h; y += 2) {
        const float* up = full->row(0, rowAbove(y, h));
        const float* dn = full->row(0, rowBelow(y, h));
        float* row = full->row(0, y);
        ksFillColumnMean(up, dn, row, w, c);
        fillDiagonals(up, dn, row, w, 1 - c);
    }
}

void ksInterpolatePlaneGuided(const KsPlanarRef& half, int32_t r, int32_t c, const KsPlanarRef& guide,
                              KsPlanarRef& full)
{
    ksInterpolatePlaneGuidedIn(half, r, c, guide, full, KsRect(0, 0, full ? full->width : 0, full ? full->height : 0));
}

KsRect ksGuidedInSampleRect(int32_t r, int32_t c, const KsRect& box, int32_t fullWidth, int32_t fullHeight)
{
    const KsRect plane(0, 0, fullWidth, fullHeight);
    const KsRect inner = KsRect::intersected(box, plane);
    if (inner.isEmpty())
        return KsRect();
    // The missing rows inside the box read the sample rows above and below
    // it one column further out, and those read the samples one column
    // further still.
    const KsRect outer = KsRect::intersected(inner.expanded(1), plane);
    return halfRectOf(r, c, KsRect::intersected(outer.expanded(1), plane), fullWidth / 2, fullHeight / 2);
}

void ksInterpolatePlaneGuidedIn(const KsPlanarRef& half, int32_t r, int32_t c, const KsPlanarRef& guide,
                                KsPlanarRef& full, const KsRect& box)
{
    checkParity(r, c);
    checkHalfFull(half, full);
    checkGuide(guide, full);
    const int32_t w = full->width;
    const int32_t h = full->height;
    const KsRect plane(0, 0, w, h);
    const KsRect inner = KsRect::intersected(box, plane);
    if (inner.isEmpty())
        return;
    const KsRect outer = KsRect::intersected(inner.expanded(1), plane);
    scatterRect(*half, r, c, ksGuidedInSampleRect(r, c, box, w, h), *full);
    for (int32_t y = outer.top + ((outer.top ^ r) & 1); y < outer.bottom; y += 2)
        fillRowGuided(full->row(0, y), guide->row(0, y), w, 1 - c, outer.left, outer.right);
    for (int32_t y = inner.top + ((inner.top ^ (1 - r)) & 1); y < inner.bottom; y += 2) {
        const int32_t yu = rowAbove(y, h);
        const int32_t yd = rowBelow(y, h);
        const float* up = full->row(0, yu);
        const float* dn = full->row(0, yd);
        const float* gu = guide->row(0, yu);
        const float* gd = guide->row(0, yd);
        const float* g = guide->row(0, y);
        float* row = full->row(0, y);
        // A diagonal fill before the first column fill, then eight columns
        // at a time, then the rest one by one.
        int32_t x = firstOfParity(inner.left, c);
        if (x > inner.left)
            fillDiagonalsGuided(up, dn, gu, gd, g, row, w, 1 - c, inner.left, x);
        if (ksKernelPath() == KsKernelPath::Avx2)
            x = ksFillMissingRowGuidedAvx2(up, dn, gu, gd, g, row, x, inner.right, w);
        for (; x + 9 < w && x + 8 <= inner.right; x += 8)
            missingRowGuidedStep<Lanes>(up, dn, gu, gd, g, row, x);
        for (int32_t k = x; k < inner.right; k += 2)
            row[k] = g[k] + ((up[k] - gu[k]) + (dn[k] - gd[k])) * 0.5f;
        fillDiagonalsGuided(up, dn, gu, gd, g, row, w, 1 - c, x, inner.right);
    }
}

void ksInterpolateRGBFull(const KsPlanarRef& raw, const KsRawInfo& info, KsPlanarRef& out)
{
    interpolateRGB(raw, info, out, false);
}

void ksInterpolateRGBGuided(const KsPlanarRef& raw, const KsRawInfo& info, KsPlanarRef& out)
{
    interpolateRGB(raw, info, out, true);
}
