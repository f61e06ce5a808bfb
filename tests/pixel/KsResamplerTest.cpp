/*
 * Checks the resampling filters in three ways: weights and kernel values against numbers worked
 * out by hand, weights applied to functions whose true value is known everywhere, and halvings of
 * small images. A filter writes its weights into a buffer the caller supplies and returns their
 * count, so the arrays are sized for the longest set asked of them. The image tests ask for
 * tapCount(0.5f) first and leave that many source pixels around the rectangle, because halving
 * reads beyond it. Ramps serve as images since the value between two pixels of a ramp is known
 * exactly.
 */
#include "core/KsEx.h"
#include "pixel/KsBicubicFilter.h"
#include "pixel/KsBlackmanFilter.h"
#include "pixel/KsKaiserFilter.h"
#include "pixel/KsLanczosFilter.h"
#include "pixel/KsResampleKernels.h"
#include "pixel/KsResampleMath.h"
#include "pixel/KsWindowedSincFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Interpolates f at p + x (x fixed by the weights) from the samples p - m + 1 ... p + m.
double interpolate(const float* w, int count, int p, const std::function<double(double)>& f)
{
    // The count has to be even. With four weights m is 2, so k = 0 to 3 reads p - 1, p, p + 1 and
    // p + 2, and w[1] belongs to the sample at p.
    const int m = count / 2;
    double sum = 0;
    for (int k = 0; k < count; ++k)
        sum += w[k] * f(p - m + 1 + k);
    return sum;
}

} // namespace

TEST(KsBicubicFilter, KeysKernelValuesAndWeights)
{
    KsBicubicFilter cubic(-0.5f);
    float w[4];
    EXPECT_EQ(cubic.weights(0.0f, w), 4);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[1], 1.0f);
    EXPECT_FLOAT_EQ(w[2], 0.0f);
    EXPECT_FLOAT_EQ(w[3], 0.0f);
    // With shape -0.5 the kernel at distance 0.5 is 1.5 * 0.125 - 2.5 * 0.25 + 1 = 0.5625, and at
    // distance 1.5 it is -0.0625.
    cubic.weights(0.5f, w);
    EXPECT_FLOAT_EQ(w[0], -0.0625f);
    EXPECT_FLOAT_EQ(w[1], 0.5625f);
    EXPECT_FLOAT_EQ(w[2], 0.5625f);
    EXPECT_FLOAT_EQ(w[3], -0.0625f);
    // Whatever the shape, the kernel is 1 at its centre and 0 at distances 1 and 2, so at whole
    // positions the samples come back unchanged.
    for (float a : {-0.5f, -0.75f, -1.0f}) {
        cubic.setShape(a);
        EXPECT_EQ(cubic.shape(), a);
        EXPECT_NEAR(cubic.kernel(1.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(cubic.kernel(-2.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(cubic.kernel(2.5f), 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(cubic.kernel(0.0f), 1.0f);
    }
    EXPECT_EQ(KsBicubicFilter::viewportFilter().shape(), -0.75f);
}

TEST(KsBicubicFilter, TapsForScaleAndPhase)
{
    KsBicubicFilter cubic;
    // The count is for one side of the position: 4 here, and 8 from buildTaps for the same scale.
    EXPECT_EQ(cubic.tapCount(0.5f), 4);
    EXPECT_EQ(cubic.tapCount(2.0f), 2);
    float taps[8];
    ASSERT_EQ(cubic.buildTaps(0.5f, 0.5f, taps), 8);
    // At phase 0.5 the new pixel lies midway between two source pixels, so the taps mirror about
    // the middle and taps[3] pairs with taps[4].
    double sum = 0;
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(taps[k], taps[7 - k], 1e-6f);
        sum += taps[k];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    int count = 0;
    const float* halving = cubic.halvingTaps(&count);
    ASSERT_EQ(count, 8);
    // Halving is scale 0.5 at phase 0.5, and its taps must be the very same floats, hence no
    // tolerance.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(halving[k], taps[k]);
}

// Linear and cubic weights reproduce a ramp at every fractional position;
// the spline kernels too.
TEST(KsResampleKernels, WeightsReproduceARamp)
{
    auto ramp = [](double x) { return 3.0 + 1.75 * x; };
    KsBicubicFilter cubic;
    float w[8];
    // Steps of 1/16 are exact in float, so the loop visits 16 fractions and ends before 1.
    for (float x = 0.0f; x < 1.0f; x += 0.0625f) {
        SCOPED_TRACE(x);
        int n = ksTentKernel::weights(x, w);
        EXPECT_NEAR(interpolate(w, n, 10, ramp), ramp(10 + x), 1e-5);
        n = cubic.weights(x, w);
        EXPECT_NEAR(interpolate(w, n, 10, ramp), ramp(10 + x), 1e-4);
        n = ksSpline36Kernel::weights(x, w);
        EXPECT_EQ(n, 6);
        EXPECT_NEAR(interpolate(w, n, 10, ramp), ramp(10 + x), 1e-4);
        n = ksSpline64Kernel::weights(x, w);
        EXPECT_EQ(n, 8);
        EXPECT_NEAR(interpolate(w, n, 10, ramp), ramp(10 + x), 1e-4);
    }
}

// The value routines agree with the weights and vanish at the ends.
TEST(KsResampleKernels, ValuesMatchWeights)
{
    struct Kernel { int (*support)(); float (*value)(float); int (*weights)(float, float*); };
    const Kernel kernels[] = {{ksTentKernel::support, ksTentKernel::value, ksTentKernel::weights},
                              {ksSpline36Kernel::support, ksSpline36Kernel::value, ksSpline36Kernel::weights},
                              {ksSpline64Kernel::support, ksSpline64Kernel::value, ksSpline64Kernel::weights}};
    for (const Kernel& k : kernels) {
        const int s = k.support();
        EXPECT_FLOAT_EQ(k.value(0.0f), 1.0f);
        EXPECT_NEAR(k.value(1.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(k.value(float(s)), 0.0f, 1e-6f);
        EXPECT_NEAR(k.value(float(-s) - 1.0f), 0.0f, 1e-6f);
        float w[8];
        for (float t : {0.1f, 0.35f, 0.8f}) {
            // Weight i belongs to the sample at i - s + 1. For support 3 and t = 0.35, weight 2 is
            // the kernel at -0.35 and weight 3 the kernel at 0.65.
            const int n = k.weights(t, w);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(w[i], k.value(float(i - s + 1) - t), 1e-5f) << "support " << s << " t " << t;
        }
    }
}

TEST(KsResampleMath, SincAndBessel)
{
    // sin(pi x) / (pi x) is 0 / 0 at either zero, so the 1 needs a case of its own, and that case
    // must still let a NaN through.
    EXPECT_EQ(ksSinc(0.0f), 1.0f);
    EXPECT_EQ(ksSinc(-0.0f), 1.0f);
    EXPECT_TRUE(std::isnan(ksSinc(std::nanf(""))));
    EXPECT_NEAR(ksSinc(0.5f), 2.0 / M_PI, 1e-6);
    EXPECT_NEAR(ksSinc(2.0f), 0.0, 1e-6);
    EXPECT_EQ(ksBesselI0(0.0), 1.0);
    EXPECT_NEAR(ksBesselI0(4.0), 11.301921952136330, 1e-5);
}

TEST(KsWindowedSincFilter, WeightsWindowsAndLobes)
{
    KsWindowedSincFilter welch;
    EXPECT_EQ(welch.support(), 2);
    float w[64];
    for (float x = 0.0f; x < 1.0f; x += 0.125f) {
        ASSERT_EQ(welch.weights(x, w), 4);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f);
    }
    KsKaiserFilter kaiser;
    EXPECT_EQ(kaiser.beta(), 4.0f);
    EXPECT_FLOAT_EQ(kaiser.window(0.0f), 1.0f);
    // At distance 2, the edge of the window, it has fallen to 1 / I0(beta) = 1 / 11.302 = 0.0885.
    EXPECT_NEAR(kaiser.window(2.0f), 0.0885f, 1e-4f);
    EXPECT_NEAR(kaiser.window(-2.0f), 0.0885f, 1e-4f);
    EXPECT_FLOAT_EQ(KsBlackmanFilter().window(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(KsLanczosFilter().window(0.0f), 1.0f);

    // Halving takes 4L taps of a 64-entry table: 16 lobes at most.
    welch.setLobes(16);
    int count = 0;
    welch.halvingTaps(&count);
    EXPECT_EQ(count, 64);
    // 17 lobes would need 68 taps. A refused count leaves the earlier setting in place, which the
    // last check confirms.
    EXPECT_THROW(welch.setLobes(17), KsEx);
    EXPECT_THROW(welch.setLobes(0), KsEx);
    EXPECT_EQ(welch.lobes(), 16);
}

// A sine well below the Nyquist rate, interpolated between its samples.
TEST(KsWindowedSincFilter, PassesABandLimitedSine)
{
    std::vector<std::unique_ptr<KsWindowedSincFilter>> filters;
    filters.emplace_back(new KsWindowedSincFilter);
    filters.emplace_back(new KsLanczosFilter);
    filters.emplace_back(new KsBlackmanFilter);
    filters.emplace_back(new KsKaiserFilter);
    // 0.08 cycles a sample is a period of 12.5 samples; the Nyquist limit is 0.5 cycles a sample.
    auto sine = [](double x) { return std::sin(2 * M_PI * 0.08 * x + 0.3); };
    for (auto& f : filters) {
        for (int lobes : {4, 6, 8}) {
            f->setLobes(lobes);
            float w[64];
            double worst = 0;
            for (int p = 20; p < 40; ++p)
                for (float x = 0.0f; x < 1.0f; x += 0.1f) {
                    const int n = f->weights(x, w);
                    worst = std::max(worst, std::fabs(interpolate(w, n, p, sine) - sine(p + x)));
                }
            EXPECT_LT(worst, 0.01) << "lobes " << lobes;
        }
    }
}

namespace {

KsRefPtr<KsChunkyData> chunkyOf(int w, int h, const std::function<KsPixel(int, int)>& f)
{
    KsRefPtr<KsChunkyData> c = KsChunkyData::create(w, h);
    // pixelAt takes the row first, while f takes x first.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *c->pixelAt(y, x) = f(x, y);
    return c;
}

} // namespace

// Halving a ramp gives the ramp between pixels 2j and 2j + 1; only the
// halved area of the destination is written.
TEST(KsLinearFilter, HalvingKeepsARampAndTheDestinationOutside)
{
    KsBicubicFilter cubic;
    KsLanczosFilter lanczos;
    lanczos.setLobes(3);
    // The casts give both list entries one type, without which the loop could not deduce the list.
    for (const KsLinearFilter* f : {static_cast<const KsLinearFilter*>(&cubic), static_cast<const KsLinearFilter*>(&lanczos)}) {
        const int m = f->tapCount(0.5f);
        const KsRect rect(m, m, m + 10, m + 6);
        auto ramp = [](double x, double y) { return 50.0 + 3.0 * x - 2.0 * y; };
        auto src = chunkyOf(rect.right + m, rect.bottom + m, [&](int x, int y) {
            const float v = float(ramp(x, y));
            // The ramp stays positive over the source (24 to 101 with the cubic filter's margin of
            // 4), so a floor at 0 cannot disturb the expected values.
            return KsPixel{v, v * 0.5f, 300.0f - v, 256.0f};
        });
        auto dst = KsChunkyData::create(8, 6);
        dst->fill(KsPixel{-7, -7, -7, -7});
        f->halveChunky(src, rect, dst, KsPoint(2, 1));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const KsPixel p = *dst->pixelAt(y, x);
                // The 10 by 6 rectangle halves to 5 by 3 pixels placed at (2, 1), hence columns 2
                // to 6 and rows 1 to 3.
                const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
                if (!inside) {
                    ASSERT_EQ(p.r, -7.0f);
                    continue;
                }
                // For a margin of 4, destination pixel (3, 2) stands for source position (6.5,
                // 6.5), where the ramp is 50 + 19.5 - 13 = 56.5.
                const double expected = ramp(rect.left + 2 * (x - 2) + 0.5, rect.top + 2 * (y - 1) + 0.5);
                ASSERT_NEAR(p.r, expected, 2e-3);
                ASSERT_NEAR(p.b, 300.0 - expected, 2e-3);
                ASSERT_NEAR(p.a, 256.0, 1e-3);
            }

        KsRefPtr<KsPlanarData> planes = KsPlanarData::create(2, src->width, src->height);
        for (int y = 0; y < src->height; ++y)
            for (int x = 0; x < src->width; ++x) {
                planes->row(0, y)[x] = src->pixelAt(y, x)->r;
                planes->row(1, y)[x] = src->pixelAt(y, x)->b;
            }
        KsRefPtr<KsPlanarData> out = KsPlanarData::create(2, 5, 3);
        f->halvePlanes(planes, rect, out, KsPoint(0, 0));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const double expected = ramp(rect.left + 2 * x + 0.5, rect.top + 2 * y + 0.5);
                ASSERT_NEAR(out->row(0, y)[x], expected, 2e-3);
                ASSERT_NEAR(out->row(1, y)[x], 300.0 - expected, 2e-3);
            }
        // This rectangle differs from the good one in starting at column 0, where the taps to its
        // left have no pixels to read.
        EXPECT_THROW(f->halvePlanar(planes, KsRect(0, m, 10, m + 6), out, KsPoint(0, 0)), KsEx);
        // Five columns placed at x = 1 would end one past the five that the destination has.
        EXPECT_THROW(f->halvePlanar(planes, rect, out, KsPoint(1, 0)), KsEx);
    }
}

// A hard step rings; with the clamp on every result stays within the
// range of its inputs, and without it non-negative input never goes
// below 0.
TEST(KsLinearFilter, ChunkyBounds)
{
    KsLanczosFilter f;
    f.setLobes(4);
    const int m = f.tapCount(0.5f);
    auto src = chunkyOf(40 + 2 * m, 40 + 2 * m, [](int x, int y) {
        // Cells of 5 by 7 pixels put some edges inside a pair of halved pixels and others between
        // pairs, so the steps are met at both phases.
        const float v = ((x / 5 + y / 7) & 1) ? 200.0f : 0.0f;
        return KsPixel{v, 200.0f - v, 100.0f + v * 0.1f, 256.0f};
    });
    const KsRect rect(m, m, m + 40, m + 40);
    auto dst = KsChunkyData::create(20, 20);
    // Gathered over all pixels and checked at the end: unless some unclamped result passes 200,
    // the clamped pass proves nothing.
    bool overshoot = false;
    for (bool clamp : {false, true}) {
        f.setClamp(clamp);
        f.halveChunky(src, rect, dst, KsPoint(0, 0));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const KsPixel p = *dst->pixelAt(y, x);
                for (float v : {p.r, p.g}) {
                    ASSERT_GE(v, 0.0f);
                    if (clamp)
                        ASSERT_LE(v, 200.0f);
                    else
                        overshoot = overshoot || v > 200.0f;
                }
                // The blue inputs are 100 or 120, so the clamp raises the lower bound from 0 to
                // 100.
                ASSERT_GE(p.b, clamp ? 100.0f : 0.0f);
            }
    }
    EXPECT_TRUE(overshoot);
}
