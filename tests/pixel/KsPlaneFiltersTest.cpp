/*
 * Checks the row, plane and chunky-image filters and the pyramid steps against small references
 * written out here. Where a reference sums in double the comparison allows a tolerance; banded,
 * in-place and row-by-row forms have to equal the plain form exactly. Among the pyramid tests,
 * reduction is held to the blur and expansion to its kernel, and referenceMultiScale then strings
 * both together to judge the noise filter. In the in-place checks the expected result is computed
 * first, because the call overwrites its own source.
 */
#include "core/KsEx.h"
#include "pixel/KsNoiseMultiScaleFilter.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsPyramid.h"
#include "pixel/KsRowKernels.h"

#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using RowFilter = void (*)(const float*, float*, int, const float*);
using PlaneFilter = void (*)(const KsPlanarRef&, KsPlanarRef&, const float*);

// A repeatable pattern: a sine plus a sawtooth of 0 to 4. x and y have different factors, so a
// filter that swaps rows and columns gives other values.
float wave(int x, int y) { return std::sin(0.9f * x + 0.3f * y) * 50.0f + float((x * 7 + y * 3) % 5); }

// The symmetric filter with replicated ends (k > 1) or mirrored ends (k = 1).
std::vector<float> referenceRow(const std::vector<float>& s, const float* w, int k)
{
    const int n = int(s.size());
    auto sample = [&](int i) {
        // The mirror turns about the end sample without repeating it, so index -1 reads s[1],
        // where clamping would read s[0].
        if (k == 1)
            return s[ksMirrorIndex(i, n)];
        return s[std::clamp(i, 0, n - 1)];
    };
    std::vector<float> out(n);
    for (int x = 0; x < n; ++x) {
        // w holds half the kernel, indexed by distance from the centre, so each further weight
        // serves the two samples at that distance.
        double acc = w[0] * sample(x);
        for (int d = 1; d <= k; ++d)
            acc += w[d] * (sample(x - d) + sample(x + d));
        out[x] = float(acc);
    }
    return out;
}

// A filter of 2k + 1 taps reads the first k + 1 entries. They add up to 0.7 for three taps and
// 1.05 for nine, so a filter that normalised its weights would fail against the reference.
const float kWeights[5] = {0.3f, 0.2f, 0.1f, 0.05f, 0.025f};

TEST(KsPlaneFiltersTest, ThreeTapRowMirrorsItsEnds)
{
    const float s[4] = {4, 0, 0, 8};
    const float w[2] = {0.5f, 0.25f};
    float out[4];
    // The first output is 0.5 * 4 + 0.25 * (0 + 0) = 2, as both neighbours are s[1]; replicating
    // the end would give 3. Likewise the last is 4 and not 6.
    ksFilterRow3(s, out, 4, w);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{2, 1, 2, 4}));
}

TEST(KsPlaneFiltersTest, RowFiltersMatchTheReferenceAndStayInTheirRows)
{
    const RowFilter filters[4] = {ksFilterRow3, ksFilterRow5, ksFilterRow7, ksFilterRow9};
    // The lengths start one short of the 2k + 1 taps, where the row is copied, then take the exact
    // fit and some longer rows. For k = 4 that is 8, 9, 10, 13 and 16.
    for (int k = 1; k <= 4; ++k)
        for (int n : {2 * k, 2 * k + 1, 10, 13, 16}) {
            // Guards around both rows catch any write outside them.
            std::vector<float> buffer(n + 16, -777.0f), out(n + 16, -555.0f);
            for (int i = 0; i < n; ++i)
                buffer[8 + i] = wave(i, k);
            // Kept apart because the in-place call below overwrites the samples in buffer.
            const std::vector<float> row(buffer.begin() + 8, buffer.begin() + 8 + n);
            filters[k - 1](buffer.data() + 8, out.data() + 8, n, kWeights);
            const std::vector<float> expected = n < 2 * k + 1 ? row : referenceRow(row, kWeights, k);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(out[8 + i], expected[i], 1e-4f) << "k " << k << " n " << n << " at " << i;
            // The source guards are checked before the in-place call, so they cover the call with
            // separate rows.
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(buffer[i], -777.0f);
                EXPECT_EQ(buffer[8 + n + i], -777.0f);
                EXPECT_EQ(out[i], -555.0f);
                EXPECT_EQ(out[8 + n + i], -555.0f);
            }
            // In place gives the same row.
            filters[k - 1](buffer.data() + 8, buffer.data() + 8, n, kWeights);
            // Exact equality, since filtering in place must not read a sample it has already
            // replaced.
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(buffer[8 + i], out[8 + i]);
        }
}

TEST(KsPlaneFiltersTest, PlaneFiltersAreSeparableWithClampedRows)
{
    const PlaneFilter filters[4] = {ksFilterPlane3, ksFilterPlane5, ksFilterPlane7, ksFilterPlane9};
    for (int k = 1; k <= 4; ++k) {
        // Both sides hold at least the nine taps of the widest filter, so no size here falls back
        // to a copy.
        const int w = 15, h = 12;
        KsPlanarRef src = makePlane(w, h, wave);
        KsPlanarRef dst = KsPlanarData::create(1, w, h);
        filters[k - 1](src, dst, kWeights);
        for (int y = 0; y < h; ++y) {
            // The vertical pass comes first and repeats the top and bottom rows for every k. The
            // horizontal pass over its result keeps the row rule, so three taps still mirror at
            // the left and right ends.
            std::vector<float> column(w);
            for (int x = 0; x < w; ++x) {
                double acc = kWeights[0] * at(src, x, y);
                for (int d = 1; d <= k; ++d)
                    acc += kWeights[d] * (at(src, x, std::max(y - d, 0)) + at(src, x, std::min(y + d, h - 1)));
                column[x] = float(acc);
            }
            const std::vector<float> expected = referenceRow(column, kWeights, k);
            for (int x = 0; x < w; ++x)
                EXPECT_NEAR(at(dst, x, y), expected[x], 1e-3f) << "k " << k << " at " << x << "," << y;
        }
        // In place leaves the same result.
        filters[k - 1](src, src, kWeights);
        // src now holds its own filtered plane and dst the earlier result, so the two must agree
        // to the last bit.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(at(src, x, y), at(dst, x, y)) << "in place, k " << k;
    }
}

TEST(KsPlaneFiltersTest, ShortRowsAndPlanesAreCopied)
{
    const float s[4] = {1, 2, 3, 4};
    float out[4];
    // Four samples are one short of five taps, so the row comes out unfiltered.
    ksFilterRow5(s, out, 4, kWeights);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(s, s + 4));
    // Nine columns would be wide enough, but four rows are too few for five taps, and then the
    // horizontal pass is left out as well.
    KsPlanarRef src = makePlane(9, 4, wave);
    KsPlanarRef dst = KsPlanarData::create(1, 9, 4);
    ksFilterPlane5(src, dst, kWeights);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(at(dst, x, y), at(src, x, y));
}

TEST(KsPlaneFiltersTest, SmoothingChoosesTheTableRow)
{
    // The nearest table scale is chosen: 1.14 goes to 1.1 and 0.66 to 0.7. Requests beyond the
    // table take its end rows, so 5 gives 2.0 and 0.1 gives 0.2.
    const struct
    {
        float scale;
        float tableScale;
        int length;
    } cases[] = {{1.0f, 1.0f, 5}, {5.0f, 2.0f, 9}, {0.1f, 0.2f, 3}, {1.14f, 1.1f, 7}, {0.66f, 0.7f, 5}};
    for (const auto& c : cases) {
        const KsSmoothKernel& k = ksSmoothKernelFor(c.scale);
        EXPECT_FLOAT_EQ(k.scale, c.tableScale) << c.scale;
        EXPECT_EQ(k.length, c.length) << c.scale;
        // The centre counts once and each other weight twice, as only half of the symmetric kernel
        // is stored. A sum of 1 is what keeps flat areas at their level.
        float sum = k.weights[0];
        for (int d = 1; d <= k.length / 2; ++d)
            sum += 2.0f * k.weights[d];
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << c.scale;
    }
    // A constant plane stays constant, every plane present in both.
    KsPlanarRef src = makePlane(20, 11, [](int, int) { return 7.0f; }, 2);
    // The destination has one plane more than the source; only the two shared planes are checked.
    KsPlanarRef dst = KsPlanarData::create(3, 20, 11);
    ksSmoothAllPlanes(src, dst, 1.7f);
    // Plane 1 is expected at the constant 7 plus the 1000 that makePlane gives it, so a mix-up of
    // planes would show.
    EXPECT_NEAR(at(dst, 19, 10, 1), 1007.0f, 1e-3f);
    EXPECT_NEAR(at(dst, 0, 0, 0), 7.0f, 1e-4f);
}

TEST(KsPlaneFiltersTest, ChunkyFilterInPlaceFiltersEveryRow)
{
    const float w[2] = {0.5f, 0.25f};
    auto make = [](int W, int H) {
        KsRefPtr<KsChunkyData> c = KsChunkyData::create(W, H);
        // Each channel gets its own pattern, so that a filter mixing channels is noticed.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                *c->pixelAt(y, x) = KsPixel{wave(x, y), wave(y, x), float(x), float(y * y)};
        return c;
    };
    KsRefPtr<KsChunkyData> src = make(7, 8);
    KsRefPtr<KsChunkyData> dst = KsChunkyData::create(7, 8);
    ksFilterChunky3(src, dst, w);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 7; ++x) {
            // Indexing on from r reaches the other channels, which relies on the pixel being four
            // consecutive floats.
            const float* p = &dst->pixelAt(y, x)->r;
            for (int c = 0; c < 4; ++c) {
                // Rows clamp and columns mirror, the same rule as for the three-tap plane filter.
                auto s = [&](int xx, int yy) {
                    return (&src->pixelAt(std::clamp(yy, 0, 7), ksMirrorIndex(xx, 7))->r)[c];
                };
                auto col = [&](int xx) { return 0.5f * s(xx, y) + 0.25f * (s(xx, y - 1) + s(xx, y + 1)); };
                EXPECT_NEAR(p[c], 0.5f * col(x) + 0.25f * (col(x - 1) + col(x + 1)), 1e-4f);
            }
        }
    KsRefPtr<KsChunkyData> inPlace = make(7, 8);
    // dst was made on the path in force before this line, so the exact comparison below also
    // requires the scalar path to agree with that one.
    ksSetKernelPath(KsKernelPath::Scalar);
    ksFilterChunky3(inPlace, inPlace, w);
    // The chosen path outlasts the call, so it is put back before anything else runs.
    ksSetKernelPath(ksBestKernelPath());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ((&inPlace->pixelAt(y, x)->r)[c], (&dst->pixelAt(y, x)->r)[c]) << x << "," << y;
}

TEST(KsPlaneFiltersTest, ReduceComputesRowsAtEvenCentres)
{
    const float a = 0.4f;
    KsPlanarRef src = makePlane(10, 10, wave);
    KsPlanarRef five = KsPlanarData::create(1, 5, 5);
    ksPyramidReduce(src, five, a);
    KsPlanarRef smooth = KsPlanarData::create(1, 10, 10);
    // Reducing has to equal blurring the whole plane and keeping the samples at even positions, so
    // output (i, j) is compared with the blur at (2i, 2j).
    ksBlurPlane5(src, smooth, a);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(at(five, i, j), at(smooth, 2 * i, 2 * j), 1e-4f);

    // Ten samples have even centres at 0, 2, 4, 6 and 8 only. A sixth output would be centred on
    // 10, outside the source, so it repeats the fifth.
    KsPlanarRef six = KsPlanarData::create(1, 6, 6);
    ksPyramidReduce(src, six, a);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(at(six, i, 5), at(six, i, 4));
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(at(six, 5, j), at(six, 4, j));

    // With four rows there are too few for five taps, and the destination keeps what it held,
    // unlike the plane filters, which copy.
    KsPlanarRef short4 = makePlane(10, 4, wave);
    KsPlanarRef untouched = makePlane(5, 2, [](int, int) { return -3.0f; });
    ksPyramidReduce(short4, untouched, a);
    EXPECT_EQ(at(untouched, 2, 1), -3.0f);
}

TEST(KsPlaneFiltersTest, ExpandRowsFollowTheKernel)
{
    const float a = 0.375f;
    KsPlanarRef src = makePlane(5, 5, [](int x, int y) { return float(x * x + 3 * y * y); });
    KsPlanarRef dst = KsPlanarData::create(1, 10, 10);
    ksPyramidExpand(src, dst, a);
    // Even outputs sit on a source sample and weigh it with its two neighbours; odd ones are the
    // mean of the two samples around them. The even weights add up to 2 * (0.5 - a) + 2a = 1.
    auto expandAt = [&](const std::vector<float>& v, int X) {
        const int n = int(v.size());
        auto s = [&](int i) { return v[std::clamp(i, 0, n - 1)]; };
        const int t = X / 2;
        return X % 2 == 0 ? (0.5f - a) * (s(t - 1) + s(t + 1)) + 2 * a * s(t) : (s(t) + s(t + 1)) * 0.5f;
    };
    // The vertical step written out for the outermost rows. At the top the missing row repeats row
    // 0, whose weight becomes (0.5 - a) + 2a = 0.5 + a. In column 0 the first two source rows hold
    // 0 and 3, so row 0 is 0.875 * 0 + 0.125 * 3 = 0.375.
    std::vector<float> rows[4];
    for (int x = 0; x < 5; ++x) {
        rows[0].push_back((0.5f + a) * at(src, x, 0) + (0.5f - a) * at(src, x, 1));
        rows[1].push_back((at(src, x, 0) + at(src, x, 1)) * 0.5f);
        rows[2].push_back((0.5f - a) * at(src, x, 3) + (0.5f + a) * at(src, x, 4));
        rows[3].push_back(at(src, x, 4));
    }
    // These are the two rows at either end, where the clamping matters.
    const int destRows[4] = {0, 1, 8, 9};
    for (int r = 0; r < 4; ++r)
        for (int X = 0; X < 10; ++X)
            EXPECT_NEAR(at(dst, X, destRows[r]), expandAt(rows[r], X), 1e-3f) << "row " << destRows[r] << " x " << X;
}

TEST(KsPlaneFiltersTest, ExpandRowExpandsTheLastSample)
{
    std::vector<float> v = {0, 2, 4, 6, 6};  // one readable sample before and after
    v.insert(v.begin(), 0.0f);
    float out[8];
    // The pointer skips the inserted 0, so that one readable sample lies on each side of the four:
    // index -1 holds 0 and index 4 holds 6.
    ksExpandRow(v.data() + 1, 4, out, 8, 0.25f);
    // Samples 6 and 7 come from the last source sample and the one after it.
    EXPECT_FLOAT_EQ(out[6], 0.25f * (4 + 6) + 0.5f * 6);
    EXPECT_FLOAT_EQ(out[7], 6.0f);
    EXPECT_FLOAT_EQ(out[5], 5.0f);
}

TEST(KsPlaneFiltersTest, DecimateRowPadsWithTheLastValue)
{
    const float s[5] = {1, 2, 3, 4, 5};
    float out[4];
    // Samples 0, 2 and 4 fill three places; the fourth has no source sample and repeats the 5.
    ksDecimateRow(s, 5, out, 4);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1, 3, 5, 5}));
}

TEST(KsPlaneFiltersTest, LaplacianPyramidReconstructsItsInput)
{
    const float a = 0.4f;
    KsPlanarRef g0 = makePlane(32, 24, wave);
    KsPlanarRef g1 = KsPlanarData::create(1, 16, 12);
    KsPlanarRef g2 = KsPlanarData::create(1, 8, 6);
    ksPyramidReduce(g0, g1, a);
    ksPyramidReduce(g1, g2, a);
    KsPlanarRef e1 = KsPlanarData::create(1, 16, 12), e0 = KsPlanarData::create(1, 32, 24);
    KsPlanarRef l1 = KsPlanarData::create(1, 16, 12), l0 = KsPlanarData::create(1, 32, 24);
    ksPyramidExpand(g2, e1, a);
    // Each detail plane is what the expanded coarser plane misses. Adding the same expansion back
    // restores the level whatever the reduction lost, up to rounding.
    ksSubtractPlanes(g1, e1, l1);
    ksPyramidExpand(g1, e0, a);
    ksSubtractPlanes(g0, e0, l0);
    // Rebuild from the top: G1 = L1 + EXPAND(G2), G0 = L0 + EXPAND(G1).
    KsPlanarRef r1 = KsPlanarData::create(1, 16, 12), r0 = KsPlanarData::create(1, 32, 24);
    ksPyramidExpand(g2, r1, a);
    ksAddPlanes(l1, r1, r1);
    // r1 has to be complete before it is expanded, since level 0 is rebuilt on the restored level
    // 1.
    ksPyramidExpand(r1, r0, a);
    ksAddPlanes(l0, r0, r0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_NEAR(at(r0, x, y), at(g0, x, y), 1e-4f) << x << "," << y;
}

} // namespace

namespace {

// Looks at plane 0 only, and only at the samples within a's width and height, so b must be at
// least that large. Values are compared with ==, so a NaN makes the planes differ.
bool samePlane(const KsPlanarRef& a, const KsPlanarRef& b)
{
    for (int y = 0; y < a->height; ++y)
        if (!std::equal(a->row(0, y), a->row(0, y) + a->width, b->row(0, y)))
            return false;
    return true;
}

} // namespace

// The expansion handed over row by row gives ksPyramidExpand's rows, each
// once, written into a plane or into scratch, in bands or not; rows past
// twice the source's height repeat the last pair's second row.
TEST(KsPlaneFiltersTest, ExpandEachHandsOverTheExpandedRows)
{
    const KsPlanarRef coarse = makePlane(87, 40, [](int x, int y) { return wave(x, y) + float(x % 7); });
    // Twice the 40 source rows is 80; 79 cuts the last pair in half, and 85 asks for five rows
    // beyond it.
    for (const int h : {80, 79, 85}) {
        SCOPED_TRACE(h);
        KsPlanarRef expected = KsPlanarData::create(1, 173, h);
        ksPyramidExpand(coarse, expected, 0.375f);
        for (const bool intoPlane : {false, true})
            for (const bool inBands : {false, true}) {
                // The trace number is 0 to 3: 2 is added for writing into a plane and 1 for bands.
                SCOPED_TRACE(intoPlane * 2 + inBands);
                KsPlanarRef plane = KsPlanarData::create(1, 173, h);
                KsPlanarRef handed = KsPlanarData::create(1, 173, h);
                std::vector<int> times(size_t(h), 0);
                ksPyramidExpandEach(*coarse, intoPlane ? plane.get() : nullptr, 173, h, 0.375f, inBands,
                                    [&](int y, const float* row) {
                                        // Bands may call this at the same time, so each call
                                        // touches only the counter and the destination row of its
                                        // own y.
                                        ++times[size_t(y)];
                                        // The row is copied during the call, as it may point into
                                        // scratch that is used again.
                                        std::copy(row, row + 173, handed->row(0, y));
                                    });
                // Counting the entries that equal 1 catches a skipped row as well as one handed
                // over twice.
                EXPECT_EQ(std::count(times.begin(), times.end(), 1), h);
                EXPECT_TRUE(samePlane(expected, handed));
                if (intoPlane) {
                    EXPECT_TRUE(samePlane(expected, plane));
                }
            }
    }
}

// The multi-scale filter as the pyramid steps over whole planes give it:
// each level's detail cored against the expansion of its coarse plane,
// the coarse plane filtered in turn, and the change of its expansion added.
void referenceMultiScale(KsPlanarRef& level, int depth, float t2)
{
    // Halves are rounded up, so 173 columns become 87, then 44, then 22.
    const int w = level->width, h = level->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // At most three coarse planes are made, and a level is left alone if its coarse plane would
    // have a side under five. Seven rows would give four, so such a plane comes back unchanged.
    if (depth >= 3 || cw < 5 || ch < 5)
        return;
    KsPlanarRef coarse = KsPlanarData::create(1, cw, ch);
    ksPyramidReduce(level, coarse, 0.375f);
    KsPlanarRef before = KsPlanarData::create(1, w, h);
    ksPyramidExpand(coarse, before, 0.375f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float& f = level->row(0, y)[x];
            const float e = before->row(0, y)[x];
            const float d = f - e;
            // Small detail is shrunk and large detail nearly kept: with t2 = 4 a difference of 2
            // becomes 8 / 8 = 1, while 20 becomes 8000 / 404, about 19.8. t2 must be above zero,
            // or a difference of 0 would divide by zero.
            f = e + d * d * d / (d * d + t2);
        }
    // This changes coarse in place, so before had to be expanded first; after - before is then the
    // change made further up.
    referenceMultiScale(coarse, depth + 1, t2);
    KsPlanarRef after = KsPlanarData::create(1, w, h);
    ksPyramidExpand(coarse, after, 0.375f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            level->row(0, y)[x] += after->row(0, y)[x] - before->row(0, y)[x];
}

TEST(KsPlaneFiltersTest, MultiScaleFilterEqualsThePassesOverWholePlanes)
{
    for (const int h : {7, 301}) {
        SCOPED_TRACE(h);
        const auto sample = [](int x, int y) { return wave(x, y) + float(x % 13) * 3.0f; };
        KsPlanarRef expected = makePlane(173, h, sample);
        // The reference takes the square of the threshold: 4 here goes with the 2 passed to the
        // filter. The planes must be equal exactly, so regrouping the reference's arithmetic can
        // break the test.
        referenceMultiScale(expected, 0, 4.0f);
        const KsPlanarRef src = makePlane(173, h, sample);
        KsPlanarRef filtered = KsPlanarData::create(1, 173, h);
        ksNoiseMultiScaleFilter(src, filtered, 2.0f, true);
        EXPECT_TRUE(samePlane(expected, filtered));
    }
}

// The whole-image forms give the plane of the plain ones bit for bit: the
// pyramid steps and the multi-scale filter in parallel bands, the filter
// and the five-tap blur in place.
TEST(KsPlaneFiltersTest, BandedAndInPlaceFormsEqualThePlainOnes)
{
    // 7 rows are too few for a coarse level, so the multi-scale filter copies them; 301 rows go
    // through three levels.
    for (const int h : {7, 301}) {
        SCOPED_TRACE(h);
        const KsPlanarRef src = makePlane(173, h, [](int x, int y) { return wave(x, y) + float(x % 13) * 3.0f; });
        KsPlanarRef plain = KsPlanarData::create(1, 173, h);
        ksNoiseMultiScaleFilter(src, plain, 2.0f);
        KsPlanarRef banded = KsPlanarData::create(1, 173, h);
        ksNoiseMultiScaleFilter(src, banded, 2.0f, true);
        EXPECT_TRUE(samePlane(plain, banded));
        KsPlanarRef inPlace = makePlane(173, h, [](int x, int y) { return wave(x, y) + float(x % 13) * 3.0f; });
        ksNoiseMultiScaleFilter(inPlace, inPlace, 2.0f, true);
        EXPECT_TRUE(samePlane(plain, inPlace));

        KsPlanarRef coarse = KsPlanarData::create(1, 87, (h + 1) / 2);
        KsPlanarRef coarseBanded = KsPlanarData::create(1, 87, (h + 1) / 2);
        ksPyramidReduce(src, coarse, 0.375f);
        ksPyramidReduce(src, coarseBanded, 0.375f, true);
        EXPECT_TRUE(samePlane(coarse, coarseBanded));
        KsPlanarRef fine = KsPlanarData::create(1, 173, h);
        KsPlanarRef fineBanded = KsPlanarData::create(1, 173, h);
        ksPyramidExpand(coarse, fine, 0.375f);
        ksPyramidExpand(coarse, fineBanded, 0.375f, true);
        EXPECT_TRUE(samePlane(fine, fineBanded));

        KsPlanarRef blurred = KsPlanarData::create(1, 173, h);
        ksBlurPlane5(src, blurred, 0.34f);
        KsPlanarRef blurredInPlace = makePlane(173, h, [](int x, int y) { return wave(x, y) + float(x % 13) * 3.0f; });
        // Source and destination are the same plane, so rows still needed must be read before they
        // are overwritten.
        ksBlurPlane5(blurredInPlace, 0, blurredInPlace, 0, 0.34f);
        EXPECT_TRUE(samePlane(blurred, blurredInPlace));
        KsPlanarRef blurredInBands = makePlane(173, h, [](int x, int y) { return wave(x, y) + float(x % 13) * 3.0f; });
        ksBlurPlane5InBands(blurredInBands, 0, 0.34f);
        EXPECT_TRUE(samePlane(blurred, blurredInBands));
        std::vector<float> row(173);
        // Rows are counted instead of asserted one by one, which keeps a failure to a single
        // message.
        int differingRows = 0;
        for (int y = 0; y < h; ++y) {
            ksBlurPlane5Row(*src, 0, y, 0.34f, row.data());
            // memcmp is stricter than samePlane, as it also tells 0 from -0.
            differingRows += std::memcmp(row.data(), blurred->row(0, y), sizeof(float) * row.size()) != 0;
        }
        EXPECT_EQ(differingRows, 0);
    }
    // A plane of fewer rows than taps stays as it is, row by row too.
    const KsPlanarRef low = makePlane(9, 3, [](int x, int y) { return float(x * 3 + y); });
    std::vector<float> row(9);
    ksBlurPlane5Row(*low, 0, 1, 0.34f, row.data());
    EXPECT_EQ(0, std::memcmp(row.data(), low->row(0, 1), sizeof(float) * row.size()));
}

// Planes filtered one after the other on shared pyramid planes come out as
// each filtered alone, whatever the plane before left in them; the planes
// outside the range stay as they are, and a range outside the data throws.
TEST(KsPlaneFiltersTest, PlanesFilteredInTurnEqualEachFilteredAlone)
{
    const int w = 173, h = 301;
    // Shift, gain and added pattern all depend on p, so data left over from the plane before would
    // not pass for the right one.
    const auto sample = [](int p, int x, int y) { return wave(x + 37 * p, y) * float(1 + p) + float((x * p) % 13); };
    KsPlanarRef data = KsPlanarData::create(4, w, h);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                data->row(p, y)[x] = sample(p, x, y);
    // The range covers planes 1, 2 and 3; plane 0 must come out as it went in.
    ksNoiseMultiScaleFilterPlanes(*data, 1, 3, 2.0f, true);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        KsPlanarRef expected = makePlane(w, h, [&](int x, int y) { return sample(p, x, y); });
        // The expected plane is filtered without asking for bands, so the result may not depend on
        // them either.
        if (p > 0)
            ksNoiseMultiScaleFilter(expected, expected, 2.0f);
        EXPECT_TRUE(samePlane(expected, data->planeView(p)));
    }
    // The planes are numbered 0 to 3. The first range runs past the end and the second starts
    // before the beginning.
    EXPECT_THROW(ksNoiseMultiScaleFilterPlanes(*data, 2, 4), KsEx);
    EXPECT_THROW(ksNoiseMultiScaleFilterPlanes(*data, -1, 0), KsEx);
}
