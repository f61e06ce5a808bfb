/*
 * Drives the colour converters and compares exact samples, mostly by running the same input on two
 * kernel paths and requiring identical bytes. The kernel path is process-wide state, so each
 * helper that changes it puts the best path back before other tests run. Two further tests rebuild
 * the expected codes by hand or compare the AVX2 path with the SSE2 one. Throughout, internal
 * pixels use a scale where 256 is full, and lookup tables are indexed by the square root of the
 * value divided by 256.
 */
#include "core/KsAlignedArray.h"
#include "pixel/KsRowKernels.h"
#include "color/KsColorTransform.h"
#include "color/KsFromInternalConverters.h"
#include "color/KsLut1x4.h"
#include "color/KsLut3x1.h"
#include "color/KsLut3x4.h"
#include "color/KsLut4x4.h"
#include "color/KsToInternalConverters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Runs f on the scalar path, restoring the best path afterwards.
struct ScalarPath
{
    // The switch is global, so all kernels called while the object lives take the scalar path. The
    // destructor goes to the best path and not to the one in force before, so nesting inside
    // another chosen path would lose that choice.
    ScalarPath() { ksSetKernelPath(KsKernelPath::Scalar); }
    ~ScalarPath() { ksSetKernelPath(ksBestKernelPath()); }
};

// The argument is the index of the result slot: 0 for the path in force on entry, which is
// normally the best one, and 1 for the scalar path.
template <typename F>
void onBothPaths(F f)
{
    // This call must come before the ScalarPath object exists, otherwise both runs would be scalar
    // and the comparison would prove nothing.
    f(0);
    ScalarPath scalar;
    f(1);
}

// Builds one ready transform for a single direction. The alpha flag adds one sample per pixel on
// the profile side.
KsColorTransform made(int format, int type, bool alpha, bool fromInternal, const KsColorProfileRef& profile)
{
    // The settings and the profile go in before the init call, which works from them.
    KsColorTransform t;
    t.setPixelFormat(format);
    t.setDataType(type);
    t.setHasAlpha(alpha);
    t.setProfile(profile);
    if (fromInternal)
        t.initFromInternal();
    else
        t.initToInternal();
    return t;
}

// Bytes per sample: type 0 has 1, type 1 has 2 and type 2 has 4, matching 8-bit, 16-bit and float
// samples.
int sampleSize(int type) { return type == 0 ? 1 : type == 1 ? 2 : 4; }
// Colour samples per pixel without alpha: format 0 has one, format 2 has four, the others three.
int channels(int format) { return format == 0 ? 1 : format == 2 ? 4 : 3; }

} // namespace

// Every sampled converter, both directions, every format, data type and
// alpha flag: the vectorised and scalar paths give the same bytes on
// random pixels (odd counts exercise the tails).
TEST(KsColorConverters, VectorAndScalarPathsAgree)
{
    // With only the scalar path available, the two runs would compare that path with itself.
    if (ksBestKernelPath() == KsKernelPath::Scalar)
        GTEST_SKIP() << "no vector path on this processor";
    std::mt19937 random(3);
    // The range goes below 0 and above 256 so that clamping is compared as well.
    std::uniform_real_distribution<float> value(-20.0f, 300.0f);
    const int count = 37;
    KsAlignedArray<KsPixel> internal(count);
    for (int i = 0; i < count; ++i)
        *internal.at(i) = KsPixel{value(random), value(random), value(random), value(random)};
    // Room for five 4-byte samples per pixel, 37 x 5 x 4 = 740 bytes, which covers the widest case
    // tested, four float samples. Narrower types read only the front of it.
    std::vector<uint8_t> profileSide(size_t(count) * 5 * 4);
    for (uint8_t& b : profileSide)
        b = uint8_t(random());
    for (int i = 0; i < count * 5; ++i) // float samples kept finite
        reinterpret_cast<float*>(profileSide.data())[i] = value(random);
    // Indexed by format number. The null profile only fills slot 2, so that slot 3 lines up with
    // format 3; the loop below leaves format 2 out.
    const KsColorProfileRef profiles[4] = {KsColorProfile::grayscaleGamma22(), KsColorProfile::sRGB(),
                                           KsColorProfile::nullProfile(), KsColorProfile::labD50()};
    for (int format : {0, 1, 3})
        for (int type : {0, 1, 2})
            for (bool alpha : {false, true}) {
                const KsColorTransform from = made(format, type, alpha, true, profiles[format]);
                const KsColorTransform to = made(format, type, alpha, false, profiles[format]);
                // The flag counts as 0 or 1 here: three channels with alpha in 16 bits give 37 x 4
                // x 2 = 296 bytes.
                const size_t bytes = size_t(count) * size_t(channels(format) + alpha) * size_t(sampleSize(type));
                std::vector<uint8_t> out[2];
                KsAlignedArray<KsPixel> in[2] = {KsAlignedArray<KsPixel>(count), KsAlignedArray<KsPixel>(count)};
                onBothPaths([&](int path) {
                    // Both buffers start from the same zeros, so a byte that just one path writes
                    // shows up as a difference.
                    out[path].assign(bytes, 0);
                    from.transform(internal.data(), out[path].data(), count);
                    to.transform(static_cast<const void*>(profileSide.data()), in[path].data(), count);
                });
                EXPECT_EQ(out[0], out[1]) << format << " " << type << " " << alpha;
                // Comparing memory is stricter than comparing floats: 0 and -0 differ, and equal
                // non-numbers match. All four floats of each pixel count, so alpha must be filled
                // in even when the source has none.
                EXPECT_EQ(0, memcmp(in[0].data(), in[1].data(), size_t(count) * sizeof(KsPixel)))
                    << format << " " << type << " " << alpha;
            }
}

TEST(KsColorConverters, CmykAndRgbToRgbPathsAgree)
{
    // Five nodes on each axis, filled with random values, so neighbouring nodes differ and an
    // interpolation slip changes the output.
    KsLut4x4 cmykIn(5);
    KsLut3x4 table(5);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k) {
                const float v[4] = {unit(random), unit(random), unit(random), unit(random)};
                table.setNode(i, j, k, v);
                // The same value goes to all five nodes along the last axis, so this table changes
                // only along its first three.
                for (int l = 0; l < 5; ++l)
                    cmykIn.setNode(i, j, k, l, v);
            }
    // Seven is odd and not a multiple of four, so pixels are left over after any block of two or
    // four.
    const int count = 7;
    // Five samples per CMYK pixel: four inks and alpha.
    uint8_t rgb[3 * count], cmyk8[5 * count];
    for (uint8_t& b : rgb)
        b = uint8_t(random());
    for (uint8_t& b : cmyk8)
        b = uint8_t(random());
    alignas(16) KsPixel px[count];
    // Alpha reaches up to 300, past the full value of 256, so its clamping is compared too.
    for (KsPixel& p : px)
        p = KsPixel{unit(random) * 256, unit(random) * 256, unit(random) * 256, unit(random) * 300};
    uint8_t rgbOut[2][3 * count];
    uint16_t cmykOut[2][5 * count];
    alignas(16) KsPixel cmykPixels[2][count];
    alignas(16) KsPixel display[2][count];
    onBothPaths([&](int path) {
        ksRgb8ToRgb8(rgb, rgbOut[path], count, table);
        ksInternalToCmyk<uint16_t, true>(px, cmykOut[path], count, table);
        ksCmykToInternal<uint8_t, true>(cmyk8, cmykPixels[path], count, cmykIn);
        ksInternalToDisplay(px, display[path], count, table);
    });
    // The size is that of one path's row, here 21 bytes, because sizeof is applied to the inner
    // array.
    EXPECT_EQ(0, memcmp(rgbOut[0], rgbOut[1], sizeof rgbOut[0]));
    EXPECT_EQ(0, memcmp(cmykOut[0], cmykOut[1], sizeof cmykOut[0]));
    EXPECT_EQ(0, memcmp(cmykPixels[0], cmykPixels[1], sizeof cmykPixels[0]));
    EXPECT_EQ(0, memcmp(display[0], display[1], sizeof display[0]));
}

TEST(KsColorConverters, EncodingsAndAlpha)
{
    // All eight nodes will hold one colour, so the lookup gives the same result for any pixel and
    // the checks below see only the encoding of the samples.
    KsLut3x4 half(2);
    KsLut1x4 gray(256);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                const float v[4] = {0.5f, 1.0f, 0.998f, 1.0f};
                half.setNode(i, j, k, v);
            }
    for (int i = 0; i < 256; ++i) {
        // Only the first component follows the gray code; the other two stay at 0.5, which makes
        // their expected output independent of the input.
        const float v[4] = {float(i) / 255.0f, 0.5f, 0.5f, 1.0f};
        gray.setNode(i, v);
    }
    // The alphas are full, above full and below zero, one for each clamping case.
    alignas(16) KsPixel px[3] = {{-5, 300, 100, 256}, {10, 10, 10, 300}, {10, 10, 10, -5}};
    onBothPaths([&](int path) {
        uint8_t rgba8[12];
        uint16_t rgba16[12];
        float rgbaF[12];
        ksInternalToColor<uint8_t, true>(px, rgba8, 3, half);
        ksInternalToColor<uint16_t, true>(px, rgba16, 3, half);
        ksInternalToColor<float, true>(px, rgbaF, 3, half);
        // 0.5 x 65535 = 32767.5 rounds to the even 32768, whose high byte is 128.
        EXPECT_EQ(rgba8[0], 128) << path; // 32768 >> 8
        EXPECT_EQ(rgba8[1], 255) << path;
        // 0.998 x 65535 rounds to 65404, and 65404 >> 8 = 255. Rounding straight to 8 bits would
        // give 254, so this value tells the two methods apart.
        EXPECT_EQ(rgba8[2], 255) << path << ": the high byte of round(0.998 x 65535)";
        EXPECT_EQ(rgba8[3], 255) << path;
        EXPECT_EQ(rgba16[7], 65535) << path;
        EXPECT_EQ(rgba8[11], 0) << path;
        // Float output passes alpha through unclamped, unlike the integer outputs, where 300
        // becomes the top code and -5 becomes 0.
        EXPECT_EQ(rgbaF[7], 300.0f) << path;
        EXPECT_EQ(rgbaF[11], -5.0f) << path;
        // Float colour is the table value times 256, so 0.5 gives 128.
        EXPECT_EQ(rgbaF[0], 128.0f) << path;

        // Two pixels of gray and alpha: black with zero alpha, then white with full alpha.
        const uint8_t codes[4] = {0, 0, 255, 255};
        alignas(16) KsPixel out[2];
        ksGrayToInternal<uint8_t, true>(codes, out, 2, gray);
        EXPECT_EQ(out[0].r, 0.0f) << path;
        // Table values are squared on the way to internal: 256 x 0.5 x 0.5 = 64.
        EXPECT_EQ(out[0].g, 64.0f) << path;
        EXPECT_EQ(out[0].a, 0.0f) << path;
        EXPECT_EQ(out[1].a, 256.0f) << path;
        // Read without alpha, the one remaining gray sample must yield full alpha. The slot held 0
        // from the call above, so 256 proves that it was written.
        ksGrayToInternal<uint8_t, false>(codes + 2, out, 1, gray);
        EXPECT_EQ(out[0].a, 256.0f) << path;
        const float floats[2] = {512.0f, 300.0f};
        ksGrayToInternal<float, true>(floats, out, 1, gray);
        // The gray input of 512 is twice full scale and is held at the top of the table, about
        // 255.95, while the alpha of 300 is passed on as it is.
        EXPECT_NEAR(out[0].r, 256.0f * (0.9999f * 0.9999f), 0.1f) << path;
        EXPECT_EQ(out[0].a, 300.0f) << path;

        // Display alpha is clamped to 0..256.
        alignas(16) KsPixel shown[3];
        ksInternalToDisplay(px, shown, 3, half);
        EXPECT_EQ(shown[1].a, 256.0f) << path;
        EXPECT_EQ(shown[2].a, 0.0f) << path;
        // Display output is not squared: 0.5 x 256 = 128.
        EXPECT_EQ(shown[0].r, 128.0f) << path;

        // A count of zero writes nothing.
        uint8_t untouched[3] = {7, 7, 7};
        ksInternalToColor<uint8_t, false>(px, untouched, 0, half);
        EXPECT_EQ(untouched[0], 7);
    });
}

TEST(KsColorConverters, WarningColourPaintsOutOfGamutNodes)
{
    KsLut3x4 out(2);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                // The fourth component of a node marks its gamut state. Zero here makes every node
                // count as outside, whereas the tables above used 1.
                const float v[4] = {0.25f, 0.25f, 0.25f, 0.0f};
                out.setNode(i, j, k, v);
            }
    // Three pixels cover a pair and an odd one left over.
    alignas(16) KsPixel px[3] = {{10, 10, 10, 256}, {20, 20, 20, 256}, {30, 30, 30, 256}};
    // The warning colour is given in 16-bit samples and an 8-bit output takes the high bytes, so
    // 0xFF00 becomes 0xFF and 0x1000 becomes 0x10.
    const uint16_t warning[4] = {0xFF00, 0x1000, 0x0000, 0xFFFF};
    onBothPaths([&](int path) {
        uint8_t rgb[9];
        ksInternalToColor<uint8_t, false>(px, rgb, 3, out, warning);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rgb[3 * i], 0xFF) << path;
            EXPECT_EQ(rgb[3 * i + 1], 0x10) << path;
        }
        ksInternalToColor<uint8_t, false>(px, rgb, 3, out);
        // 0.25 x 65535 rounds to 16384, and 16384 >> 8 = 64.
        EXPECT_EQ(rgb[0], 64) << path << ": without a warning colour the table colour stays";
    });
}

TEST(KsColorConverters, MatrixConverters)
{
    // Row-major order: red is 1 x 1 + 2 x 2 = 5, green is 2 and blue is 2 x 3 = 6. A transposed
    // reading would give red 1.
    const float m[9] = {1, 2, 0, 0, 1, 0, 0, 0, 2};
    alignas(16) KsPixel px[1] = {{1, 2, 3, 7}};
    float triple[3];
    ksMatrixPixelsToTriples(px, triple, 1, m);
    EXPECT_EQ(triple[0], 5.0f);
    alignas(16) KsPixel out[1];
    ksMatrixPixels(px, out, 1, m);
    EXPECT_EQ(out[0].b, 6.0f);
    // Pixel to pixel keeps the source alpha of 7; a triple has no alpha, so the conversion further
    // down must supply 256.
    EXPECT_EQ(out[0].a, 7.0f);
    ksMatrixTriplesToPixels(triple, out, 1, m);
    EXPECT_EQ(out[0].a, 256.0f);
    // Applies the matrix a second time to the triple (5, 2, 6), giving 5 + 2 x 2 = 9.
    EXPECT_EQ(out[0].r, 5.0f + 2.0f * 2.0f);
}

// The vector path of the colour converter on edge pixels (non-numbers,
// infinities, negatives, values beyond the scale) over a table whose
// values leave 0..1: every sample is the packed lookup's value coded as
// round-half-even(y 65535) within 0..65535 (the high byte for 8 bits), and
// the alpha sample that of clamp(a / 256, 0, 1).
TEST(KsColorConverters, VectorColourPathOnEdgePixels)
{
    if (ksBestKernelPath() == KsKernelPath::Scalar)
        GTEST_SKIP() << "no vector path on this processor";
    const int n = 9;
    KsLut3x4 table(n);
    std::mt19937 random(17);
    // Nodes slightly outside 0..1 make the interpolated results cross both ends of the code range.
    std::uniform_real_distribution<float> node(-0.1f, 1.1f);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const float v[4] = {node(random), node(random), node(random), node(random)};
                table.setNode(i, j, k, v);
            }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {nan, inf, -inf, -0.0f, 0.0f, -5.0f, 1e-40f, 64.0f, 128.0f, 255.999f, 256.0f, 1e30f};
    std::vector<KsPixel> list;
    for (float r : edges)
        for (float g : edges)
            for (float b : edges)
                list.push_back(KsPixel{r, g, b, g});
    std::uniform_real_distribution<float> value(-20.0f, 300.0f);
    for (int i = 0; i < 1000; ++i) // an even count: every pixel on the vector path
        list.push_back(KsPixel{value(random), value(random), value(random), value(random)});
    const int count = int(list.size());
    KsAlignedArray<KsPixel> pixels(count);
    std::copy(list.begin(), list.end(), pixels.data());
    // The expected coding. In the default rounding mode nearbyint takes ties to even, and a
    // non-number, which is unequal to itself, becomes 0.
    auto code = [](float y) {
        const float c = std::nearbyint(y * 65535.0f);
        return c != c ? 0 : int(std::min(65535.0f, std::max(0.0f, c)));
    };
    auto unit = [](float v) {
        // The factor is exactly 1/256. A non-number fails the comparison and so becomes 1, not 0;
        // the order of the operands matters here.
        const float x = v * 0.00390625f;
        return std::max(0.0f, x < 1.0f ? x : 1.0f);
    };
    std::vector<uint8_t> bytes(size_t(count) * 4);
    std::vector<uint16_t> words(size_t(count) * 4);
    // The 8-bit run has no alpha and the 16-bit run has it, hence the strides of 3 and 4 in the
    // checks.
    ksInternalToColor<uint8_t, false>(pixels.data(), bytes.data(), count, table);
    ksInternalToColor<uint16_t, true>(pixels.data(), words.data(), count, table);
    for (int i = 0; i < count; ++i) {
        const KsPixel& p = *pixels.at(i);
        // Colour goes through the square root before the lookup; the fourth lane is not a
        // coordinate and stays 0.
        alignas(16) const float c[4] = {ksFastSqrt(unit(p.r)), ksFastSqrt(unit(p.g)), ksFastSqrt(unit(p.b)), 0.0f};
        float y[4];
        table.tetrahedral(c, y);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(bytes[size_t(3 * i + k)], code(y[k]) >> 8) << i << " " << k;
            EXPECT_EQ(words[size_t(4 * i + k)], code(y[k])) << i << " " << k;
        }
        // Alpha skips both square root and table: 128 gives 0.5 and so the code 32768.
        EXPECT_EQ(words[size_t(4 * i + 3)], code(unit(p.a))) << i;
    }
}

// The eight-pixel AVX2 forms of the 8- and 16-bit RGB conversions against
// the four-lane form they stand in for: the same samples for every pixel, at
// every length from 0 to 37 and every start within a row (its blocks, the
// pairs and the odd pixel after them), on edge values, pixels on the
// table's nodes and table values far outside 0..1 or not numbers; nothing
// is written past the last pixel.
TEST(KsColorConverters, EightPixelRgbFormsMatchTheFourLaneForm)
{
    // Asks for AVX2 exactly, since a best path of SSE2 would leave no eight-pixel form to compare.
    if (ksBestKernelPath() != KsKernelPath::Avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    const int n = 9;
    KsLut3x4 table(n);
    std::mt19937 random(23);
    std::uniform_real_distribution<float> node(-0.2f, 1.2f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The last two land at or next to the rounding ties 0.5 and 1.5, where a different rounding
    // rule would show.
    const float wild[] = {nan, 1e30f, -1e30f, -0.5f, 2.0f, 0.5f / 65535.0f, 1.5f / 65535.0f};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                float v[4] = {node(random), node(random), node(random), node(random)};
                // Scatters the wild values over nodes whose indices sum to 0, 11 or 22, and only
                // into colour components. Node (3, 4, 4), for example, gets -0.5 in component 1.
                if ((i + j + k) % 11 == 0)
                    v[(i + k) % 3] = wild[(i * n + j) % 7];
                table.setNode(i, j, k, v);
            }
    const float edges[] = {nan, inf, -inf, -0.0f, 0.0f, -5.0f, 1e-40f, 64.0f, 128.0f, 255.999f, 256.0f, 300.0f, 1e30f};
    std::vector<KsPixel> list;
    for (float r : edges)
        for (float g : edges)
            for (float b : edges)
                list.push_back(KsPixel{r, g, b, 256.0f});
    const float cells = float(n - 1);
    // The inverse of the square-root indexing: with 8 cells, at(4) = 256 x 16 / 64 = 64, and the
    // root of 64 / 256 is 0.5, which is node 4.
    auto at = [cells](int m) { return 256.0f * float(m) * float(m) / (cells * cells); };
    for (int i = 0; i < n; ++i) // the nodes' own values
        for (int j = 0; j < n; j += 2)
            for (int k = 0; k < n; k += 3)
                list.push_back(KsPixel{at(i), at(j), at(k), 256.0f});
    std::uniform_real_distribution<float> value(-20.0f, 300.0f);
    for (int i = 0; i < 600; ++i)
        list.push_back(KsPixel{value(random), value(random), value(random), value(random)});
    const int count = int(list.size());
    KsAlignedArray<KsPixel> pixels(count);
    std::copy(list.begin(), list.end(), pixels.data());
    const int guard = 32;
    // Converts one stretch on the given path and returns the whole buffer, guard included. The
    // first argument only carries the sample type.
    auto run = [&](auto sample, KsKernelPath path, int first, int length) {
        using Sample = decltype(sample);
        ksSetKernelPath(path);
        // Thirty-two guard samples follow the output. Comparing whole vectors therefore also
        // catches a path that changes something past the last pixel.
        std::vector<Sample> out(size_t(length) * 3 + guard, Sample(0xA5));
        ksInternalToColor<Sample, false>(pixels.at(first), out.data(), length, table);
        // Restored before returning, so a failed check in the caller cannot leave a lesser path in
        // force.
        ksSetKernelPath(ksBestKernelPath());
        return out;
    };
    auto agree = [&](auto sample) {
        EXPECT_EQ(run(sample, KsKernelPath::Avx2, 0, count), run(sample, KsKernelPath::Sse2, 0, count));
        for (int length = 0; length <= 37; ++length)
            for (int first = 0; first + length <= count; first += 97 + length)
                ASSERT_EQ(run(sample, KsKernelPath::Avx2, first, length), run(sample, KsKernelPath::Sse2, first, length))
                    << sizeof(sample) * 8 << " bits, length " << length << " from " << first;
    };
    agree(uint8_t());
    agree(uint16_t());
    // With no pixels the buffer is guard alone, and all of it must keep the fill value.
    const std::vector<uint8_t> none = run(uint8_t(), KsKernelPath::Avx2, 0, 0);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint8_t b) { return b == 0xA5; }));
}
