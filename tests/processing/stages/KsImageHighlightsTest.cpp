#include "processing/stages/KsImageHighlights.h"

#include "core/KsWriteLocker.h"
#include "pixel/KsPixelLCH.h"
#include "processing/profiles/KsSensorProfile.h"
#include "processing/raw/KsHighlightRecovery.h"
#include "processing/stages/KsRawRaster.h"
#include "raster/KsImageCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// A raw raster of w x h cells (R, G1, G2, B at (0,0), (0,1), (1,0), (1,1))
// in tiles of 16 x 16, filled from f(x, y, plane) on the 0 to 65535 scale.
struct RawFixture
{
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<KsRawRaster> raw;

    RawFixture(int w, int h, const std::function<uint16_t(int, int, int)>& f)
    {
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

} // namespace
