/*
 * Checks the conversion from RGB to one intensity and two chroma planes and back, on known greys,
 * on random colours in place, and with the chroma filtered in between. The first two tests switch
 * the shared kernel path to compare the scalar form and the best available one with the same
 * expectations, and a PathRestorer undoes the switch. Plane 0 alone carries the brightness, so the
 * last test can alter planes 1 and 2 and still expect each pixel's sum.
 */
#include "core/KsEx.h"
#include "pixel/KsIntensityChroma.h"
#include "pixel/KsMedianFilters.h"
#include "pixel/KsRowKernels.h"

#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Saves the path when constructed and puts it back when the scope ends, also after an early return
// or an exception. It must therefore be declared before the first ksSetKernelPath, or later tests
// would run on whatever path was left.
struct PathRestorer
{
    KsKernelPath saved = ksKernelPath();
    ~PathRestorer() { ksSetKernelPath(saved); }
};

// The same seed, size and range give the same values, so a test can call this twice to get an
// untouched reference beside the planes it overwrites.
KsPlanarRef rgb(int w, int h, unsigned seed, float lo, float hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    KsPlanarRef p = KsPlanarData::create(3, w, h);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p->row(c, y)[x] = d(rng);
    return p;
}

// 768 is 3 x 256, so white at 256 per channel has intensity 256. Grey 100 gives 256 x sqrt(300 /
// 768) = 160. The lower limit of 0 keeps a negative sum out of the square root.
float intensityOf(float r, float g, float b) { return 256.0f * std::sqrt(std::max((r + g + b) / 768.0f, 0.0f)); }

} // namespace

// Black, grey and a few colours, on both kernel paths and at row widths
// that use the four-sample body, the tail or both.
TEST(KsIntensityChromaTest, BlackAndGrey)
{
    PathRestorer restore;
    for (KsKernelPath path : {KsKernelPath::Scalar, ksBestKernelPath()}) {
        ksSetKernelPath(path);
        for (int w : {1, 4, 7}) {
            KsPlanarRef p = KsPlanarData::create(3, w, 2);
            // Row 0 is black and row 1 is grey 100 in all three channels.
            for (int c = 0; c < 3; ++c) {
                std::fill(p->row(c, 0), p->row(c, 0) + w, 0.0f);
                std::fill(p->row(c, 1), p->row(c, 1) + w, 100.0f);
            }
            KsPlanarRef ic = KsPlanarData::create(3, w, 2);
            ksToIntensityChroma(p, ic);
            KsPlanarRef back = KsPlanarData::create(3, w, 2);
            ksFromIntensityChroma(ic, back);
            for (int x = 0; x < w; ++x) {
                // Black has a sum of 0, so its colour ratios would be 0 / 0. The exact comparison
                // with 0 also fails on NaN.
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(at(ic, x, 0, c), 0.0f);
                    EXPECT_EQ(at(back, x, 0, c), 0.0f);
                    EXPECT_NEAR(at(back, x, 1, c), 100.0f, 2e-3f);
                }
                EXPECT_NEAR(at(ic, x, 1, 0), intensityOf(100, 100, 100), 1e-3f);
                // Chroma is 256 times the squared share of a channel in the sum; for grey the
                // share is 1/3.
                EXPECT_NEAR(at(ic, x, 1, 1), 256.0f / 9.0f, 1e-4f);
                EXPECT_NEAR(at(ic, x, 1, 2), 256.0f / 9.0f, 1e-4f);
            }
        }
    }
}

TEST(KsIntensityChromaTest, PositivePixelsRoundTripInPlace)
{
    PathRestorer restore;
    for (KsKernelPath path : {KsKernelPath::Scalar, ksBestKernelPath()}) {
        ksSetKernelPath(path);
        const KsPlanarRef src = rgb(13, 5, 7, 1.0f, 300.0f);
        KsPlanarRef p = rgb(13, 5, 7, 1.0f, 300.0f);
        // Source and target are the same planes, so a pixel's three inputs must be read before any
        // of its outputs is written. All samples are at least 1, which keeps the sum away from 0
        // and makes the relative tolerances usable.
        ksToIntensityChroma(p, p);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) {
                const float r = at(src, x, y, 0), g = at(src, x, y, 1), b = at(src, x, y, 2);
                const float s = r + g + b;
                EXPECT_NEAR(at(p, x, y, 0), intensityOf(r, g, b), 1e-5f * intensityOf(r, g, b));
                EXPECT_NEAR(at(p, x, y, 1), 256.0f * (r / s) * (r / s), 1e-5f * 256.0f);
            }
        ksFromIntensityChroma(p, p);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 13; ++x) {
                    const float v = at(src, x, y, c);
                    EXPECT_NEAR(at(p, x, y, c), v, 1e-4f * v) << c << " " << x << "," << y;
                }
    }
}

// A median of the two chroma planes changes colour ratios only: every
// pixel comes back with the sum R + G + B it had.
TEST(KsIntensityChromaTest, ChromaMedianKeepsIntensity)
{
    const KsPlanarRef src = rgb(17, 9, 3, 0.0f, 256.0f);
    KsPlanarRef ic = KsPlanarData::create(3, 17, 9);
    ksToIntensityChroma(src, ic);
    // Only planes 1 and 2 are filtered. Plane 0 stays as converted, and it alone fixes the sum:
    // 768 x (intensity / 256) squared.
    ksMedian3x3InPlace(ic, 1);
    ksMedian3x3InPlace(ic, 2);
    KsPlanarRef out = KsPlanarData::create(3, 17, 9);
    ksFromIntensityChroma(ic, out);
    // One column narrower than the source: planes of unequal size must be refused with an
    // exception.
    KsPlanarRef narrow = KsPlanarData::create(3, 16, 9);
    EXPECT_THROW(ksFromIntensityChroma(ic, narrow), KsEx);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) {
            const float before = at(src, x, y, 0) + at(src, x, y, 1) + at(src, x, y, 2);
            const float after = at(out, x, y, 0) + at(out, x, y, 1) + at(out, x, y, 2);
            // The fixed part of the tolerance covers very dark pixels, where the relative part
            // shrinks towards 0. A sum of 300 may be off by about 0.06.
            EXPECT_NEAR(after, before, 2e-4f * before + 1e-4f);
        }
}
