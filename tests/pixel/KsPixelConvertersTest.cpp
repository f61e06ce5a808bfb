#include "pixel/KsPixelConverters.h"
#include "pixel/KsRowKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float floatOfBits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The value every code stands for: e = 1..31 ordinary binades, e = 0
// subnormals m * 2^-24, +0 for both zero codes.
float expectedValue(uint16_t h)
{
    const int e = (h >> 10) & 0x1F, m = h & 0x3FF;
    if ((h & 0x7FFF) == 0)
        return 0.0f;
    const double magnitude = e == 0 ? m * std::ldexp(1.0, -24) : std::ldexp(1.0 + m / 1024.0, e - 15);
    return float((h & 0x8000) ? -magnitude : magnitude);
}

std::vector<KsKernelPath> allPaths()
{
    std::vector<KsKernelPath> paths{KsKernelPath::Scalar, KsKernelPath::Sse2};
    if (ksBestKernelPath() == KsKernelPath::Avx2)
        paths.push_back(KsKernelPath::Avx2);
    return paths;
}

struct PathRestorer
{
    KsKernelPath saved = ksKernelPath();
    ~PathRestorer() { ksSetKernelPath(saved); }
};

} // namespace

// Every code through the row decoder on every path, and through the
// single-value decoder: all give the same value, bit for bit; encoding
// the value again gives the code back (negative zero becomes +0).
TEST(KsPixelConverters, EveryCodeDecodesAndRoundTrips)
{
    PathRestorer restore;
    std::vector<uint16_t> codes(65536);
    for (int i = 0; i < 65536; ++i)
        codes[i] = uint16_t(i);
    for (KsKernelPath path : allPaths()) {
        ksSetKernelPath(path);
        std::vector<float> values(65536);
        std::vector<uint16_t> back(65536);
        ksPixelConverters.px_convert16To32(codes.data(), values.data(), 65536);
        ksPixelConverters.px_convert32To16(values.data(), back.data(), 65536);
        for (int i = 0; i < 65536; ++i) {
            const uint16_t h = uint16_t(i);
            ASSERT_EQ(bitsOf(values[i]), bitsOf(expectedValue(h))) << std::hex << i;
            ASSERT_EQ(bitsOf(ksPixelConverters.px_convert16To32Carefully(h)), bitsOf(values[i])) << std::hex << i;
            ASSERT_EQ(back[i], h == 0x8000 ? 0 : h) << std::hex << i;
            ASSERT_EQ(ksPixelConverters.px_convert32To16Carefully(values[i]), h == 0x8000 ? 0 : h) << std::hex << i;
        }
    }
}

TEST(KsPixelConverters, FastEncodeRoundsAndSaturates)
{
    PathRestorer restore;
    const float inf = std::numeric_limits<float>::infinity();
    const struct { float value; uint16_t code; } cases[] = {
        {0.0f, 0x0000}, {-0.0f, 0x8000}, {1.0f, 0x3C00}, {256.0f, 0x5C00}, {65536.0f, 0x7C00},
        {1.0f + 1.0f / 2048.0f, 0x3C01},               // half away from zero
        {std::ldexp(1.0f, -14), 0x0400},               // smallest normal
        {std::ldexp(1.0f, -15), 0x0200},               // subnormal, exact
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0001},               // half a unit rounds away from zero
        {std::ldexp(1.0f, -26), 0x0000},
        {std::ldexp(1.0f, -14) - std::ldexp(1.0f, -26), 0x0400}, // carries into the normal range
        {1e6f, 0x7FFF}, {-1e6f, 0xFFFF}, {inf, 0x7FFF}, {-inf, 0xFFFF},
        {std::numeric_limits<float>::quiet_NaN(), 0x7FFF},
        // NaNs whose payload fills the mantissa saturate too, with the sign.
        {floatOfBits(0x7FFFFFFFu), 0x7FFF}, {floatOfBits(0xFFFFF000u), 0xFFFF},
    };
    for (KsKernelPath path : allPaths()) {
        ksSetKernelPath(path);
        // Each value in the body and in the tail of a row.
        for (const auto& c : cases) {
            std::vector<float> row(19, c.value);
            std::vector<uint16_t> out(19);
            ksPixelConverters.px_convert32To16(row.data(), out.data(), 19);
            for (int i = 0; i < 19; ++i)
                ASSERT_EQ(out[i], c.code) << c.value << " at " << i << " path " << int(path);
        }
    }
}

// Rows where normal, subnormal, zero, saturating and NaN lanes share one
// vector (every lane position of a class among the others) and rows of
// scattered bit patterns: every vector path gives the scalar path's codes.
TEST(KsPixelConverters, VectorEncodersMatchTheScalarOneOnMixedRows)
{
    PathRestorer restore;
    // Also the edges of the range that the processor's converter takes:
    // 2^-14 and the float below it, the magnitudes whose rounding stays
    // below 65536 or reaches it, and the largest codes.
    const float specials[] = {std::ldexp(1.0f, -15), -std::ldexp(1.0f, -25), 0.0f, -0.0f, 1e-30f,
                              std::ldexp(1.0f, -14) - std::ldexp(1.0f, -26), 2e5f, -1e9f,
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                              std::ldexp(1.0f, -14), -floatOfBits(0x387FFFFFu), floatOfBits(0x477FEFFFu),
                              -floatOfBits(0x477FF000u), 65504.0f, -131008.0f, 131071.0f};
    std::vector<float> row;
    for (float special : specials)
        for (int at = 0; at < 16; ++at)
            for (int i = 0; i < 16; ++i)
                row.push_back(i == at ? special : 1.0f + float(i) * 37.25f);
    uint32_t state = 12345;
    for (int i = 0; i < 65536; ++i) {
        state = state * 1664525u + 1013904223u;
        row.push_back(floatOfBits(state));
    }
    const int n = int(row.size()) - 5; // a tail that no vector covers
    ksSetKernelPath(KsKernelPath::Scalar);
    std::vector<uint16_t> want(row.size(), 0xABCD);
    ksPixelConverters.px_convert32To16(row.data(), want.data(), n);
    for (KsKernelPath path : allPaths()) {
        ksSetKernelPath(path);
        std::vector<uint16_t> got(row.size(), 0xABCD);
        ksPixelConverters.px_convert32To16(row.data(), got.data(), n);
        for (size_t i = 0; i < row.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "path " << int(path) << " at " << i << " value bits " << std::hex
                                       << bitsOf(row[i]);
    }
}

// Values below 2^-14 written by one codec and read by the other keep
// their value within one subnormal unit (the careful encoder truncates
// there, the fast one rounds).
TEST(KsPixelConverters, CarefulAndFastCodecsAgreeOnSmallValues)
{
    const float values[] = {2e-5f, 3.1e-5f, 1e-6f, 6e-8f, -4.4e-5f, 6.1e-5f};
    for (float v : values) {
        const uint16_t careful = ksPixelConverters.px_convert32To16Carefully(v);
        uint16_t fast;
        ksPixelConverters.px_convert32To16(&v, &fast, 1);
        float readFast, readCareful = ksPixelConverters.px_convert16To32Carefully(fast);
        ksPixelConverters.px_convert16To32(&careful, &readFast, 1);
        EXPECT_NEAR(readFast, v, std::ldexp(1.0f, -24)) << v;
        EXPECT_NEAR(readCareful, v, std::ldexp(1.0f, -25)) << v;
    }
}

TEST(KsPixelConverters, PlanarAndChunkyPixels)
{
    PathRestorer restore;
    const uint16_t alpha = ksPixelConverters.px_convert32To16Carefully(256.0f);
    EXPECT_EQ(alpha, 0x5C00);
    EXPECT_EQ(ksPixelConverters.px_convert16To32Carefully(alpha), 256.0f);
    for (KsKernelPath path : allPaths()) {
        ksSetKernelPath(path);
        for (int count : {0, 1, 5, 9}) {
            std::vector<uint16_t> p[4];
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < count; ++i)
                    p[k].push_back(uint16_t(0x3C00 + 64 * k + i));
            std::vector<float> chunky(4 * count + 4, -1.0f);
            ksPixelConverters.px_convert16x3PlanarTo32x4Chunky(p[0].data(), p[1].data(), p[2].data(), alpha,
                                                               chunky.data(), count);
            for (int i = 0; i < count; ++i) {
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(chunky[4 * i + k], expectedValue(p[k][i]));
                ASSERT_EQ(chunky[4 * i + 3], 256.0f);
            }
            ASSERT_EQ(chunky[4 * count], -1.0f);
            ksPixelConverters.px_convert16x4PlanarTo32x4Chunky(p[0].data(), p[1].data(), p[2].data(), p[3].data(),
                                                               chunky.data(), count);
            std::vector<uint16_t> q[4];
            for (auto& plane : q)
                plane.assign(count + 1, 0xBEEF);
            ksPixelConverters.px_convert32x4ChunkyTo16x4Planar(chunky.data(), q[0].data(), q[1].data(),
                                                               q[2].data(), q[3].data(), count);
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(std::vector<uint16_t>(q[k].begin(), q[k].begin() + count), p[k]);
                ASSERT_EQ(q[k][count], 0xBEEF);
            }
            q[3].assign(count + 1, 0xBEEF);
            ksPixelConverters.px_convert32x4ChunkyTo16x3Planar(chunky.data(), q[0].data(), q[1].data(),
                                                               q[2].data(), count);
            ASSERT_EQ(q[0][count], 0xBEEF);
            ASSERT_EQ(q[3][0], 0xBEEF);
        }
    }
}

namespace {
void replacement16To32(const uint16_t*, float* dst, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = 42.0f;
}
} // namespace

TEST(KsPixelConverters, ResolvedRoutinesReplaceOnlyTheirSlots)
{
    const KsPixelConverterSlots builtins = ksPixelConverters;
    std::vector<QByteArray> asked;
    ksResolvePixelConverters(
        [&](const char* name, const char* suffix) -> void* {
            asked.push_back(QByteArray(name) + suffix);
            return asked.back() == "px_convert16To32_avx1" ? reinterpret_cast<void*>(&replacement16To32) : nullptr;
        },
        QStringLiteral("_avx1"));
    ASSERT_EQ(asked.size(), 8u);
    EXPECT_EQ(asked.front(), "px_convert16To32_avx1");
    EXPECT_EQ(asked.back(), "px_convert32x4ChunkyTo16x3Planar_avx1");
    EXPECT_EQ(ksPixelConverters.px_convert16To32, &replacement16To32);
    EXPECT_EQ(ksPixelConverters.px_convert32To16, builtins.px_convert32To16);
    EXPECT_EQ(ksPixelConverters.px_convert16To32Carefully, builtins.px_convert16To32Carefully);

    // A module with none of the routines leaves every slot alone.
    ksResolvePixelConverters(static_cast<void*>(nullptr), QStringLiteral("_sse2"));
    EXPECT_EQ(ksPixelConverters.px_convert16To32, &replacement16To32);

    ksResetPixelConverters();
    EXPECT_EQ(ksPixelConverters.px_convert16To32, builtins.px_convert16To32);
}
