/*
 * Checks resampling of planes to other sizes and the in-place limiting of samples to their
 * neighbours' range. Resampled values are compared with the function that filled the source,
 * evaluated at the mapped position. The limiter is replayed row by row, carrying each finished row
 * into the next, because its result depends on the order from top to bottom.
 */
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsPlaneResample.h"

#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Output x samples the source at x * ws / wd: a plane doubled keeps its
// samples at the even positions and places quadratics' midpoints exactly.
TEST(KsPlaneResampleTest, OriginsAlignedAndQuadraticsReproduced)
{
    auto quad = [](int x, int y) { return float(0.5 * x * x + 2 * y + 1); };
    KsPlanarRef src = makePlane(10, 7, quad);
    KsPlanarRef dst = KsPlanarData::create(1, 20, 14);
    ksResamplePlanes(src, dst, -0.5f);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 20; ++x) {
            if (x % 2 == 0 && y % 2 == 0) {
                EXPECT_NEAR(at(dst, x, y), at(src, x / 2, y / 2), 1e-4f) << x << " " << y;
            }
            // Only points away from the edges are compared, since near them the filter needs
            // samples the source doesn't have. At (5, 4) the source position is (2.5, 2), which
            // gives 3.125 + 4 + 1 = 8.125.
            if (x >= 4 && x <= 14 && y >= 2 && y <= 10) {
                const double sx = x / 2.0, sy = y / 2.0;
                EXPECT_NEAR(at(dst, x, y), 0.5 * sx * sx + 2 * sy + 1, 1e-3) << x << " " << y;
            }
        }
}

TEST(KsPlaneResampleTest, ShrinksAndHandlesSinglePixels)
{
    KsPlanarRef one = makePlane(1, 1, [](int, int) { return 7.0f; });
    KsPlanarRef big = KsPlanarData::create(1, 5, 3);
    ksResamplePlanes(one, big, -0.5f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_NEAR(at(big, x, y), 7.0f, 1e-5f);
    KsPlanarRef src = makePlane(9, 9, [](int x, int y) { return float(x + 10 * y); });
    KsPlanarRef small = KsPlanarData::create(1, 3, 3);
    ksResamplePlanes(src, small, -0.5f);
    // Output 1 reads position 1 * 9 / 3 = 3 on both axes, so 3 + 30 = 33. Aligning pixel centres
    // would read position 4 and give 44.
    EXPECT_NEAR(at(small, 1, 1), 33.0f, 1e-4f);
    KsPlanarRef empty = KsPlanarData::create(1, 0, 0);
    // An empty destination only has to return without failing.
    ksResamplePlanes(src, empty, -0.5f);
}

// In place, each row is limited by the row above as already limited, its
// own original samples and the original row below; other planes and the
// end columns keep their samples.
TEST(KsPlaneResampleTest, InPlaceNeighbourClampSeesLimitedRowAbove)
{
    // Every third row is four times as strong, which pushes samples beyond their neighbours'
    // range.
    auto f = [](int x, int y) { return float((x * 37 + y * 91) % 23) * (y % 3 == 0 ? 4.0f : 1.0f); };
    const int w = 13, h = 9;
    KsPlanarRef original = makePlane(w, h, f, 2);
    KsPlanarRef b = makePlane(w, h, f, 2);
    ksClampToNeighboursOffsetInPlace(b, 1, -2.0f, 2.0f);
    std::vector<float> above(static_cast<size_t>(w));
    int changed = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(at(b, x, y, 0), at(original, x, y, 0));
            float want = at(original, x, y, 1);
            if (x > 0 && x < w - 1) {
                float lo = 1e30f, hi = -1e30f;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0)
                            continue;
                        // Past the top or bottom the row itself is repeated, its own sample
                        // included, so the first and last rows come out unchanged.
                        const int yy = std::min(std::max(y + dy, 0), h - 1);
                        const float v = (dy < 0 && y > 0) ? above[size_t(x + dx)] : at(original, x + dx, yy, 1);
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                // With neighbours from 3 to 10 the allowed range is 1 to 12, so 40 becomes 12 and
                // 0 becomes 1.
                want = std::max(lo - 2.0f, std::min(hi + 2.0f, want));
            }
            // A wrong sample ends the test, as the next row's limits are built from this one.
            ASSERT_EQ(at(b, x, y, 1), want) << x << " " << y;
            changed += want != at(original, x, y, 1) ? 1 : 0;
        }
        for (int x = 0; x < w; ++x)
            above[size_t(x)] = at(b, x, y, 1);
    }
    // Makes sure the pattern really triggers the limiter; otherwise a function that did nothing
    // could pass.
    EXPECT_GT(changed, 5);
}

} // namespace
