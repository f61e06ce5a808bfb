#include "pixel/KsPixelSpans.h"

#include "pixel/KsPixelConverters.h"
#include "pixel/KsRowKernels.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Runs a check once on the scalar path and once on the best vector path.
template <typename Check>
void onBothPaths(Check check)
{
    const KsKernelPath saved = ksKernelPath();
    for (KsKernelPath path : {KsKernelPath::Scalar, ksBestKernelPath()}) {
        ksSetKernelPath(path);
        SCOPED_TRACE(path == KsKernelPath::Scalar ? "scalar" : "vector");
        check();
    }
    ksSetKernelPath(saved);
}

std::vector<KsPixel> run(int n)
{
    std::vector<KsPixel> v(size_t(n) + 1);
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = KsPixel(float(i) * 3.25f, 256.0f - float(i), float(i % 5) * 60.0f - 20.0f, float(i * 37 % 300));
    return v;
}

} // namespace

TEST(KsPixelSpans, IntegerConversions)
{
    onBothPaths([] {
        const KsPixel px[3] = {{256, 128, 0, 300}, {-1, 0.5f, 1, 0}, {256, 128, 0, 256}};
        KsRGBA16 out[3];
        ksPixelsToRGBA16(px, out, 3);
        EXPECT_EQ(out[0].R, 65535);
        EXPECT_EQ(out[0].G, 32768);
        EXPECT_EQ(out[0].A, 65535);
        EXPECT_EQ(out[1].R, 0);
        EXPECT_EQ(out[1].B, 256);
        uint32_t words[3];
        ksPixelsToArgb32(px, words, 3);
        EXPECT_EQ(words[2], 0xFFFF8000u);
        const uint8_t rgb[3] = {0x12, 0x34, 0x56};
        uint8_t back[3];
        ksRgb24ToArgb32(rgb, words, 1);
        EXPECT_EQ(words[0], 0xFF123456u);
        words[0] = 0x07123456u;
        ksArgb32ToRgb24(words, back, 1);
        EXPECT_EQ(std::memcmp(back, rgb, 3), 0);
    });
}

TEST(KsPixelSpans, VectorAndScalarFormsAgreeOnEveryLength)
{
    for (int n = 0; n <= 13; ++n) {
        const std::vector<KsPixel> src = run(n);
        std::vector<uint32_t> argb[2];
        std::vector<KsRGBA16> gray[2];
        std::vector<float> planes[2];
        std::vector<KsPixel> flat[2], reversed[2], averaged[2], blended[2];
        std::vector<float> mask(size_t(n) + 1, 0.3f);
        // Exactly 3n bytes, so the address checker sees a read past the row.
        std::vector<uint8_t> rgb(3 * size_t(n));
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i * 29 + 7);
        std::vector<uint32_t> fromRgb[2];
        int k = 0;
        onBothPaths([&] {
            argb[k].resize(size_t(n) + 1);
            gray[k].resize(size_t(n) + 1);
            planes[k].assign(4 * (size_t(n) + 1), 0.0f);
            flat[k] = reversed[k] = averaged[k] = blended[k] = std::vector<KsPixel>(size_t(n) + 1, KsPixel(0, 0, 0, 0));
            float* p = planes[k].data();
            const size_t m = size_t(n) + 1;
            ksPixelsToArgb32(src.data(), argb[k].data(), n);
            ksPixelChannelToGrayRGBA16(1, src.data(), gray[k].data(), n);
            ksPixelsToPlanes4(src.data(), p, p + m, p + 2 * m, p + 3 * m, n);
            ksFlattenPixels(src.data(), flat[k].data(), n, KsPixel(10, 20, 30, 0));
            ksCopyPixelsReversed(src.data(), reversed[k].data(), n);
            ksAveragePixels2x2(src.data(), src.data(), averaged[k].data(), n);
            ksBlendMasked(src.data(), flat[k].data(), mask.data(), blended[k].data(), n);
            fromRgb[k].assign(size_t(n) + 1, 0u);
            ksRgb24ToArgb32(rgb.data(), fromRgb[k].data(), n);
            std::vector<uint8_t> back(3 * size_t(n));
            ksArgb32ToRgb24(fromRgb[k].data(), back.data(), n);
            EXPECT_EQ(back, rgb) << n;
            ++k;
        });
        EXPECT_EQ(argb[0], argb[1]) << n;
        EXPECT_EQ(fromRgb[0], fromRgb[1]) << n;
        if (n > 0) {
            EXPECT_EQ(fromRgb[1][size_t(n - 1)], 0xFF000000u | uint32_t(rgb[size_t(3 * n - 3)]) << 16
                                                    | uint32_t(rgb[size_t(3 * n - 2)]) << 8 | rgb[size_t(3 * n - 1)]);
        }
        EXPECT_EQ(std::memcmp(gray[0].data(), gray[1].data(), gray[0].size() * 8), 0) << n;
        EXPECT_EQ(planes[0], planes[1]) << n;
        EXPECT_EQ(std::memcmp(flat[0].data(), flat[1].data(), flat[0].size() * 16), 0) << n;
        EXPECT_EQ(std::memcmp(reversed[0].data(), reversed[1].data(), reversed[0].size() * 16), 0) << n;
        EXPECT_EQ(std::memcmp(averaged[0].data(), averaged[1].data(), averaged[0].size() * 16), 0) << n;
        EXPECT_EQ(std::memcmp(blended[0].data(), blended[1].data(), blended[0].size() * 16), 0) << n;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(reversed[0][size_t(n - 1 - i)].r, src[size_t(i)].r);
    }
}

TEST(KsPixelSpans, MendedEdges)
{
    onBothPaths([] {
        // Opaque white stays white; a transparent pixel shows the background.
        const uint8_t rgba[8] = {255, 255, 255, 255, 255, 0, 0, 0};
        uint8_t rgb[6];
        ksFlattenRgba8(rgba, rgb, 2, QColor(0, 0, 255));
        const uint8_t expected[6] = {255, 255, 255, 0, 0, 255};
        EXPECT_EQ(std::memcmp(rgb, expected, 6), 0);

        // An odd count repeats each run's last pixel.
        const KsPixel a[3] = {{0, 0, 0, 0}, {4, 4, 4, 4}, {8, 8, 8, 8}};
        const KsPixel b[3] = {{0, 0, 0, 0}, {4, 4, 4, 4}, {16, 16, 16, 16}};
        KsPixel out[3] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
        ksAveragePixels2x2(a, b, out, 3);
        EXPECT_EQ(out[0].r, 2.0f);
        EXPECT_EQ(out[1].r, 12.0f);
        EXPECT_EQ(out[2].r, -1.0f);

        // A channel outside 0..3 writes nothing.
        KsRGBA16 gray[2] = {{1, 2, 3, 4}, {1, 2, 3, 4}};
        ksPixelChannelToGrayRGBA16(4, a, gray, 2);
        ksPixelChannelToGrayRGBA16(-1, a, gray, 2);
        EXPECT_EQ(gray[1].B, 3);
        ksPixelChannelToGrayRGBA16(3, a + 1, gray, 2);
        EXPECT_EQ(gray[0].R, 1024);
        EXPECT_EQ(gray[1].A, 2048);

        // Copies of any sub-row: odd start, odd length.
        std::vector<KsPixel> src = run(21), dst(21, KsPixel(0, 0, 0, 0));
        KsPixel* unaligned = reinterpret_cast<KsPixel*>(reinterpret_cast<char*>(dst.data()) + 4);
        ksCopyChunkyPixels(src.data() + 1, unaligned, 19);
        EXPECT_EQ(std::memcmp(unaligned, src.data() + 1, 19 * sizeof(KsPixel)), 0);
    });
}

TEST(KsPixelSpans, CompositingRules)
{
    onBothPaths([] {
        const KsPixel src[2] = {{200, 100, 50, 0}, {10, 20, 30, 256}};
        KsPixel out[2];
        ksFlattenPixels(src, out, 2, KsPixel(128, 128, 128, 0));
        EXPECT_EQ(out[0].r, 128.0f);
        EXPECT_EQ(out[0].a, 256.0f);
        EXPECT_EQ(out[1].g, 20.0f);

        const KsPixel a[2] = {{100, 50, 25, 200}, {5, 5, 5, 0}};
        const KsPixel b[2] = {{1, 2, 3, 100}, {7, 7, 7, 0}};
        const float mask[2] = {1.0f, 1.0f};
        ksBlendMasked(a, b, mask, out, 2);
        EXPECT_NEAR(out[0].r, 100.0f, 1e-4);
        EXPECT_EQ(out[0].a, 200.0f);
        EXPECT_EQ(out[1].r, 0.0f);
        EXPECT_EQ(out[1].a, 0.0f);

        KsPixel dst[1] = {{100, 100, 100, 256}};
        const KsPixel over[1] = {{128, 0, 0, 128}};
        ksCompositeOver(over, dst, 1.0f, 1);
        EXPECT_EQ(dst[0].r, 178.0f);
        EXPECT_EQ(dst[0].a, 256.0f);
    });
    KsPixel last[3] = {{0, 0, 0, 256}, {0, 0, 0, 256}, {0, 0, 0, 255.9f}};
    EXPECT_FALSE(ksAllOpaque(last, 3));
    EXPECT_TRUE(ksAllOpaque(last, 2));
    EXPECT_TRUE(ksAllOpaque(last, 0));
}

TEST(KsPixelSpans, ReflectPad)
{
    KsPixel row[9];
    for (int i = 0; i < 9; ++i)
        row[i] = KsPixel(float(i), 0, 0, 0);
    ksReflectPad(row, 2, 5, 9);
    const float expected[9] = {3, 2, 2, 3, 4, 5, 5, 4, 3};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(row[i].r, expected[i]) << i;
    // Margins wider than the valid part keep reflecting inside it.
    KsPixel narrow[6];
    for (int i = 0; i < 6; ++i)
        narrow[i] = KsPixel(float(i), 0, 0, 0);
    ksReflectPad(narrow, 4, 4, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(narrow[i].r, 4.0f) << i;
}

namespace {

// Pixels of half codes: channel 0 takes every code in turn and the others
// run through the codes in other orders; filled pixels of n, plus spare
// words.
std::vector<uint16_t> everyHalfCode(int n, int filled, int spare)
{
    std::vector<uint16_t> halves(4 * size_t(n) + size_t(spare));
    for (int i = 0; i < filled; ++i) {
        uint16_t* p = &halves[4 * size_t(i)];
        p[0] = uint16_t(i);
        p[1] = uint16_t(i * 40503 + 12345);
        p[2] = uint16_t(65535 - i);
        p[3] = uint16_t(i ^ 0x5555);
    }
    return halves;
}

// The codes decoded through the converter slot on the current path.
std::vector<float> decodedThroughSlot(const std::vector<uint16_t>& halves)
{
    std::vector<float> decoded(halves.size());
    ksPixelConverters.px_convert16To32(halves.data(), decoded.data(), int(halves.size()));
    return decoded;
}

} // namespace

// Every half code in every colour channel, on every kernel path, at
// starts and lengths that leave every tail of the vector steps: the words
// of decoding the run and converting it to 8 bits, with alpha 255. The
// codes include zeros of both signs, subnormals, negatives and the top
// binade above 65536.
TEST(KsPixelSpans, HalfPixelsToRgb32MatchesDecodingThenConverting)
{
    const int n = 65536;
    const std::vector<uint16_t> halves = everyHalfCode(n, n, 16);
    const KsKernelPath saved = ksKernelPath();
    ksSetKernelPath(KsKernelPath::Scalar);
    const std::vector<float> decoded = decodedThroughSlot(halves);
    std::vector<uint32_t> expected(size_t(n) + 4);
    ksPixelsToArgb32(reinterpret_cast<const KsPixel*>(decoded.data()), expected.data(), n + 4);
    for (uint32_t& w : expected)
        w |= 0xff000000u;
    for (KsKernelPath path : {KsKernelPath::Scalar, KsKernelPath::Sse2, KsKernelPath::Avx2}) {
        ksSetKernelPath(path);
        SCOPED_TRACE(int(ksKernelPath()));
        for (const auto& [start, count] : {std::pair{0, n}, {1, n - 1}, {2, 5}, {3, 7}, {5, 0}, {7, 1}}) {
            std::vector<uint32_t> words(size_t(count) + 1, 0x12345678u);
            ksHalfPixelsToRgb32(&halves[4 * size_t(start)], words.data(), count);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(words[size_t(i)], expected[size_t(start + i)]) << "pixel " << start + i;
            EXPECT_EQ(words[size_t(count)], 0x12345678u) << "nothing written past the run";
        }
    }
    ksSetKernelPath(saved);
}

namespace {

uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

} // namespace

// Every half code in every channel, on every kernel path, at starts and
// lengths that leave every tail of the vector steps, into three and four
// planes: the bits of decoding the run and splitting it into planes. The
// codes include zeros of both signs, subnormals and the exponent-31 codes
// (infinities and NaNs elsewhere, the top binade here).
TEST(KsPixelSpans, HalfPixelsToPlanesMatchesDecodingThenSplitting)
{
    const int n = 65536;
    const std::vector<uint16_t> halves = everyHalfCode(n, n + 16, 64);
    const KsKernelPath saved = ksKernelPath();
    ksSetKernelPath(KsKernelPath::Scalar);
    const std::vector<float> decoded = decodedThroughSlot(halves);
    const float kMark = -1234.5f;
    for (KsKernelPath path : {KsKernelPath::Scalar, KsKernelPath::Sse2, KsKernelPath::Avx2}) {
        ksSetKernelPath(path);
        SCOPED_TRACE(int(ksKernelPath()));
        for (int planeCount : {3, 4}) {
            for (const auto& [start, count] : {std::pair{0, n}, {1, n - 1}, {3, 7}, {5, 0}, {7, 1}, {9, 17}, {2, 23}}) {
                SCOPED_TRACE(testing::Message() << planeCount << " planes from " << start << ", " << count);
                std::vector<std::vector<float>> planes(4, std::vector<float>(size_t(count) + 1, kMark));
                float* rows[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
                ksHalfPixelsToPlanes(&halves[4 * size_t(start)], rows, planeCount, count);
                for (int k = 0; k < 4; ++k) {
                    for (int i = 0; i < count; ++i) {
                        const float want = k < planeCount ? decoded[4 * size_t(start + i) + size_t(k)] : kMark;
                        ASSERT_EQ(bitsOf(planes[size_t(k)][size_t(i)]), bitsOf(want)) << "plane " << k << " pixel " << i;
                    }
                    EXPECT_EQ(planes[size_t(k)][size_t(count)], kMark) << "nothing written past the run";
                }
            }
        }
    }
    ksSetKernelPath(saved);
}

// The streaming form of the tile encoder gives the row encoder's codes,
// bit for bit, on every kernel path: on rows that mix ordinary values with
// zeros of both signs, subnormals, the edges of the normal range and of
// the top binade, the largest codes, infinities and NaNs, at pixel counts
// that leave every tail, into destinations on and off the 16-byte
// boundary its stores need; nothing is written past the run.
TEST(KsPixelSpans, FloatsToHalfPixelsGivesTheRowEncodersCodes)
{
    const float specials[] = {0.0f, -0.0f, std::ldexp(1.0f, -24), -std::ldexp(1.0f, -15), std::ldexp(1.0f, -14),
                              -std::nextafter(std::ldexp(1.0f, -14), 0.0f), 65504.0f,
                              std::nextafter(65520.0f, 0.0f), -65520.0f, 131008.0f, -1e9f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> row;
    for (float special : specials)
        for (int at = 0; at < 16; ++at)
            for (int i = 0; i < 16; ++i)
                row.push_back(i == at ? special : 0.75f + float(i) * 13.5f);
    const int pixels = int(row.size() / 4);
    const KsKernelPath saved = ksKernelPath();
    for (KsKernelPath path : {KsKernelPath::Scalar, KsKernelPath::Sse2, KsKernelPath::Avx2}) {
        ksSetKernelPath(path);
        SCOPED_TRACE(int(ksKernelPath()));
        std::vector<uint16_t> want(row.size());
        ksPixelConverters.px_convert32To16(row.data(), want.data(), int(row.size()));
        for (const auto& [offset, count] : {std::pair{0, pixels}, {0, pixels - 1}, {1, pixels - 3}, {0, 5}, {3, 1},
                                            {0, 0}}) {
            SCOPED_TRACE(testing::Message() << count << " pixels at code " << offset);
            alignas(32) static uint16_t out[4096 + 64];
            ASSERT_LE(size_t(offset + 4 * count), sizeof out / sizeof out[0]);
            std::fill(std::begin(out), std::end(out), uint16_t(0xABCD));
            for (bool streaming : {false, true}) {
                ksFloatsToHalfPixels(row.data(), out + offset, count, streaming);
                for (int i = 0; i < 4 * count; ++i)
                    ASSERT_EQ(out[offset + i], want[size_t(i)]) << "sample " << i << " streaming " << streaming;
                EXPECT_EQ(out[offset + 4 * count], 0xABCD) << "nothing written past the run";
            }
        }
    }
    ksSetKernelPath(saved);
}

namespace {

// Planes to pixels on every kernel path give the scalar form's bits, NaN
// payloads and signed zeros included, for every length around the
// four- and eight-pixel steps; nothing is written past the row.
TEST(KsPixelSpans, PlanesToPixelsOnEveryPath)
{
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f, 1e-40f,
                              -std::numeric_limits<float>::infinity(), -3.5f, 1e30f};
    constexpr int kMost = 41;
    std::vector<float> planes[4];
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < kMost; ++i)
            planes[p].push_back((i * 7 + p) % 5 == 0 ? specials[(i + p) % 7] : float(i * 13 + p) * 0.37f);
    const KsKernelPath saved = ksKernelPath();
    for (int n = 0; n <= kMost - 1; ++n)
        for (bool four : {false, true}) {
            std::vector<KsPixel> expected(size_t(n) + 1, KsPixel(-1, -1, -1, -1));
            for (int i = 0; i < n; ++i)
                expected[size_t(i)] = KsPixel(planes[0][size_t(i)], planes[1][size_t(i)], planes[2][size_t(i)],
                                              four ? planes[3][size_t(i)] : 256.0f);
            for (KsKernelPath path : {KsKernelPath::Scalar, KsKernelPath::Sse2, KsKernelPath::Avx2}) {
                ksSetKernelPath(path);
                std::vector<KsPixel> out(size_t(n) + 1, KsPixel(-1, -1, -1, -1));
                if (four)
                    ksPlanes4ToPixels(planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(),
                                      out.data(), n);
                else
                    ksPlanes3ToPixels(planes[0].data(), planes[1].data(), planes[2].data(), out.data(), n);
                EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(KsPixel)), 0)
                    << "n " << n << " four planes " << four << " path " << int(ksKernelPath());
            }
        }
    ksSetKernelPath(saved);
}

} // namespace
