/*
 * Checks a gain that shrinks residual samples whose energy is close to the noise, and the blend of
 * that gained residual with the untouched one by a strength from 0 to 100. A double-precision
 * formula is the yardstick for single rows, rows are then the yardstick for whole planes, and the
 * gained plane for the blend. The kernel path is process-wide, so the test that switches it saves
 * and restores it.
 */
#include "processing/noise/KsResidualBlend.h"
#include "processing/noise/KsResidualGain.h"

#include "core/KsEx.h"
#include "pixel/KsRowKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct PathRestorer
{
    KsKernelPath saved = ksKernelPath();
    ~PathRestorer() { ksSetKernelPath(saved); }
};

double referenceGain(double a, double b, double e, double n)
{
    const double ep = std::max(e, 1e-10);
    return std::max(1.0 - a, (ep - b * b * n * n) / ep);
}

// The same 0.75 and 2.5 are written out again where expected values are computed, so change them
// together. The blend test also needs ksBlendResidual to apply this pair.
KsResidualGain engineGain()
{
    KsResidualGain g;
    g.setStrength(0.75f);
    g.setNoiseFactor(2.5f);
    return g;
}

KsPlanarRef plane(int w, int h, float lo, float hi, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    KsPlanarRef p = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(0, y)[x] = d(rng);
    return p;
}

} // namespace

TEST(KsResidualGainTest, DefaultsAndStrengthClamp)
{
    KsResidualGain g;
    EXPECT_EQ(g.strength(), 1.0f);
    EXPECT_EQ(g.noiseFactor(), 1.0f);
    g.setStrength(1.5f);
    EXPECT_EQ(g.strength(), 1.0f);
    g.setStrength(-0.5f);
    EXPECT_EQ(g.strength(), 0.0f);
}

// The floor at no energy and at energy (b n)^2, and the gain near 1 for
// energy far above the noise.
TEST(KsResidualGainTest, GainFloorAndCeiling)
{
    const KsResidualGain g = engineGain();
    const float n = 2.0f;
    const float r[3] = {3.0f, 3.0f, 3.0f};
    const float e[3] = {0.0f, (2.5f * n) * (2.5f * n), 1e6f};
    const float noise[3] = {n, n, n};
    float out[3];
    g.applyRow(r, e, noise, out, 3);
    EXPECT_NEAR(out[0] / 3.0f, 0.25f, 1e-6f);
    EXPECT_NEAR(out[1] / 3.0f, 0.25f, 1e-6f);
    EXPECT_NEAR(out[2] / 3.0f, 1.0f, 1e-3f);
}

// Counts 1 to 9 on both paths (four-sample body and tail) against the
// formula, within the reciprocal estimate's precision.
TEST(KsResidualGainTest, RowsOfEveryCountMatchTheFormula)
{
    PathRestorer restore;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(0.0f, 60.0f);
    const KsResidualGain g = engineGain();
    for (KsKernelPath path : {KsKernelPath::Scalar, ksBestKernelPath()}) {
        ksSetKernelPath(path);
        for (int count = 1; count <= 9; ++count) {
            std::vector<float> r(count), e(count), n(count), out(count, -1.0f);
            for (int i = 0; i < count; ++i) {
                r[i] = d(rng) - 30.0f;
                // Energies up to 3600 against (b n)^2 up to 225 can bring samples both at the
                // floor and above it.
                e[i] = d(rng) * d(rng);
                n[i] = d(rng) * 0.1f;
            }
            g.applyRow(r.data(), e.data(), n.data(), out.data(), count);
            for (int i = 0; i < count; ++i) {
                const double expected = referenceGain(0.75, 2.5, e[i], n[i]) * r[i];
                EXPECT_NEAR(out[i], expected, 2e-3 * std::fabs(expected) + 1e-6) << count << " " << i;
            }
        }
    }
}

TEST(KsResidualGainTest, PlaneFormsAndUncalledVariants)
{
    const KsResidualGain g = engineGain();
    const KsPlanarRef r = plane(11, 3, -20.0f, 20.0f, 1), e = plane(11, 3, 0.0f, 400.0f, 2), n = plane(11, 3, 0.0f, 5.0f, 3);
    KsPlanarRef out = KsPlanarData::createSinglePlane(11, 3);
    g.applyPlane(r, e, n, out);
    KsPlanarRef mask = KsPlanarData::createSinglePlane(11, 3);
    g.maskPlane(r, n, mask);
    KsPlanarRef sub = KsPlanarData::createSinglePlane(11, 3);
    // This gain uses the residual's own square as energy and ends at 0, not at 1 - a. With r = 10
    // and n = 2 it is 75 / 100 = 0.75 and the mask is 256; with r = 3 both are 0.
    g.subtractionGainPlane(r, n, sub);
    for (int y = 0; y < 3; ++y) {
        float row[11];
        g.applyRow(r->row(0, y), e->row(0, y), n->row(0, y), row, 11);
        for (int x = 0; x < 11; ++x) {
            EXPECT_EQ(out->row(0, y)[x], row[x]);
            const double rv = r->row(0, y)[x], bn = 2.5 * n->row(0, y)[x];
            EXPECT_EQ(mask->row(0, y)[x], rv * rv >= bn * bn ? 256.0f : 0.0f);
            EXPECT_NEAR(sub->row(0, y)[x], std::max(0.0, (rv * rv - bn * bn) / (rv * rv + 1e-10)), 1e-5);
        }
    }
}

// Strengths 0, 50 and 100 give nothing, the gained residual and the whole
// residual inside the rectangle; 75 goes halfway from one to the other.
// Nothing outside the rectangle is written.
TEST(KsResidualGainTest, BlendByStrengthInsideTheRectangle)
{
    const KsPlanarRef r = plane(12, 9, -20.0f, 20.0f, 5), e = plane(12, 9, 0.0f, 400.0f, 6), n = plane(12, 9, 0.0f, 5.0f, 7);
    KsPlanarRef gained = KsPlanarData::createSinglePlane(12, 9);
    engineGain().applyPlane(r, e, n, gained);
    const KsRect rect(2, 1, 9, 7);
    for (float h : {0.0f, 50.0f, 75.0f, 100.0f}) {
        KsPlanarRef out = KsPlanarData::createSinglePlane(12, 9);
        out->fill(-99.0f);
        ksBlendResidual(r, e, n, h, rect, out);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) {
                const float got = out->row(0, y)[x];
                if (!rect.contains(x, y)) {
                    EXPECT_EQ(got, -99.0f);
                    continue;
                }
                const float gr = gained->row(0, y)[x], rv = r->row(0, y)[x];
                // A residual of 10 with gain 0.25 gives 0 at strength 0, 2.5 at 50, 2.5 + 0.5 *
                // 7.5 = 6.25 at 75, and 10 at 100.
                const float expected = h == 0.0f ? 0.0f : h == 50.0f ? gr : h == 75.0f ? gr + 0.5f * (rv - gr) : rv;
                EXPECT_NEAR(got, expected, 1e-5f * std::fabs(rv) + 1e-6f) << h << " at " << x << "," << y;
            }
    }
    KsPlanarRef out = KsPlanarData::createSinglePlane(12, 9);
    // A rectangle one column beyond the planes' 12 is refused, not clipped.
    EXPECT_THROW(ksBlendResidual(r, e, n, 50.0f, KsRect(0, 0, 13, 9), out), KsEx);
}
