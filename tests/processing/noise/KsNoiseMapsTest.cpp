#include "processing/noise/KsNoiseMaps.h"

#include "core/KsEx.h"
#include "numerics/KsLUT.h"
#include "pixel/KsNoiseWorkingSpace.h"
#include "pixel/KsRowKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A bent table on 1 .. 161 (16 sqrt of levels up to about 101).
KsLUT bentTable(float scale)
{
    KsLUT t;
    t.init(1.0f, 161.0f, 9);
    const float y[9] = {0.4f, 0.7f, 0.9f, 1.2f, 1.3f, 1.6f, 1.7f, 2.1f, 2.6f};
    for (int i = 0; i < 9; ++i)
        t.setY(i, y[i] * scale);
    return t;
}

// The table in double: linear inside (clamped below), the last segment
// continued above.
double evalTable(const KsLUT& t, double x)
{
    const int n = t.size();
    if (x >= t.x(n - 1))
        return t.y(n - 1) + (x - t.x(n - 1)) * (t.y(n - 1) - t.y(n - 2)) / (t.x(n - 1) - t.x(n - 2));
    x = std::max(x, double(t.x(0)));
    int i = 0;
    while (i + 2 < n && x >= t.x(i + 1))
        ++i;
    const double f = (x - t.x(i)) / (t.x(i + 1) - t.x(i));
    return t.y(i) + f * (t.y(i + 1) - t.y(i));
}

double channelNoise(const KsLUT& t, double v)
{
    const double s = evalTable(t, 16.0 * std::sqrt(std::max(v, 0.0)));
    const double lifted = std::max(v, 2.0 * s);
    return std::max(evalTable(t, 16.0 * std::sqrt(lifted)), 3.0 * evalTable(t, 1.0));
}

KsMatrix cameraLike()
{
    const float v[9] = {1.62f, -0.51f, -0.11f, -0.18f, 1.45f, -0.27f, 0.04f, -0.52f, 1.48f};
    return KsMatrix(v, 3, 3);
}

// Levels across the table: black, negative, inside, and above its end.
const float kLevels[] = {0.0f, -3.0f, 0.3f, 5.0f, 17.5f, 64.0f, 99.0f, 150.0f, 240.0f};

} // namespace

TEST(KsNoiseMapsTest, ChannelNoiseRow)
{
    const KsLUT t = bentTable(1.0f);
    const int n = int(std::size(kLevels));
    std::vector<float> sigma(n), work(n);
    ksChannelNoiseRow(t, kLevels, sigma.data(), work.data(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(sigma[i], channelNoise(t, kLevels[i]), 2e-4 * channelNoise(t, kLevels[i])) << kLevels[i];
    // Black and dark levels sit on the floor of three times the darkest
    // noise; brighter ones keep their own noise, with nothing added.
    for (int i : {0, 1, 2, 3})
        EXPECT_NEAR(sigma[i], 3.0 * t(1.0f), 1e-5) << kLevels[i];
    EXPECT_NEAR(sigma[6], evalTable(t, 16.0 * std::sqrt(99.0)), 2e-4);
    EXPECT_GT(evalTable(t, 16.0 * std::sqrt(99.0)), 3.0 * t(1.0f));
    // Above the table the last segment is continued, not clamped.
    EXPECT_GT(sigma[n - 1], t.y(8));
}

// Each working channel's variance from the channel noises through the
// forward matrix, with and without correlations, at M = identity and at a
// camera-like M.
TEST(KsNoiseMapsTest, VariancesThroughTheForwardMatrix)
{
    const KsLUT tables[3] = {bentTable(1.0f), bentTable(1.3f), bentTable(0.8f)};
    const KsLUT* const tablePointers[3] = {&tables[0], &tables[1], &tables[2]};
    const float rhos[][3] = {{0.0f, 0.0f, 0.0f}, {0.3f, -0.2f, 0.5f}};
    const int n = int(std::size(kLevels));
    for (bool camera : {false, true}) {
        for (const auto& rho : rhos) {
            KsNoiseWorkingSpace space(1);
            if (camera)
                space.setMatrix(cameraLike());
            KsPlanarRef blurred = KsPlanarData::create(3, n, 2);
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x < n; ++x) {
                    blurred->row(c, 0)[x] = kLevels[x];
                    blurred->row(c, 1)[x] = kLevels[(x + c + 2) % n];
                }
            KsPlanarRef maps = KsPlanarData::create(3, n, 2);
            computeNoiseMaps(space, blurred, tablePointers, rho, maps);
            const KsMatrix& f = space.forward();
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < n; ++x) {
                    double s[3];
                    for (int i = 0; i < 3; ++i)
                        s[i] = channelNoise(tables[i], blurred->row(i, y)[x]);
                    for (int k = 0; k < 3; ++k) {
                        double expected = 0.0;
                        for (int i = 0; i < 3; ++i)
                            expected += double(f(k, i)) * f(k, i) * s[i] * s[i];
                        expected += 2.0 * (f(k, 0) * f(k, 1) * rho[0] * s[0] * s[1] + f(k, 0) * f(k, 2) * rho[1] * s[0] * s[2] +
                                           f(k, 1) * f(k, 2) * rho[2] * s[1] * s[2]);
                        EXPECT_NEAR(maps->row(k, y)[x], expected, 5e-4 * std::fabs(expected) + 1e-6)
                            << "camera " << camera << " rho " << rho[0] << " channel " << k << " at " << x << "," << y;
                    }
                }
        }
    }
}

TEST(KsNoiseMapsTest, EqualNoiseGivesLuminanceVariance)
{
    const KsLUT t = bentTable(1.0f);
    const KsLUT* const tables[3] = {&t, &t, &t};
    const float rho[3] = {0.0f, 0.0f, 0.0f};
    KsPlanarRef blurred = KsPlanarData::create(3, 5, 1);
    blurred->fill(40.0f);
    KsPlanarRef maps = KsPlanarData::create(3, 5, 1);
    computeNoiseMaps(KsNoiseWorkingSpace(1), blurred, tables, rho, maps);
    const double sigma = channelNoise(t, 40.0);
    const double weights = 0.28804 * 0.28804 + 0.711874 * 0.711874 + 0.000086 * 0.000086;
    for (int x = 0; x < 5; ++x)
        EXPECT_NEAR(maps->row(0, 0)[x], weights * sigma * sigma, 2e-4 * weights * sigma * sigma);

    KsPlanarRef wrong = KsPlanarData::create(3, 4, 1);
    EXPECT_THROW(computeNoiseMaps(KsNoiseWorkingSpace(1), blurred, tables, rho, wrong), KsEx);
    const KsLUT* const missing[3] = {&t, nullptr, &t};
    EXPECT_THROW(computeNoiseMaps(KsNoiseWorkingSpace(1), blurred, missing, rho, maps), KsEx);
}

// Planes and rows asked for alone come out as in the whole maps; the rest
// is not written.
TEST(KsNoiseMapsTest, APartComesOutAsTheWholeMaps)
{
    const KsLUT t = bentTable(1.0f);
    const KsLUT* const tables[3] = {&t, &t, &t};
    const float rho[3] = {0.1f, -0.2f, 0.3f};
    const int w = 13, h = 9;
    KsPlanarRef blurred = KsPlanarData::create(3, w, h);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                blurred->row(k, y)[x] = float(5 + 7 * k + 3 * x + 11 * y);
    const KsNoiseWorkingSpace space(1);
    KsPlanarRef whole = KsPlanarData::create(3, w, h);
    computeNoiseMaps(space, blurred, tables, rho, whole);
    KsPlanarRef part = KsPlanarData::create(3, w, h);
    part->fill(-1.0f);
    computeNoiseMaps(space, blurred, tables, rho, part, 1, 2, 20);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool written = k >= 1 && y >= 2;
                EXPECT_EQ(part->row(k, y)[x], written ? whole->row(k, y)[x] : -1.0f) << k << " " << x << "," << y;
            }
}

namespace {

// computeNoiseMaps on every kernel path with the three tables, compared
// bit for bit.
void expectSameBitsOnEveryPath(const KsLUT tables[3])
{
    const KsLUT* const pointers[3] = {&tables[0], &tables[1], &tables[2]};
    std::vector<float> special = {0.0f, -0.0f, -3.0f, NAN, -NAN, INFINITY, -INFINITY, 1e-40f, 1e30f, 3.4e38f,
                                  0.3f, 1.0f / 256.0f, 99.0f, 100.0f, 101.0f, 150.0f, 240.0f};
    for (int i = 0; i < 9; ++i) {
        const float node = tables[0].x(i) / 16.0f;
        special.push_back(node * node);
    }
    std::mt19937 random(9);
    std::uniform_real_distribution<float> dark(0.0f, 6.0f), bright(20.0f, 140.0f);
    const float rhos[][3] = {{0.0f, 0.0f, 0.0f}, {0.3f, -0.2f, 0.5f}};
    KsNoiseWorkingSpace space(1);
    space.setMatrix(cameraLike());
    for (int w = 1; w <= 37; ++w) {
        KsPlanarRef blurred = KsPlanarData::create(3, w, 3);
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < w; ++x) {
                blurred->row(c, 0)[x] = special[size_t(x * 3 + c) % special.size()];
                blurred->row(c, 1)[x] = dark(random);
                blurred->row(c, 2)[x] = x < 8 ? bright(random) : (x % 3 ? bright(random) : dark(random));
            }
        for (const auto& rho : rhos)
            for (int first : {0, 1}) {
                const KsKernelPath paths[3] = {KsKernelPath::Scalar, KsKernelPath::Sse2, ksBestKernelPath()};
                KsPlanarRef maps[3];
                for (int p = 0; p < 3; ++p) {
                    ksSetKernelPath(paths[p]);
                    maps[p] = KsPlanarData::create(3, w, 3);
                    maps[p]->fill(-1.0f);
                    computeNoiseMaps(space, blurred, pointers, rho, maps[p], first, 0, 3);
                }
                for (int p = 1; p < 3; ++p)
                    for (int k = 0; k < 3; ++k)
                        for (int y = 0; y < 3; ++y)
                            ASSERT_EQ(std::memcmp(maps[0]->row(k, y), maps[p]->row(k, y), sizeof(float) * size_t(w)), 0)
                                << "width " << w << " path " << p << " plane " << k << " row " << y << " first " << first;
            }
    }
}

} // namespace

// The eight-pixel rows give every map value the bits of the scalar and
// four-lane rows: levels black, negative, not finite, at and beyond the
// table's ends and at its nodes (16 sqrt(v) exactly on a grid point), in
// groups lifted and not lifted, on rows of every length up to 37 (whole
// groups and tails), with and without correlations, on linear tables,
// spline tables, a mix of both, and tables so steep above their tops that
// the largest levels' noise squared overflows.
TEST(KsNoiseMapsTest, EveryKernelPathGivesTheSameBits)
{
    const KsKernelPath saved = ksKernelPath();
    const struct
    {
        int splines;
        float top;
    } cases[] = {{0, 2.6f}, {1, 2.6f}, {3, 2.6f}, {0, 400.0f}};
    for (const auto& tableCase : cases) {
        SCOPED_TRACE(testing::Message() << tableCase.splines << " spline tables, top " << tableCase.top);
        KsLUT tables[3] = {bentTable(1.0f), bentTable(1.3f), bentTable(0.8f)};
        for (int c = 0; c < 3; ++c) {
            tables[c].setSpline(c < tableCase.splines);
            tables[c].setY(8, tables[c].y(8) * tableCase.top / 2.6f);
        }
        expectSameBitsOnEveryPath(tables);
    }
    ksSetKernelPath(saved);
}
