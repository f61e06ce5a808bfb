#include "processing/raw/KsPlaneInterpolation.h"

#include "core/KsEx.h"
#include "pixel/KsRawInfo.h"
#include "pixel/KsRowKernels.h"

#include <cmath>

namespace {

const float kTiny = 1e-8f;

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

void fillDiagonalsGuided(const float* up, const float* dn, const float* gu, const float* gd, const float* g,
                         float* row, int32_t w, int32_t s)
{
    for (int32_t x = s; x < w; x += 2) {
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
    for (int32_t x = s; x < width; x += 2) {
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
    const int32_t w = g.width;
    for (int32_t y = 1; y < g.height - 1; ++y) {
        const float* up = g.row(0, y - 1);
        const float* dn = g.row(0, y + 1);
        float* cur = g.row(0, y);
        for (int32_t x = greenMissingColumn(y, cg); x < w; x += 2) {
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
}

void ksGreenSecondPass(KsPlanarData& g, int32_t cg)
{
    const int32_t w = g.width;
    for (int32_t y = 1; y < g.height - 1; ++y) {
        const float* up = g.row(0, y - 1);
        const float* dn = g.row(0, y + 1);
        float* cur = g.row(0, y);
        const float* rows[3] = {up, cur, dn};
        const int32_t s = greenMissingColumn(y, cg);
        for (int32_t x = s == 0 ? 2 : s; x < w - 1; x += 2) {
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
}

void ksInterpolateGreenFull(const KsPlanarRef& evenGreen, const KsPlanarRef& oddGreen, int32_t cg,
                            KsPlanarRef& full)
{
    checkParity(0, cg);
    checkHalfFull(evenGreen, full);
    checkHalfFull(oddGreen, full);
    ksScatterPlane(evenGreen, 0, cg, full);
    ksScatterPlane(oddGreen, 1, 1 - cg, full);
    const int32_t last = full->height - 1;
    ksFillRowMean(full->row(0, 0), full->width, greenMissingColumn(0, cg));
    ksFillRowMean(full->row(0, last), full->width, greenMissingColumn(last, cg));
    ksGreenFirstPass(*full, cg);
    ksGreenSecondPass(*full, cg);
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
    checkParity(r, c);
    checkHalfFull(half, full);
    checkGuide(guide, full);
    ksScatterPlane(half, r, c, full);
    const int32_t w = full->width;
    const int32_t h = full->height;
    for (int32_t y = r; y < h; y += 2)
        ksFillRowGuided(full->row(0, y), guide->row(0, y), w, 1 - c);
    for (int32_t y = 1 - r; y < h; y += 2) {
        const int32_t yu = rowAbove(y, h);
        const int32_t yd = rowBelow(y, h);
        const float* up = full->row(0, yu);
        const float* dn = full->row(0, yd);
        const float* gu = guide->row(0, yu);
        const float* gd = guide->row(0, yd);
        const float* g = guide->row(0, y);
        float* row = full->row(0, y);
        ksFillColumnGuided(up, dn, gu, gd, g, row, w, c);
        fillDiagonalsGuided(up, dn, gu, gd, g, row, w, 1 - c);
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
