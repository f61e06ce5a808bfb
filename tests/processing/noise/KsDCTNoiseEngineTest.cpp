#include "processing/noise/KsDCTNoiseEngine.h"
#include "SampleFolder.h"

#include "core/KsEx.h"
#include "numerics/KsLUT.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsNoiseWorkingSpace.h"
#include "pixel/KsWhitePoint.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsCalcStatus.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr int kTile = 256, kGrown = 384;
// Poisson-Gaussian noise: sigma^2 = a v + b, 8 at level 128, mostly
// signal-dependent (sigma 0.7 at black).
constexpr double kA = (64.0 - 0.5) / 128.0, kB = 0.5;

double sigmaAt(double v) { return std::sqrt(kA * std::max(v, 0.0) + kB); }

KsRefPtr<KsNoiseProfile> profile()
{
    KsRefPtr<KsNoiseProfile> p(new KsNoiseProfile);
    KsLUT t;
    t.init(0.0f, 256.0f, 65);
    for (int i = 0; i < 65; ++i) {
        const double x = i * 4.0;
        t.setY(i, float(sigmaAt(x * x / 256.0)));
    }
    for (int c = 0; c < 3; ++c)
        p->setLut(c, t);
    p->setValid(true);
    return p;
}

KsPlanarRef smoothImage(int seed)
{
    KsPlanarRef p = KsPlanarData::create(3, kGrown, kGrown);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kGrown; ++y)
            for (int x = 0; x < kGrown; ++x)
                p->row(k, y)[x] = float(100 + 20 * k + 40 * std::sin(x * 0.03 + seed) * std::cos(y * 0.025));
    return p;
}

// A sample photo's centre crop of 2 size x 2 size: linearised (gamma 2.2)
// to the 0 to 256 scale, reduced 2x by box averaging, and carried from
// sRGB's primaries into the internal linear RGB, the engine's input space;
// grown by 64 with replicated edges, as the stage grows a tile at the
// image's edges. Null when the photo is missing.
constexpr int kPhotoSize = 224;

int clampi(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

KsPlanarRef photo(const char* name, int size = kPhotoSize)
{
    const int grown = size + 128;
    QImage img(ksSampleFolder() + "/jpeg/" + name);
    if (img.isNull() || img.width() < 2 * size || img.height() < 2 * size)
        return KsPlanarRef();
    img = img.convertToFormat(QImage::Format_RGB32);
    const KsMatrix toInternal = ksXYZToWorking() * ksAdaptationMatrix(whitePointD65(), whitePointD50()) *
                                ksLinearSRGBToXYZ();
    const int x0 = (img.width() - 2 * size) / 2, y0 = (img.height() - 2 * size) / 2;
    KsPlanarRef p = KsPlanarData::create(3, grown, grown);
    auto lin = [](int c) { return std::pow(c / 255.0, 2.2); };
    for (int y = 0; y < grown; ++y)
        for (int x = 0; x < grown; ++x) {
            const int sx = clampi(x - 64, 0, size - 1), sy = clampi(y - 64, 0, size - 1);
            float s[3] = {0, 0, 0}, v[3];
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb q = img.pixel(x0 + 2 * sx + dx, y0 + 2 * sy + dy);
                    s[0] += float(lin(qRed(q)) / 4);
                    s[1] += float(lin(qGreen(q)) / 4);
                    s[2] += float(lin(qBlue(q)) / 4);
                }
            toInternal.map3(s, v);
            for (int k = 0; k < 3; ++k)
                p->row(k, y)[x] = v[k];
        }
    return p;
}

// A made picture in place of a photo, laid out as photo() lays out its
// crop: blocks with hard edges, ramps and fine stripes on the 0 to 256
// scale, grown by 64 with replicated edges.
KsPlanarRef madePhoto(int size)
{
    const int grown = size + 128;
    KsPlanarRef p = KsPlanarData::create(3, grown, grown);
    for (int y = 0; y < grown; ++y)
        for (int x = 0; x < grown; ++x) {
            const int sx = clampi(x - 64, 0, size - 1), sy = clampi(y - 64, 0, size - 1);
            const bool block = ((sx / 29) + (sy / 41)) % 3 == 0;
            const double stripes = sx > size / 2 ? 12.0 * std::sin(0.8 * sx + 0.3 * sy) : 0.0;
            for (int k = 0; k < 3; ++k) {
                const double base = block ? 150.0 - 40.0 * k : 20.0 + 0.15 * sx + 0.1 * sy + 10.0 * k;
                p->row(k, y)[x] = float(std::clamp(base + stripes, 1.0, 255.0));
            }
        }
    return p;
}

// Noise on the image, the same for a replicated margin as for its edge.
KsPlanarRef noisyPhoto(const KsPlanarRef& clean, unsigned seed)
{
    const int grown = clean->width, size = grown - 128;
    KsPlanarRef p = KsPlanarData::create(3, grown, grown);
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        for (int y = 64; y < 64 + size; ++y)
            for (int x = 64; x < 64 + size; ++x) {
                const double v = clean->row(k, y)[x];
                p->row(k, y)[x] = float(v + sigmaAt(v) * g(rng));
            }
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < grown; ++y)
            for (int x = 0; x < grown; ++x)
                p->row(k, y)[x] = p->row(k, clampi(y, 64, 63 + size))[clampi(x, 64, 63 + size)];
    return p;
}

// PSNR in the cube-root code over the whole photo.
double photoPsnr(const KsPlanarRef& clean, const KsPlanarRef& img)
{
    auto code = [](double v) { return 256.0 * std::cbrt(std::max(v, 0.0) / 256.0); };
    double e = 0.0;
    for (int k = 0; k < 3; ++k)
        for (int y = 64; y < 64 + kPhotoSize; ++y)
            for (int x = 64; x < 64 + kPhotoSize; ++x) {
                const double d = code(img->row(k, y)[x]) - code(clean->row(k, y)[x]);
                e += d * d;
            }
    return 10.0 * std::log10(256.0 * 256.0 / (e / (3.0 * kPhotoSize * kPhotoSize)));
}

KsPlanarRef noisy(const KsPlanarRef& clean, unsigned seed)
{
    KsPlanarRef p = KsPlanarData::create(3, kGrown, kGrown);
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kGrown; ++y)
            for (int x = 0; x < kGrown; ++x) {
                const double v = clean->row(k, y)[x];
                p->row(k, y)[x] = float(v + sigmaAt(v) * g(rng));
            }
    return p;
}

KsPlanarRef runEngine(KsDCTNoiseEngine& e, const KsPlanarRef& src)
{
    KsPlanarRef source = KsPlanarData::create(3, kGrown, kGrown);
    for (int k = 0; k < 3; ++k)
        ksCopyPlane(src, k, source, k);
    KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
    KsCalcStatus status;
    e.run(source, source, out, status);
    return out;
}

// The image in a luminance/chroma space: by default the one the engine
// filters in.
KsPlanarRef luminance(const KsPlanarRef& rgb, int type = KsDCTNoiseEngine::kWorkingSpace)
{
    KsNoiseWorkingSpace space(type);
    space.setMatrix(KsMatrix::identity(3, 3));
    KsPlanarRef w = KsPlanarData::create(3, rgb->width, rgb->height);
    space.toWorking(rgb, w);
    return w;
}

double maxTileDifference(const KsPlanarRef& a, int pa, const KsPlanarRef& b, int pb)
{
    double worst = 0.0;
    for (int y = 64; y < 64 + kTile; ++y)
        for (int x = 64; x < 64 + kTile; ++x)
            worst = std::max(worst, double(std::fabs(a->row(pa, y)[x] - b->row(pb, y)[x])));
    return worst;
}

} // namespace

TEST(KsDCTNoiseEngineTest, SettingsAndLevels)
{
    KsDCTNoiseEngine e;
    EXPECT_FLOAT_EQ(e.threshold(), 4.0f);
    for (auto [s, t] : {std::pair{0, 0.0f}, {25, 4.0f}, {50, 8.0f}, {100, 20.0f}}) {
        e.setSmoothing(s);
        EXPECT_FLOAT_EQ(e.threshold(), t) << s;
    }
    e.setLevel(1);
    EXPECT_NEAR(e.levelFactor(), 0.33f, 1e-6f);
    e.setLevel(2);
    EXPECT_NEAR(e.levelFactor(), 0.1089f, 1e-5f);
}

TEST(KsDCTNoiseEngineTest, Cases)
{
    const KsPlanarRef clean = smoothImage(1);
    const KsPlanarRef src = noisy(clean, 5);
    auto prof = profile();
    {
        // Without a profile the planes are copied.
        KsDCTNoiseEngine e;
        KsPlanarRef out = runEngine(e, src);
        EXPECT_EQ(maxTileDifference(out, 0, src, 0), 0.0);
        EXPECT_EQ(maxTileDifference(out, 2, src, 2), 0.0);
    }
    const KsPlanarRef lumIn = luminance(src);
    {
        // Luminance off and no sharpening: the luminance passes through.
        KsDCTNoiseEngine e;
        e.setProfile(prof.get());
        e.setLumEnabled(false);
        e.setSharpenStrength(0);
        KsPlanarRef out = runEngine(e, src);
        EXPECT_LT(maxTileDifference(luminance(out), 0, lumIn, 0), 1e-3);
        // The chroma is filtered.
        EXPECT_GT(maxTileDifference(luminance(out), 1, lumIn, 1), 0.5);
    }
    {
        // Smoothing 0 and no sharpening: only the neighbour clamp of 0.7 /
        // 1.3 and the division by the weights through the reciprocal
        // estimate (relative error below 4e-4 per pass) change the luminance.
        KsDCTNoiseEngine e;
        e.setProfile(prof.get());
        e.setSmoothing(0);
        e.setSharpenStrength(0);
        KsPlanarRef out = runEngine(e, src);
        EXPECT_LT(maxTileDifference(luminance(out), 0, lumIn, 0), 0.2);
    }
    // NaN and infinities in the source or the pilot give finite output
    // everywhere, at every level, and leave the pilot as it was.
    struct Bad
    {
        bool inPilot;
        float value;
    };
    for (const Bad bad : {Bad{false, NAN}, Bad{false, INFINITY}, Bad{false, -INFINITY}, Bad{true, NAN},
                          Bad{true, INFINITY}, Bad{true, -INFINITY}})
        for (int level : {0, 3}) {
            KsPlanarRef source = KsPlanarData::create(3, kGrown, kGrown);
            KsPlanarRef pilot = KsPlanarData::create(3, kGrown, kGrown);
            for (int k = 0; k < 3; ++k) {
                ksCopyPlane(src, k, source, k);
                ksCopyPlane(src, k, pilot, k);
            }
            (bad.inPilot ? pilot : source)->row(1, 200)[200] = bad.value;
            (bad.inPilot ? pilot : source)->row(0, 10)[300] = bad.value;
            KsDCTNoiseEngine e;
            e.setProfile(prof.get());
            e.setLevel(level);
            KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
            KsCalcStatus status;
            e.run(source, pilot, out, status);
            int nonFinite = 0;
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < kGrown; ++y)
                    for (int x = 0; x < kGrown; ++x)
                        nonFinite += std::isfinite(out->row(k, y)[x]) ? 0 : 1;
            EXPECT_EQ(nonFinite, 0) << bad.inPilot << " " << bad.value << " level " << level;
            if (bad.inPilot) {
                EXPECT_EQ(std::isnan(pilot->row(1, 200)[200]), std::isnan(bad.value));
                EXPECT_EQ(pilot->row(0, 10)[300] == bad.value, !std::isnan(bad.value));
            }
        }
}

// The pixels of an output rectangle come out byte for byte as the whole
// run gives them, with five chroma passes (level 0) and four (level 2),
// for the tile itself and for rectangles on the buffer's edges.
TEST(KsDCTNoiseEngineTest, AnOutputRectComesOutAsTheWholeRun)
{
    const KsPlanarRef src = noisy(smoothImage(2), 9);
    auto prof = profile();
    const KsRect rects[] = {KsRect(64, 64, 320, 320), KsRect(0, 0, 100, kGrown), KsRect(301, 10, kGrown, 203)};
    for (const int level : {0, 2}) {
        KsDCTNoiseEngine e;
        e.setProfile(prof.get());
        e.setLumEnabled(false);
        e.setLevel(level);
        const KsPlanarRef whole = runEngine(e, src);
        for (const KsRect& rect : rects) {
            SCOPED_TRACE(testing::Message() << "level " << level << " rect " << rect.left << ", " << rect.top);
            e.setOutputRect(rect);
            const KsPlanarRef part = runEngine(e, src);
            for (int k = 0; k < 3; ++k)
                for (int y = rect.top; y < rect.bottom; ++y)
                    ASSERT_EQ(0, std::memcmp(whole->row(k, y) + rect.left, part->row(k, y) + rect.left,
                                             size_t(rect.width()) * sizeof(float)))
                        << "plane " << k << " row " << y;
        }
        e.setOutputRect(KsRect());
    }
}

// A source with non-finite samples in any row of its first three planes is
// cleaned in place by the rule, and gives exactly the output of the source
// cleaned beforehand; a fourth plane is neither read nor cleaned.
TEST(KsDCTNoiseEngineTest, NonFiniteSourceIsTheCleanedSource)
{
    const KsPlanarRef src = noisy(smoothImage(1), 5);
    auto prof = profile();
    struct Bad
    {
        int plane, x, y;
        float value, cleaned;
    };
    const float top1 = [&] {
        float m = 0.0f;
        for (int y = 0; y < kGrown; ++y)
            for (int x = 0; x < kGrown; ++x)
                m = std::max(m, src->row(1, y)[x]);
        return m;
    }();
    const Bad bads[] = {{0, 5, 0, NAN, 1e-5f}, {1, 300, 383, INFINITY, top1}, {2, 0, 200, -INFINITY, 1e-5f},
                        {3, 7, 9, NAN, 1e-5f}};
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.plane);
        KsPlanarRef outs[2];
        KsPlanarRef sources[2];
        for (int form = 0; form < 2; ++form) {
            sources[form] = KsPlanarData::create(4, kGrown, kGrown);
            KsPlanarRef pilot = KsPlanarData::create(3, kGrown, kGrown);
            for (int k = 0; k < 3; ++k) {
                ksCopyPlane(src, k, sources[form], k);
                ksCopyPlane(src, k, pilot, k);
            }
            ksCopyPlane(src, 0, sources[form], 3);
            sources[form]->row(bad.plane, bad.y)[bad.x] = form == 0 || bad.plane == 3 ? bad.value : bad.cleaned;
            KsDCTNoiseEngine e;
            e.setProfile(prof.get());
            e.setLumEnabled(false);
            outs[form] = KsPlanarData::create(3, kGrown, kGrown);
            KsCalcStatus status;
            e.run(sources[form], pilot, outs[form], status);
        }
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < kGrown; ++y) {
                // memcmp: a NaN left in the fourth plane must compare equal.
                ASSERT_EQ(0, std::memcmp(sources[0]->row(k, y), sources[1]->row(k, y), kGrown * sizeof(float)))
                    << "source plane " << k << " row " << y;
                if (k < 3) {
                    ASSERT_EQ(0, std::memcmp(outs[0]->row(k, y), outs[1]->row(k, y), kGrown * sizeof(float)))
                        << "output plane " << k << " row " << y;
                }
            }
    }
}

// The finiteness checks read a row sixteen, four and one sample at a time:
// in a row whose width leaves all three parts, a NaN in any of them, in
// the source and the pilot, is found and cleaned as the rule cleans it.
TEST(KsDCTNoiseEngineTest, NonFiniteSamplesAreFoundInEveryPartOfARow)
{
    const int w = 381;
    const KsPlanarRef src = noisy(smoothImage(2), 6);
    auto prof = profile();
    for (const int bad : {3, 370, 380}) {
        SCOPED_TRACE(bad);
        KsPlanarRef outs[2];
        for (int form = 0; form < 2; ++form) {
            KsPlanarRef source = KsPlanarData::create(3, w, kGrown), pilot = KsPlanarData::create(3, w, kGrown);
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < kGrown; ++y) {
                    std::memcpy(source->row(k, y), src->row(k, y), w * sizeof(float));
                    std::memcpy(pilot->row(k, y), src->row(k, y), w * sizeof(float));
                }
            const float value = form == 0 ? NAN : 1e-5f;
            source->row(1, 100)[bad] = value;
            pilot->row(2, 200)[bad] = value;
            KsDCTNoiseEngine e;
            e.setProfile(prof.get());
            e.setLumEnabled(false);
            outs[form] = KsPlanarData::create(3, w, kGrown);
            KsCalcStatus status;
            e.run(source, pilot, outs[form], status);
        }
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kGrown; ++y)
                ASSERT_EQ(0, std::memcmp(outs[0]->row(k, y), outs[1]->row(k, y), w * sizeof(float)))
                    << "output plane " << k << " row " << y;
    }
}

// Tiles too small for the margins of 64, or buffers of different sizes,
// are refused.
TEST(KsDCTNoiseEngineTest, RefusesBuffersThatDoNotFit)
{
    auto prof = profile();
    KsCalcStatus status;
    for (auto [w, h] : {std::pair{128, 200}, {200, 128}, {64, 64}}) {
        KsPlanarRef source = KsPlanarData::create(3, w, h), out = KsPlanarData::create(3, w, h);
        source->fill(50.0f);
        KsDCTNoiseEngine e;
        e.setProfile(prof.get());
        EXPECT_THROW(e.run(source, source, out, status), KsEx) << w << " x " << h;
    }
    KsPlanarRef source = KsPlanarData::create(3, 129, 129), out = KsPlanarData::create(3, 129, 129);
    source->fill(50.0f);
    KsDCTNoiseEngine e;
    e.setProfile(prof.get());
    e.run(source, source, out, status);
    EXPECT_NEAR(out->row(1, 64)[64], 50.0f, 0.5f);
    KsPlanarRef other = KsPlanarData::create(3, 200, 129);
    EXPECT_THROW(e.run(source, other, out, status), KsEx);
}

TEST(KsDCTNoiseEngineTest, SharpenOnlyKeepsChroma)
{
    const KsPlanarRef src = noisy(smoothImage(2), 9);
    KsDCTNoiseEngine e;
    e.setSharpenStrength(80);
    e.setSharpenRadius(1.0f);
    KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
    KsCalcStatus status;
    e.sharpenOnly(src, out, status);
    const int type = KsNoiseWorkingSpace::kInternalLuminance;
    const KsPlanarRef a = luminance(src, type), b = luminance(out, type);
    EXPECT_LT(maxTileDifference(a, 1, b, 1), 1e-3);
    EXPECT_LT(maxTileDifference(a, 2, b, 2), 1e-3);
    EXPECT_GT(maxTileDifference(a, 0, b, 0), 0.5);
}

// PSNR gains on three textured photos, for qualities 1 and 2, at residual
// 0 and at the smart values (smoothing 25, residual 65, chroma 50).
TEST(KsDCTNoiseEngineTest, GainsPsnrOnPhotos)
{
    const char* names[] = {"Panasonic_DMC-LC40.jpg", "Epson_PhotoPC3100Z_EPSN0012.jpg",
                           "Canon_600D_IMG_5910_with_sidecar.jpg"};
    auto prof = profile();
    double gain[2][2] = {};  // [quality - 1][smart]
    for (const char* name : names) {
        const KsPlanarRef clean = photo(name);
        if (!clean) {
            GTEST_SKIP() << "sample photo missing: " << ksSamplePath(QStringLiteral("jpeg/")).toStdString() << name;
        }
        const KsPlanarRef src = noisyPhoto(clean, 77);
        const double before = photoPsnr(clean, src);
        for (int quality : {1, 2})
            for (bool smart : {false, true}) {
                KsDCTNoiseEngine e;
                e.setProfile(prof.get());
                e.setTurbo(quality == 1);
                e.setSharpenStrength(0);
                e.setSmoothing(25);
                e.setResidualStrength(smart ? 65 : 0);
                e.setChromaStrength(50);
                KsPlanarRef source = KsPlanarData::create(3, kPhotoSize + 128, kPhotoSize + 128);
                for (int k = 0; k < 3; ++k)
                    ksCopyPlane(src, k, source, k);
                KsPlanarRef out = KsPlanarData::create(3, kPhotoSize + 128, kPhotoSize + 128);
                KsCalcStatus status;
                e.run(source, source, out, status);
                const double after = photoPsnr(clean, out);
                std::printf("%-40s quality %d %-9s noisy %.2f dB -> %.2f dB (%+.2f)\n", name, quality,
                            smart ? "smart" : "residual0", before, after, after - before);
                gain[quality - 1][smart] += (after - before) / 3.0;
                // Filtering the luminance and the chroma in axes whose noises
                // are correlated lost up to 0.2 dB here at residual 0.
                EXPECT_GT(after, before) << name << " quality " << quality << (smart ? " smart" : "");
                if (!smart && std::string(name).rfind("Epson", 0) == 0) {
                    EXPECT_GT(after, before + 10.0) << name << " quality " << quality;
                }
            }
    }
    for (int q = 0; q < 2; ++q) {
        EXPECT_GE(gain[q][0], 5.0) << "quality " << q + 1 << " residual 0";
        EXPECT_GE(gain[q][1], 3.0) << "quality " << q + 1 << " smart";
    }
}

TEST(KsDCTNoiseEngineTest, TilesMatchOneCall)
{
    // A 512 x 512 crop of the first photo (or, without the sample folder, a
    // made picture) in 2 x 2 tiles of 256, each grown by 64 (replicated at
    // the image's edges), against one call over the whole crop grown by 64.
    const int size = 512, grown = size + 128;
    KsPlanarRef clean = photo("Panasonic_DMC-LC40.jpg", size);
    if (!clean)
        clean = madePhoto(size);
    const KsPlanarRef big = noisyPhoto(clean, 3);
    auto prof = profile();
    auto engine = [&](KsDCTNoiseEngine& e) {
        e.setProfile(prof.get());
        e.setSharpenStrength(50);
        e.setResidualStrength(65);
        e.setChromaStrength(50);
    };
    KsDCTNoiseEngine whole;
    engine(whole);
    KsPlanarRef wholeOut = KsPlanarData::create(3, grown, grown);
    KsPlanarRef wholeIn = KsPlanarData::create(3, grown, grown);
    for (int k = 0; k < 3; ++k)
        ksCopyPlane(big, k, wholeIn, k);
    KsCalcStatus status;
    whole.run(wholeIn, wholeIn, wholeOut, status);
    double worst = 0.0;
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 2; ++tx) {
            KsPlanarRef tile = KsPlanarData::create(3, kGrown, kGrown);
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < kGrown; ++y)
                    for (int x = 0; x < kGrown; ++x)
                        tile->row(k, y)[x] = big->row(k, y + ty * kTile)[x + tx * kTile];
            KsDCTNoiseEngine e;
            engine(e);
            KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
            e.run(tile, tile, out, status);
            for (int k = 0; k < 3; ++k)
                for (int y = 64; y < 64 + kTile; ++y)
                    for (int x = 64; x < 64 + kTile; ++x)
                        worst = std::max(worst, double(std::fabs(out->row(k, y)[x] -
                                                                 wholeOut->row(k, y + ty * kTile)[x + tx * kTile])));
        }
    // Mistakes in margins, grid phases or coordinates give several units.
    // What remains (about 0.5, at the tiles' inner edges) is the margin's
    // own doing: the quarter-resolution blocks stop one block short of the
    // quarter plane's edges, the sharpener's repeated blurs and the wide
    // chroma passes reach into the part of the margin that the fine passes
    // cover with fewer blocks.
    std::printf("largest difference between the tiles and one call: %.3f\n", worst);
    EXPECT_LT(worst, 0.5);
}

TEST(KsDCTNoiseEngineTest, UncalledForms)
{
    // A constant plane has DC energy only.
    KsPlanarRef flat = KsPlanarData::createSinglePlane(64, 64);
    flat->fill(10.0f);
    float table[256];
    EXPECT_NEAR(KsDCTNoiseEngine::dctStatistics(flat, table), 160.0f / 256.0f, 1e-3f);
    EXPECT_NEAR(table[0], 160.0f, 1e-3f);
    EXPECT_NEAR(table[17], 0.0f, 1e-3f);
    KsPlanarRef small = KsPlanarData::createSinglePlane(30, 30);
    EXPECT_EQ(KsDCTNoiseEngine::dctStatistics(small, table), 0.0f);

    // The half-resolution chroma passes keep constant chroma and leave the
    // luminance alone.
    KsPlanarRef w = KsPlanarData::create(3, 64, 64);
    KsPlanarRef n = KsPlanarData::create(3, 64, 64);
    n->fill(4.0f);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            w->row(0, y)[x] = float(50 + x);
            w->row(1, y)[x] = 3.0f;
            w->row(2, y)[x] = -2.0f;
        }
    KsDCTNoiseEngine e;
    e.setChromaStrength(70);
    e.filterChromaHalf(w, n);
    EXPECT_NEAR(w->row(1, 30)[30], 3.0f, 1e-3f);
    EXPECT_NEAR(w->row(2, 30)[30], -2.0f, 1e-3f);
    EXPECT_EQ(w->row(0, 30)[30], 80.0f);
}

TEST(KsDCTNoiseEngineTest, AbortedCallReturnsEarly)
{
    const KsPlanarRef src = noisy(smoothImage(3), 4);
    auto prof = profile();
    KsDCTNoiseEngine e;
    e.setProfile(prof.get());
    KsPlanarRef source = KsPlanarData::create(3, kGrown, kGrown);
    for (int k = 0; k < 3; ++k)
        ksCopyPlane(src, k, source, k);
    KsPlanarRef out = KsPlanarData::create(3, kGrown, kGrown);
    out->fill(-1.0f);
    KsCalcStatus status;
    status.abort.store(true);
    e.run(source, source, out, status);
    EXPECT_EQ(out->row(0, 100)[100], -1.0f);
    e.sharpenOnly(source, out, status);
    EXPECT_EQ(out->row(1, 100)[100], -1.0f);
    // Buffers of another size are refused.
    KsPlanarRef small = KsPlanarData::create(3, 100, 100);
    EXPECT_THROW(e.run(source, small, out, status), KsEx);
}

// The two fine passes over a tile's buffer give the tile the same values
// as over a larger buffer around it, at both block steps: the pilot that
// the second pass reads beyond the tile is as fully filtered as in the
// larger buffer.
TEST(KsDCTNoiseEngineTest, FinePassesIndependentOfTheBuffer)
{
    const int large = 640;
    KsPlanarRef big = KsPlanarData::createSinglePlane(large, large);
    std::mt19937 rng(11);
    std::normal_distribution<float> g(0.0f, 3.0f);
    for (int y = 0; y < large; ++y)
        for (int x = 0; x < large; ++x)
            big->row(0, y)[x] = 60.0f + 30.0f * std::sin(x * 0.21f) * std::cos(y * 0.13f) + (x % 37 < 5 ? 40.0f : 0.0f) + g(rng);
    for (int turbo : {0, 1}) {
        KsDCTNoiseEngine e;
        e.setTurbo(turbo);
        KsPlanarRef whole = KsPlanarData::createSinglePlane(large, large), n = KsPlanarData::createSinglePlane(large, large);
        n->fill(9.0f);
        ksCopyPlane(big, 0, whole, 0);
        e.filterFine(whole, KsRect(64, 64, large - 64, large - 64), n);
        KsPlanarRef tile = KsPlanarData::createSinglePlane(kGrown, kGrown), tn = KsPlanarData::createSinglePlane(kGrown, kGrown);
        tn->fill(9.0f);
        for (int y = 0; y < kGrown; ++y)
            for (int x = 0; x < kGrown; ++x)
                tile->row(0, y)[x] = big->row(0, y)[x];
        e.filterFine(tile, KsRect(64, 64, 64 + kTile, 64 + kTile), tn);
        EXPECT_LT(maxTileDifference(tile, 0, whole, 0), 1e-4) << "turbo " << turbo;
    }
}
