/*
 * Compares the planar neighbourhood filters with slow direct computations on small planes, mostly
 * filled by wave. The reference loops spell out the border rule expected of the filter under test:
 * a window pushed back inside the plane, a window cut off at the border, or mirrored columns with
 * repeated edge rows. The mirror, gradient and dilation tests use hand-made planes whose results
 * can be worked out on paper. The noise tests replay the recurrence from an equal generator and
 * then run the filler from several threads. The last test rebuilds the running sums row by row
 * from the row kernels and demands equal bits, so there the order of additions counts.
 */
#include "pixel/KsCorrelatedNoise.h"
#include "pixel/KsLocalMeasures.h"
#include "pixel/KsMirrorExtend.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsRowKernels.h"

#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// The sine depends on x alone and the cosine on y alone; the remainder term, 0 to 6, mixes both,
// so swapped axes or a shifted window change the result. Values stay within about 71 of zero.
float wave(int x, int y) { return std::sin(0.7f * x) * 40.0f + std::cos(1.3f * y) * 25.0f + float(x * y % 7); }

// Mean over the window around the sample the border rule maps (x, y) to.
float bruteBoxMean(const KsPlanarRef& p, int x, int y, int r)
{
    // The window is moved inside rather than cut: with width 17 and r = 3, x = 0 uses centre 3 and
    // averages columns 0 to 6. The plane must be at least 2r + 1 wide and high, or std::clamp gets
    // its limits in the wrong order.
    const int cx = std::clamp(x, r, p->width - r - 1), cy = std::clamp(y, r, p->height - r - 1);
    double sum = 0.0;
    for (int j = cy - r; j <= cy + r; ++j)
        for (int i = cx - r; i <= cx + r; ++i)
            sum += at(p, i, j);
    return float(sum / ((2 * r + 1) * (2 * r + 1)));
}

// Limits each inner sample to the range of its eight neighbours; the first and last columns are
// expected to pass through unchanged. Width 3 leaves a single inner column.
TEST(KsNeighbourhoodFiltersTest, ClampPullsAnOutlierToItsNeighbours)
{
    for (int w : {3, 5, 6, 9, 13}) {
        KsPlanarRef src = makePlane(w, 4, wave);
        // One outlier sits where it must be pulled down, the other in the last column, where it
        // must survive.
        src->row(0, 2)[1] = 1000.0f;
        src->row(0, 0)[w - 1] = 2000.0f;
        KsPlanarRef dst = KsPlanarData::create(1, w, 4);
        ksClampToNeighbours(src, dst, 1.0f, 1.0f);
        for (int y = 0; y < 4; ++y) {
            // On the top row the row above is the row itself, so u[x] equals c[x] and the sample
            // lies within its own limits. The bottom row behaves the same way through d.
            const float* u = src->rowClamped(0, y - 1);
            const float* c = src->row(0, y);
            const float* d = src->rowClamped(0, y + 1);
            for (int x = 1; x < w - 1; ++x) {
                const float n[8] = {u[x - 1], u[x], u[x + 1], c[x - 1], c[x + 1], d[x - 1], d[x], d[x + 1]};
                const float lo = *std::min_element(n, n + 8), hi = *std::max_element(n, n + 8);
                EXPECT_EQ(at(dst, x, y), std::clamp(c[x], lo, hi)) << "w " << w << " at " << x << "," << y;
            }
            EXPECT_EQ(at(dst, 0, y), c[0]);
            EXPECT_EQ(at(dst, w - 1, y), c[w - 1]);
        }
        EXPECT_LT(at(dst, 1, 2), 1000.0f);
        EXPECT_EQ(at(dst, w - 1, 0), 2000.0f);
    }
}

TEST(KsNeighbourhoodFiltersTest, ClampOffsetsAndPlaneForms)
{
    // makePlane adds 1000 per plane index, so plane 1 holds 1010 throughout. The outlier of 1050
    // is cut to the neighbour maximum plus the upper offset, 1010 + 5 = 1015, and written to plane
    // 0. Plane 1 of the target must keep its zeros.
    KsPlanarRef src = makePlane(6, 3, [](int, int) { return 10.0f; }, 2);
    src->row(1, 1)[2] = 1050.0f;
    KsPlanarRef dst = KsPlanarData::create(2, 6, 3);
    dst->fill(0.0f);
    ksClampToNeighboursOffset(src, 1, dst, 0, -1.0f, 5.0f);
    EXPECT_EQ(at(dst, 2, 1), 1015.0f);
    EXPECT_EQ(at(dst, 3, 1, 1), 0.0f);
}

TEST(KsNeighbourhoodFiltersTest, BoxMeanEqualsBruteForceAtEveryBorder)
{
    for (int r : {1, 2, 3}) {
        KsPlanarRef src = makePlane(17, 13, wave);
        KsPlanarRef dst = KsPlanarData::create(1, 17, 13);
        ksBoxMean(src, dst, r);
        // Runs over the border samples too, since those share the window of the nearest centre
        // that fits.
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 17; ++x)
                EXPECT_NEAR(at(dst, x, y), bruteBoxMean(src, x, y, r), 2e-4f) << "r " << r << " at " << x << "," << y;
    }
}

// Compared for equality, without a tolerance: a window of one sample has to give the sample back
// without rounding from a scale factor.
TEST(KsNeighbourhoodFiltersTest, BoxMeanOfRadiusZeroCopies)
{
    KsPlanarRef src = makePlane(7, 5, wave);
    KsPlanarRef dst = KsPlanarData::create(1, 7, 5);
    ksBoxMean(src, dst, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(at(dst, x, y), at(src, x, y));
}

TEST(KsNeighbourhoodFiltersTest, ShrinkingBoxMeanAveragesThePartInside)
{
    const int r = 2;
    KsPlanarRef src = makePlane(11, 9, wave);
    KsPlanarRef dst = KsPlanarData::create(1, 11, 9);
    ksBoxMeanShrinking(src, dst, r);
    // Here the window is cut at the border, not moved. With r = 2 the corner (0, 0) averages rows
    // 0 to 2 and columns 0 to 2, 9 samples, where an inner sample averages 25.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x) {
            // Mean of the row means over the rows inside, each row mean
            // over the columns inside.
            double sum = 0.0;
            int rows = 0;
            for (int j = std::max(0, y - r); j <= std::min(8, y + r); ++j, ++rows) {
                double rs = 0.0;
                int n = 0;
                for (int i = std::max(0, x - r); i <= std::min(10, x + r); ++i, ++n)
                    rs += at(src, i, j);
                sum += rs / n;
            }
            // The number of columns n is the same for the rows of one window, so the mean of row
            // means is also the plain mean of the samples inside.
            EXPECT_NEAR(at(dst, x, y), sum / rows, 0.05f) << x << "," << y;
        }
}

// One sample of 9 in a field of ones shows exactly which windows contain it, and erosion is then
// checked as the mirror image of dilation.
TEST(KsNeighbourhoodFiltersTest, DilateAndErodeSpreadOneSample)
{
    const int r = 2;
    KsPlanarRef src = makePlane(12, 10, [](int x, int y) { return x == 1 && y == 6 ? 9.0f : 1.0f; });
    KsPlanarRef dilated = KsPlanarData::create(1, 12, 10);
    ksDilate(src, dilated, r);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // The moved window widens the reach near the border. Row 9 is 3 away from row 6, more
            // than r, but its centre is moved to 7 and the window then covers rows 5 to 9. In
            // total columns 0 to 3 of rows 4 to 9 become 9.
            const int cx = std::clamp(x, r, 12 - r - 1), cy = std::clamp(y, r, 10 - r - 1);
            const bool reached = std::abs(cx - 1) <= r && std::abs(cy - 6) <= r;
            EXPECT_EQ(at(dilated, x, y), reached ? 9.0f : 1.0f) << x << "," << y;
        }
    // The minimum of negated samples is the negated maximum, so eroding this plane must give minus
    // the dilated one.
    KsPlanarRef inverted = makePlane(12, 10, [](int x, int y) { return x == 1 && y == 6 ? -9.0f : -1.0f; });
    KsPlanarRef eroded = KsPlanarData::create(1, 12, 10);
    ksErode(inverted, eroded, r);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(at(eroded, x, y), -at(dilated, x, y));
}

// The window has 9 samples spaced s apart. Its borders differ by axis, so the reference treats
// columns and rows separately.
TEST(KsNeighbourhoodFiltersTest, LocalMeanSquareOverADilatedWindow)
{
    const int w = 14, h = 11;
    KsPlanarRef src = makePlane(w, h, wave);
    for (int s : {1, 2, 3}) {
        const int r = 1;
        KsPlanarRef dst = KsPlanarData::create(1, w, h);
        KsPlanarRef rms = KsPlanarData::create(1, w, h);
        ksLocalMeanSquare(src, r, s, dst);
        ksLocalRms(src, r, s, rms);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0.0;
                for (int j = -r; j <= r; ++j)
                    for (int i = -r; i <= r; ++i) {
                        // Rows beyond the plane repeat the edge row: with s = 3 and y = 9, j = 1
                        // asks for row 12 and gets row 10. Columns go through ksMirrorIndex
                        // instead.
                        const int yy = std::clamp(y + j * s, 0, h - 1);
                        sum += std::pow(at(src, ksMirrorIndex(x + i * s, w), yy), 2.0);
                    }
                const float expected = float(sum / 9.0);
                // Squares reach about 5000, so the tolerance grows with the expected value; the
                // constant part covers results near zero.
                EXPECT_NEAR(at(dst, x, y), expected, 1e-3f * expected + 1e-3f) << "s " << s << " " << x << "," << y;
                EXPECT_NEAR(at(rms, x, y), std::sqrt(expected), 2e-3f * std::sqrt(expected) + 1e-3f);
            }
    }
}

TEST(KsNeighbourhoodFiltersTest, LocalVarianceAndDeviation)
{
    const int r = 1, w = 9, h = 7;
    KsPlanarRef src = makePlane(w, h, wave);
    KsPlanarRef var = KsPlanarData::create(1, w, h);
    KsPlanarRef mad = KsPlanarData::create(1, w, h);
    ksLocalVariance(src, var, r);
    ksLocalMeanAbsDeviation(src, mad, r);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cx = std::clamp(x, r, w - r - 1), cy = std::clamp(y, r, h - r - 1);
            double sum = 0.0, squares = 0.0;
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i) {
                    const double v = at(src, cx + i, cy + j);
                    sum += v;
                    squares += v * v;
                }
            const double mean = sum / 9.0;
            // The deviation needs the finished mean, hence a second pass over the same window.
            double dev = 0.0;
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i)
                    dev += std::fabs(at(src, cx + i, cy + j) - mean);
            // The variance is the difference of two numbers that can be in the thousands, where a
            // float resolves about 5e-4 at best. It therefore gets a wider tolerance than the
            // deviation.
            EXPECT_NEAR(at(var, x, y), squares / 9.0 - mean * mean, 0.05) << x << "," << y;
            EXPECT_NEAR(at(mad, x, y), dev / 9.0, 1e-3) << x << "," << y;
        }
}

TEST(KsNeighbourhoodFiltersTest, GradientsAreDefinedUpToTheLastColumn)
{
    // The value written at index 9 lies just past the 9 columns, so this relies on rows having
    // spare room behind the last sample. A difference that read it would be off by about a
    // million.
    KsPlanarRef flat = makePlane(9, 5, [](int, int) { return 3.0f; });
    // Garbage in the spare row tails must not reach the last column.
    for (int y = 0; y < 5; ++y)
        flat->row(0, y)[9] = 1e6f;
    KsPlanarRef g = KsPlanarData::create(1, 9, 5);
    ksGradientMagnitude(flat, g);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(at(g, x, y), 0.0f) << x << "," << y;

    KsPlanarRef ramp = makePlane(6, 4, [](int x, int y) { return float(2 * x + 3 * y); });
    // Index 6 is again the first spare sample behind the row, here far below the ramp.
    for (int y = 0; y < 4; ++y)
        ramp->row(0, y)[6] = -1e6f;
    KsPlanarRef dx = KsPlanarData::create(1, 6, 4), dy = KsPlanarData::create(1, 6, 4);
    ksForwardDifferencesPlane(ramp, dx, dy);
    // g is still the 9 by 5 plane from above; the 6 by 4 part that ramp covers is compared.
    ksGradientMagnitude(ramp, g);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // The last column has no right neighbour and the last row none below, yet the slopes
            // must still be 2 and 3, as the last pair of samples gives them: 10 - 8 at y = 0. The
            // magnitude is sqrt(4 + 9).
            EXPECT_EQ(at(dx, x, y), 2.0f);
            EXPECT_EQ(at(dy, x, y), 3.0f);
            EXPECT_NEAR(at(g, x, y), std::sqrt(13.0f), 2e-3f);
        }
}

TEST(KsNeighbourhoodFiltersTest, MirrorExtensionReflectsAboutTheBorderLines)
{
    // Samples outside columns and rows 2 to 5 start as -1, plus 1000 in plane 1, so one that is
    // not overwritten is noticed.
    KsPlanarRef p = makePlane(8, 8, [](int x, int y) { return (x >= 2 && x < 6 && y >= 2 && y < 6) ? float(x + 10 * y) : -1.0f; }, 2);
    ksMirrorExtendRectAllPlanes(p, KsRect(2, 2, 6, 6));
    // The border sample itself is repeated: column 1 takes column 2 and column 0 takes column 3,
    // while 6 takes 5 and 7 takes 4. The sample at x = 0, y = 7 becomes 3 + 10 * 4 = 43, or 1043
    // in plane 1.
    const int mirror[8] = {3, 2, 2, 3, 4, 5, 5, 4};
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(at(p, x, y, plane), float(mirror[x] + 10 * mirror[y]) + 1000.0f * plane) << x << "," << y;

    KsRefPtr<KsChunkyData> c = KsChunkyData::create(5, 1);
    for (int x = 0; x < 5; ++x)
        *c->pixelAt(0, x) = KsPixel{float(x), 0, 0, 256};
    // The right edge is exclusive, so columns 1 and 2 are the source. Column 3 copies 2 and column
    // 4 copies 1. pixelAt takes the row first, unlike at.
    ksMirrorExtendChunkyRect(c, KsRect(1, 0, 3, 1));
    EXPECT_EQ(c->pixelAt(0, 0)->r, 1.0f);
    EXPECT_EQ(c->pixelAt(0, 3)->r, 2.0f);
    EXPECT_EQ(c->pixelAt(0, 4)->r, 1.0f);
}

TEST(KsNeighbourhoodFiltersTest, CorrelatedNoiseFollowsTheRecurrence)
{
    const float a = 5.0f, b = 2.0f, c = 0.3f;
    KsPlanarRef p = KsPlanarData::create(1, 6, 3);
    KsRandom generator;
    ksFillCorrelatedNoise(p, a, b, c, generator);
    // A second generator built the same way yields the same sequence, which makes the exact
    // comparison below possible.
    KsRandom reference;
    std::vector<float> rows(18);
    for (int y = 0; y < 3; ++y) {
        // One draw of 6 values per row, from the top down; another order would hand the numbers to
        // other samples.
        reference.correlatedNoise(a, b, c, rows.data() + 6 * y, 6);
        // Row 0 stays as drawn. Later rows become 0.3 times the row above plus 0.7 times the new
        // draw, and the row above is already blended, so correlation carries on downwards.
        for (int x = 0; x < 6 && y > 0; ++x)
            rows[6 * y + x] = c * rows[6 * (y - 1) + x] + (1.0f - c) * rows[6 * y + x];
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(at(p, x, y), rows[6 * y + x]);
    }
}

TEST(KsNeighbourhoodFiltersTest, ConcurrentNoiseCallsShareNothing)
{
    // Without a generator argument, repeated calls are expected to give the same plane, so one
    // result computed beforehand serves for the 80 calls in the threads.
    KsPlanarRef expected = KsPlanarData::create(1, 64, 64);
    ksFillCorrelatedNoise(expected, 0.0f, 1.0f, 0.5f);
    std::vector<KsPlanarRef> planes;
    for (int i = 0; i < 4; ++i)
        planes.push_back(KsPlanarData::create(1, 64, 64));
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. planes is captured by
    // reference and must not grow until the threads are joined.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&planes, i] {
            for (int k = 0; k < 20; ++k)
                ksFillCorrelatedNoise(planes[i], 0.0f, 1.0f, 0.5f);
        });
    // The planes may be read after this point, when no thread writes to them any more.
    for (std::thread& t : threads)
        t.join();
    for (const KsPlanarRef& p : planes)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(at(p, x, y), at(expected, x, y));
}

} // namespace

namespace {

// The row-at-a-time running sums the box mean and the local mean square
// were first written with, to compare with bit for bit.
std::vector<float> rowByRowBoxMean(const KsPlanarData& src, int r, int y)
{
    // Returns the mean for row y alone, but starts at row r and slides down, because rounding left
    // in acc by earlier rows is part of the expected bits. y must lie between r and height - r -
    // 1, as rows 0 to y + r are read without clamping.
    const int w = src.width;
    std::vector<float> acc(static_cast<size_t>(w), 0.0f);
    std::vector<std::vector<float>> rows;
    for (int t = 0; t <= y + r; ++t) {
        rows.emplace_back(static_cast<size_t>(w));
        ksBoxSumRow(src.row(0, t), rows.back().data(), r, w);
    }
    // The same reciprocal function as elsewhere in this check; an ordinary division could differ
    // in the last bit.
    const float k = ksFastReciprocal(float((2 * r + 1) * (2 * r + 1)));
    // Loads 2r rows, one short of a window; the loop below adds the missing one before it scales.
    // For r = 1 and y = 2, rows 0 and 1 are loaded, row 2 completes the window of row 1, row 0
    // leaves and row 3 enters.
    for (int t = 0; t < 2 * r; ++t)
        ksAddFloats(acc.data(), rows[size_t(t)].data(), acc.data(), w);
    std::vector<float> out(static_cast<size_t>(w));
    for (int yy = r; yy <= y; ++yy) {
        ksAddFloats(acc.data(), rows[size_t(yy + r)].data(), acc.data(), w);
        ksScaleFloats(acc.data(), k, out.data(), w);
        // The oldest row leaves after the output is taken, so acc is back to 2r rows.
        ksSubtractFloats(acc.data(), rows[size_t(yy - r)].data(), acc.data(), w);
    }
    return out;
}

std::vector<float> rowByRowMeanSquare(const KsPlanarData& src, int r, int s, int y)
{
    // Rows with the same remainder modulo s form a running sum of their own. For s = 3 and y = 7
    // the phase is 1 and the sum slides over rows 1, 4 and 7.
    const int w = src.width, o = r * s, phase = y % s;
    std::vector<float> padded(static_cast<size_t>(w + 2 * o)), acc(static_cast<size_t>(w), 0.0f), out(static_cast<size_t>(w));
    // padded is shared scratch space, overwritten by each call; the sums are returned as a new
    // vector, so two results do not disturb one another. The temporary lives until the kernel call
    // that uses it has ended.
    const auto prepared = [&](int t) {
        const float* row = src.rowClamped(0, t);
        // Fills o extra columns on both sides, which lets the strided kernel read r * s samples
        // left and right of the row.
        for (int x = -o; x < w + o; ++x)
            padded[size_t(x + o)] = row[ksMirrorIndex(x, w)];
        std::vector<float> sums(static_cast<size_t>(w));
        ksWindowSumSquaresStrided(padded.data() + o, sums.data(), r, s, w);
        return sums;
    };
    // Takes 2r rows, some above the plane: for r = 1, s = 3 and phase 1 these are rows -2 and 1,
    // the first clamped to row 0.
    for (int t = phase - o; t < phase + o; t += s)
        ksAddFloats(acc.data(), prepared(t).data(), acc.data(), w);
    const float k = ksFastReciprocal(float((2 * r + 1) * (2 * r + 1)));
    for (int yy = phase; yy <= y; yy += s) {
        ksAddFloats(acc.data(), prepared(yy + o).data(), acc.data(), w);
        ksScaleFloats(acc.data(), k, out.data(), w);
        ksSubtractFloats(acc.data(), prepared(yy - o).data(), acc.data(), w);
    }
    return out;
}

} // namespace

TEST(KsNeighbourhoodFiltersTest, RunningSumsAreTheRowByRowOnes)
{
    for (int h : {3, 4, 5, 7, 8, 9, 12, 13}) {
        const int w = 11;
        // With values near 10000 and a fractional part, sums do round, so a changed order of
        // additions shows in the last bits. Small whole numbers would add exactly and hide it.
        KsPlanarRef src = makePlane(w, h, [](int x, int y) { return 1e4f * std::sin(float(x * 7 + y * 3)) + 0.3f; });
        for (int r : {1, 2, 3}) {
            // The box window has to fit the height: height 5 allows radii 1 and 2.
            if (2 * r + 1 <= h) {
                KsPlanarRef box = KsPlanarData::create(1, w, h);
                ksBoxMean(src, box, r);
                for (int y = r; y < h - r; ++y)
                    ASSERT_EQ(std::vector<float>(box->row(0, y), box->row(0, y) + w), rowByRowBoxMean(*src, r, y))
                        << h << " " << r << " " << y;
            }
            // No such height limit applies here, because rows outside the plane are clamped.
            for (int s : {1, 2, 3}) {
                if (r * s > w - 1)
                    continue;
                KsPlanarRef squares = KsPlanarData::create(1, w, h);
                ksLocalMeanSquare(src, r, s, squares);
                for (int y = 0; y < h; ++y)
                    ASSERT_EQ(std::vector<float>(squares->row(0, y), squares->row(0, y) + w),
                              rowByRowMeanSquare(*src, r, s, y))
                        << h << " " << r << " " << s << " " << y;
            }
        }
    }
}
