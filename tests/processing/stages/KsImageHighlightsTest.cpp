#include "processing/stages/KsImageHighlights.h"

#include "core/KsWriteLocker.h"
#include "pixel/KsPixelLCH.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsSensorProfile.h"
#include "processing/raw/KsHighlightRecovery.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsRawRaster.h"
#include "raster/KsImageCore.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>

namespace
{
// A raw raster of w x h cells (R, G1, G2, B at (0,0), (0,1), (1,0), (1,1))
// in tiles of 16 x 16, filled from f(x, y, plane) on the 0 to 65535 scale.
struct RawFixture
{
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<KsRawRaster> raw;

    RawFixture(int w, int h, const std::function<uint16_t(int, int, int)>& f, KsImageCore* core = nullptr)
    {
        if (core)
            image = KsRefPtr<KsImageCore>(core);
        KsWriteLocker lock(image->lock());
        raw = KsRefPtr<KsRawRaster>(new KsRawRaster(image.get(), lock));
        KsCFAPattern pattern;
        pattern.setType(0);
        pattern.setSize(2, 2);
        pattern.setColor(0, 0, 0);
        pattern.setColor(0, 1, 1);
        pattern.setColor(1, 0, 2);
        pattern.setColor(1, 1, 3);
        raw->setCFAPattern(pattern);
        raw->setTileWidth(16);
        raw->setTileHeight(16);
        raw->setDimensions(w, h, lock);
        for (int tr = 0; tr < raw->tilesDown(0); ++tr)
            for (int tc = 0; tc < raw->tilesAcross(0); ++tc)
            {
                auto* tile = static_cast<uint16_t*>(raw->pinTile(0, tr, tc, true));
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        for (int p = 0; p < 4; ++p)
                        {
                            const int gx = std::min(tc * 16 + x, w - 1), gy = std::min(tr * 16 + y, h - 1);
                            tile[(y * 16 + x) * 4 + p] = f(gx, gy, p);
                        }
                raw->unpinTileDirty(0, tr, tc);
            }
        raw->markLevelZeroValid();
    }
    ~RawFixture()
    {
        raw = KsRefPtr<KsRawRaster>();
    }
};

TEST(KsImageHighlights, WithoutClippingTheOutputIsTheRecentredPlanes)
{
    const int w = 37, h = 21;
    auto value = [](int x, int y, int p) { return uint16_t(9000 + 300 * p + 97 * x + 131 * y); };
    RawFixture fixture(w, h, value);
    KsSensorProfile profile;
    KsHighlightRecovery state;
    KsChunkyRef out;
    {
        KsReadLocker lock(fixture.image->lock());
        ksRecoverImageHighlights(state, *fixture.raw, profile, out, lock, nullptr);
    }
    ASSERT_EQ(out->width, w);
    ASSERT_EQ(out->height, h);
    EXPECT_FLOAT_EQ(state.clipLevels()[0], 0.93f * profile.clipLevel(0));
    // The expected rendering: the profile's own row linearisation, then the
    // recentring.
    KsChunkyRef expected = KsChunkyData::create(w, h);
    std::vector<uint16_t> row(static_cast<size_t>(w) * 4);
    std::vector<float> g2(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
            for (int p = 0; p < 4; ++p)
                row[size_t(x) * 4 + p] = value(x, y, p);
        float* r = &expected->pixelAt(y, 0)->r;
        float* const targets[4] = {r, r + w, g2.data(), r + 2 * w};
        profile.lineariseRawRow(row.data(), w, 1.0f, 0.0f, targets);
    }
    state.recentreRedBlue(*expected, fixture.raw->rawInfo());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const KsPixel a = *out->pixelAt(y, x), b = *expected->pixelAt(y, x);
            ASSERT_EQ(a.r, b.r) << x << "," << y;
            ASSERT_EQ(a.g, b.g);
            ASSERT_EQ(a.b, b.b);
        }
}

TEST(KsImageHighlights, ClippedDiscTakesTheSurroundingHue)
{
    const KsPixel around(120, 80, 40, 256);
    auto value = [&](int x, int y, int p) {
        const float dx = x - 31.5f, dy = y - 31.5f;
        if (dx * dx + dy * dy < 100.0f)
            return uint16_t(65535);
        const float v[4] = {around.r, around.g, around.g, around.b};
        return uint16_t(v[p] * 256.0f);
    };
    RawFixture fixture(64, 64, value);
    KsSensorProfile profile;
    KsHighlightRecovery state;
    KsChunkyRef out;
    {
        KsReadLocker lock(fixture.image->lock());
        ksRecoverImageHighlights(state, *fixture.raw, profile, out, lock, nullptr);
    }
    const KsPixelLCH lch = out->pixelAt(31, 31)->toLCH();
    EXPECT_NEAR(lch.H, around.toLCH().H, 10.0f);
    EXPECT_GE(lch.L, KsPixel(255, 255, 255, 256).toLCH().L - 0.5f);
}

// A raw image whose camera profile is in use: the per-tile recovery of
// its demosaic stage reads the image-wide recovery of the raw raster as
// its reference, built on first use as the image builds it.
struct ProfiledImage : KsImageCore
{
    KsSensorProfile sensor;
    KsCameraProfile camera;
    KsRawRaster* raw = nullptr;
    std::mutex mutex;
    KsChunkyRef reference;

    bool isRaw() const override { return true; }
    const KsSensorProfile* rawSensorProfile(KsReadLocker&) override { return &sensor; }
    const KsCameraProfile& cameraProfile(KsReadLocker&) const override { return camera; }
    KsRefPtr<KsChunkyData> holdClipMaskRows(int32_t, int32_t, int32_t, KsPoint& held, KsReadLocker& lock) override
    {
        held = KsPoint(0, -1);
        std::lock_guard<std::mutex> guard(mutex);
        if (!reference) {
            float gains[4];
            asShotColorEstimate(lock, gains);
            KsHighlightRecovery state;
            state.setGains(KsPixel(gains[0], gains[1], gains[2], gains[3]));
            state.setMatrices(camera.illumProfile().matrixTransform(), camera.illumProfile().inverseMatrixTransform());
            ksRecoverImageHighlights(state, *raw, sensor, reference, lock, nullptr);
        }
        return reference;
    }
    // The reference has one pixel per raw cell, the demosaic two.
    int32_t clipMaskScale(int32_t level, KsReadLocker&) override { return 2 << level; }
};

// r / g and b / g of a pixel.
struct Chroma
{
    float rg, bg;
    explicit Chroma(const KsPixel& p) : rg(p.r / p.g), bg(p.b / p.g) {}
};

} // namespace

// A greenish scene whose odd-row greens read 10 percent above the even-row
// ones, with a disc where both greens clip: the image-wide recovery and
// the demosaic's per-tile recovery against it must both rebuild the disc
// in the colour of its surround, which holds only when both balance the
// greens with the raster's own green line.
TEST(KsImageHighlights, TheImageWideAndThePerTileRecoveryGiveTheSameColour)
{
    const int cells = 64;
    const float surround[3] = {60.0f, 80.0f, 40.0f};
    const float gain = 1.1f;
    auto value = [&](int x, int y, int p) {
        const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
        const bool disc = dx * dx + dy * dy < 100.0f;
        if (disc && (p == 1 || p == 2))
            return uint16_t(65535);
        const float k = disc ? 3.3f * gain : 1.0f;
        const float v[4] = {surround[0] * k, surround[1], surround[1] * gain, surround[2] * k};
        return KsRawRaster::floatToSample(v[p]);
    };
    auto* image = new ProfiledImage;
    RawFixture fixture(cells, cells, value, image);
    image->raw = fixture.raw.get();
    fixture.raw->setGreenBalance(gain, 0.0f);
    KsRefPtr<KsRGGBConverter> converter;
    KsChunkyRef tile = KsChunkyData::create(2 * cells, 2 * cells);
    {
        KsWriteLocker lock(image->lock());
        converter = KsRefPtr<KsRGGBConverter>(new KsRGGBConverter(image, lock));
        converter->setRawRaster(fixture.raw.get(), lock);
        KsCalcStatus status;
        converter->calcRectContents(0, KsRect(0, 0, 2 * cells, 2 * cells), tile, status, lock);
    }
    ASSERT_TRUE(image->reference);
    const Chroma wideAround(*image->reference->pixelAt(5, 5)), wideDisc(*image->reference->pixelAt(31, 31));
    const Chroma tileAround(*tile->pixelAt(10, 10)), tileDisc(*tile->pixelAt(63, 63));
    // The surround as the scene has it, once the greens are balanced.
    EXPECT_NEAR(tileAround.rg, surround[0] / (surround[1] * gain), 0.01f);
    EXPECT_NEAR(wideAround.rg, tileAround.rg, 0.01f);
    EXPECT_NEAR(wideAround.bg, tileAround.bg, 0.01f);
    // The rebuilt disc: clipped greens raised to the surround's colour.
    EXPECT_GT(tile->pixelAt(63, 63)->g, 256.0f);
    EXPECT_NEAR(wideDisc.rg, wideAround.rg, 0.05f);
    EXPECT_NEAR(tileDisc.rg, wideDisc.rg, 0.05f);
    EXPECT_NEAR(tileDisc.bg, wideDisc.bg, 0.05f);
    {
        KsWriteLocker lock(image->lock());
        converter = KsRefPtr<KsRGGBConverter>();
    }
    QCoreApplication::sendPostedEvents();
}
