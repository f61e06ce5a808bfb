/*
 * Checks the clip mask, which keeps one byte per pixel: bits 0 to 2 flag red, green and blue, bits
 * 3 and 4 hold the number of flagged channels, and bit 5 is the visited mark. Masks are either
 * built from small computed images or written by hand, then their bytes or the painted pixels are
 * compared. Rows are padded to a stride, so raw offsets into the data go by stride and not by
 * width.
 */
#include "processing/raw/KsClipMaskData.h"
#include "processing/raw/KsClipRegion.h"

#include "core/KsEx.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

KsRefPtr<KsChunkyData> imageOf(int w, int h, const std::function<KsPixel(int, int)>& f)
{
    KsRefPtr<KsChunkyData> image = KsChunkyData::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *image->pixelAt(y, x) = f(x, y);
    return image;
}

const KsPixel kLevels(200.0f, 210.0f, 220.0f, 256.0f);

TEST(KsClipMaskDataTest, SizeAndStride)
{
    // Rows are padded to a multiple of 16, so 37 columns need a stride of at least 48.
    KsClipMaskRef mask = ksCreateClipMask(37, 5);
    EXPECT_EQ(mask->width, 37);
    EXPECT_EQ(mask->height, 5);
    EXPECT_GE(mask->stride, 37);
    EXPECT_EQ(mask->stride % 16, 0);
    for (int i = 0; i < mask->stride * 5; ++i)
        ASSERT_EQ(mask->data[i], 0) << i;
    // Asking for the size it already has must keep the same buffer.
    uint8_t* before = mask->data;
    mask->setSize(37, 5);
    EXPECT_EQ(mask->data, before);
    EXPECT_THROW(mask->setSize(-1, 3), KsEx);
}

TEST(KsClipMaskDataTest, BytesOfClippedSets)
{
    struct Case
    {
        KsPixel pixel;
        uint8_t byte;
    };
    const Case cases[] = {
        {{200.0f, 210.0f, 220.0f, 1000.0f}, 0}, // equal to the levels; the fourth lane never counts
        {{201.0f, 0.0f, 0.0f, 0.0f}, 9},
        {{0.0f, 211.0f, 0.0f, 0.0f}, 10},
        {{201.0f, 211.0f, 0.0f, 0.0f}, 19},
        {{0.0f, 0.0f, 221.0f, 0.0f}, 12},
        {{201.0f, 0.0f, 221.0f, 0.0f}, 21},
        {{0.0f, 211.0f, 221.0f, 0.0f}, 22},
        {{201.0f, 211.0f, 221.0f, 0.0f}, 31},
    };
    const int n = int(sizeof cases / sizeof cases[0]);
    // Three more columns than cases, so that the row tail is covered too.
    const int w = n + 3;
    // Row 1 starts at case 5, so each set is met at different columns: case 7 at x = 7 in row 0
    // and at x = 2 in row 1.
    KsRefPtr<KsChunkyData> image = imageOf(w, 2, [&](int x, int y) { return cases[(x + 5 * y) % n].pixel; });
    KsClipMaskRef mask;
    EXPECT_TRUE(ksBuildClipMask(mask, image, kLevels));
    ASSERT_TRUE(mask);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(mask->at(y, x), cases[(x + 5 * y) % n].byte) << x << "," << y;
}

TEST(KsClipMaskDataTest, NothingClipped)
{
    // Red and green both peak at 180, under their levels, and blue sits exactly on its level of
    // 220.
    KsRefPtr<KsChunkyData> image = imageOf(19, 7, [](int x, int y) { return KsPixel(x * 10.0f, y * 30.0f, 220.0f, 900.0f); });
    KsClipMaskRef mask = ksCreateClipMask(3, 3);
    // Stale contents and a wrong size: the build has to resize the mask and leave zeros.
    std::fill(mask->data, mask->data + 9, uint8_t(0xff));
    EXPECT_FALSE(ksBuildClipMask(mask, image, kLevels));
    EXPECT_EQ(mask->width, 19);
    EXPECT_EQ(mask->height, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ(mask->at(y, x), 0);
    EXPECT_TRUE(ksFindClipRegions(mask, image, 1, 3).isEmpty());
    EXPECT_THROW(ksBuildClipMask(mask, KsRefPtr<KsChunkyData>(), kLevels), KsEx);
}

TEST(KsClipMaskDataTest, ClearVisitedTouchesBitFiveOnly)
{
    KsClipMaskRef mask = ksCreateClipMask(5, 3);
    for (int i = 0; i < mask->stride * 3; ++i)
        mask->data[i] = uint8_t(i * 37 + 0x20);
    std::vector<uint8_t> before(mask->data, mask->data + mask->stride * 3);
    mask->clearVisited();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < mask->stride; ++x) {
            const uint8_t old = before[size_t(y * mask->stride + x)];
            // 0xdf drops bit 5 alone; padding from column 5 on must keep even that bit.
            EXPECT_EQ(mask->at(y, x), x < 5 ? uint8_t(old & 0xdf) : old) << x << "," << y;
        }
    KsClipMaskRef empty = ksCreateClipMask(5, 0);
    empty->clearVisited();
    EXPECT_EQ(empty->height, 0);
}

TEST(KsClipMaskDataTest, PaintClipped)
{
    KsRefPtr<KsChunkyData> image = imageOf(3, 1, [](int, int) { return KsPixel(10.0f, 20.0f, 30.0f, 256.0f); });
    KsClipMaskRef mask = ksCreateClipMask(3, 1);
    // 0x13 flags red and green with count 2, 0x0c flags blue with count 1. 0x07 has three flags
    // but count 0, and its pixel must stay as it was, so the flags alone do not cause painting.
    mask->at(0, 0) = 0x13;
    mask->at(0, 1) = 0x07;
    mask->at(0, 2) = 0x0c;
    mask->paintClipped(image);
    const KsPixel* p = image->pixelAt(0, 0);
    EXPECT_EQ(p[0].r, 64.0f);
    EXPECT_EQ(p[0].g, 64.0f);
    EXPECT_EQ(p[0].b, 0.0f);
    EXPECT_EQ(p[0].a, 256.0f);
    EXPECT_EQ(p[1].r, 10.0f);
    EXPECT_EQ(p[1].g, 20.0f);
    EXPECT_EQ(p[1].b, 30.0f);
    EXPECT_EQ(p[2].r, 0.0f);
    EXPECT_EQ(p[2].b, 64.0f);
}

TEST(KsClipMaskDataTest, PaintRefusesSmallerMask)
{
    KsRefPtr<KsChunkyData> image = imageOf(4, 4, [](int, int) { return KsPixel(1.0f, 1.0f, 1.0f, 256.0f); });
    EXPECT_THROW(ksCreateClipMask(3, 4)->paintClipped(image), KsEx);
    EXPECT_THROW(ksCreateClipMask(4, 3)->paintClipped(image), KsEx);
    EXPECT_NO_THROW(ksCreateClipMask(5, 5)->paintClipped(image));
}

TEST(KsClipMaskDataTest, ByteAccessors)
{
    uint8_t b = 0xff;
    KsClipByte::clear(b);
    EXPECT_EQ(b, 0);
    KsClipByte::setRed(b);
    KsClipByte::setBlue(b);
    KsClipByte::setCount(b, 2);
    KsClipByte::setVisited(b);
    EXPECT_TRUE(KsClipByte::red(b));
    EXPECT_FALSE(KsClipByte::green(b));
    EXPECT_TRUE(KsClipByte::blue(b));
    EXPECT_EQ(KsClipByte::count(b), 2u);
    // Red 1, blue 4 and count 2 x 8 = 16 make 21; the visited mark adds 0x20.
    EXPECT_EQ(b, 0x20 | 21);
}

} // namespace
