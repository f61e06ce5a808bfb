/*
 * Checks block-DCT denoising filters of four sizes against slow double-precision models and
 * hand-worked cases. The filters add weighted blocks into one plane and their weights into
 * another, so a pixel's result is the quotient of the two. A direct DCT sum feeds a plain walk
 * over the blocks, which repeats the shrink and weight formulas and serves as the reference for
 * arbitrary widths. The accumulators are added to, not overwritten, so a comparison needs planes
 * freshly reset before the run. Random inputs use fixed seeds, which makes a failure repeatable.
 */
#include "processing/noise/KsDCTFilter16x16.h"
#include "processing/noise/KsDCTFilter32x32.h"
#include "processing/noise/KsDCTFilter4x4.h"
#include "processing/noise/KsDCTFilter8x8.h"

#include "core/KsEx.h"
#include "pixel/KsTransposeFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// The switch has no error case: a size other than 4, 8 or 16 yields the 32 x 32 filter, so callers
// must pass one of the four sizes.
std::unique_ptr<KsDCTFilter> makeFilter(int n)
{
    switch (n) {
    case 4: return std::make_unique<KsDCTFilter4x4>();
    case 8: return std::make_unique<KsDCTFilter8x8>();
    case 16: return std::make_unique<KsDCTFilter16x16>();
    default: return std::make_unique<KsDCTFilter32x32>();
    }
}

KsPlanarRef filled(int w, int h, float v)
{
    KsPlanarRef p = KsPlanarData::createSinglePlane(w, h);
    p->fill(v);
    return p;
}

// Samples are drawn row by row, so the same seed gives a different picture when the width changes.
// Source, pilot and noise planes need different seeds to be unrelated.
KsPlanarRef randomPlane(int w, int h, float lo, float hi, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    KsPlanarRef p = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(0, y)[x] = d(rng);
    return p;
}

// Orthonormal DCT-II matrix: m[k][j] = c(k) cos(pi (2j + 1) k / 2n).
std::vector<double> dctMatrix(int n)
{
    std::vector<double> m(size_t(n) * n);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            m[size_t(k) * n + j] = (k == 0 ? std::sqrt(1.0 / n) : std::sqrt(2.0 / n)) *
                                   std::cos(M_PI * (2 * j + 1) * k / (2.0 * n));
    return m;
}

// Block (rows = image rows y, columns x) to coefficients [u n + v], or back.
std::vector<double> dct2(const std::vector<double>& block, int n, bool inverse)
{
    // The matrix is orthonormal, so its transpose is its inverse and one matrix serves both
    // directions.
    const std::vector<double> m = dctMatrix(n);
    std::vector<double> out(size_t(n) * n, 0.0);
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            double s = 0.0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    // Here u is the horizontal frequency and goes with x, so coefficients lie
                    // transposed relative to the image: index n is u = 1, v = 0, a pattern that
                    // varies along x. In the inverse branch the loop names swap roles, with u and
                    // v the output row and column and x and y the frequencies.
                    if (!inverse)
                        s += m[size_t(u) * n + x] * m[size_t(v) * n + y] * block[size_t(y) * n + x];
                    else  // out[y = u][x = v] from coefficients [x' n + y']
                        s += m[size_t(x) * n + v] * m[size_t(y) * n + u] * block[size_t(x) * n + y];
                }
            out[size_t(u) * n + v] = s;
        }
    return out;
}

// The sum of weight times block value, and the sum of the weights. Neither is an image by itself.
struct Planes
{
    KsPlanarRef acc, wt;
};

// The tiny starting weight keeps the quotient defined where no block lands: 0 / 1e-10 is 0. Tests
// that look at uncovered pixels expect exactly this start value.
Planes cleared(int w, int h) { return {filled(w, h, 0.0f), filled(w, h, 1e-10f)}; }

// The plain per-block walk: 2-D DCT of every block, shrink, invert,
// accumulate with the block weight.
Planes reference(const KsDCTFilter& f, const KsPlanarRef& src, const KsPlanarRef* pilot, const KsRect& r,
                 const KsPlanarRef& noise)
{
    const int n = f.blockSize();
    Planes out = cleared(src->width, src->height);
    std::vector<double> blk(size_t(n) * n), pb(size_t(n) * n);
    // The bound is strict, so the last origin is bottom - n - 1 and the rectangle's last row is
    // never covered. With height 11 and n = 8 the origins are 0, 1 and 2, covering rows 0 to 9.
    // Columns follow the same rule.
    for (int y = r.top; y < r.bottom - n; y += f.step()) {
        // A strip adds this term over the rectangle's full width, including the last column that
        // no block reaches. Beside a real block weight it is lost in float rounding.
        for (int rr = 0; rr < n; ++rr)
            for (int x = r.left; x < r.right; ++x)
                out.wt->row(0, y + rr)[x] += 1e-10f;
        for (int x = r.left; x < r.right - n; x += f.step()) {
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    blk[size_t(j) * n + i] = src->row(0, y + j)[x + i];
                    // Without a pilot the source plays both parts, which reduces the walk to the
                    // plain filter.
                    pb[size_t(j) * n + i] = (pilot ? *pilot : src)->row(0, y + j)[x + i];
                }
            std::vector<double> c = dct2(blk, n, false), p = dct2(pb, n, false);
            // The noise is read at the block's top left sample and compared with squared
            // coefficients, so the noise plane holds variances, not deviations.
            const double t = double(noise->row(0, y)[x]) * f.thresholdScale();
            // Starting the count at 0.004 keeps the weight finite for an all-zero block, whose
            // count stays there.
            double act0 = 0.0, act1 = 0.0, count = 0.004;
            for (int i = 1; i < n * n; ++i)
                act0 += std::pow(std::fabs(c[size_t(i)]), 3.0);
            for (int i = 0; i < n * n; ++i) {
                // The energy comes from the pilot, while the gain is applied to the source's
                // coefficient. The 1e-8 avoids dividing by zero, and a zero threshold at i = 0
                // gives a gain of 1, so the block's mean passes unchanged.
                const double e = p[size_t(i)] * p[size_t(i)] + 1e-8, ti = i == 0 ? 0.0 : t;
                // With e = 30 and ti = 10, mode 1 gives a gain of 0.75 and subtraction 0.67. The
                // hard threshold of mode 2 is not modelled here, so compare against this walk only
                // in modes 0 and 1.
                if (f.shrinkMode() == 1)
                    c[size_t(i)] *= e / (e + ti);
                else
                    c[size_t(i)] *= std::max(0.0, (e - ti) / e);
                if (i > 0)
                    act1 += std::pow(std::fabs(c[size_t(i)]), 3.0);
                count += std::fabs(c[size_t(i)]) > 1e-4 ? 1 : 0;
            }
            // Mode 2 counts the coefficients left after shrinking, DC included. Modes 0 and 1 use
            // the mean cubed magnitude of the AC coefficients, before and after shrinking
            // respectively. Since the weight divides by this value, a block with little detail
            // counts for more.
            const double a = f.weightMode() == 2 ? count : 0.01 + (f.weightMode() == 0 ? act0 : act1) / (n * n - 1);
            const double h = f.weightScale() / a;
            const std::vector<double> b = dct2(c, n, true);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    out.acc->row(0, y + j)[x + i] += float(h * b[size_t(j) * n + i]);
                    out.wt->row(0, y + j)[x + i] += float(h);
                }
        }
    }
    return out;
}

double maxRatioDifference(const Planes& a, const Planes& b, const KsRect& r)
{
    double worst = 0.0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            // The error is relative to b, with a floor under the divisor so that values near zero
            // don't inflate it: 200.02 against 200 gives 1e-4, while 0.0001 against 0 also gives
            // 1e-4.
            worst = std::max(worst, std::fabs(double(a.acc->row(0, y)[x]) - b.acc->row(0, y)[x]) /
                                        std::max(1.0, double(std::fabs(b.acc->row(0, y)[x]))));
            worst = std::max(worst, std::fabs(double(a.wt->row(0, y)[x]) - b.wt->row(0, y)[x]) /
                                        std::max(1e-3, double(b.wt->row(0, y)[x])));
        }
    return worst;
}

// The margin must be less than half of both dimensions, or no pixel is counted and the mean
// divides by zero.
double rmsAgainst(const Planes& p, const std::vector<float>& clean, int w, int h, int margin)
{
    double s = 0.0;
    int k = 0;
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x) {
            const double d = p.acc->row(0, y)[x] / p.wt->row(0, y)[x] - clean[size_t(y) * w + x];
            s += d * d;
            ++k;
        }
    return std::sqrt(s / k);
}

} // namespace

TEST(KsDCTFilterTest, TransformsMatchDoublePrecisionAndTablesHoldZeroAtDC)
{
    for (int n : {4, 8, 16, 32}) {
        SCOPED_TRACE(n);
        auto f = makeFilter(n);
        // At least eight columns, because the column transform below reads seven even when n is 4.
        KsPlanarRef src = randomPlane(std::max(n, 8), n, -50.0f, 200.0f, unsigned(n));
        std::vector<double> blk(size_t(n) * n);
        double peak = 0.0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                blk[size_t(y) * n + x] = src->row(0, y)[x];
                peak = std::max(peak, std::fabs(blk[size_t(y) * n + x]));
            }
        const std::vector<double> want = dct2(blk, n, false);
        std::vector<float> got(size_t(n) * n), back(size_t(n) * n);
        f->forwardBlock(src->data, src->rowStride, got.data(), n);
        double cpeak = 0.0;
        for (double v : want)
            cpeak = std::max(cpeak, std::fabs(v));
        // Float rounding error grows with the largest value in the sum, so the tolerance scales
        // with the peak rather than with the single coefficient.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-5 * cpeak) << i;
        // The inverse takes the filter's own coefficients, which makes this a round trip back to
        // the source block.
        f->inverseBlock(got.data(), n, back.data(), n);
        for (size_t i = 0; i < back.size(); ++i)
            ASSERT_NEAR(back[i], blk[i], 1e-5 * peak) << i;
        // Seven columns: a four-column group and a one-column tail.
        const std::vector<double> m = dctMatrix(n);
        std::vector<float> cols(size_t(n) * 7);
        f->forwardColumns(src->data, src->rowStride, cols.data(), 7, 7);
        for (int k = 0; k < n; ++k)
            for (int c = 0; c < 7; ++c) {
                double s = 0.0;
                for (int j = 0; j < n; ++j)
                    s += m[size_t(k) * n + j] * src->row(0, j)[c];
                ASSERT_NEAR(cols[size_t(k) * 7 + c], s, 1e-5 * cpeak);
            }
        for (int i = 0; i < n * n; ++i) {
            EXPECT_EQ(f->activityWeights()[i], i == 0 ? 0.0f : 1.0f);
            EXPECT_EQ(f->thresholdWeights()[i], i == 0 ? 0.0f : 1.0f);
        }
    }
}

TEST(KsDCTFilterTest, TransposeFloatsAnySize)
{
    for (auto [c, r] : {std::pair{4, 4}, {7, 5}, {16, 9}, {3, 2}, {1, 6}}) {
        // The source holds 0, 1, 2 and so on, so a -1 left in the output marks an element that was
        // not written, and distinct values expose a swapped pair.
        std::vector<float> src(size_t(c) * r), dst(size_t(c) * r, -1.0f);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = float(i);
        ksTransposeFloats(src.data(), dst.data(), c, r);
        for (int y = 0; y < r; ++y)
            for (int x = 0; x < c; ++x)
                ASSERT_EQ(dst[size_t(x) * r + y], src[size_t(y) * c + x]) << c << "x" << r;
    }
}

TEST(KsDCTFilterTest, ZeroNoiseReproducesSourceOverCoveredArea)
{
    const int w = 45, h = 40;
    KsPlanarRef src = randomPlane(w, h, 0.0f, 10.0f, 7);
    KsPlanarRef noise = filled(w, h, 0.0f);
    for (int n : {4, 8, 16})
        for (int mode : {0, 1, 2})
            for (int step : {1, 2}) {
                SCOPED_TRACE(testing::Message() << n << " mode " << mode << " step " << step);
                auto f = makeFilter(n);
                f->setShrinkMode(mode);
                f->setStep(step);
                Planes p = cleared(w, h);
                f->filter(src, KsRect(0, 0, w, h), noise, p.acc, p.wt);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Separates covered pixels from those holding only the tiny terms. With
                        // count weights at scale 1, one 16 x 16 block gives at least 1 / 256.004,
                        // about 0.0039. One 32 x 32 block could give 1 / 1024.004, which is below
                        // this cut.
                        if (p.wt->row(0, y)[x] > 1e-3f) {
                            ASSERT_NEAR(p.acc->row(0, y)[x] / p.wt->row(0, y)[x], src->row(0, y)[x], 1e-4);
                        }
                    }
            }
}

TEST(KsDCTFilterTest, FilterCases)
{
    const int n = 8, w = n + 3, h = n + 3;
    KsDCTFilter8x8 f;
    // A constant block has no AC energy: weight scale / 1.004, or / 0.004
    // when the block is zero. One block only: rectangle of n + 1.
    for (auto [value, divisor] : {std::pair{5.0f, 1.004f}, {0.0f, 0.004f}}) {
        Planes p = cleared(w, h);
        f.setWeightScale(2.0f);
        f.filter(filled(w, h, value), KsRect(0, 0, n + 1, n + 1), filled(w, h, 1.0f), p.acc, p.wt);
        EXPECT_NEAR(p.wt->row(0, 0)[0], 1e-10f + 2.0f / divisor, 1e-4f) << value;
        EXPECT_NEAR(p.acc->row(0, 3)[3] / p.wt->row(0, 3)[3], value, 1e-4f);
    }
    // The filter object is shared by the cases that follow, so settings are put back after use.
    f.setWeightScale(1.0f);

    // A coefficient exactly at the threshold survives the hard threshold and
    // falls under spectral subtraction.
    KsPlanarRef src = filled(w, h, 0.0f);
    // One horizontal cosine over a level of 50 leaves two nonzero coefficients: DC at 400 and u =
    // 1, v = 0 at about 56.6, whose square is 3200.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            src->row(0, y)[x] = 50.0f + 10.0f * float(std::cos(M_PI * (2 * x + 1) / (2.0 * n)));
    std::vector<float> c(size_t(n) * n);
    f.forwardBlock(src->data, src->rowStride, c.data(), n);
    // Taken from the filter's own transform, because the tie with the threshold must hold in float
    // and not just on paper.
    const float at = c[size_t(n)] * c[size_t(n)] + 1e-8f;  // u = 1, v = 0
    KsPlanarRef noise = filled(w, h, at);
    for (auto [mode, kept] : {std::pair{2, true}, {0, false}}) {
        f.setShrinkMode(mode);
        Planes p = cleared(w, h);
        f.filter(src, KsRect(0, 0, n + 1, n + 1), noise, p.acc, p.wt);
        // Column 0 is near the cosine's crest: about 59.8 if the coefficient survives, 50 if it is
        // removed.
        const float got = p.acc->row(0, 2)[0] / p.wt->row(0, 2)[0];
        EXPECT_NEAR(got, kept ? src->row(0, 2)[0] : 50.0f, 1e-3f) << mode;
    }
    f.setShrinkMode(0);

    // The last column and row stay uncovered; the last column still gets
    // the strip term in every strip row.
    KsPlanarRef rnd = randomPlane(w, h, 0.0f, 100.0f, 3);
    Planes p = cleared(w, h);
    f.filter(rnd, KsRect(0, 0, w, h), filled(w, h, 10.0f), p.acc, p.wt);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(p.acc->row(0, y)[w - 1], 0.0f);
        // Counts the strip origins, from 0 to h - n - 1 at step 1, whose n rows include y. With h
        // = 11, row 5 lies in three strips, row 9 in one and row 10 in none.
        const int strips = std::max(0, std::min(y, h - n - 1) - std::max(0, y - n + 1) + 1);
        EXPECT_NEAR(p.wt->row(0, y)[w - 1], 1e-10f * float(1 + strips), 1e-15f) << y;
    }
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(p.acc->row(0, h - 1)[x], 0.0f);
        EXPECT_EQ(p.wt->row(0, h - 1)[x], 1e-10f);
    }

    // The noise map is read at block origins only: with step 2 the odd
    // positions and the last n columns and rows may hold anything.
    f.setStep(2);
    KsPlanarRef noiseA = randomPlane(w + 10, h + 10, 5.0f, 50.0f, 11);
    KsPlanarRef noiseB = randomPlane(w + 10, h + 10, 5.0f, 50.0f, 12);
    for (int y = 0; y < h + 10; y += 2)
        for (int x = 0; x < w + 10; x += 2)
            noiseB->row(0, y)[x] = noiseA->row(0, y)[x];
    Planes a = cleared(w + 10, h + 10), b = cleared(w + 10, h + 10);
    KsPlanarRef big = randomPlane(w + 10, h + 10, 0.0f, 100.0f, 13);
    f.filter(big, KsRect(0, 0, w + 10, h + 10), noiseA, a.acc, a.wt);
    f.filter(big, KsRect(0, 0, w + 10, h + 10), noiseB, b.acc, b.wt);
    // Both runs do the same arithmetic on the noise values they share, so the difference must be
    // exactly zero. Anything else means a sample at an odd position was read.
    EXPECT_EQ(maxRatioDifference(a, b, KsRect(0, 0, w + 10, h + 10)), 0.0);
}

TEST(KsDCTFilterTest, PilotEqualToSourceGivesFilter)
{
    const int w = 37, h = 30;
    KsPlanarRef src = randomPlane(w, h, 0.0f, 100.0f, 21);
    KsPlanarRef noise = randomPlane(w, h, 10.0f, 40.0f, 22);
    for (int n : {4, 8, 16})
        for (int shrink : {0, 1, 2})
            for (int weight : {0, 1, 2}) {
                auto f = makeFilter(n);
                f->setShrinkMode(shrink);
                f->setWeightMode(weight);
                f->setThresholdScale(2.0f);
                Planes a = cleared(w, h), b = cleared(w, h);
                // The rectangle starts off the plane's origin, so offsets into source, noise and
                // accumulators are exercised too.
                f->filter(src, KsRect(1, 2, w, h), noise, a.acc, a.wt);
                f->filterWithPilot(src, src, KsRect(1, 2, w, h), noise, b.acc, b.wt);
                ASSERT_EQ(maxRatioDifference(a, b, KsRect(0, 0, w, h)), 0.0) << n << shrink << weight;
            }
}

TEST(KsDCTFilterTest, AnyWidthMatchesPerBlockReference)
{
    const int h = 22;
    struct Case
    {
        int n, planeWidth;
        KsRect rect;
        int shrink, weight, step;
    };
    std::vector<Case> cases;
    // Eight successive widths give each remainder modulo 8 once. Parity of w picks the block size
    // and w % 3 the modes: 64 runs 16 x 16 with subtraction and weight mode 1, 71 runs 8 x 8 with
    // shrink mode 1 and weight mode 2.
    for (int w = 64; w <= 71; ++w)
        cases.push_back({w % 2 ? 8 : 16, 72, KsRect(1, 1, 1 + w, h), w % 3 == 2 ? 1 : 0, w % 3, 1});
    cases.push_back({8, 61, KsRect(3, 0, 61, h), 0, 2, 2});   // ends at the plane's last column
    cases.push_back({4, 23, KsRect(0, 0, 23, h), 1, 0, 1});
    cases.push_back({32, 70, KsRect(2, 0, 70, 40), 0, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " width " << c.rect.width() << " plane " << c.planeWidth);
        // The 32 x 32 case needs a rectangle more than 32 rows high, so its planes grow to 40
        // rows.
        const int ph = std::max(h, c.rect.bottom);
        KsPlanarRef src = randomPlane(c.planeWidth, ph, 0.0f, 20.0f, unsigned(c.rect.width()));
        KsPlanarRef pilot = randomPlane(c.planeWidth, ph, 0.0f, 20.0f, unsigned(c.rect.width() + 100));
        KsPlanarRef nz = randomPlane(c.planeWidth, ph, 2.0f, 20.0f, 5);
        auto f = makeFilter(c.n);
        f->setShrinkMode(c.shrink);
        f->setWeightMode(c.weight);
        f->setStep(c.step);
        f->setThresholdScale(1.5f);
        Planes got = cleared(c.planeWidth, ph), gotPilot = cleared(c.planeWidth, ph);
        f->filter(src, c.rect, nz, got.acc, got.wt);
        f->filterWithPilot(src, pilot, c.rect, nz, gotPilot.acc, gotPilot.wt);
        // The reference reads step, modes and scales from the same filter object, so they must be
        // set before both runs. The tolerance covers float against double arithmetic.
        EXPECT_LT(maxRatioDifference(got, reference(*f, src, nullptr, c.rect, nz), c.rect), 1e-4);
        EXPECT_LT(maxRatioDifference(gotPilot, reference(*f, src, &pilot, c.rect, nz), c.rect), 1e-4);
    }
}

TEST(KsDCTFilterTest, DenoisesWhiteNoise)
{
    const int w = 128, h = 128;
    const float v = 25.0f;
    std::mt19937 rng(41);
    std::normal_distribution<float> g(0.0f, std::sqrt(v));
    std::vector<float> flat(size_t(w) * h, 100.0f), wave(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wave[size_t(y) * w + x] = 100.0f + 30.0f * std::sin(x * 0.15f) * std::cos(y * 0.11f);
    // The generator is captured by reference and carries on between calls, so reordering the calls
    // changes the noise that each picture gets.
    auto noisy = [&](const std::vector<float>& clean) {
        KsPlanarRef p = KsPlanarData::createSinglePlane(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p->row(0, y)[x] = clean[size_t(y) * w + x] + g(rng);
        return p;
    };
    // The variance, 25 for a deviation of 5. An orthonormal transform keeps white noise at the
    // same variance in the coefficients, so it can be used as the threshold directly.
    KsPlanarRef noise = filled(w, h, v);
    // As wide as the largest block: for n = 16 at step 1, pixels 16 to 111 are reached by all 16
    // block positions in either direction, as the last origin is 111.
    const int margin = 16;
    for (int n : {8, 16}) {
        SCOPED_TRACE(n);
        auto f = makeFilter(n);
        f->setShrinkMode(0);
        KsPlanarRef src = noisy(flat);
        for (auto [scale, gain] : {std::pair{1.0f, 1.8}, {4.0f, 5.0}}) {
            f->setThresholdScale(scale);
            Planes p = cleared(w, h);
            f->filter(src, KsRect(0, 0, w, h), noise, p.acc, p.wt);
            // The gain is noise before over error after: 1.8 means the deviation falls from 5 to
            // below about 2.8, and 5.0 means below 1.
            EXPECT_GT(std::sqrt(v) / rmsAgainst(p, flat, w, h, margin), gain) << scale;
        }
        KsPlanarRef pattern = noisy(wave);
        Planes p = cleared(w, h);
        f->setThresholdScale(4.0f);
        f->filter(pattern, KsRect(0, 0, w, h), noise, p.acc, p.wt);
        // Looser than the flat picture's limit at this scale, about 1.67 instead of 1, since
        // shrinking also takes some of the pattern.
        EXPECT_LT(rmsAgainst(p, wave, w, h, margin), std::sqrt(v) / 3.0);
    }
}

TEST(KsDCTFilterTest, RefusesBadSettingsAndRectangles)
{
    KsDCTFilter8x8 f;
    EXPECT_THROW(f.setWeightMode(3), KsEx);
    EXPECT_THROW(f.setWeightMode(-1), KsEx);
    // A refused value must leave the earlier setting in place.
    EXPECT_EQ(f.weightMode(), 2);
    Planes p = cleared(20, 20);
    KsPlanarRef src = filled(20, 20, 1.0f), small = filled(10, 20, 1.0f);
    EXPECT_THROW(f.filter(src, KsRect(0, 0, 21, 20), src, p.acc, p.wt), KsEx);
    EXPECT_THROW(f.filter(src, KsRect(-1, 0, 10, 20), src, p.acc, p.wt), KsEx);
    // The noise plane, and in the next call the pilot, is narrower than the rectangle although the
    // source fits it.
    EXPECT_THROW(f.filter(src, KsRect(0, 0, 20, 20), small, p.acc, p.wt), KsEx);
    EXPECT_THROW(f.filterWithPilot(src, small, KsRect(0, 0, 20, 20), src, p.acc, p.wt), KsEx);
    // A rectangle too low for one strip changes nothing.
    f.filter(src, KsRect(0, 0, 20, 8), src, p.acc, p.wt);
    // Height 8 equals the block size and gives no origin; 9 would give one. The same planes went
    // through the refused calls above, so the exact start value also shows that those left this
    // weight untouched.
    EXPECT_EQ(p.wt->row(0, 0)[0], 1e-10f);
}
