#include "core/KsHalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST(KsHalfFloat, DecodesZerosSubnormalsNormalsAndTopExponent)
{
    const struct { uint16_t code; float value; } cases[] = {
        {0x0000, 0.0f},
        {0x8000, 0.0f},
        {0x0001, std::ldexp(1.0f, -24)},
        {0x83FF, -1023.0f * std::ldexp(1.0f, -24)},
        {0x0400, std::ldexp(1.0f, -14)},
        {0x3C00, 1.0f},
        {0xF400, -16384.0f},
        {0x7BFF, 65504.0f},
        {0x7C00, 65536.0f},
        {0xFFFF, -65536.0f * (1.0f + 1023.0f / 1024.0f)},
    };
    for (const auto& c : cases) {
        const float got = px_convert16To32Carefully(c.code);
        EXPECT_EQ(got, c.value) << std::hex << c.code;
        EXPECT_FALSE(std::signbit(got) && got == 0.0f) << "zero codes give +0.0";
    }
}

TEST(KsHalfFloat, EveryCodeSurvivesDecodeAndEncode)
{
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const float value = px_convert16To32Carefully(uint16_t(code));
        ASSERT_TRUE(std::isfinite(value)) << std::hex << code;
        const uint16_t expected = code == 0x8000 ? 0 : uint16_t(code);
        ASSERT_EQ(px_convert32To16Carefully(value), expected) << std::hex << code;
    }
}

TEST(KsHalfFloat, HalfwayCasesRoundAwayFromZero)
{
    const float ulpAtOne = std::ldexp(1.0f, -10);
    EXPECT_EQ(px_convert32To16Carefully(1.0f + ulpAtOne / 2), 0x3C01);
    EXPECT_EQ(px_convert32To16Carefully(-(1.0f + ulpAtOne / 2)), 0xBC01);
    EXPECT_EQ(px_convert32To16Carefully(std::nextafter(1.0f + ulpAtOne / 2, 0.0f)), 0x3C00);
    // 32768 + 16 lies halfway between 32768 and 32800.
    EXPECT_EQ(px_convert32To16Carefully(32784.0f), 0x7801);
}

TEST(KsHalfFloat, NearestCodeAcrossTheScaledRange)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> exponent(-14.0f, 15.0f);
    for (int i = 0; i < 20000; ++i) {
        const float v = std::exp2(exponent(gen));
        const uint16_t code = px_convert32To16Carefully(v);
        const float err = std::fabs(px_convert16To32Carefully(code) - v);
        EXPECT_LE(err, std::fabs(px_convert16To32Carefully(uint16_t(code + 1)) - v)) << v;
        EXPECT_LE(err, std::fabs(px_convert16To32Carefully(uint16_t(code - 1)) - v)) << v;
    }
}

TEST(KsHalfFloat, TinyMagnitudesTruncateIntoSubnormalsAndExtremesSaturate)
{
    const float smallest = std::ldexp(1.0f, -14);
    for (float v : {0.0f, -0.0f, 1e-30f, smallest * 0.99f, -smallest * 0.75f}) {
        const float back = px_convert16To32Carefully(px_convert32To16Carefully(v));
        EXPECT_LT(std::fabs(back), smallest) << v;
    }
    EXPECT_EQ(px_convert32To16Carefully(-1e-30f) & 0x8000, 0x8000) << "sign kept";
    const struct { float value; uint16_t code; } cases[] = {
        {-0.0f, 0x8000},
        {std::ldexp(1.0f, -15), 0x0200},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(1.5f, -24), 0x0001},
        {std::nanf(""), 0x7FFF},
        {-INFINITY, 0xFFFF},
        {1e9f, 0x7FFF},
        {256.0f, 0x5C00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(px_convert32To16Carefully(c.value), c.code) << c.value;
}
