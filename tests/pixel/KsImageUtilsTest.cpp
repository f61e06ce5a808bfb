/*
 * Checks orientation codes, conversion to 32-bit words, clipped fills and copies, colour
 * transforms and automatic contrast on small images. The orientation tests share two helpers:
 * numbered() makes images whose pixels tell where they came from, and sourceOf() states
 * independently which source pixel each code should show. Images, rectangles and float pixel
 * buffers are all held against that one mapping. The other tests compare with words worked out by
 * hand.
 */
#include "core/KsEx.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsImageUtils.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstring>
#include <vector>

namespace {

// A W x H image whose every pixel is distinct: 0xff000000 | x << 8 | y.
QImage numbered(int w, int h)
{
    // y must stay below 256, or it would run into the bits of x. x may be larger: 299 is 0x12b,
    // which puts 0x01 in red and 0x2b in green.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, 0xff000000u | uint32_t(x) << 8 | uint32_t(y));
    return image;
}

// Source position of target pixel (x, y) for a source of W x H.
QPoint sourceOf(int code, int x, int y, int w, int h)
{
    switch (code) {
    case 1: return QPoint(y, h - 1 - x);
    case 2: return QPoint(w - 1 - x, h - 1 - y);
    case 3: return QPoint(w - 1 - y, x);
    case 4: return QPoint(w - 1 - x, y);
    case 5: return QPoint(x, h - 1 - y);
    case 6: return QPoint(y, x);
    case 7: return QPoint(w - 1 - y, h - 1 - x);
    default: return QPoint(x, y);
    }
}

TEST(KsImageUtilsTest, OrientQImageMovesEveryPixelAsEachCodeSays)
{
    const int w = 5, h = 3;
    const QImage src = numbered(w, h);
    // Codes -1 and 8 lie just outside the range and must give the image back unchanged. The sides
    // 5 and 3 differ, so a missing swap shows in the size.
    for (int code = -1; code <= 8; ++code) {
        const QImage out = ksOrientQImage(src, code);
        const bool swapped = code == 1 || code == 3 || code == 6 || code == 7;
        ASSERT_EQ(out.size(), swapped ? QSize(h, w) : QSize(w, h)) << "code " << code;
        ASSERT_EQ(out.format(), QImage::Format_RGB32);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QPoint s = sourceOf(code, x, y, w, h);
                ASSERT_EQ(out.pixel(x, y), src.pixel(s)) << "code " << code << " at " << x << "," << y;
            }
    }
}

TEST(KsImageUtilsTest, RotatingThreeByTwoReadsTheFirstColumnBottomToTop)
{
    // Fixes the direction of code 1 by hand, without sourceOf(): the bottom left pixel of the
    // source must end up at the top left.
    const QImage out = ksOrientQImage(numbered(3, 2), 1);
    ASSERT_EQ(out.size(), QSize(2, 3));
    EXPECT_EQ(out.pixel(0, 0), 0xff000001u); // (0, 1)
    EXPECT_EQ(out.pixel(1, 0), 0xff000000u); // (0, 0)
}

TEST(KsImageUtilsTest, CompositionTableAgreesWithApplyingBothCodes)
{
    // With unequal sides and distinct pixels the eight orientations give eight different images,
    // so a wrong table entry cannot pass by chance. a is applied first, then b.
    const QImage src = numbered(4, 3);
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            const QImage twice = ksOrientQImage(ksOrientQImage(src, a), b);
            EXPECT_EQ(twice, ksOrientQImage(src, ksComposeOrientation(a, b))) << a << " then " << b;
        }
    // Codes out of range.
    EXPECT_EQ(ksComposeOrientation(8, 3), 0);
    EXPECT_EQ(ksComposeOrientation(-1, 3), 0);
    // A first code of 0 hands the second one back unexamined, even 9. After any other first code,
    // an invalid second one gives 0.
    EXPECT_EQ(ksComposeOrientation(0, 9), 9);
    EXPECT_EQ(ksComposeOrientation(2, 9), 0);
}

TEST(KsImageUtilsTest, OrientedRectangleMapsToTheSourcePixelsItShows)
{
    const int sw = 7, sh = 5;
    const KsRect rect(1, 2, 3, 4);
    for (int code = 0; code < 8; ++code) {
        // ow and oh are changed in place, while the return value is 7, the source width, for every
        // code. Code 1 turns 7 x 5 into 5 x 7, and ksOrientRectToSource below takes this oriented
        // size.
        int ow = sw, oh = sh;
        EXPECT_EQ(ksOrientSwapSize(code, ow, oh), sw);
        EXPECT_EQ(QSize(ow, oh), ksOrientSwapPair(QSize(sw, sh), code));
        // Bounding box of the source pixels that the oriented rectangle shows.
        int l = 1 << 20, t = 1 << 20, r = -1, b = -1;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                const QPoint s = sourceOf(code, x, y, sw, sh);
                l = std::min(l, s.x());
                t = std::min(t, s.y());
                r = std::max(r, s.x() + 1);
                b = std::max(b, s.y() + 1);
            }
        EXPECT_EQ(ksOrientRectToSource(rect, code, ow, oh), KsRect(l, t, r, b)) << "code " << code;
    }
}

TEST(KsImageUtilsTest, ChunkyOrientedCopyFollowsTheCodeAndSkipsUnknownCodes)
{
    const int w = 3, h = 2;
    KsChunkyRef src = KsChunkyData::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *src->pixelAt(y, x) = KsPixel(float(x), float(y), 0.0f, 256.0f);
    for (int code = 0; code < 8; ++code) {
        const bool swapped = code == 1 || code == 3 || code == 6 || code == 7;
        // The caller must create the target with its sides already swapped for the codes that turn
        // the image. Red and green carry the source x and y, so each copied pixel names its
        // origin.
        KsChunkyRef dst = KsChunkyData::create(swapped ? h : w, swapped ? w : h);
        ksCopyChunkyOriented(src, code, dst);
        for (int y = 0; y < dst->height; ++y)
            for (int x = 0; x < dst->width; ++x) {
                const QPoint s = sourceOf(code, x, y, w, h);
                EXPECT_EQ(dst->pixelAt(y, x)->r, float(s.x())) << "code " << code;
                EXPECT_EQ(dst->pixelAt(y, x)->g, float(s.y())) << "code " << code;
            }
    }
    KsChunkyRef dst = KsChunkyData::create(w, h);
    // No source pixel is negative, so a remaining -1 proves that nothing was written. Code 8 is
    // skipped here, whereas ksOrientQImage treats it as no change.
    ksFillChunky(dst, KsPixel(-1.0f, -1.0f, -1.0f, -1.0f));
    ksCopyChunkyOriented(src, 8, dst);
    EXPECT_EQ(dst->pixelAt(0, 0)->r, -1.0f);
}

TEST(KsImageUtilsTest, ScanlineRoutinesGiveOpaqueWords)
{
    const uint8_t bytes[] = {10, 20, 30, 40, 50, 60, 70, 80};
    const uint16_t shorts[] = {0x1234, 0xabff, 0x5600, 0xffff};
    const float floats[] = {256.0f, 128.0f, 0.0f, 64.0f};
    struct Case
    {
        int bits, channels;
        const void* src;
        uint32_t expected;
    };
    // One or two channels give grey from the first sample; with three or four, the first three
    // become red, green and blue. A second or fourth sample never reaches the word, whose alpha is
    // 0xff. 16-bit samples keep their high byte, so 0xabff gives 0xab. Floats have white at 256,
    // and 128 becomes 0x7f.
    const Case cases[] = {
        {8, 1, bytes, 0xff0a0a0a},   {8, 2, bytes, 0xff0a0a0a},   {8, 3, bytes, 0xff0a141e},
        {8, 4, bytes, 0xff0a141e},   {16, 1, shorts, 0xff121212}, {16, 2, shorts, 0xff121212},
        {16, 3, shorts, 0xff12ab56}, {16, 4, shorts, 0xff12ab56}, {32, 1, floats, 0xffffffff},
        {32, 2, floats, 0xffffffff}, {32, 3, floats, 0xffff7f00}, {32, 4, floats, 0xffff7f00},
    };
    for (const Case& c : cases) {
        uint32_t scratch[8];
        uint32_t word = 0;
        KsImageUtils::getConversionFunc(c.bits, c.channels)(c.src, scratch, &word, 1);
        EXPECT_EQ(word, c.expected) << c.bits << " bits, " << c.channels << " channels";
    }
    // The second pixel starts one pixel of samples further on.
    uint32_t words[2];
    // This routine is called with a null scratch buffer. The second pixel starts at byte 4, so 50,
    // 60, 70 give 0x323c46.
    KsImageUtils::getConversionFunc(8, 4)(bytes, nullptr, words, 2);
    EXPECT_EQ(words[1], 0xff323c46u);

    for (int bits : {0, 12, 64})
        EXPECT_THROW(KsImageUtils::getConversionFunc(bits, 3), KsEx);
    // The message is checked as well as the type, hence the explicit try. FAIL() is needed because
    // a call that does not throw would otherwise pass unnoticed.
    try {
        KsImageUtils::getConversionFunc(8, 5);
        FAIL();
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), "KsImageUtils::getConversionFunc: Unsupported number of channels");
    }
}

TEST(KsImageUtilsTest, RectangleFillAndCopyClipToTheImages)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(0xff000000u);
    ksFillQImageRect(image, QRect(QPoint(1, 1), QPoint(2, 1)), QColor(1, 2, 3));
    // Reaches past the right and bottom edges, so only pixel (3, 2) is left to fill.
    ksFillQImageRect(image, QRect(QPoint(3, 2), QPoint(9, 9)), QColor(255, 0, 0));
    EXPECT_EQ(image.pixel(0, 1), 0xff000000u);
    EXPECT_EQ(image.pixel(1, 1), 0xff010203u);
    EXPECT_EQ(image.pixel(2, 1), 0xff010203u); // corners inclusive
    EXPECT_EQ(image.pixel(3, 1), 0xff000000u);
    EXPECT_EQ(image.pixel(3, 2), 0xffff0000u);

    const QImage src = numbered(3, 3);
    QImage dst(4, 4, QImage::Format_RGB32);
    dst.fill(0xff111111u);
    ksCopyQImageRect(src, KsRect(1, 0, 3, 2), dst, QPoint(3, 3)); // only (1, 0) lands
    EXPECT_EQ(dst.pixel(3, 3), src.pixel(1, 0));
    EXPECT_EQ(dst.pixel(2, 3), 0xff111111u);
    // Clipping must not shift the copy: source (-1, -1) would land on (0, 0), so source (0, 0)
    // still lands on (1, 1).
    ksCopyQImageRect(src, KsRect(-1, -1, 2, 2), dst, QPoint(0, 0)); // (0, 0) to (1, 1)
    EXPECT_EQ(dst.pixel(1, 1), src.pixel(0, 0));
    EXPECT_EQ(dst.pixel(2, 2), src.pixel(1, 1));
}

TEST(KsImageUtilsTest, TransformQImageConvertsEveryPixelIntoANewImageOfTheSourceSize)
{
    const QImage src = numbered(300, 2);
    // Works on three bytes per pixel and n pixels per call. It writes d before it has read all of
    // s for a pixel, so the two buffers must not overlap.
    const KsRgb24Transform swapRB = [](const uint8_t* s, uint8_t* d, int n) {
        for (int i = 0; i < n; ++i) {
            d[3 * i] = s[3 * i + 2];
            d[3 * i + 1] = s[3 * i + 1];
            d[3 * i + 2] = s[3 * i];
        }
    };
    // Starts at 1 x 1 to show that the target is replaced by an image of the source size.
    QImage dst(1, 1, QImage::Format_RGB32);
    ksTransformQImage(src, swapRB, dst);
    ASSERT_EQ(dst.size(), src.size());
    for (int x = 0; x < 300; x += 37) {
        const uint32_t s = src.pixel(x, 1);
        EXPECT_EQ(dst.pixel(x, 1), 0xff000000u | (s & 0xff) << 16 | (s & 0xff00) | ((s >> 16) & 0xff));
    }
    // An empty transform is allowed and yields a plain copy, even into a null image.
    QImage copy;
    ksTransformQImage(src, KsRgb24Transform(), copy);
    EXPECT_EQ(copy, src);
}

QImage filled(int w, int h, uint32_t word)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(word);
    return image;
}

TEST(KsImageUtilsTest, AutoContrastLeavesAUniformImageAsItIs)
{
    // In a uniform image the dark and light points coincide, so there is no range to stretch and
    // the pixels must stay as they are. This must hold down to a single pixel, and a null image
    // must remain null.
    for (QSize size : {QSize(20, 20), QSize(30, 40), QSize(5, 5), QSize(1, 1)}) {
        QImage image = filled(size.width(), size.height(), 0xff808080u);
        ksAutoContrastQImage(image);
        EXPECT_EQ(image, filled(size.width(), size.height(), 0xff808080u)) << size.width() << "x" << size.height();
    }
    QImage null;
    ksAutoContrastQImage(null);
    EXPECT_TRUE(null.isNull());
}

TEST(KsImageUtilsTest, AutoContrastStretchesBetweenTheDarkAndLightPoints)
{
    // 400 pixels: half at luminance 50, half at 150; dark point 50, light
    // point 150, range 100.
    QImage image(20, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, y < 10 ? 0xff323232u : 0xff969696u);
    // Each colour is scaled by new luminance over old. Luminance 150 becomes (150 - 50) x 255 /
    // 100 = 255, a factor of 1.7, so 180 would reach 306 and is held at 255. Luminance 50 becomes
    // 0, which turns the brownish pixel fully black. The ARGB32 format is needed for the alpha of
    // 0x80 to be stored.
    image.setPixel(0, 19, 0x80789600u | 0xb4u); // (120, 150, 180), lum 150, alpha 0x80
    image.setPixel(1, 19, 0xff3c3228u);         // (60, 50, 40), lum 50
    ksAutoContrastQImage(image);
    EXPECT_EQ(image.pixel(5, 5), 0xff000000u);
    EXPECT_EQ(image.pixel(5, 15), 0xffffffffu);
    EXPECT_EQ(image.pixel(0, 19), 0x80ccffffu); // 120 x 255 / 150 = 204; 180 clamps; alpha kept
    EXPECT_EQ(image.pixel(1, 19), 0xff000000u);
}

} // namespace
