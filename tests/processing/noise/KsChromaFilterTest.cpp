#include "processing/noise/KsChromaFilter.h"

#include "core/KsEx.h"
#include "pixel/KsRowKernels.h"
#include "processing/noise/KsChromaFilterLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

KsPlanarRef randomPlanes(int planes, int w, int h, float lo, float hi, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    KsPlanarRef p = KsPlanarData::create(planes, w, h);
    for (int k = 0; k < planes; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p->row(k, y)[x] = d(rng);
    return p;
}

struct Settings
{
    int s1 = 1, s2 = 2, k = 2;
    float L = 0.1f, n1 = 1.0f, n2 = 1.0f, r = 0.0f, cross = 0.5f;
    // The guide ratio's denominator as the vector form takes it, the
    // smaller sample floored at 1e-16, rather than plus 1e-10.
    bool floored = false;
};

void apply(KsChromaFilter& f, const Settings& s)
{
    f.setSpacing(s.s1, s.s2);
    f.setIterations(s.k);
    f.setLuminanceScale(s.L);
    f.setNoiseScales(s.n1, s.n2);
    f.setCorrelation(s.r);
    f.setCrossWeight(s.cross);
}

// One pixel written straight from the definition, in double, with rows and
// columns clamped at the edges.
void referencePixel(const KsPlanarRef& src, const KsPlanarRef& n1, const KsPlanarRef& n2, const Settings& s, int x,
                    int y, double& o1, double& o2)
{
    const int w = src->width, h = src->height;
    auto at = [&](int p, int xx, int yy) {
        return double(src->row(p, std::clamp(yy, 0, h - 1))[std::clamp(xx, 0, w - 1)]);
    };
    const int dxs[13] = {-s.s2, 0, s.s2, -s.s2, 0, s.s2, -s.s2, 0, s.s2, 0, -s.s1, s.s1, 0};
    const int dys[13] = {-s.s2, -s.s2, -s.s2, 0, 0, 0, s.s2, s.s2, s.s2, -s.s1, 0, 0, s.s1};
    const double A = std::max(double(n1->row(0, y)[x]) * s.n1, 1e-10);
    const double B = std::max(double(n2->row(0, y)[x]) * s.n2, 1e-10);
    const double r = s.r;
    double wt[13], u[13], v[13], px[13], py[13], sum = 0.0;
    for (int i = 0; i < 13; ++i) {
        u[i] = at(1, x + dxs[i], y + dys[i]);
        v[i] = at(2, x + dxs[i], y + dys[i]);
        const double g = at(0, x + dxs[i], y + dys[i]), gc = at(0, x, y);
        const double du = u[i] - at(1, x, y), dv = v[i] - at(2, x, y);
        const double q = -(du * du / A + dv * dv / B) / (2 * (1 - r * r)) - 2 * r * du * dv / std::sqrt(A * B);
        const double low = s.floored ? std::max(std::min(g, gc), 1e-16) : std::min(g, gc) + 1e-10;
        const double z = -(std::max(g, gc) / low) / (2 * s.L);
        wt[i] = 1 / std::pow(1 + q * q, 2) / std::pow(1 + z * z, 2) * (i >= 9 ? s.cross : 1.0);
        sum += wt[i];
        px[i] = double(dxs[i]) / s.s2;
        py[i] = double(dys[i]) / s.s2;
    }
    const double M = 1 / (1e-8 + sum);
    auto sign = [](double a) { return a > 0 ? 1.0 : a < 0 ? -1.0 : 0.0; };
    double* outs[2] = {&o1, &o2};
    const double* vals[2] = {u, v};
    for (int c = 0; c < 2; ++c) {
        double P = 0, ox = 0, oy = 0;
        for (int i = 0; i < 13; ++i)
            P += wt[i] * vals[c][i];
        P *= M;
        for (int k = 0; k < s.k; ++k) {
            double ex = 0, ey = 0, e0 = 0;
            for (int i = 0; i < 13; ++i) {
                const double e = wt[i] * (vals[c][i] - (P + ox * px[i] + oy * py[i]));
                ex += e * sign(px[i]);
                ey += e * sign(py[i]);
                e0 += e;
            }
            ox += 0.9 * M * ex;
            oy += 0.9 * M * ey;
            P += 0.9 * M * e0;
        }
        *outs[c] = P;
    }
}

} // namespace

TEST(KsChromaFilterTest, MatchesPerPixelDefinition)
{
    const int w = 11, h = 9;
    KsPlanarRef n1 = randomPlanes(1, w, h, 2.0f, 8.0f, 2), n2 = randomPlanes(1, w, h, 1.0f, 6.0f, 3);
    KsPlanarRef zeroGuide = randomPlanes(3, w, h, -5.0f, 5.0f, 4);
    for (int y = 0; y < h; ++y)
        std::fill(zeroGuide->row(0, y), zeroGuide->row(0, y) + w, 0.0f);
    struct Case
    {
        Settings s;
        bool zeroGuide;
    };
    Settings k0;
    k0.k = 0;
    k0.r = 0.4f;
    Settings wide;
    wide.s1 = 1;
    wide.s2 = 3;
    wide.r = -0.3f;
    wide.cross = 0.8f;
    wide.L = 0.5f;
    Settings scaled;
    scaled.n1 = 3.0f;
    scaled.n2 = 0.5f;
    scaled.k = 3;
    // Spacings beyond the image's height, so most ring rows are clamped ones
    // (no fitting steps: their float rounding grows with so many equal taps).
    Settings far;
    far.s1 = 5;
    far.s2 = 12;
    far.k = 0;
    for (const Case& c : {Case{k0, false}, Case{k0, true}, Case{Settings(), false}, Case{wide, false},
                          Case{scaled, true}, Case{far, false}}) {
        KsPlanarRef src = randomPlanes(3, w, h, -5.0f, 5.0f, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                src->row(0, y)[x] = 20.0f + 3.0f * src->row(0, y)[x];
        if (c.zeroGuide)
            src = zeroGuide;
        KsChromaFilter f;
        apply(f, c.s);
        KsPlanarRef o1 = KsPlanarData::createSinglePlane(w, h), o2 = KsPlanarData::createSinglePlane(w, h);
        f.filterPass(src, n1, n2, o1, o2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double r1, r2;
                referencePixel(src, n1, n2, c.s, x, y, r1, r2);
                ASSERT_NEAR(o1->row(0, y)[x], r1, 1e-4 * (1 + std::fabs(r1))) << x << "," << y << " K " << c.s.k;
                ASSERT_NEAR(o2->row(0, y)[x], r2, 1e-4 * (1 + std::fabs(r2))) << x << "," << y;
            }
    }
}

// Guides around and below zero, whose smaller sample is floored, and
// chroma outliers so far off that their weights' denominators overflow:
// the vector form still gives the definition's values, the outliers
// weighing nothing.
TEST(KsChromaFilterTest, FlooredGuidesAndFarOutliersMatchTheDefinition)
{
    const int w = 13, h = 9;
    KsPlanarRef n1 = randomPlanes(1, w, h, 0.5f, 2.0f, 5), n2 = randomPlanes(1, w, h, 0.5f, 2.0f, 6);
    struct Case
    {
        float guideLow, guideHigh;
        bool outliers;
        int k;
    };
    for (const Case& c : {Case{-1.0f, 1.0f, false, 0}, Case{-1e-6f, 1e-6f, false, 2}, Case{1.0f, 30.0f, true, 0},
                          Case{-2.0f, 30.0f, true, 2}}) {
        KsPlanarRef src = randomPlanes(3, w, h, -5.0f, 5.0f, 11);
        KsPlanarRef guide = randomPlanes(1, w, h, c.guideLow, c.guideHigh, 12);
        for (int y = 0; y < h; ++y) {
            std::copy(guide->row(0, y), guide->row(0, y) + w, src->row(0, y));
            if (c.outliers && y % 3 == 1)
                for (int x = y % 2; x < w; x += 4)
                    src->row(1 + x % 2, y)[x] = (x % 3 == 0 ? -1.0f : 1.0f) * 3e4f;
        }
        // Exact zeros and equal neighbours.
        src->row(0, 4)[6] = 0.0f;
        src->row(0, 4)[8] = 0.0f;
        Settings s;
        s.k = c.k;
        s.r = -0.35f;
        s.L = 0.5f;
        s.floored = true;
        KsChromaFilter f;
        apply(f, s);
        KsPlanarRef o1 = KsPlanarData::createSinglePlane(w, h), o2 = KsPlanarData::createSinglePlane(w, h);
        f.filterPass(src, n1, n2, o1, o2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w - w % 4; ++x) {
                double r1, r2;
                referencePixel(src, n1, n2, s, x, y, r1, r2);
                ASSERT_NEAR(o1->row(0, y)[x], r1, 1e-4 * (1 + std::fabs(r1))) << x << "," << y << " low " << c.guideLow;
                ASSERT_NEAR(o2->row(0, y)[x], r2, 1e-4 * (1 + std::fabs(r2))) << x << "," << y;
            }
    }
}

TEST(KsChromaFilterTest, ConstantChromaStaysConstant)
{
    const int w = 10, h = 7;
    KsPlanarRef src = randomPlanes(3, w, h, 10.0f, 100.0f, 9);
    for (int y = 0; y < h; ++y) {
        std::fill(src->row(1, y), src->row(1, y) + w, 3.5f);
        std::fill(src->row(2, y), src->row(2, y) + w, -7.25f);
    }
    KsPlanarRef n = randomPlanes(1, w, h, 1.0f, 2.0f, 10);
    KsPlanarRef o1 = KsPlanarData::createSinglePlane(w, h), o2 = KsPlanarData::createSinglePlane(w, h);
    KsChromaFilter f;
    f.setCorrelation(0.5f);
    f.filterPass(src, n, n, o1, o2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_NEAR(o1->row(0, y)[x], 3.5f, 1e-5f);
            ASSERT_NEAR(o2->row(0, y)[x], -7.25f, 1e-5f);
        }
}

TEST(KsChromaFilterTest, FourWideAndOnePixelFormsAgree)
{
    for (int w : {9, 10, 11, 21, 22, 23}) {
        const int h = 6;
        KsPlanarRef src = randomPlanes(3, w, h, 1.0f, 50.0f, unsigned(w));
        KsPlanarRef n1 = randomPlanes(1, w, h, 5.0f, 50.0f, 1), n2 = randomPlanes(1, w, h, 5.0f, 50.0f, 2);
        KsChromaFilter f;
        f.setCorrelation(0.2f);
        KsPlanarRef a1 = KsPlanarData::createSinglePlane(w, h), a2 = KsPlanarData::createSinglePlane(w, h);
        KsPlanarRef b1 = KsPlanarData::createSinglePlane(w, h), b2 = KsPlanarData::createSinglePlane(w, h);
        f.filterPass(src, n1, n2, a1, a2);
        f.filterPassScalar(src, n1, n2, b1, b2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_NEAR(a1->row(0, y)[x], b1->row(0, y)[x], 1e-3f * (1 + std::fabs(b1->row(0, y)[x]))) << w;
                ASSERT_NEAR(a2->row(0, y)[x], b2->row(0, y)[x], 1e-3f * (1 + std::fabs(b2->row(0, y)[x]))) << w;
            }
    }
}

// The eight-wide body must give the four-wide body's bytes, whatever the
// width's remainder and the spacings, with plane-fit steps and, as the
// noise engine runs it, without them over a guide and a zero guide.
TEST(KsChromaFilterTest, EightWideAndFourWideAreIdentical)
{
    if (ksBestKernelPath() != KsKernelPath::Avx2)
        GTEST_SKIP() << "no AVX2 here";
    struct Case
    {
        int w, h, s1, s2;
    };
    for (const Case& c : {Case{8, 5, 1, 2}, Case{21, 7, 1, 4}, Case{45, 40, 2, 8}, Case{70, 9, 1, 32}}) {
        KsPlanarRef src = randomPlanes(3, c.w, c.h, 1.0f, 50.0f, unsigned(c.w));
        KsPlanarRef n1 = randomPlanes(1, c.w, c.h, 0.0f, 50.0f, 1), n2 = randomPlanes(1, c.w, c.h, 0.0f, 5.0f, 2);
        src->row(1, 0)[3] = 0.0f;
        src->row(0, c.h - 1)[c.w - 1] = 0.0f;
        for (int mode = 0; mode < 3; ++mode) {
            KsPlanarRef out[2][2];
            for (int path = 0; path < 2; ++path) {
                ksSetKernelPath(path == 0 ? KsKernelPath::Sse2 : KsKernelPath::Avx2);
                KsChromaFilter f;
                f.setCorrelation(-0.35f);
                f.setSpacing(c.s1, c.s2);
                if (mode > 0) {
                    f.setIterations(0);
                    f.setLuminanceScale(0.5f);
                    f.setZeroGuide(mode == 2);
                }
                out[path][0] = KsPlanarData::createSinglePlane(c.w, c.h);
                out[path][1] = KsPlanarData::createSinglePlane(c.w, c.h);
                f.filterPass(src, n1, n2, out[path][0], out[path][1]);
            }
            ksSetKernelPath(ksBestKernelPath());
            for (int k = 0; k < 2; ++k)
                for (int y = 0; y < c.h; ++y)
                    ASSERT_EQ(0, std::memcmp(out[0][k]->row(0, y), out[1][k]->row(0, y), size_t(c.w) * sizeof(float)))
                        << c.w << " x " << c.h << " row " << y << " plane " << k << " mode " << mode;
        }
    }
}

// A pass over a region gives each pixel inside the bytes of the whole pass,
// on both vector paths, with regions that start and end off the four-pixel
// groups and reach into the last w % 4 columns, which the whole pass does
// one by one; pixels outside are left alone. A region whose reads stay
// inside the rows (the fourth and the last one) reads the source in place,
// with a guide and with a zero guide.
TEST(KsChromaFilterTest, ARegionComesOutAsTheWholePass)
{
    const int w = 47, h = 30;
    KsPlanarRef src = randomPlanes(3, w, h, 1.0f, 50.0f, 7);
    KsPlanarRef n1 = randomPlanes(1, w, h, 0.0f, 50.0f, 8), n2 = randomPlanes(1, w, h, 0.0f, 5.0f, 9);
    const KsRect regions[] = {KsRect(0, 0, w, h),    KsRect(5, 3, 41, 27), KsRect(13, 0, 46, 1),
                              KsRect(13, 2, 33, 28), KsRect(45, 10, 47, 30), KsRect(-4, -4, 60, 8),
                              KsRect(2, 2, 3, 3),    KsRect(9, 0, 30, 30)};
    // The guide's reciprocals given from outside must change no byte.
    KsPlanarRef inverse = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        ksFlooredReciprocals(src->row(0, y), inverse->row(0, y), w);
    for (const KsKernelPath path : {KsKernelPath::Sse2, ksBestKernelPath()}) {
        for (const int guide : {0, 1, 2}) {
            SCOPED_TRACE(guide == 0 ? "zero guide" : guide == 1 ? "guide" : "shared reciprocals");
            ksSetKernelPath(path);
            KsChromaFilter f;
            f.setCorrelation(-0.35f);
            f.setSpacing(1, 8);
            f.setZeroGuide(guide == 0);
            KsPlanarRef whole1 = KsPlanarData::createSinglePlane(w, h), whole2 = KsPlanarData::createSinglePlane(w, h);
            f.filterPass(src, n1, n2, whole1, whole2);
            if (guide == 2)
                f.setInverseGuide(inverse);
            for (const KsRect& region : regions) {
                KsPlanarRef o1 = KsPlanarData::createSinglePlane(w, h), o2 = KsPlanarData::createSinglePlane(w, h);
                o1->fill(-7.0f);
                o2->fill(-7.0f);
                f.filterPass(src, n1, n2, o1, o2, region);
                const KsRect cut = KsRect::intersected(region, KsRect(0, 0, w, h));
                // The vector part may write up to three pixels more on each side.
                const KsRect written(cut.left & ~3, cut.top, (cut.right + 3) & ~3, cut.bottom);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const bool inside = cut.contains(x, y);
                        if (!inside && written.contains(x, y))
                            continue;
                        const float e1 = inside ? whole1->row(0, y)[x] : -7.0f;
                        const float e2 = inside ? whole2->row(0, y)[x] : -7.0f;
                        ASSERT_EQ(0, std::memcmp(&e1, o1->row(0, y) + x, sizeof(float))) << x << ", " << y;
                        ASSERT_EQ(0, std::memcmp(&e2, o2->row(0, y) + x, sizeof(float))) << x << ", " << y;
                    }
            }
        }
    }
    ksSetKernelPath(ksBestKernelPath());
}

// A wide pass whose reads leave the rows only near their ends reads the
// rows in place between the ends and copies only the ends' columns into
// padded rows; every pixel must come out as the pass that copies whole
// rows gives it: with shared reciprocals against the pass that computes
// its own, and with a zero guide against reading the zero plane, on both
// vector paths, for regions reaching both ends, one end or neither, odd
// widths whose last columns go one by one, and every engine spacing.
TEST(KsChromaFilterTest, RowsReadInPlaceBetweenCopiedEndsMatchWholeCopies)
{
    struct Case
    {
        int w, h, spacing;
        KsRect region;
    };
    const Case cases[] = {{130, 20, 2, KsRect(0, 0, 130, 20)},  {131, 20, 2, KsRect(1, 0, 129, 20)},
                          {133, 12, 4, KsRect(3, 2, 60, 10)},   {135, 12, 8, KsRect(60, 0, 135, 12)},
                          {101, 9, 16, KsRect(20, 0, 80, 9)},    {199, 8, 32, KsRect(0, 0, 199, 8)},
                          {150, 12, 32, KsRect(0, 0, 150, 12)}, {141, 14, 16, KsRect(2, 1, 139, 13)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " spacing " << c.spacing);
        KsPlanarRef src = randomPlanes(3, c.w, c.h, 1.0f, 50.0f, unsigned(c.w));
        KsPlanarRef n1 = randomPlanes(1, c.w, c.h, 0.0f, 50.0f, 3), n2 = randomPlanes(1, c.w, c.h, 0.0f, 5.0f, 4);
        // Zeros and clipped runs at both ends.
        for (int y = 0; y < c.h; ++y) {
            src->row(1, y)[0] = 0.0f;
            src->row(0, y)[c.w - 1] = 0.0f;
            for (int x = c.w - 5; x < c.w; ++x)
                src->row(2, y)[x] = 40.0f;
        }
        KsPlanarRef zero = KsPlanarData::create(3, c.w, c.h);
        KsPlanarRef inverse = KsPlanarData::createSinglePlane(c.w, c.h);
        for (int y = 0; y < c.h; ++y) {
            ksFlooredReciprocals(src->row(0, y), inverse->row(0, y), c.w);
            std::fill(zero->row(0, y), zero->row(0, y) + c.w, 0.0f);
            for (int k = 1; k < 3; ++k)
                std::memcpy(zero->row(k, y), src->row(k, y), size_t(c.w) * sizeof(float));
        }
        const KsRect cut = KsRect::intersected(c.region, KsRect(0, 0, c.w, c.h));
        for (const KsKernelPath path : {KsKernelPath::Sse2, ksBestKernelPath()})
            for (const int k : {0, 2})
                for (const bool zeroGuide : {false, true}) {
                    ksSetKernelPath(path);
                    KsPlanarRef out[2][2];
                    for (int form = 0; form < 2; ++form) {
                        KsChromaFilter f;
                        f.setCorrelation(-0.35f);
                        f.setLuminanceScale(0.5f);
                        f.setIterations(k);
                        f.setSpacing(1, c.spacing);
                        // Form 0 copies only the ends; form 1 copies whole rows.
                        if (form == 0 && zeroGuide)
                            f.setZeroGuide(true);
                        if (form == 0 && !zeroGuide)
                            f.setInverseGuide(inverse);
                        out[form][0] = KsPlanarData::createSinglePlane(c.w, c.h);
                        out[form][1] = KsPlanarData::createSinglePlane(c.w, c.h);
                        f.filterPass(zeroGuide ? zero : src, n1, n2, out[form][0], out[form][1], c.region);
                    }
                    for (int p = 0; p < 2; ++p)
                        for (int y = cut.top; y < cut.bottom; ++y)
                            ASSERT_EQ(0, std::memcmp(out[0][p]->row(0, y) + cut.left, out[1][p]->row(0, y) + cut.left,
                                                     size_t(cut.width()) * sizeof(float)))
                                << "plane " << p << " row " << y << " steps " << k << (zeroGuide ? " zero guide" : "");
                }
    }
    ksSetKernelPath(ksBestKernelPath());
}

// Skipping the guide of a zero guide plane changes no byte.
TEST(KsChromaFilterTest, AZeroGuideSkipsNothingThatCounts)
{
    const int w = 29, h = 12;
    KsPlanarRef src = randomPlanes(3, w, h, 1.0f, 50.0f, 3);
    for (int y = 0; y < h; ++y)
        std::fill(src->row(0, y), src->row(0, y) + w, 0.0f);
    KsPlanarRef n1 = randomPlanes(1, w, h, 0.0f, 50.0f, 4), n2 = randomPlanes(1, w, h, 0.0f, 5.0f, 5);
    for (int form = 0; form < 2; ++form) {
        KsPlanarRef out[2][2];
        for (int zero = 0; zero < 2; ++zero) {
            KsChromaFilter f;
            f.setSpacing(1, 4);
            f.setZeroGuide(zero == 1);
            out[zero][0] = KsPlanarData::createSinglePlane(w, h);
            out[zero][1] = KsPlanarData::createSinglePlane(w, h);
            if (form == 0)
                f.filterPass(src, n1, n2, out[zero][0], out[zero][1]);
            else
                f.filterPassScalar(src, n1, n2, out[zero][0], out[zero][1]);
        }
        for (int k = 0; k < 2; ++k)
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(out[0][k]->row(0, y), out[1][k]->row(0, y), size_t(w) * sizeof(float)))
                    << "form " << form << " row " << y;
    }
}

TEST(KsChromaFilterTest, RefusesAliasedOrMismatchedPlanes)
{
    KsPlanarRef src = randomPlanes(3, 8, 8, 1.0f, 2.0f, 1);
    KsPlanarRef n = randomPlanes(1, 8, 8, 1.0f, 2.0f, 2);
    KsPlanarRef out = KsPlanarData::createSinglePlane(8, 8);
    KsPlanarRef small = KsPlanarData::createSinglePlane(7, 8);
    KsPlanarRef view = KsPlanarData::planeView(src, 1);
    KsPlanarRef two = randomPlanes(2, 8, 8, 1.0f, 2.0f, 3);
    KsChromaFilter f;
    EXPECT_THROW(f.filterPass(src, n, n, view, out), KsEx);
    EXPECT_THROW(f.filterPass(src, n, n, out, view), KsEx);
    EXPECT_THROW(f.filterPass(src, n, n, out, small), KsEx);
    EXPECT_THROW(f.filterPass(src, small, n, out, out), KsEx);
    EXPECT_THROW(f.filterPass(two, n, n, out, out), KsEx);
    // The guide's reciprocals: of another size, or in an output's memory.
    KsPlanarRef other = KsPlanarData::createSinglePlane(8, 8);
    f.setInverseGuide(small);
    EXPECT_THROW(f.filterPass(src, n, n, out, other), KsEx);
    f.setInverseGuide(out);
    EXPECT_THROW(f.filterPass(src, n, n, out, other), KsEx);
    f.setInverseGuide(n);
    EXPECT_NO_THROW(f.filterPass(src, n, n, out, other));
}

TEST(KsChromaFilterTest, SmallRoutines)
{
    EXPECT_FLOAT_EQ(ksChromaWeight2(1.0f, 2.0f), 1.0f / 25.0f);
    EXPECT_FLOAT_EQ(ksChromaWeight4(1.0f, 2.0f), 1.0f / 289.0f);
    EXPECT_FLOAT_EQ(ksHueDifference(350.0f, 10.0f), 20.0f);
    EXPECT_FLOAT_EQ(ksHueDifference(10.0f, 350.0f), 340.0f);
    const float a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4}, c[4] = {1, 2, NAN, 4};
    EXPECT_TRUE(ksPixelsEqual(a, b));
    EXPECT_TRUE(ksPixelsDiffer(a, c));
    EXPECT_TRUE(ksPixelsDiffer(c, c));
}

// The floored reciprocals are those of the one-sample rule on every path,
// for counts that leave groups of eight, four and single samples, over
// zeros, negatives, subnormals, samples at the floor, infinities and NaNs.
TEST(KsChromaFilterTest, FlooredReciprocalsOnEveryPath)
{
    const float sub = std::numeric_limits<float>::denorm_min(), inf = std::numeric_limits<float>::infinity();
    const float samples[] = {0.0f, -0.0f, -3.0f, sub, 1e-16f, 2e-16f, 0.5f, 7.0f, 1e30f, inf, -inf, NAN, 3.0f};
    std::vector<float> src(29);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = samples[(i * 5) % 13];
    for (const KsKernelPath path : {KsKernelPath::Sse2, ksBestKernelPath()})
        for (const int count : {0, 3, 4, 8, 12, 13, 29}) {
            ksSetKernelPath(path);
            std::vector<float> out(src.size(), -1.0f);
            ksFlooredReciprocals(src.data(), out.data(), count);
            for (int i = 0; i < int(src.size()); ++i) {
                const float expected = i < count ? 1.0f / (src[i] > 1e-16f ? src[i] : 1e-16f) : -1.0f;
                EXPECT_EQ(0, std::memcmp(&expected, &out[i], sizeof(float))) << count << " samples, index " << i;
            }
        }
    ksSetKernelPath(ksBestKernelPath());
}

// Without plane-fit steps the vector body takes the weighted means its own
// way; they must be the bytes of the weights and means the steps start
// from, with a guide and without, over zeros, subnormals, floored guides,
// far outliers that hit the largest denominator, infinities and NaNs.
TEST(KsChromaFilterTest, TheMeansWithoutStepsAreThoseOfTheWeights)
{
    const int w = 24, pad = 8, spacing = 4;
    const float sub = std::numeric_limits<float>::denorm_min(), inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f, -0.0f, sub, 1e-30f, 1e-17f, 1e30f, -1e30f, inf, NAN};
    std::mt19937 rng(7);
    // Samples close enough for every tap to weigh in, so that the order of
    // the sums shows.
    std::uniform_real_distribution<float> d(10.0f, 12.0f);
    // Three planes and the guide's reciprocals, five rows each, padded.
    std::vector<float> data(size_t(4 * 5) * (w + 2 * pad));
    for (float& v : data)
        v = rng() % 11 == 0 ? specials[rng() % 9] : d(rng);
    auto row = [&](int plane, int r) { return data.data() + size_t(plane * 5 + r) * (w + 2 * pad) + pad; };
    for (int r = 0; r < 5; ++r)
        ksFlooredReciprocals(row(0, r) - pad, row(3, r) - pad, w + 2 * pad);
    std::vector<float> na(w), nb(w);
    for (int x = 0; x < w; ++x) {
        na[x] = x % 7 == 0 ? specials[x % 9] : d(rng);
        nb[x] = x % 5 == 0 ? specials[(x + 3) % 9] : d(rng);
    }
    const float* rings[3][5];
    const float* inverse[5];
    for (int r = 0; r < 5; ++r) {
        for (int p = 0; p < 3; ++p)
            rings[p][r] = row(p, r);
        inverse[r] = row(3, r);
    }
    for (const bool zero : {false, true}) {
        const KsChromaSetup setup{{rings[0], rings[1], rings[2]}, inverse, 1, spacing, 0, 1.5f, 3.0f, -0.35f, 0.5f,
                                  0.5f, zero};
        const KsChromaRowSetup<KsVec4> s(setup);
        for (int x = 0; x < w; x += 4) {
            const KsVec4 floor = KsVec4::set1(1e-16f);
            const KsVec4 A = KsVec4::max(KsVec4::load(na.data() + x) * s.noiseScale1, floor);
            const KsVec4 B = KsVec4::max(KsVec4::load(nb.data() + x) * s.noiseScale2, floor);
            float means[2][4], expected[2][4];
            if (zero)
                chromaMeans<KsVec4, true>(s, x, A, B, means[0], means[1]);
            else
                chromaMeans<KsVec4, false>(s, x, A, B, means[0], means[1]);
            KsVec4 u[kChromaTaps], v[kChromaTaps], wt[kChromaTaps];
            const KsVec4 sum = zero ? chromaWeights<KsVec4, true>(s, x, A, B, u, v, wt)
                                    : chromaWeights<KsVec4, false>(s, x, A, B, u, v, wt);
            const KsVec4 M = KsVec4::set1(1.0f) / (KsVec4::set1(1e-8f) + sum);
            chromaMean(u, wt, M).store(expected[0]);
            chromaMean(v, wt, M).store(expected[1]);
            EXPECT_EQ(0, std::memcmp(means, expected, sizeof means)) << "column " << x << (zero ? " zero guide" : "");
        }
    }
}

// A row of the engine's passes computes each group's noise terms one
// group ahead of its taps and, at its spacings, reads the taps through
// fixed offsets; every group must come out as the one-group means over the
// general tap rows give it, for rows of one group and of many, starting on
// and off the first group, at every engine spacing, with a guide and a
// zero guide, over zeros, clipped runs of equal samples, subnormals,
// infinities and NaNs in the planes and the noise.
TEST(KsChromaFilterTest, EngineRowsGiveEachGroupsMeans)
{
    struct Case
    {
        int w, x0, spacing;
        float clip;  // samples at or above it are set to it
    };
    const Case cases[] = {{4, 0, 2, 1e30f}, {12, 4, 2, 11.0f}, {36, 0, 4, 11.5f}, {68, 8, 8, 1e30f},
                          {132, 4, 32, 10.5f}, {132, 0, 16, 11.0f}};
    const float sub = std::numeric_limits<float>::denorm_min(), inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f, -0.0f, sub, 1e-30f, 1e30f, inf, -inf, NAN};
    for (const Case& c : cases) {
        const int pad = c.spacing, stride = c.w + 2 * pad;
        std::mt19937 rng(unsigned(c.w * 31 + c.spacing));
        std::uniform_real_distribution<float> d(10.0f, 12.0f);
        std::vector<float> data(size_t(4 * 5) * stride);
        for (float& v : data)
            v = rng() % 13 == 0 ? specials[rng() % 8] : std::min(d(rng), c.clip);
        auto row = [&](int plane, int r) { return data.data() + size_t(plane * 5 + r) * stride + pad; };
        for (int r = 0; r < 5; ++r)
            ksFlooredReciprocals(row(0, r) - pad, row(3, r) - pad, stride);
        std::vector<float> na(c.w), nb(c.w);
        for (int x = 0; x < c.w; ++x) {
            na[x] = x % 7 == 3 ? specials[x % 8] : d(rng);
            nb[x] = x % 5 == 1 ? specials[(x + 3) % 8] : x % 9 == 0 ? 0.0f : d(rng);
        }
        const float* rings[3][5];
        const float* inverse[5];
        for (int r = 0; r < 5; ++r) {
            for (int p = 0; p < 3; ++p)
                rings[p][r] = row(p, r);
            inverse[r] = row(3, r);
        }
        for (const bool zero : {false, true}) {
            const KsChromaSetup setup{{rings[0], rings[1], rings[2]}, inverse, 1, c.spacing, 0, 1.5f, 3.0f, -0.35f,
                                      0.5f, 0.5f, zero};
            std::vector<float> row1(c.w, -1.0f), row2(c.w, -1.0f), one1(c.w, -1.0f), one2(c.w, -1.0f);
            EXPECT_EQ(c.w, chromaFilterSpan<KsVec4>(setup, c.x0, c.w, na.data(), nb.data(), row1.data(), row2.data()));
            const KsChromaRowSetup<KsVec4> s(setup);
            for (int x = c.x0; x < c.w; x += 4) {
                const KsVec4 floor = KsVec4::set1(1e-16f);
                const KsVec4 A = KsVec4::max(KsVec4::load(na.data() + x) * s.noiseScale1, floor);
                const KsVec4 B = KsVec4::max(KsVec4::load(nb.data() + x) * s.noiseScale2, floor);
                if (zero)
                    chromaMeans<KsVec4, true>(s, x, A, B, one1.data() + x, one2.data() + x);
                else
                    chromaMeans<KsVec4, false>(s, x, A, B, one1.data() + x, one2.data() + x);
            }
            EXPECT_EQ(0, std::memcmp(row1.data(), one1.data(), row1.size() * sizeof(float)))
                << c.w << " wide from " << c.x0 << (zero ? ", zero guide" : "");
            EXPECT_EQ(0, std::memcmp(row2.data(), one2.data(), row2.size() * sizeof(float)))
                << c.w << " wide from " << c.x0 << (zero ? ", zero guide" : "");
        }
    }
}
