/*
 * Checks a filter that replaces each sample by a weighted plane fit over nine samples spaced one
 * step apart, and gives a mean of the tolerance plane under the same weights. Several tests push
 * six planes through the single, guided, two-channel and three-channel passes with one helper and
 * compare the resulting lists, between kernel paths or between a plane and its widened copy. The
 * kernel path is process-wide state, so a scope object sets it and puts the best path back. Init
 * runs before the setters, and the step is chosen before a pass.
 */
#include "processing/noise/KsPlaneFitFilter.h"

#include "pixel/KsRowKernels.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

Plane planeOf(int w, int h, const std::function<float(int, int)>& f)
{
    Plane p = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(0, y)[x] = f(x, y);
    return p;
}

Plane flat(int w, int h, float v)
{
    return planeOf(w, h, [v](int, int) { return v; });
}

Plane randomPlane(int w, int h, unsigned seed, float lo = 0.5f, float hi = 1.5f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    return planeOf(w, h, [&](int, int) { return dist(gen); });
}

// Runs the body on the four-lane and on the one-sample kernel path.
struct PathScope
{
    explicit PathScope(KsKernelPath p) { ksSetKernelPath(p); }
    // Goes back to the best path, not to the one in force before, so a scope inside another would
    // end the outer one's choice early.
    ~PathScope() { ksSetKernelPath(ksBestKernelPath()); }
};

const KsKernelPath kPaths[] = {KsKernelPath::Sse2, KsKernelPath::Scalar};

// Every pass of a filter on the given inputs (A, B, C, S_A, S_B, S_C):
// the outputs in a fixed order (fits, then means), pass by pass.
std::vector<Plane> runAll(KsPlaneFitFilter f, const std::vector<Plane>& in)
{
    const int w = in[0]->width, h = in[0]->height;
    auto o = [&] { return flat(w, h, -99.0f); };
    std::vector<Plane> out;
    // The place in this list is the output number in failure messages: 0 and 1 are the plain fit
    // and mean, 4 the guided refit, 5 to 8 the two-channel results, 11 to 16 the three-channel
    // ones.
    auto keep = [&](std::initializer_list<Plane> planes) { out.insert(out.end(), planes); };
    {
        Plane fit = o(), mean = o();
        f.filterPlane(in[0], in[3], fit, mean);
        keep({fit, mean});
        // f is a copy, so the switch stays inside this call; it is set back to 0 below because the
        // later passes use the plain weights.
        f.robust = 1;
        Plane fitR = o(), meanR = o();
        f.filterPlane(in[0], in[3], fitR, meanR);
        keep({fitR, meanR});
        f.robust = 0;
    }
    {
        Plane fit = o();
        f.refitGuided(in[1], in[0], fit);
        keep({fit});
    }
    {
        Plane a = o(), b = o(), ma = o(), mb = o();
        f.filterTwoChannels(in[0], in[1], in[3], in[4], a, b, ma, mb);
        Plane a1 = o(), ma1 = o();
        f.filterTwoChannelsFitFirst(in[0], in[1], in[3], in[4], a1, ma1);
        keep({a, b, ma, mb, a1, ma1});
    }
    {
        Plane a = o(), b = o(), c = o(), ma = o(), mb = o(), mc = o();
        f.filterThreeChannels(in[0], in[1], in[2], in[3], in[4], in[5], a, b, c, ma, mb, mc);
        Plane a2 = o(), b2 = o(), ma2 = o(), mb2 = o();
        f.filterThreeChannelsFitTwo(in[0], in[1], in[2], in[3], in[4], in[5], a2, b2, ma2, mb2);
        keep({a, b, c, ma, mb, mc, a2, b2, ma2, mb2});
    }
    return out;
}

KsPlaneFitFilter filterWithStep(int s)
{
    KsPlaneFitFilter f;
    f.init();
    f.setStep(s);
    f.setScales(0.3f, 0.4f, 0.5f);
    return f;
}

TEST(KsPlaneFitFilterTest, ConstantPlanesStayConstant)
{
    struct Case { int w, h, step; };
    // Steps larger than the plane make neighbours clamp to the border; in the 1 by 1 plane all
    // nine samples are the same one.
    const Case cases[] = {{1, 1, 1}, {1, 1, 4}, {7, 5, 1}, {13, 3, 3}, {6, 9, 8}};
    for (KsKernelPath path : kPaths) {
        PathScope scope(path);
        for (const Case& c : cases) {
            const std::vector<Plane> in = {flat(c.w, c.h, 2.5f), flat(c.w, c.h, 2.5f), flat(c.w, c.h, 2.5f),
                                           flat(c.w, c.h, 0.7f), flat(c.w, c.h, 0.7f), flat(c.w, c.h, 0.7f)};
            const std::vector<Plane> out = runAll(filterWithStep(c.step), in);
            for (const Plane& p : out)
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x) {
                        const float v = p->row(0, y)[x];
                        // Fits must give 2.5 and tolerance means 0.7. The list mixes both kinds,
                        // so either value is accepted for any output.
                        ASSERT_TRUE(std::abs(v - 2.5f) < 2e-3f || std::abs(v - 0.7f) < 2e-3f)
                            << v << " at " << x << "," << y << " of " << c.w << "x" << c.h;
                    }
        }
    }
}

TEST(KsPlaneFitFilterTest, BordersClampLikeReplicatedEdges)
{
    // A plane widened by s replicated samples on every side gives, inside,
    // exactly the output of the plane itself.
    for (KsKernelPath path : kPaths) {
        PathScope scope(path);
        for (int s : {1, 2, 5}) {
            const int w = 9, h = 7;
            std::vector<Plane> in, wide;
            for (int i = 0; i < 6; ++i) {
                in.push_back(randomPlane(w, h, 10 * s + i));
                const Plane& p = in.back();
                // Neighbours lie at most s away, so s added samples on each side cover them. Step
                // 5 on 7 rows reads rows -2 and 8 around row 3, which clamp to 0 and 6.
                wide.push_back(planeOf(w + 2 * s, h + 2 * s, [&](int x, int y) {
                    return p->row(0, std::clamp(y - s, 0, h - 1))[std::clamp(x - s, 0, w - 1)];
                }));
            }
            const std::vector<Plane> a = runAll(filterWithStep(s), in);
            const std::vector<Plane> b = runAll(filterWithStep(s), wide);
            // Equality is exact although column x sits at x + s in the wide plane, possibly in
            // another lane; a sample's result may not depend on its place in a block of four.
            for (size_t k = 0; k < a.size(); ++k)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(a[k]->row(0, y)[x], b[k]->row(0, y + s)[x + s])
                            << "output " << k << " step " << s << " at " << x << "," << y;
        }
    }
}

TEST(KsPlaneFitFilterTest, VectorAndScalarKernelsAgree)
{
    // Widths 4 to 7 give one block of four with 0 to 3 samples left over; 17 gives four blocks and
    // one sample.
    for (int w : {4, 5, 6, 7, 17}) {
        const int h = 6;
        std::vector<Plane> in;
        for (int i = 0; i < 6; ++i)
            in.push_back(randomPlane(w, h, 100 + w * 7 + i));
        std::vector<Plane> vec, sca;
        {
            PathScope scope(KsKernelPath::Sse2);
            vec = runAll(filterWithStep(2), in);
        }
        {
            PathScope scope(KsKernelPath::Scalar);
            sca = runAll(filterWithStep(2), in);
        }
        for (size_t k = 0; k < vec.size(); ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_NEAR(vec[k]->row(0, y)[x], sca[k]->row(0, y)[x], 1e-5f * std::abs(sca[k]->row(0, y)[x]))
                        << "output " << k << " width " << w << " at " << x << "," << y;
    }
}

TEST(KsPlaneFitFilterTest, VectorTailStaysInTheRowPadding)
{
    for (int w : {5, 6, 7, 9, 10, 11}) {
        const int h = 3;
        // Plane 0 of a two-plane buffer: past the last row's padding lies
        // plane 1, which must keep its values.
        Plane two = KsPlanarData::create(2, w, h);
        two->fill(-5.0f);
        // The view shares the buffer of two, so the filter writes straight into it and an overrun
        // past plane 0 shows up in two->row(1, y).
        Plane fit = KsPlanarData::planeView(two, 0);
        Plane mean = flat(w, h, 0.0f);
        KsPlaneFitFilter f;
        f.init();
        f.filterPlane(randomPlane(w, h, w), flat(w, h, 1.0f), fit, mean);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < two->rowStride; ++x)
                ASSERT_EQ(two->row(1, y)[x], -5.0f) << "width " << w;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NE(fit->row(0, y)[x], -5.0f);
    }
}

TEST(KsPlaneFitFilterTest, NoStepLeavesOutputsAndZeroToleranceStaysFinite)
{
    for (KsKernelPath path : kPaths) {
        PathScope scope(path);
        for (int s : {0, -3}) {
            const std::vector<Plane> in = {randomPlane(6, 4, 1), randomPlane(6, 4, 2), randomPlane(6, 4, 3),
                                           randomPlane(6, 4, 4), randomPlane(6, 4, 5), randomPlane(6, 4, 6)};
            for (const Plane& p : runAll(filterWithStep(s), in))
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 6; ++x)
                        ASSERT_EQ(p->row(0, y)[x], -99.0f);
        }
        // Zero tolerances meet random, unequal values here, so weights built from e / |d| or d / e
        // are pushed to their limits, and still no output may be infinite or NaN.
        const Plane zeros = flat(8, 5, 0.0f);
        const std::vector<Plane> in = {randomPlane(8, 5, 1), randomPlane(8, 5, 2), randomPlane(8, 5, 3),
                                       zeros, zeros, zeros};
        for (const Plane& p : runAll(filterWithStep(1), in))
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_TRUE(std::isfinite(p->row(0, y)[x]));
    }
}

// The weight of neighbour 5 (the right one) relative to the centre's, as
// the tolerance-mean output shows it: values 0 except v at that neighbour,
// tolerance e at the centre, 1 or 0 at the neighbour and 0 elsewhere.
double weightRatio(bool robust, float e, float v)
{
    float vals[3][8] = {}, tolWith[3][8] = {}, tolWithout[3][8] = {};
    vals[1][2] = v;
    tolWith[1][1] = tolWithout[1][1] = e;
    tolWith[1][2] = 1.0f;
    KsPlaneFitFilter f;
    f.init();
    f.setRobust(robust);
    auto meanWith = [&](float (*tol)[8]) {
        float fit[8], mean[8];
        float* out[2] = {fit, mean};
        for (int k = 0; k < 3; ++k) {
            f.rows[0][k] = vals[k];
            f.rows[3][k] = tol[k];
        }
        f.filterPlanePixel(1, out);
        return double(mean[1]);
    };
    const double m1 = meanWith(tolWith), m0 = meanWith(tolWithout);
    // With centre weight c, neighbour weight n and weight total S, m0 = c * e / S and m1 = (c * e
    // + n) / S. The difference is n / S and m0 / e is c / S, so S cancels and n / c remains. This
    // needs a neighbour's own tolerance to change its contribution to the mean but not its weight.
    return (m1 - m0) / (m0 / e);
}

TEST(KsPlaneFitFilterTest, WeightRules)
{
    struct Case { bool robust; float e, delta; double ratio; };
    const Case cases[] = {
        {false, 0.5f, 0.2f, 1.0},  {false, 0.5f, -0.4f, 1.0},  // within the tolerance: the centre's weight
        {false, 0.5f, 2.0f, 0.25}, {false, 0.5f, -5.0f, 0.1},  // beyond: e / |d|
        {true, 0.5f, 0.3f, 1.0},                               // floor 1: up to 1/4 like the centre
        {true, 0.5f, 1.0f, 4.0 / 25.0},                        // (d/e)^2 = 4: 1/25 against 1/4
        {true, 0.1f, 2.0f, 4.0 / (401.0 * 401.0)},             // falls as (e/d)^4
    };
    for (const Case& c : cases)
        EXPECT_NEAR(weightRatio(c.robust, c.e, c.delta), c.ratio, 2e-3 * c.ratio + 1e-9)
            << c.robust << " " << c.e << " " << c.delta;
}

TEST(KsPlaneFitFilterTest, PlaneFitOfOneSample)
{
    float v[9], w[9];
    for (int i = 0; i < 9; ++i) {
        // The centre, i = 4, is exactly 3, with 2.75 at i = 0 and 3.25 at i = 8. The weights grow
        // with i, so the plain weighted mean of v is about 2.979; the iterations have to remove
        // that bias.
        v[i] = 3.0f + 0.5f * float(i % 3 - 1) - 0.25f * float(i / 3 - 1);  // a tilted plane
        w[i] = 0.2f + 0.05f * float(i);
    }
    float sum = 1e-8f;
    for (float x : w)
        sum += x;
    // The refinement converges to the plane through the samples, whatever
    // the reference.
    const float start = std::abs(ksPlaneFit(2.0f, v, w, sum, 0) - 3.0f);
    // Zero iterations must still be off by more than 0.01, otherwise the check with 60 would prove
    // nothing about the refinement.
    EXPECT_GT(start, 1e-2f);
    EXPECT_LT(std::abs(ksPlaneFit(2.0f, v, w, sum, 60) - 3.0f), 2e-3f);
    __m128 vv[9], ww[9];
    for (int i = 0; i < 9; ++i) {
        vv[i] = _mm_set1_ps(v[i]);
        ww[i] = _mm_set1_ps(w[i]);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, ksPlaneFitX4(_mm_set1_ps(2.0f), vv, ww, _mm_set1_ps(sum), 3));
    for (float l : lanes)
        EXPECT_EQ(l, ksPlaneFit(2.0f, v, w, sum, 3));
}

TEST(KsPlaneFitFilterTest, ToneAnalysisFlattensRegionsAndKeepsTheEdge)
{
    const int w = 96, h = 64, edge = 48;
    std::mt19937 gen(5);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    const Plane input = planeOf(w, h, [&](int x, int) { return (x < edge ? 2.0f : 3.0f) + noise(gen); });
    // Standard deviation from the sums of x and of x squared, kept in double: the mean square is
    // near 4 or 9 and the variance near 0.0004, too small a difference to take reliably in float.
    auto regionSd = [&](const Plane& p, int x0, int x1) {
        double s = 0, s2 = 0;
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < x1; ++x) {
                s += p->row(0, y)[x];
                s2 += double(p->row(0, y)[x]) * p->row(0, y)[x];
                ++n;
            }
        return std::sqrt(s2 / n - (s / n) * (s / n));
    };
    KsPlaneFitFilter f;
    f.init();
    f.setRobust(1);
    f.setFloor(1);
    f.setIterations(5, 3, 3);
    f.setScales(0.05f, 1, 1);
    const Plane ones = flat(w, h, 1.0f);
    Plane current = input, mean = flat(w, h, 0.0f);
    // Each pass reads the previous output with twice the spacing, so after steps 1, 2, 4 and 8 a
    // sample can draw on others up to 15 away along each axis. next is a new plane each time
    // because the filter refuses to write into its input.
    for (int s : {1, 2, 4, 8}) {
        Plane next = flat(w, h, 0.0f);
        f.setStep(s);
        f.filterPlane(current, ones, next, mean);
        current = next;
    }
    EXPECT_LT(regionSd(current, 0, edge), regionSd(input, 0, edge) / 4);
    EXPECT_LT(regionSd(current, edge, w), regionSd(input, edge, w) / 4);
    // The true step is 1. Weights that let one side leak into the other would lower it below 0.9
    // between columns 47 and 48.
    for (int y = 0; y < h; ++y)
        ASSERT_GE(current->row(0, y)[edge] - current->row(0, y)[edge - 1], 0.9f) << "row " << y;
}

TEST(KsPlaneFitFilterTest, BlendedRefit)
{
    const Plane guide = randomPlane(9, 7, 3, 1.0f, 3.0f);
    KsPlaneFitFilter f;
    f.init();
    f.setScales(0.5f, 1, 1);
    // Blend 0: the fit of the doubled estimate, here a constant.
    f.setBlend(0.0f);
    Plane out = flat(9, 7, 0.0f);
    // The estimate has half the guide's size: 9 by 7 takes 4 by 3 here and 5 by 4 below, so odd
    // sizes may be halved down or up.
    f.refitGuidedBlend(guide, flat(4, 3, 1.75f), out);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_NEAR(out->row(0, y)[x], 1.75f, 2e-3f);
    // Blend 1: the guide's own fit, as the guided refit of the guide gives it.
    PathScope scope(KsKernelPath::Scalar);
    // At blend 1 the zero-filled estimate must not affect the result. The comparison is exact,
    // which is why the scalar path is fixed for both calls.
    f.setBlend(1.0f);
    f.refitGuidedBlend(guide, flat(5, 4, 0.0f), out);
    Plane own = flat(9, 7, 0.0f);
    f.refitGuided(guide, guide, own);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(out->row(0, y)[x], own->row(0, y)[x]);
}

TEST(KsPlaneFitFilterTest, RefusesBadBuffers)
{
    KsPlaneFitFilter f;
    f.init();
    const Plane v = randomPlane(8, 6, 1), t = flat(8, 6, 1.0f);
    Plane mean = flat(8, 6, -1.0f), fit = flat(8, 6, -1.0f), small = flat(7, 6, -1.0f), none;
    Plane inPlace = v;
    EXPECT_FALSE(messageOf([&] { f.filterPlane(v, t, inPlace, mean); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { f.filterPlane(v, t, fit, small); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { f.filterPlane(v, small, fit, mean); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { f.filterPlane(v, t, fit, fit); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { f.filterPlane(v, none, fit, mean); }).isEmpty());
    Plane guideOut = v;
    EXPECT_FALSE(messageOf([&] { f.refitGuided(v, t, guideOut); }).isEmpty());
    // An 8 by 6 guide halves to 4 by 3, so an estimate of 3 by 3 is refused.
    EXPECT_FALSE(messageOf([&] { f.refitGuidedBlend(v, flat(3, 3, 1.0f), fit); }).isEmpty());
    // Arguments have to be checked before any writing: after the refused calls the outputs still
    // hold -1. small is one column narrower, hence p->width.
    for (const Plane& p : {mean, fit, small})
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < p->width; ++x)
                ASSERT_EQ(p->row(0, y)[x], -1.0f);
    // A plane without samples: nothing to do.
    Plane empty = KsPlanarData::createSinglePlane(0, 0);
    Plane emptyOut = KsPlanarData::createSinglePlane(0, 0), emptyMean = KsPlanarData::createSinglePlane(0, 0);
    EXPECT_TRUE(messageOf([&] { f.filterPlane(empty, empty, emptyOut, emptyMean); }).isEmpty());
}

} // namespace
