#include "processing/raw/KsRGGBEngine.h"

#include "pixel/KsRawPlanes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(KsRGGBEngineTest, StartsWithItsDefaults)
{
    KsRGGBEngine engine;
    EXPECT_EQ(engine.direction(), 0);
    EXPECT_EQ(engine.quality(), 1);
    const KsMatrix m = engine.colorMatrix();
    ASSERT_EQ(m.rows(), 3);
    ASSERT_EQ(m.cols(), 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m(i, j), i == j ? 0.00390625f : 0.0f) << i << "," << j;
    const int32_t channels[4] = {ksChannelRed, ksChannelGreen, ksChannelGreen, ksChannelBlue};
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(engine.channelOfPlane(p), channels[p]);
    EXPECT_EQ(engine.pixelAspectRatio(), 1.0f);
}

TEST(KsRGGBEngineTest, ColorMatrixIsCopiedInAndOut)
{
    KsRGGBEngine engine;
    const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    KsMatrix m(values, 3, 3);
    engine.setColorMatrix(m);
    m(0, 0) = -1.0f;  // the engine keeps its own copy
    KsMatrix out = engine.colorMatrix();
    EXPECT_EQ(out, KsMatrix(values, 3, 3));
    out(1, 1) = -1.0f;
    EXPECT_EQ(engine.colorMatrix()(1, 1), 5.0f);
    EXPECT_EQ(engine.direction(), 0);
    EXPECT_EQ(engine.quality(), 1);
}

TEST(KsRGGBEngineTest, PixelAspectRatioIsLimited)
{
    const struct
    {
        float in, stored;
    } cases[] = {{1.5f, 1.5f},
                 {0.1f, 0.25f},
                 {-3.0f, 0.25f},
                 {7.0f, 4.0f},
                 {std::numeric_limits<float>::infinity(), 4.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 4.0f}};
    for (const auto& c : cases) {
        KsRGGBEngine engine;
        engine.setPixelAspectRatio(c.in);
        EXPECT_EQ(engine.pixelAspectRatio(), c.stored) << c.in;
    }
}

} // namespace
