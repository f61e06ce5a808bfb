/*
 * Checks the guided plane fit against a slow double-precision model and against properties that
 * must hold: flat input stays flat, weights are bounded, vector and scalar kernels agree, and
 * output plus residual gives back the input. Small helpers build constant, random or computed
 * planes, and one settings record drives both the filter and the model, so the two get the same
 * parameters. The kernel path is shared state, switched through a scope object that resets it even
 * when a test leaves early.
 */
#include "processing/noise/KsGuidedFitFilter.h"

#include "pixel/KsRowKernels.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace {

using Plane = KsGuidedFitFilter::Plane;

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

// The destructor runs even when an ASSERT returns early. It selects the best path and not the one
// active before, so scopes belong one after another, not nested.
struct PathScope
{
    explicit PathScope(KsKernelPath p) { ksSetKernelPath(p); }
    ~PathScope() { ksSetKernelPath(ksBestKernelPath()); }
};

// The tests fill this by position, so field order matters: step, rounds, robust flag, floor,
// minimum guide tolerance, then the scales of the guide and fitted tolerances.
struct Settings
{
    int step, iterations, robust;
    float floor, minTol, gs, fs;
};

void apply(KsGuidedFitFilter& f, const Settings& s)
{
    f.init();
    f.setStep(s.step);
    f.setIterations(s.iterations);
    f.setRobust(s.robust);
    f.setFloor(s.floor);
    f.setMinTolerance(s.minTol);
    f.setScales(s.gs, s.fs);
}

// One output sample written from the filter's definition with exact
// arithmetic: 13 neighbours (edges repeated), two channels' factors, the
// relaxed plane fit.
double reference(const Settings& s, const Plane& g, const Plane& v, const Plane& gt, const Plane& ft, int x, int y)
{
    const int w = g->width, h = g->height, st = s.step;
    // Entries 0 to 8 are a 3 x 3 grid spaced by the step, with the centre at 4; entries 9 to 12
    // are the direct neighbours at distance one. At step 1 those four repeat entries 1, 3, 5 and
    // 7, so these samples count again.
    const int ox[13] = {-st, 0, st, -st, 0, st, -st, 0, st, 0, -1, 1, 0};
    const int oy[13] = {-st, -st, -st, 0, 0, 0, st, st, st, -1, 0, 0, 1};
    auto at = [&](const Plane& p, int i) {
        // At width 23, x = 20 with step 8 asks for column 28 and reads column 22.
        const int xx = std::min(w - 1, std::max(0, x + ox[i])), yy = std::min(h - 1, std::max(0, y + oy[i]));
        return double(p->row(0, yy)[xx]);
    };
    double wt[13];
    std::fill(wt, wt + 13, 1.0);
    const double eg = std::max(double(gt->row(0, y)[x]), double(s.minTol)) * s.gs;
    const double ef = double(ft->row(0, y)[x]) * s.fs;
    const Plane* planes[2] = {&g, &v};
    const double tol[2] = {eg, ef};
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 13; ++i) {
            const double d = at(*planes[k], i) - at(*planes[k], 4);
            if (s.robust) {
                // With floor 1, a difference of zero gives m = 2 and a factor of 1/4; one of three
                // tolerances gives m = 10 and 1/100. The floor keeps tiny differences from earning
                // extra weight.
                const double m = std::max(double(s.floor) * s.floor, (d / tol[k]) * (d / tol[k])) + 1.0;
                wt[i] /= m * m;
            } else {
                // Here the factor falls only linearly: tolerance 10 and difference 40 give 1/40,
                // and differences up to 10 all give 1/10.
                wt[i] /= std::max(tol[k], std::fabs(d));
            }
        }
        // This sits inside the channel loop, so a direct neighbour is halved twice and ends at a
        // quarter of its weight, such as 1/64 against 1/16.
        for (int i = 9; i < 13; ++i)
            wt[i] *= 0.5;
    }
    double W = 1e-8, c = 0.0;
    for (int i = 0; i < 13; ++i) {
        W += wt[i];
        c += wt[i] * at(v, i);
    }
    c /= W;
    double gx = 0.0, gy = 0.0;
    // Each round moves the centre value and the slopes by 0.9 of the weighted residual error. With
    // no rounds the result is the plain weighted mean.
    for (int n = 0; n < s.iterations; ++n) {
        double e[13], se = 0.0, sx = 0.0, sy = 0.0;
        for (int i = 0; i < 13; ++i) {
            const double dx = ox[i] / double(st), dy = oy[i] / double(st);
            e[i] = wt[i] * (at(v, i) - (c + gx * dx + gy * dy));
            se += e[i];
            // The slope sums take just the sign of the offset, although the prediction uses the
            // offset in steps: at step 4 a direct neighbour predicts with 0.25 but adds its full
            // weighted residual.
            sx += (ox[i] > 0 ? 1 : ox[i] < 0 ? -1 : 0) * e[i];
            sy += (oy[i] > 0 ? 1 : oy[i] < 0 ? -1 : 0) * e[i];
        }
        c += 0.9 * se / W;
        gx += 0.9 * sx / W;
        gy += 0.9 * sy / W;
    }
    return c;
}

} // namespace

TEST(KsGuidedFitFilterTest, AgreesWithTheDefinitionOnBothPaths)
{
    const int w = 23, h = 17;
    const Plane g = randomPlane(w, h, 1, 0.0f, 100.0f);
    const Plane v = randomPlane(w, h, 2, -20.0f, 20.0f);
    const Plane gt = randomPlane(w, h, 3, 1.0f, 30.0f);
    const Plane ft = randomPlane(w, h, 4, 1.0f, 30.0f);
    const Settings cases[] = {
        {1, 2, 1, 1.0f, 0.0f, 0.125f, 1.5f}, // direct neighbours duplicate the edge centres
        {2, 2, 1, 1.0f, 5.0f, 0.125f, 0.6f},
        {4, 3, 0, 1.0f, 0.0f, 1.0f, 1.0f},
        {8, 0, 1, 0.5f, 10.0f, 0.5f, 2.0f}, // steps beyond the plane: borders repeat
    };
    for (const KsKernelPath path : {KsKernelPath::Scalar, KsKernelPath::Sse2}) {
        PathScope scope(path);
        for (const Settings& s : cases) {
            SCOPED_TRACE(testing::Message() << "path " << int(path) << " step " << s.step);
            KsGuidedFitFilter f;
            apply(f, s);
            Plane out = KsPlanarData::createSinglePlane(w, h);
            f.filterGuided(g, v, gt, ft, out);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_NEAR(reference(s, g, v, gt, ft, x, y), out->row(0, y)[x], 0.02) << x << "," << y;
        }
    }
}

// The guide changes the weights only; with equal samples the mean stays at 37.5 and the residuals
// near zero, so no slope can build up.
TEST(KsGuidedFitFilterTest, FlatFittedPlaneStaysFlatUnderAnyGuide)
{
    const int w = 30, h = 20;
    const Plane edge = planeOf(w, h, [](int x, int) { return x < 15 ? 10.0f : 200.0f; });
    const Plane noisy = randomPlane(w, h, 5, 0.0f, 255.0f);
    for (const Plane& guide : {edge, noisy})
        for (int robust : {0, 1}) {
            KsGuidedFitFilter f;
            apply(f, {2, 2, robust, 1.0f, 0.0f, 0.125f, 1.0f});
            Plane out = KsPlanarData::createSinglePlane(w, h);
            f.filterGuided(guide, flat(w, h, 37.5f), flat(w, h, 2.0f), flat(w, h, 2.0f), out);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_NEAR(37.5f, out->row(0, y)[x], 37.5f * 1e-3f) << x << "," << y;
        }
}

TEST(KsGuidedFitFilterTest, GuideToleranceIsRaisedToTheMinimum)
{
    const int w = 16, h = 12;
    const Plane g = randomPlane(w, h, 6, 0.0f, 50.0f);
    const Plane v = randomPlane(w, h, 7, 0.0f, 50.0f);
    const Plane ft = flat(w, h, 4.0f);
    Plane a = KsPlanarData::createSinglePlane(w, h), b = KsPlanarData::createSinglePlane(w, h);
    KsGuidedFitFilter f;
    // Both runs end with a guide tolerance of 6 before scaling, once through the minimum and once
    // as input, so the results must match exactly.
    apply(f, {2, 2, 1, 1.0f, 6.0f, 0.5f, 1.0f});
    f.filterGuided(g, v, flat(w, h, 0.5f), ft, a);
    apply(f, {2, 2, 1, 1.0f, 0.0f, 0.5f, 1.0f});
    f.filterGuided(g, v, flat(w, h, 6.0f), ft, b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(b->row(0, y)[x], a->row(0, y)[x]);
    // The fitted plane's tolerance has no such bound.
    apply(f, {2, 2, 1, 1.0f, 6.0f, 0.5f, 1.0f});
    f.filterGuided(g, v, flat(w, h, 0.5f), flat(w, h, 0.01f), b);
    EXPECT_NE(a->row(0, 5)[5], b->row(0, 5)[5]);
}

TEST(KsGuidedFitFilterTest, RobustWeightsAreBoundedByTheFloor)
{
    // With floor 1 each channel's factor is at most 1/4: interior weights
    // at most 1/16, direct neighbours 1/64. The weighted mean (no rounds)
    // of 13 samples of which the centre is far off shows the bound: the
    // centre's weight is exactly 1/16 and the others' at most that.
    float v[13], w[13];
    for (int i = 0; i < 13; ++i) {
        v[i] = i == 4 ? 100.0f : 0.0f;
        w[i] = i < 9 ? 1.0f / 16 : 1.0f / 64;
    }
    // The weights add up to 9/16 + 4/64 = 10/16, so the centre's 1/16 is a tenth of the sum and
    // the mean is 10.
    const float mean = ksPlaneFit13(v, w, 0, 2);
    EXPECT_NEAR(100.0f / (9 + 4 / 4.0f), mean, 0.05f);
    const int wd = 12, hd = 12;
    const Plane g = flat(wd, hd, 5.0f);
    KsGuidedFitFilter f;
    apply(f, {1, 0, 1, 1.0f, 0.0f, 1.0f, 1.0f});
    Plane out = KsPlanarData::createSinglePlane(wd, hd);
    // All differences zero: every factor is exactly the floor's 1/4, so the
    // mean of a plane with one bright sample spreads it by those weights.
    Plane spike = flat(wd, hd, 0.0f);
    spike->row(0, 6)[6] = 64.0f;
    // Tolerances of 1e6 push a difference of 64 far below the floor, so the spike doesn't lower
    // its own weight. The value expected at (7, 6) is 64 * 5/64 over 40/64, which is 8.
    f.filterGuided(g, spike, flat(wd, hd, 1e6f), flat(wd, hd, 1e6f), out);
    // Neighbour (7, 6): 1/16 on the spike as a 3 x 3 position plus 1/64 as
    // the direct neighbour, over a sum of 9/16 + 4/64.
    EXPECT_NEAR(64.0 * (1.0 / 16 + 1.0 / 64) / (9.0 / 16 + 4.0 / 64), out->row(0, 6)[7], 0.05);
}

TEST(KsGuidedFitFilterTest, VectorAndScalarKernelsAgreeForRaggedWidths)
{
    // None is a multiple of four, the number of floats in an SSE2 register: they leave 1, 2, 3 and
    // 1 columns over.
    for (int w : {9, 10, 11, 13}) {
        const int h = 7;
        const Plane g = randomPlane(w, h, 10 + w, 0.0f, 100.0f);
        const Plane v = randomPlane(w, h, 20 + w, 0.0f, 100.0f);
        const Plane t = randomPlane(w, h, 30 + w, 2.0f, 8.0f);
        Plane a = KsPlanarData::createSinglePlane(w, h), b = KsPlanarData::createSinglePlane(w, h);
        KsGuidedFitFilter f;
        apply(f, {2, 2, 1, 1.0f, 1.0f, 0.125f, 1.0f});
        {
            PathScope scope(KsKernelPath::Sse2);
            f.filterGuided(g, v, t, t, a);
        }
        {
            PathScope scope(KsKernelPath::Scalar);
            f.filterGuided(g, v, t, t, b);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(b->row(0, y)[x], a->row(0, y)[x], 1e-3f * 100.0f) << w << ": " << x << "," << y;
    }
}

TEST(KsGuidedFitFilterTest, ResidualPassesSplitTheirInput)
{
    const int w = 21, h = 15;
    const Plane v = randomPlane(w, h, 40, 0.0f, 100.0f);
    const Plane t = flat(w, h, 10.0f);
    KsGuidedFitFilter f;
    f.init();
    f.setStep(2);
    for (int pass = 0; pass < 2; ++pass) {
        Plane out = KsPlanarData::createSinglePlane(w, h), res = KsPlanarData::createSinglePlane(w, h);
        if (pass == 0)
            f.filterWithResidual(v, t, out, res);
        else
            f.filter3x3WithResidual(v, t, out, res);
        // A pass that copied its input with a zero residual would meet the sum check too; the
        // total change rules that out.
        double change = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_NEAR(v->row(0, y)[x], out->row(0, y)[x] + res->row(0, y)[x], 1e-4f);
                change += std::fabs(res->row(0, y)[x]);
            }
        EXPECT_GT(change, 0.0) << pass;
        Plane c = KsPlanarData::createSinglePlane(w, h);
        if (pass == 0)
            f.filterWithResidual(flat(w, h, 3.0f), t, c, res);
        else
            f.filter3x3WithResidual(flat(w, h, 3.0f), t, c, res);
        EXPECT_NEAR(3.0f, c->row(0, 7)[0], 3e-3f) << pass;
    }
}

TEST(KsGuidedFitFilterTest, BadPassesAreRefused)
{
    const Plane p = flat(16, 16, 1.0f), q = flat(16, 16, 1.0f), small = flat(8, 16, 1.0f);
    Plane out = flat(16, 16, 0.0f), res = flat(16, 16, 0.0f);
    // alias refers to the same plane as q, so the call gets one plane as both input and output.
    Plane alias = q;
    KsGuidedFitFilter f;
    f.init();
    EXPECT_TRUE(messageOf([&] { f.filterGuided(p, q, p, q, alias); }).contains("also an input"));
    EXPECT_TRUE(messageOf([&] { f.filterGuided(p, small, p, q, out); }).contains("8 x 16"));
    EXPECT_TRUE(messageOf([&] { f.filterGuided(p, Plane(), p, q, out); }).contains("missing"));
    EXPECT_TRUE(messageOf([&] { f.filterWithResidual(p, q, out, out); }).contains("share"));
    // Empty inputs are expected to pass without a message, even though out is 16 x 16.
    Plane empty = KsPlanarData::createSinglePlane(0, 0);
    EXPECT_TRUE(messageOf([&] { f.filterGuided(empty, empty, empty, empty, out); }).isEmpty());
}
