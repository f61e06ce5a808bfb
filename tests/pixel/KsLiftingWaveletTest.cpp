/*
 * Runs the lifting wavelet forward and back on rows, single planes and buffers of several planes,
 * and compares the row kernels with their plain formulas. Because the transforms work in place,
 * the round trip tests keep a copy of the input, transform, check that something changed, invert
 * and compare within a small tolerance. The inverse is called with the same size and level count
 * as the forward call. Seeded generators supply the input, so a failure can be repeated.
 */
#include "pixel/KsLiftingWavelet.h"

#include "core/KsRandom.h"
#include "pixel/KsPlanarData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> randomRow(int n, uint32_t seed)
{
    KsRandom random(seed);
    std::vector<float> row(static_cast<size_t>(n));
    for (float& v : row)
        v = random.nextFloat();
    return row;
}

KsRefPtr<KsPlanarData> randomPlanes(int planes, int w, int h, uint32_t seed)
{
    KsRefPtr<KsPlanarData> data = KsPlanarData::create(planes, w, h);
    KsRandom random(seed);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                data->row(p, y)[x] = random.nextFloat();
    return data;
}

float maxDifference(const KsPlanarData& a, const KsPlanarData& b)
{
    float worst = 0;
    for (int p = 0; p < a.planes; ++p)
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                worst = std::max(worst, std::abs(a.row(p, y)[x] - b.row(p, y)[x]));
    return worst;
}

KsRefPtr<KsPlanarData> copyOf(const KsPlanarData& source)
{
    // A new buffer is filled row by row, since copying the KsRefPtr would give a second reference
    // to the samples that the transform overwrites.
    KsRefPtr<KsPlanarData> copy = KsPlanarData::create(source.planes, source.width, source.height);
    for (int p = 0; p < source.planes; ++p)
        for (int y = 0; y < source.height; ++y)
            std::copy(source.row(p, y), source.row(p, y) + source.width, copy->row(p, y));
    return copy;
}

} // namespace

TEST(KsLiftingWavelet, ConstantRowHasNoDetail)
{
    KsCdf97Wavelet wavelet;
    std::vector<float> row(16, 3.0f);
    wavelet.forwardLevels1D(row.data(), 16, 1);
    // One level puts the 8 low samples in front and the 8 detail samples behind them. The low band
    // has a gain of 1, so 3 stays 3.
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(row[size_t(i)], 3.0f, 1e-5) << i;
        EXPECT_NEAR(row[size_t(8 + i)], 0.0f, 1e-5) << i;
    }
    wavelet.inverseLevels1D(row.data(), 16, 1);
    for (float v : row)
        EXPECT_NEAR(v, 3.0f, 1e-5);
}

TEST(KsLiftingWavelet, RowRoundTripsForAnyLength)
{
    KsCdf97Wavelet wavelet;
    const struct {
        int n, levels;
    } cases[] = {{2, 1}, {16, 1}, {17, 1}, {64, 4}, {100, 3}, {101, 4}, {7, 2}};
    for (const auto& c : cases) {
        const std::vector<float> original = randomRow(c.n, uint32_t(c.n));
        std::vector<float> row = original;
        wavelet.forwardLevels1D(row.data(), c.n, c.levels);
        // Without this check a transform that does nothing would pass the round trip.
        EXPECT_NE(row, original);
        if (c.n % 2) {
            EXPECT_EQ(row.back(), original.back()) << "an odd last sample is left as it is";
        }
        wavelet.inverseLevels1D(row.data(), c.n, c.levels);
        for (size_t i = 0; i < row.size(); ++i)
            ASSERT_NEAR(row[i], original[i], 1e-5) << "n " << c.n << " levels " << c.levels << " at " << i;
    }
}

TEST(KsLiftingWavelet, ConstantPlaneKeepsOnlyTheLowBand)
{
    KsCdf97Wavelet wavelet;
    KsRefPtr<KsPlanarData> plane = KsPlanarData::createSinglePlane(16, 16);
    plane->fill(2.0f);
    wavelet.forward2D(plane.get(), 16, 16);
    // The low band is the upper left 8 x 8 quadrant; the other three hold detail, which is 0 for a
    // constant plane.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_NEAR(plane->row(0, y)[x], x < 8 && y < 8 ? 2.0f : 0.0f, 1e-5) << x << "," << y;
}

TEST(KsLiftingWavelet, LowRegionIsLeftUnchanged)
{
    KsCdf97Wavelet wavelet;
    KsRefPtr<KsPlanarData> plane = randomPlanes(1, 32, 6, 5);
    KsRefPtr<KsPlanarData> before = copyOf(*plane);
    wavelet.forward2D(plane.get(), 32, 6);
    // The comparison is exact, since a region of height 6 has to be left alone altogether and not
    // merely come close.
    EXPECT_EQ(maxDifference(*plane, *before), 0.0f);
}

TEST(KsLiftingWavelet, PlaneRoundTripsOverLevelsAndOddSizes)
{
    KsCdf97Wavelet wavelet;
    // If each level halves the region, 33 x 16 reaches heights of 16, 8, 4 and 2, so forward and
    // inverse have to leave out the same low levels or the round trip fails.
    const struct {
        int w, h, levels;
    } cases[] = {{64, 64, 1}, {64, 64, 3}, {37, 29, 1}, {37, 29, 2}, {101, 67, 4}, {33, 16, 4}, {8, 9, 1}};
    for (const auto& c : cases) {
        KsRefPtr<KsPlanarData> plane = randomPlanes(1, c.w, c.h, uint32_t(c.w * 100 + c.h));
        KsRefPtr<KsPlanarData> original = copyOf(*plane);
        wavelet.forwardLevels(plane.get(), c.levels);
        EXPECT_GT(maxDifference(*plane, *original), 0.01f) << "the transform changed nothing";
        wavelet.inverseLevels(plane.get(), c.levels);
        EXPECT_LT(maxDifference(*plane, *original), 1e-5f) << c.w << "x" << c.h << " over " << c.levels;
    }
}

TEST(KsLiftingWavelet, EveryPlaneOfABuffer)
{
    KsCdf97Wavelet wavelet;
    KsRefPtr<KsPlanarData> data = randomPlanes(3, 40, 24, 9);
    KsRefPtr<KsPlanarData> original = copyOf(*data);
    wavelet.forwardPlanes(data, 2);
    // Column 30, row 20 lies in the detail area of the first level, whose low band covers 20 x 12,
    // so the second level does not touch it again.
    for (int p = 0; p < 3; ++p)
        EXPECT_NE(data->row(p, 20)[30], original->row(p, 20)[30]) << "plane " << p;
    wavelet.inversePlanes(data, 2);
    EXPECT_LT(maxDifference(*data, *original), 1e-5f);
    wavelet.forwardPlanesOnce(data, 40, 24);
    wavelet.inversePlanesOnce(data, 40, 24);
    EXPECT_LT(maxDifference(*data, *original), 1e-5f);
}

TEST(KsLiftingWavelet, RowKernelsMatchTheirFormulas)
{
    const int n = 19; // two vector passes and a tail
    // The extra element makes room for the first kernel call, which starts at index 1.
    std::vector<float> a = randomRow(n + 1, 1), b = randomRow(n + 1, 2), d = randomRow(n + 1, 3), out(n + 1);
    ksLiftRow(out.data() + 1, a.data() + 1, b.data() + 1, 0.5f, d.data() + 1, n); // unaligned
    // EXPECT_FLOAT_EQ allows 4 units in the last place, which leaves room for slightly different
    // rounding in the kernel and in the formula here.
    for (int i = 1; i <= n; ++i)
        EXPECT_FLOAT_EQ(out[size_t(i)], (a[size_t(i)] + b[size_t(i)]) * 0.5f + d[size_t(i)]);
    ksLiftScaleRow(out.data(), a.data(), b.data(), -2.0f, d.data(), 3.0f, n);
    for (int i = 0; i < n; ++i)
        EXPECT_FLOAT_EQ(out[size_t(i)], (a[size_t(i)] + b[size_t(i)]) * -2.0f + d[size_t(i)] * 3.0f);
    ksScaleRow(out.data(), a.data(), 4.0f, n);
    for (int i = 0; i < n; ++i)
        EXPECT_FLOAT_EQ(out[size_t(i)], a[size_t(i)] * 4.0f);
}
