/*
 * Checks a patch-similarity averaging filter against a slow double-precision form of its formula,
 * against closed forms, and against a copy with hand-made borders. Weights come from patches of
 * the guide plane, the averaged samples come from the values plane, and the noise plane sets how
 * large a patch difference counts. The reference asks the filter for its window and patch
 * geometry, so it follows the clamped sizes rather than the requested ones. Random planes use
 * fixed seeds, so runs repeat.
 */
#include "processing/noise/KsPatchFilter.h"

#include "core/KsEx.h"
#include "core/KsRandom.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <utility>

namespace {

using Plane = KsPatchFilter::Plane;

// Calls f once per sample, row by row and left to right; a callback that draws from a generator
// relies on that order to give the same plane for the same seed.
Plane planeOf(int w, int h, const std::function<float(int, int)>& f)
{
    Plane p = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(0, y)[x] = f(x, y);
    return p;
}

Plane randomPlane(int w, int h, unsigned seed, float lo, float hi)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    return planeOf(w, h, [&](int, int) { return d(gen); });
}

Plane flat(int w, int h, float v)
{
    return planeOf(w, h, [v](int, int) { return v; });
}

// Weight of an offset of k positions along one axis of a window b positions long: 1 at the centre,
// falling alike on both sides. For k = 5 and b = 11, t is 1.136 and the weight about 0.19.
double spatial(int k, int b)
{
    const double t = 2.5 * k / b;
    return 1.0 / ((1.0 + t * t) * (1.0 + t * t));
}

// The filter's output at (x, y) written from its definition with exact
// arithmetic, over every position of the search window.
double reference(const KsPatchFilter& f, const Plane& guide, const Plane& values, const Plane& noise, int x, int y)
{
    auto g = [&](int xx, int yy) { return double(guide->row(0, yy)[xx]); };
    const int pw = f.patchWidth(), ph = f.patchHeight();
    const double hn = f.strength() * noise->row(0, y)[x];
    // Dividing by the patch area turns d * q into the mean squared difference in units of hn
    // squared. The lower bound keeps q finite at zero noise: q is then 1e6, and a summed
    // difference of 1 already cuts the weight to about 1e-18.
    const double q = 1.0 / std::max(1e-6, hn * hn * pw * ph);
    const double t2 = double(f.flatness()) * f.flatness();
    double sv = 0.0, sw = 1e-8;
    for (int r = 0; r < f.searchHeight(); ++r)
        for (int c = 0; c < f.searchWidth(); ++c) {
            const int dy = r - f.centreRow(), dx = c - f.centreColumn();
            double d = 0.0;
            // Rows run half open and columns inclusive. A height of 4 has extent 2 and covers rows
            // -2 to 1; a width of 4 has extents 1 and 2 and covers columns -1 to 2.
            for (int py = -f.verticalExtent(); py < ph - f.verticalExtent(); ++py)
                for (int px = -f.leftExtent(); px <= f.rightExtent(); ++px) {
                    const double e = g(x + px + dx, y + py + dy) - g(x + px, y + py);
                    d += e * e;
                }
            // Differences up to t2 count alike. At flatness 1, d * q of 0.2 and of 1 both give the
            // factor 1/8, while 3 gives 1/64.
            const double w = spatial(dy, f.searchHeight()) * spatial(dx, f.searchHeight()) /
                             std::pow(std::max(d * q, t2) + 1.0, 3.0);
            sv += w * values->row(0, y + dy)[x + dx];
            sw += w;
        }
    return sv / sw;
}

} // namespace

TEST(KsPatchFilterTest, ConfigureAndPatchSizeClamp)
{
    KsPatchFilter f;
    EXPECT_EQ(11, f.searchWidth());
    EXPECT_EQ(4, f.patchWidth());
    EXPECT_EQ(7, f.patchHeight());
    // Window sizes clamp to 3 to 64, and the centre is half the size, rounded down. The cell sizes
    // of 1 passed to configure make a full pattern, so its list has size squared entries: 9 for
    // size 3.
    const struct
    {
        int a, size, centre;
    } windows[] = {{2, 3, 1}, {3, 3, 1}, {18, 18, 9}, {64, 64, 32}, {100, 64, 32}};
    for (const auto& c : windows) {
        f.configure(c.a, c.a, 1, 1, 5);
        EXPECT_EQ(c.size, f.searchWidth()) << c.a;
        EXPECT_EQ(c.size, f.searchHeight()) << c.a;
        EXPECT_EQ(c.centre, f.centreColumn()) << c.a;
        EXPECT_EQ(size_t(c.size * c.size), f.patternRows(0).size()) << c.a;
    }
    // Widths clamp to 2 to 4 and heights to 1 to 7. Left and right extents plus the sample itself
    // make up the width: 1 + 2 + 1 = 4. An even width therefore reaches one column further right
    // than left.
    const struct
    {
        int w, h, pw, ph, left, right, vertical;
    } patches[] = {{1, 0, 2, 1, 0, 1, 0}, {2, 2, 2, 2, 0, 1, 1}, {3, 4, 3, 4, 1, 1, 2},
                   {5, 5, 4, 5, 1, 2, 2}, {7, 7, 4, 7, 1, 2, 3}, {9, 8, 4, 7, 1, 2, 3}};
    for (const auto& c : patches) {
        f.setPatchSize(c.w, c.h);
        EXPECT_EQ(c.pw, f.patchWidth()) << c.w;
        EXPECT_EQ(c.ph, f.patchHeight()) << c.h;
        EXPECT_EQ(c.left, f.leftExtent()) << c.w;
        EXPECT_EQ(c.right, f.rightExtent()) << c.w;
        EXPECT_EQ(c.vertical, f.verticalExtent()) << c.h;
    }
}

// The window is 18 by 18 with cells of 2 by 2 and a centre block of 5 by 5. The centre is index 9,
// so the block spans 7 to 11 in both directions.
TEST(KsPatchFilterTest, SparsePatternsHoldOnePositionPerCellAndTheCentreBlock)
{
    KsPatchFilter f;
    f.configure(18, 18, 2, 2, 5);
    std::set<std::vector<std::pair<int, int>>> distinct;
    for (int p = 0; p < KsPatchFilter::kPatterns; ++p) {
        const auto& rows = f.patternRows(p);
        const auto& cols = f.patternColumns(p);
        ASSERT_EQ(rows.size(), cols.size());
        std::set<std::pair<int, int>> marked;
        std::vector<std::pair<int, int>> list;
        for (size_t i = 0; i < rows.size(); ++i) {
            marked.insert({rows[i], cols[i]});
            list.push_back({rows[i], cols[i]});
        }
        EXPECT_EQ(marked.size(), rows.size()) << "no position twice";
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << "row by row, left to right";
        distinct.insert(list);
        auto inCentre = [](int r, int c) { return r >= 7 && r <= 11 && c >= 7 && c <= 11; };
        for (int r = 7; r <= 11; ++r)
            for (int c = 7; c <= 11; ++c)
                EXPECT_TRUE(marked.count({r, c})) << p << ": centre " << r << "," << c;
        for (int r0 = 0; r0 < 18; r0 += 2)
            for (int c0 = 0; c0 < 18; c0 += 2) {
                int inCell = 0;
                bool touchesCentre = false;
                for (int r = r0; r < r0 + 2; ++r)
                    for (int c = c0; c < c0 + 2; ++c) {
                        inCell += int(marked.count({r, c}));
                        touchesCentre = touchesCentre || inCentre(r, c);
                    }
                // Cells starting at 6, 8 or 10 in both directions overlap the block and may hold
                // more than one position; the cell at 6, 6 shares just position 7, 7 with it. The
                // other 72 cells must hold one each.
                if (!touchesCentre) {
                    EXPECT_EQ(1, inCell) << p << ": cell " << r0 << "," << c0;
                }
            }
    }
    EXPECT_EQ(size_t(KsPatchFilter::kPatterns), distinct.size());
}

TEST(KsPatchFilterTest, FullPatternsAgreeWithTheDefinitionWhateverTheGenerator)
{
    const int w = 48, h = 40;
    const Plane guide = randomPlane(w, h, 1, 90.0f, 110.0f);
    const Plane values = randomPlane(w, h, 2, 0.0f, 50.0f);
    const Plane noise = randomPlane(w, h, 3, 2.0f, 6.0f);
    const struct
    {
        int pw, ph;
        float h, t;
    } cases[] = {{2, 1, 1.0f, 1.0f}, {3, 4, 0.7f, 1.5f}, {4, 7, 1.0f, 1.0f}, {4, 5, 2.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pw << " x " << c.ph);
        KsPatchFilter f;
        f.configure(7, 7, 1, 1, 5);
        f.setPatchSize(c.pw, c.ph);
        f.setStrength(c.h);
        f.setFlatness(c.t);
        Plane a = KsPlanarData::createSinglePlane(w, h), b = KsPlanarData::createSinglePlane(w, h);
        // A margin of 8 is enough for the reference, which does no border clamping: 3 window rows
        // plus 3 patch rows reach 6 samples out.
        const KsRect rect(8, 8, 40, 32);
        f.filter(guide, values, rect, noise, a);
        KsRandom other(99);
        f.setRandom(&other);
        f.filter(guide, values, rect, noise, b);
        for (int y = 8; y < 32; ++y)
            for (int x = 8; x < 40; ++x) {
                const double ref = reference(f, guide, values, noise, x, y);
                ASSERT_NEAR(ref, a->row(0, y)[x], 1e-3 * std::fabs(ref) + 1e-3) << x << "," << y;
                ASSERT_NEAR(a->row(0, y)[x], b->row(0, y)[x], 1e-4f * std::fabs(a->row(0, y)[x]));
            }
    }
}

TEST(KsPatchFilterTest, ConstantGuideAndZeroNoiseGiveClosedForms)
{
    const int w = 40, h = 40, x = 20, y = 20;
    const Plane values = randomPlane(w, h, 4, 0.0f, 100.0f);
    KsPatchFilter f;
    f.configure(11, 11, 1, 1, 5);
    // A constant guide: the spatially weighted mean of the window.
    Plane out = KsPlanarData::createSinglePlane(w, h);
    // With no patch differences the factor 1 / (t2 + 1)^3 is the same for each candidate and
    // cancels in the quotient, leaving the spatial weights.
    f.filter(flat(w, h, 50.0f), values, KsRect(16, 16, 24, 24), flat(w, h, 3.0f), out);
    double sv = 0.0, sw = 0.0;
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx) {
            const double wt = spatial(dy, 11) * spatial(dx, 11);
            sv += wt * values->row(0, y + dy)[x + dx];
            sw += wt;
        }
    EXPECT_NEAR(sv / sw, out->row(0, y)[x], 2e-3 * sv / sw);

    // Zero noise: only candidates with identical patches count. The guide
    // repeats every 4 columns and differs from row to row, so these are
    // dy = 0, dx = -4, 0, 4.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> d(0.0f, 100.0f);
    std::vector<float> rowLevel(h), period(4);
    for (float& v : rowLevel)
        v = d(gen);
    for (float& v : period)
        v = d(gen);
    const Plane guide = planeOf(w, h, [&](int xx, int yy) { return rowLevel[yy] + period[xx % 4]; });
    f.filter(guide, values, KsRect(16, 16, 24, 24), flat(w, h, 0.0f), out);
    sv = sw = 0.0;
    for (int dx : {-4, 0, 4}) {
        sv += spatial(dx, 11) * values->row(0, y)[x + dx];
        sw += spatial(dx, 11);
    }
    EXPECT_NEAR(sv / sw, out->row(0, y)[x], 2e-3 * sv / sw);
}

TEST(KsPatchFilterTest, RectangleIsWidenedAndTheRestCopied)
{
    const int w = 48, h = 40;
    const Plane values = randomPlane(w, h, 6, 0.0f, 100.0f);
    const Plane guide = flat(w, h, 10.0f);
    KsPatchFilter f;
    Plane out = KsPlanarData::createSinglePlane(w, h);
    f.filter(guide, values, KsRect(14, 12, 34, 20), flat(w, h, 2.0f), out);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Columns 14 to 34 widen to 12 to 36, the enclosing multiples of 4; rows 12 to 20
            // already lie on such multiples and stay.
            const bool inside = x >= 12 && x < 36 && y >= 12 && y < 20;
            const float v = values->row(0, y)[x], o = out->row(0, y)[x];
            if (inside)
                EXPECT_NE(v, o) << x << "," << y;
            else
                EXPECT_EQ(v, o) << x << "," << y;
        }
}

TEST(KsPatchFilterTest, EdgeRectangleMatchesAManuallyPaddedCopy)
{
    // The padding exceeds the reach of the filter, 9 window positions plus 3 patch rows, and is a
    // multiple of 4, so the moved rectangle keeps its column alignment.
    const int w = 40, h = 30, pad = 24;
    const Plane guide = randomPlane(w, h, 7, 40.0f, 60.0f);
    const Plane values = randomPlane(w, h, 8, 0.0f, 100.0f);
    const Plane noise = randomPlane(w, h, 9, 1.0f, 4.0f);
    auto padded = [&](const Plane& p) {
        return planeOf(w + 2 * pad, h + 2 * pad, [&](int x, int y) {
            return p->row(0, std::min(h - 1, std::max(0, y - pad)))[std::min(w - 1, std::max(0, x - pad))];
        });
    };
    for (const KsRect& rect : {KsRect(0, 0, 24, 16), KsRect(16, 14, 40, 30), KsRect(0, 0, w, h)}) {
        // Sparse patterns involve a choice of pattern, so two fresh filters are set up alike and
        // neither call starts from a state the other has advanced.
        KsPatchFilter a, b;
        a.configure(18, 18, 2, 2, 5);
        b.configure(18, 18, 2, 2, 5);
        Plane out = KsPlanarData::createSinglePlane(w, h);
        a.filter(guide, values, rect, noise, out);
        Plane big = KsPlanarData::createSinglePlane(w + 2 * pad, h + 2 * pad);
        const KsRect moved(rect.left + pad, rect.top + pad, rect.right + pad, rect.bottom + pad);
        b.filter(padded(guide), padded(values), moved, padded(noise), big);
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                ASSERT_FLOAT_EQ(big->row(0, y + pad)[x + pad], out->row(0, y)[x]) << x << "," << y;
    }
}

TEST(KsPatchFilterTest, BadCallsAreRefused)
{
    const Plane p = flat(32, 32, 1.0f), other = flat(32, 32, 1.0f), small = flat(16, 32, 1.0f);
    Plane out = flat(32, 32, 0.0f);
    Plane same = p;
    KsPatchFilter f;
    EXPECT_TRUE(messageOf([&] { f.filter(p, other, KsRect(-1, 0, 8, 8), other, out); }).contains("outside"));
    EXPECT_TRUE(messageOf([&] { f.filter(p, other, KsRect(0, 0, 33, 8), other, out); }).contains("outside"));
    EXPECT_TRUE(messageOf([&] { f.filter(p, small, KsRect(0, 0, 8, 8), other, out); }).contains("values"));
    EXPECT_TRUE(messageOf([&] { f.filter(p, other, KsRect(0, 0, 8, 8), Plane(), out); }).contains("noise"));
    EXPECT_TRUE(messageOf([&] { f.filter(p, other, KsRect(0, 0, 8, 8), other, same); }).contains("also"));
}

// The guide is random, so the weights differ from sample to sample, but a normalised mean of equal
// values is that value. Aggregation has to divide by the same total weight it sums, or the result
// would leave 7.
TEST(KsPatchFilterTest, AggregationKeepsAConstantPlane)
{
    const int w = 40, h = 40;
    KsPatchFilter f;
    f.setAggregate(1);
    Plane out = KsPlanarData::createSinglePlane(w, h);
    f.filter(randomPlane(w, h, 10, 0.0f, 10.0f), flat(w, h, 7.0f), KsRect(8, 8, 32, 32), flat(w, h, 1.0f), out);
    for (int y = 8; y < 32; ++y)
        for (int x = 8; x < 32; ++x)
            ASSERT_NEAR(7.0f, out->row(0, y)[x], 1e-4f);
}
