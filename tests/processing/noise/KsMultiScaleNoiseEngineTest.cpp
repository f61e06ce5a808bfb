/*
 * Runs the noise engine on synthetic scenes and on noised photos, and checks settings, pass order,
 * repeatability, bad input and gain in dB. The synthetic noise and the profile's tables both come
 * from sigmaAt, so the engine is told the noise that was really added. A typical case builds a
 * scene, sets up an engine with a profile, passes the scene through runEngine as both source and
 * pilot, and compares the result either value for value or in Lab. Many comparisons leave out a
 * border, where the filters lack neighbours.
 */
#include "processing/noise/KsMultiScaleNoiseEngine.h"
#include "SampleFolder.h"

#include "core/KsEx.h"
#include "numerics/KsLUT.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsPlaneResample.h"
#include "pixel/KsPyramid.h"
#include "pixel/KsXYZTransform.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsCalcStatus.h"
#include "support/ExceptionMessage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kSize = 96; // a tile of 32 grown by 32

// Noise variance is linear in the level: 0.5 at black and 63.5 + 0.5 = 64 at level 128, which
// gives a sigma of 8 there. Negative levels count as black, so the root stays real.
double sigmaAt(double v) { return std::sqrt((64.0 - 0.5) / 128.0 * std::max(v, 0.0) + 0.5); }

// One table serves all three channels. The green kurtosis is a parameter because the clamping test
// varies it, while the other tests keep 3.
KsRefPtr<KsNoiseProfile> profile(float greenKurtosis = 3.0f)
{
    KsRefPtr<KsNoiseProfile> p(new KsNoiseProfile);
    KsLUT t;
    t.init(0.0f, 256.0f, 65);
    for (int i = 0; i < 65; ++i) {
        // The table is indexed by 16 sqrt(level), not by level, so each node is squared back
        // before the noise law is applied. Node 32 has x = 128, hence level 64 and sigma
        // sqrt(32.25), about 5.68.
        const double x = i * 4.0;
        t.setY(i, float(sigmaAt(x * x / 256.0)));
    }
    for (int c = 0; c < 3; ++c)
        p->setLut(c, t);
    p->setKurtosis(1, greenKurtosis);
    p->setValid(true);
    return p;
}

// The fixed seed makes the scene repeatable, so two engine runs can be compared exactly.
KsPlanarRef noisyScene(int size, unsigned seed)
{
    KsPlanarRef p = KsPlanarData::create(3, size, size);
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // A smooth wave plus a step of 50 right of the middle column gives the filters
                // both gradients and an edge. The clean levels stay between about 20 and 210, well
                // inside the range of the profile's table.
                const double v = 60 + 30 * k + 40 * std::sin(x * 0.09) * std::cos(y * 0.07) + (x > size / 2 ? 50 : 0);
                p->row(k, y)[x] = float(v + sigmaAt(v) * g(rng));
            }
    return p;
}

// The source doubles as the pilot, and the fresh status carries no abort request, so the run goes
// to its end.
KsPlanarRef runEngine(KsMultiScaleNoiseEngine& e, const KsPlanarRef& src)
{
    KsPlanarRef out = KsPlanarData::create(3, src->width, src->height);
    KsCalcStatus status;
    e.run(src, src, out, status);
    return out;
}

// Plane 0 of the result is L, planes 1 and 2 are a and b. The engine's output is RGB, so this is
// how a test judges luminance and chroma separately.
KsPlanarRef toLab(const KsPlanarRef& rgb)
{
    KsXYZTransform t;
    KsPlanarRef lab = KsPlanarData::create(3, rgb->width, rgb->height);
    t.toLab(rgb, lab);
    return lab;
}

// The same range applies to rows and columns. With 32 and kSize - 32 = 64 it covers the 32 x 32
// tile and leaves out the grown border.
double maxDifference(const KsPlanarRef& a, const KsPlanarRef& b, int plane, int from, int to)
{
    double worst = 0.0;
    for (int y = from; y < to; ++y)
        for (int x = from; x < to; ++x)
            worst = std::max(worst, double(std::fabs(a->row(plane, y)[x] - b->row(plane, y)[x])));
    return worst;
}

// Exact comparison with no tolerance; a NaN in either buffer counts as a difference, since NaN is
// unequal even to itself.
bool identical(const KsPlanarRef& a, const KsPlanarRef& b)
{
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                if (a->row(k, y)[x] != b->row(k, y)[x])
                    return false;
    return true;
}

} // namespace

TEST(KsMultiScaleNoiseEngineTest, DefaultsAndDerivedSettings)
{
    KsMultiScaleNoiseEngine e;
    EXPECT_EQ(nullptr, e.profile());
    EXPECT_EQ(0, e.level());
    EXPECT_TRUE(e.lumEnabled());
    EXPECT_EQ(23, e.smoothing());
    EXPECT_EQ(23, e.detailSmoothing());
    EXPECT_EQ(65, e.residualStrength());
    EXPECT_EQ(50, e.sharpenStrength());
    EXPECT_FLOAT_EQ(0.6f, e.sharpenRadius());
    EXPECT_EQ(100, e.sharpenMasking());
    EXPECT_EQ(50, e.chromaStrength());
    EXPECT_EQ(50, e.chromaComplement());
    // Level -1 has to behave like level 0. From level 1 on the factor halves with each level,
    // while the number of chroma passes stops falling at 2.
    const struct
    {
        int level;
        float h;
        int passes;
    } levels[] = {{-1, 1.0f, 4}, {0, 1.0f, 4}, {1, 0.75f, 3}, {2, 0.375f, 2}, {3, 0.1875f, 2}};
    for (const auto& c : levels) {
        e.setLevel(c.level);
        EXPECT_NEAR(c.h, e.levelFactor(), c.h * 1e-3f) << c.level;
        EXPECT_EQ(c.passes, e.chromaPasses()) << c.level;
    }
    // The expected scale is the level factor times 0.5 at strength 0 and times 1.5 at strength
    // 100: at level 1, 0.75 * 1.5 = 1.125. The second pass doubles it. The minimum tolerance is
    // the same at both levels.
    const struct
    {
        int strength, level;
        float minTol, f;
    } chroma[] = {{0, 0, 0.0f, 0.5f}, {100, 0, 40.0f, 1.5f}, {0, 1, 0.0f, 0.375f}, {100, 1, 40.0f, 1.125f}};
    for (const auto& c : chroma) {
        e.setLevel(c.level);
        e.setChromaStrength(c.strength);
        // Strength and complement are separate settings, so the test moves them together to keep
        // their sum at 100, as in the defaults of 50 and 50.
        e.setChromaComplement(100 - c.strength);
        EXPECT_NEAR(c.minTol, e.chromaMinTolerance(), 1e-4f) << c.strength;
        EXPECT_NEAR(c.f, e.chromaScale(1), 1e-3f) << c.strength;
        EXPECT_NEAR(2 * c.f, e.chromaScale(2), 2e-3f) << c.strength;
    }
}

TEST(KsMultiScaleNoiseEngineTest, Cases)
{
    const KsPlanarRef src = noisyScene(kSize, 3);
    const KsPlanarRef labIn = toLab(src);
    auto prof = profile();
    {
        SCOPED_TRACE("no profile: a copy");
        KsMultiScaleNoiseEngine e;
        EXPECT_TRUE(identical(src, runEngine(e, src)));
    }
    {
        SCOPED_TRACE("luminance off: L kept, chroma filtered");
        KsMultiScaleNoiseEngine e;
        e.setProfile(prof.get());
        e.setLumEnabled(false);
        // Sharpening would alter L even with luminance filtering off, so it is disabled. What
        // remains in L is the error of going through the colour transforms, hence the small 0.02
        // bound.
        e.setSharpenStrength(0);
        const KsPlanarRef lab = toLab(runEngine(e, src));
        EXPECT_LT(maxDifference(lab, labIn, 0, 32, kSize - 32), 0.02);
        EXPECT_GT(maxDifference(lab, labIn, 1, 32, kSize - 32), 0.5);
        EXPECT_GT(maxDifference(lab, labIn, 2, 32, kSize - 32), 0.5);
    }
    {
        SCOPED_TRACE("residual 100, sharpening 0: the input luminance");
        KsMultiScaleNoiseEngine e;
        e.setProfile(prof.get());
        e.setResidualStrength(100);
        e.setSharpenStrength(0);
        const KsPlanarRef lab = toLab(runEngine(e, src));
        // This window starts at 22, ten pixels outside the tile on each side, so the luminance has
        // to match in part of the border as well.
        EXPECT_LT(maxDifference(lab, labIn, 0, 22, kSize - 22), 0.02);
        // The counter-check: with no residual put back, the same engine must change L clearly.
        // This shows that the match above comes from restoring the residual and not from a filter
        // that did nothing.
        e.setResidualStrength(0);
        EXPECT_GT(maxDifference(toLab(runEngine(e, src)), labIn, 0, 32, kSize - 32), 0.5);
    }
}

TEST(KsMultiScaleNoiseEngineTest, GreenKurtosisAboveFourClampsTheLuminance)
{
    // A dark plane with one bright sample, which no patch matches.
    KsPlanarRef src = KsPlanarData::create(3, kSize, kSize);
    src->fill(20.0f);
    for (int k = 0; k < 3; ++k)
        src->row(k, 48)[48] = 250.0f;
    std::vector<KsPlanarRef> outs;
    // 3 and 4 must give equal output and 4.5 a lower bright sample, which places the switch
    // strictly above 4.
    for (float kurtosis : {3.0f, 4.0f, 4.5f}) {
        auto prof = profile(kurtosis);
        KsMultiScaleNoiseEngine e;
        e.setProfile(prof.get());
        // With no residual and no sharpening, nothing is added back to the bright sample after the
        // filter, so a difference between the outputs comes from the clamp.
        e.setResidualStrength(0);
        e.setSharpenStrength(0);
        outs.push_back(runEngine(e, src));
    }
    EXPECT_TRUE(identical(outs[0], outs[1]));
    EXPECT_LT(outs[2]->row(1, 48)[48], outs[1]->row(1, 48)[48] - 1.0f);
}

TEST(KsMultiScaleNoiseEngineTest, ReducedChromaResamplesInPlace)
{
    // The chroma path's halving and resampling keep a ramp where it was.
    const int w = 96, h = 80;
    KsPlanarRef a = KsPlanarData::createSinglePlane(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a->row(0, y)[x] = 20.0f + 0.5f * x + 0.25f * y;
    KsPlanarRef half = KsPlanarData::createSinglePlane(w / 2, h / 2);
    ksPyramidReduce(a, half, 0.45f);
    KsPlanarRef back = KsPlanarData::createSinglePlane(w, h);
    // The -0.5 makes up for the half-pixel offset between the two grids. A result off by half a
    // pixel in x and y would differ by 0.25 + 0.125 = 0.375, while the tolerance at the darkest
    // checked pixel, with value 26, is 0.13.
    ksResamplePlanes(half, back, -0.5f);
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x)
            ASSERT_NEAR(a->row(0, y)[x], back->row(0, y)[x], 0.005f * a->row(0, y)[x]) << x << "," << y;
}

TEST(KsMultiScaleNoiseEngineTest, FilteredChromaLinesUpWithTheLuminance)
{
    // Linear ramps in a and b pass the guided fit unchanged, so what comes
    // back from the half-resolution pass shows any shift of the resampling;
    // odd sizes included.
    for (const auto& size : {std::make_pair(96, 80), std::make_pair(97, 81)}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        KsPlanarRef lab = KsPlanarData::create(3, w, h);
        KsPlanarRef noise = KsPlanarData::create(3, w, h);
        // filterChroma receives its noise maps as an argument, so a constant map is enough and the
        // engine needs no profile here.
        noise->fill(1.0f);
        auto ramp = [](int k, int x, int y) { return k == 1 ? 20.0f + 0.5f * x + 0.25f * y : 30.0f + 0.3f * x; };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                lab->row(0, y)[x] = 50.0f;
                lab->row(1, y)[x] = ramp(1, x, y);
                lab->row(2, y)[x] = ramp(2, x, y);
            }
        KsMultiScaleNoiseEngine e;
        ASSERT_TRUE(e.filterChroma(lab, noise, 1));
        // Both passes work in place on the same buffer, the second on what the first left, so a
        // shift in either one would show in the final ramps.
        ASSERT_TRUE(e.filterChroma(lab, noise, 2));
        for (int k = 1; k <= 2; ++k)
            for (int y = 12; y < h - 12; ++y)
                for (int x = 12; x < w - 12; ++x)
                    ASSERT_NEAR(ramp(k, x, y), lab->row(k, y)[x], 0.005f * ramp(k, x, y)) << k << ": " << x << "," << y;
    }
}

TEST(KsMultiScaleNoiseEngineTest, TilesAreTheSameWheneverAndWhereverComputed)
{
    const KsPlanarRef src = noisyScene(kSize, 5);
    auto prof = profile();
    // Each call builds its own engine, so equal results cannot come from state kept between runs;
    // position and level are the only inputs that vary.
    auto at = [&](int level, int x, int y) {
        KsMultiScaleNoiseEngine e;
        e.setProfile(prof.get());
        e.setTilePosition(level, x, y);
        return runEngine(e, src);
    };
    const KsPlanarRef first = at(0, 224, 480);
    EXPECT_TRUE(identical(first, at(0, 224, 480)));
    // Swapped coordinates must give another result, so x and y may not be combined in a symmetric
    // way such as a sum.
    EXPECT_FALSE(identical(first, at(0, 480, 224)));
    EXPECT_FALSE(identical(first, at(1, 224, 480)));
    std::vector<KsPlanarRef> results(8);
    std::vector<std::thread> threads;
    // The vector already has its eight elements and each thread writes just its own, so no lock is
    // needed. The index is captured by value because the loop goes on changing it; the results are
    // read after the joins.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[size_t(i)] = at(0, 224, 480); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_TRUE(identical(first, r));

    // Without a position the generator starts from its default state. Setting one must change the
    // first state word, since the position is what seeds a tile.
    KsMultiScaleNoiseEngine unset;
    EXPECT_FALSE(unset.hasTilePosition());
    uint32_t s[4];
    unset.tileRandom().getState(s[0], s[1], s[2], s[3]);
    EXPECT_EQ(KsRandom::kDefaultX, s[0]);
    EXPECT_EQ(KsRandom::kDefaultW, s[3]);
    unset.setTilePosition(0, 224, 480);
    unset.tileRandom().getState(s[0], s[1], s[2], s[3]);
    EXPECT_NE(KsRandom::kDefaultX, s[0]);
}

TEST(KsMultiScaleNoiseEngineTest, AbortedCallsStopBetweenPasses)
{
    const KsPlanarRef src = noisyScene(kSize, 6);
    auto prof = profile();
    for (bool sharpenOnly : {false, true}) {
        SCOPED_TRACE(sharpenOnly ? "sharpen only" : "run");
        KsMultiScaleNoiseEngine e;
        e.setProfile(prof.get());
        std::vector<int> passes;
        KsCalcStatus status;
        // The observer requests the abort from inside the first pass, so the engine has to notice
        // it before starting a second one.
        e.setPassObserver([&](int pass) {
            passes.push_back(pass);
            status.abort.store(true);
        });
        KsPlanarRef out = KsPlanarData::create(3, kSize, kSize);
        // A value below all clean scene levels marks the output as unwritten. It must survive both
        // aborted calls, so an aborted call may not leave a partial result.
        out->fill(-7.0f);
        // This status is aborted before the call, so not even one pass may start. The case has to
        // come first, because the later call adds an entry to the list that is expected to be
        // empty here.
        KsCalcStatus before;
        before.abort.store(true);
        if (sharpenOnly)
            e.sharpenOnly(src, out, before);
        else
            e.run(src, src, out, before);
        EXPECT_TRUE(passes.empty());
        EXPECT_EQ(-7.0f, out->row(0, 40)[40]);
        if (sharpenOnly)
            e.sharpenOnly(src, out, status);
        else
            e.run(src, src, out, status);
        EXPECT_EQ(std::vector<int>{1}, passes);
        EXPECT_EQ(-7.0f, out->row(0, 40)[40]);
    }
}

TEST(KsMultiScaleNoiseEngineTest, NonFiniteSamplesGiveFiniteOutput)
{
    KsPlanarRef src = noisyScene(kSize, 8);
    KsPlanarRef pilot = noisyScene(kSize, 9);
    const float bad[3] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            // Bad samples sit in columns 30 to 44 of the source and 46 to 60 of the pilot, so they
            // never coincide and each buffer has to be handled by itself. The first row gets some
            // too, to cover the border.
            src->row(k, 40 + 5 * i)[30 + 7 * k] = bad[i];
            pilot->row(k, 50 - 5 * i)[60 - 7 * k] = bad[i];
            src->row(k, 0)[i] = bad[i];
        }
    auto prof = profile();
    KsMultiScaleNoiseEngine e;
    e.setProfile(prof.get());
    KsPlanarRef out = KsPlanarData::create(3, kSize, kSize);
    KsCalcStatus status;
    e.run(src, pilot, out, status);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_TRUE(std::isfinite(out->row(k, y)[x])) << k << ": " << x << "," << y;
    // The sample at row 40, column 30 was set to NaN above, so finding it unchanged shows that the
    // engine did not repair the source in place.
    EXPECT_TRUE(std::isnan(src->row(0, 40)[30])) << "the caller's buffer is left alone";
}

TEST(KsMultiScaleNoiseEngineTest, BadBuffersAreRefused)
{
    KsMultiScaleNoiseEngine e;
    KsCalcStatus status;
    // The width of 64 is one short of the minimum, while the height of 96 would pass, so one short
    // side is enough for a refusal.
    const KsPlanarRef small = KsPlanarData::create(3, 64, 96);
    KsPlanarRef out = KsPlanarData::create(3, 64, 96);
    EXPECT_TRUE(messageOf([&] { e.run(small, small, out, status); }).contains("at least 65 x 65"));
    EXPECT_TRUE(messageOf([&] { e.sharpenOnly(small, out, status); }).contains("at least 65 x 65"));
    const KsPlanarRef src = noisyScene(kSize, 1);
    KsPlanarRef wrong = KsPlanarData::create(3, kSize, kSize - 1);
    // The 64-wide output does not fit this source either, yet the message has to name the pilot.
    // The next call passes a good pilot so that the output is what gets reported.
    EXPECT_TRUE(messageOf([&] { e.run(src, wrong, out, status); }).contains("pilot"));
    EXPECT_TRUE(messageOf([&] { e.run(src, src, wrong, status); }).contains("output"));
}

namespace {

// The tile grows by 32 on each side: 256 + 2 * 32 = 320.
constexpr int kPhotoTile = 256, kPhotoGrown = 320;

// A 2x box-reduced crop of a sample photo, linearised to the 0 to 256
// scale; null when the photo is missing.
KsPlanarRef photo(const char* name)
{
    QImage img(ksSampleFolder() + "/jpeg/" + name);
    if (img.isNull() || img.width() < 2 * kPhotoGrown || img.height() < 2 * kPhotoGrown)
        return KsPlanarRef();
    img = img.convertToFormat(QImage::Format_RGB32);
    // Centres the crop of 640 x 640 pixels: a photo 1600 wide starts at column 480.
    const int x0 = (img.width() - 2 * kPhotoGrown) / 2, y0 = (img.height() - 2 * kPhotoGrown) / 2;
    KsPlanarRef p = KsPlanarData::create(3, kPhotoGrown, kPhotoGrown);
    // Pixels are linearised before they are averaged, because the mean has to be taken in light
    // and not in code values. Two black and two white pixels give 128 this way; averaging the
    // codes first would give about 56.
    auto lin = [](int c) { return 256.0 * std::pow(c / 255.0, 2.2); };
    for (int y = 0; y < kPhotoGrown; ++y)
        for (int x = 0; x < kPhotoGrown; ++x) {
            double s[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb q = img.pixel(x0 + 2 * x + dx, y0 + 2 * y + dy);
                    s[0] += lin(qRed(q));
                    s[1] += lin(qGreen(q));
                    s[2] += lin(qBlue(q));
                }
            for (int k = 0; k < 3; ++k)
                p->row(k, y)[x] = float(s[k] / 4);
        }
    return p;
}

// Samples are not clamped, so dark areas may go below zero, and the noise keeps a zero mean there.
KsPlanarRef withNoise(const KsPlanarRef& clean, unsigned seed)
{
    KsPlanarRef p = KsPlanarData::create(3, clean->width, clean->height);
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < clean->height; ++y)
            for (int x = 0; x < clean->width; ++x) {
                const double v = clean->row(k, y)[x];
                p->row(k, y)[x] = float(v + sigmaAt(v) * g(rng));
            }
    return p;
}

// PSNR in the cube-root code over the tile.
double psnr(const KsPlanarRef& clean, const KsPlanarRef& img)
{
    // The code maps 32 to 128 and 256 to 256, which gives dark errors more weight than a linear
    // measure would. Negative samples count as black.
    auto code = [](double v) { return 256.0 * std::cbrt(std::max(v, 0.0) / 256.0); };
    const int m = (kPhotoGrown - kPhotoTile) / 2;
    double e = 0.0;
    for (int k = 0; k < 3; ++k)
        for (int y = m; y < m + kPhotoTile; ++y)
            for (int x = m; x < m + kPhotoTile; ++x) {
                const double d = code(img->row(k, y)[x]) - code(clean->row(k, y)[x]);
                e += d * d;
            }
    // The peak is 256 and the error is averaged over the tile's samples in three planes: a mean
    // square of 65.536 gives 30 dB.
    return 10.0 * std::log10(256.0 * 256.0 / (e / (3.0 * kPhotoTile * kPhotoTile)));
}

} // namespace

TEST(KsMultiScaleNoiseEngineTest, GainsPsnrOnPhotos)
{
    const char* names[] = {"Panasonic_DMC-LC40.jpg", "Epson_PhotoPC3100Z_EPSN0012.jpg",
                           "Canon_600D_IMG_5910_with_sidecar.jpg"};
    auto prof = profile();
    double gain[2] = {0.0, 0.0};
    for (const char* name : names) {
        const KsPlanarRef clean = photo(name);
        if (!clean) {
            // The skip leaves the test at once, so the average gains below are never checked
            // against a sum over fewer photos.
            GTEST_SKIP() << "sample photo missing: " << ksSamplePath(QStringLiteral("jpeg/")).toStdString() << name;
        }
        const KsPlanarRef src = withNoise(clean, 77);
        const double before = psnr(clean, src);
        for (int smart = 0; smart < 2; ++smart) {
            KsMultiScaleNoiseEngine e;
            e.setProfile(prof.get());
            e.setSharpenStrength(0);
            e.setSmoothing(25);
            // Integer arithmetic: 100 / 3 gives 33.
            e.setDetailSmoothing(25 * 4 / 3);
            e.setResidualStrength(smart ? 65 : 0);
            e.setChromaStrength(50);
            e.setChromaComplement(50);
            // A fixed position fixes the tile's random sequence, so the measured gains repeat from
            // run to run.
            e.setTilePosition(0, 0, 0);
            const double after = psnr(clean, runEngine(e, src));
            std::printf("%-40s %-9s noisy %.2f dB -> %.2f dB (%+.2f)\n", name, smart ? "smart" : "residual0", before,
                        after, after - before);
            EXPECT_GT(after, before) << name;
            // Dividing by 3 turns the sum into a mean and must follow the number of names in the
            // list.
            gain[smart] += (after - before) / 3.0;
        }
    }
    // The bound is lower with a residual of 65, because the part put back carries noise as well as
    // detail.
    EXPECT_GE(gain[0], 4.0);
    EXPECT_GE(gain[1], 2.5);
}
