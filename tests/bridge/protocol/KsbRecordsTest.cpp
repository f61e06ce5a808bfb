// The argument records: the Pixmap's buffer rule and limits, the shared
// image description, the byte blocks and the colour-space names.
#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/protocol/KsbColorSpace.h"
#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbPsImageInfo.h"

#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cstring>

// The size is width x height x bytes per pixel, so 10 x 2 at 16 bits gives 10 * 2 * 2 = 40. A
// depth of 12 bits or a side of 0 gives a size of 0 and no buffer, without an exception.
TEST(KsbPixmap, BufferFollowsDepthAndRectangle)
{
    struct Case
    {
        uint8_t bits;
        uint32_t width, height;
        uint32_t bufSize;
    };
    const Case cases[] = {{16, 10, 2, 40}, {8, 10, 2, 20}, {32, 3, 3, 36}, {12, 10, 2, 0}, {16, 0, 2, 0}, {16, 10, 0, 0}};
    for (const Case& c : cases) {
        const ksb::Pixmap pixmap(2, 1, c.bits, c.width, c.height, 5, 6);
        EXPECT_EQ(pixmap.bufSize(), c.bufSize) << int(c.bits) << " " << c.width << "x" << c.height;
        // The pointer is null exactly when the size is 0, so callers can test either one.
        EXPECT_EQ(pixmap.buffer() != nullptr, c.bufSize > 0);
        EXPECT_EQ(pixmap.allocWidth(), c.width);
        EXPECT_EQ(pixmap.allocHeight(), c.height);
        // A pixmap built from arguments is not null even when it has no buffer, so isNull() cannot
        // stand in for a check of buffer().
        EXPECT_FALSE(pixmap.isNull());
    }
}

TEST(KsbPixmap, ShrinkingKeepsTheBuffer)
{
    ksb::Pixmap pixmap(0, 1, 16, 10, 2, 0, 0);
    // The sides may not grow past the allocated 10 x 2. The setter throws, messageOf() hands back
    // the text, and the old value stays.
    EXPECT_EQ(messageOf([&] { pixmap.setWidth(11); }), QStringLiteral("Invalid Pixmap width"));
    EXPECT_EQ(pixmap.width(), 10u);
    EXPECT_EQ(messageOf([&] { pixmap.setHeight(3); }), QStringLiteral("Invalid Pixmap height"));
    EXPECT_EQ(pixmap.height(), 2u);
    pixmap.setWidth(4);
    pixmap.setHeight(1);
    EXPECT_EQ(pixmap.width(), 4u);
    EXPECT_EQ(pixmap.height(), 1u);
    // 4 x 1 at 16 bits needs just 8 bytes, but the 40 allocated at construction stay, so bufSize()
    // describes the allocation and not the current rectangle.
    EXPECT_EQ(pixmap.bufSize(), 40u);

    ksb::Pixmap empty;
    EXPECT_TRUE(empty.isNull());
    // The copy is taken before the change. A setter called on the original clears the null state
    // of both, since they hold one record.
    const ksb::Pixmap copy = empty;
    empty.setLeft(1);
    EXPECT_FALSE(copy.isNull()) << "a copy shares the record";
    EXPECT_TRUE(copy.sharesRecordWith(empty));
}

TEST(KsbPixmap, HugeBlocksAreRefusedBeforeAllocating)
{
    // 65536 * 65536 * 4 bytes is 2^34, which 32-bit arithmetic would reduce to 0. The message has
    // to name the sides and the depth as well as the limit.
    const QString huge = messageOf([] { ksb::Pixmap(0, 1, 32, 65536, 65536, 0, 0); });
    EXPECT_TRUE(huge.contains(QStringLiteral("65536 x 65536 at 32 bits"))) << qPrintable(huge);
    EXPECT_TRUE(huge.contains(QStringLiteral("limit"))) << qPrintable(huge);
    // Just below 4 GiB, where 32-bit arithmetic would have wrapped to a
    // small buffer.
    EXPECT_FALSE(messageOf([] { ksb::Pixmap(0, 1, 32, 65535, 16385, 0, 0); }).isEmpty());
    // The true product is close to 2^66 and does not fit 64 bits, so bytesFor() returns a fixed
    // ceiling instead of a wrapped value.
    EXPECT_EQ(ksb::Pixmap::bytesFor(32, 0xffffffffu, 0xffffffffu), uint64_t(1) << 43) << "saturates";

    ksb::Pixmap pixmap(0, 1, 8, 2, 2, 0, 0);
    // The first argument is the byte count, and it has to cover the rectangle: 2 x 2 at 8 bits
    // needs 4, so 3 is refused.
    const QString small = messageOf([&] { pixmap.allocate(3, 0, 1, 8, 2, 2, 0, 0); });
    EXPECT_TRUE(small.startsWith(QStringLiteral("Bridge frame: "))) << qPrintable(small);
    EXPECT_EQ(pixmap.bufSize(), 4u) << "a refused allocate changes nothing";
    // 2 x 2 at 16 bits needs exactly the 8 bytes given. An accepted call replaces depth and
    // position along with the buffer.
    pixmap.allocate(8, 1, 2, 16, 2, 2, 3, 4);
    EXPECT_EQ(pixmap.bufSize(), 8u);
    EXPECT_EQ(pixmap.bitsPerChannel(), 16);
    EXPECT_EQ(pixmap.top(), 4);
}

TEST(KsbPsImageInfo, SharedRecordResetAndLevels)
{
    ksb::PsImageInfo info;
    EXPECT_TRUE(info.showGui());
    const ksb::PsImageInfo copy = info;
    info.setTotwidth(3000);
    EXPECT_EQ(copy.totwidth(), 3000u) << "a change through one copy shows in every copy";
    EXPECT_EQ(info.setImagePathname(QStringLiteral("/a/b.tif")), QStringLiteral("/a/b.tif"));

    info.setLevelCount(3);
    EXPECT_EQ(info.allocatedLevels(), 0) << "levelCount alone does not resize the arrays";
    // Writing to a level outside the arrays throws. Reading one gives zeros, as the bounds of
    // level 7 show further down.
    EXPECT_FALSE(messageOf([&] { info.setPixelDepth(0, 16); }).isEmpty());
    info.allocateLevels();
    ASSERT_EQ(info.allocatedLevels(), 3);
    for (int32_t level = 0; level < 3; ++level) {
        const ksb::PsImageInfo::Rect bounds = info.levelBounds(level);
        // The OR of the four sides is 0 just when each of them is 0.
        EXPECT_EQ(bounds.left | bounds.top | bounds.right | bounds.bottom, 0) << level;
    }
    info.setLevelBounds(2, {1, 2, 3, 4});
    EXPECT_EQ(copy.levelBounds(2).bottom, 4);
    EXPECT_EQ(copy.levelBounds(7).bottom, 0) << "outside the arrays reads as zero";

    // The fields are moved off their defaults first, so that the checks after reset() can tell a
    // reset from a field that was left alone.
    info.setShowGui(false);
    info.setInAction(true);
    info.setSaveActionSettings(true);
    info.setHaveMask(true);
    info.setColorSpace(5);
    info.setFloatTL({7, 8});
    info.reset();
    // Showing the GUI is the one flag that resets to true. Checking through the copy shows that
    // reset() clears the shared record in place and does not detach from it.
    EXPECT_TRUE(copy.showGui());
    EXPECT_FALSE(copy.inAction() || copy.saveActionSettings() || copy.haveMask());
    EXPECT_EQ(copy.imagePathname(), QString());
    EXPECT_EQ(copy.totwidth() + uint32_t(copy.colorSpace()) + uint32_t(copy.levelCount()), 0u);
    EXPECT_EQ(copy.floatTL().x, 0);
    EXPECT_EQ(copy.allocatedLevels(), 0);
}

TEST(KsbByteBlock, ResizeCopiesAndShares)
{
    const char bytes[] = {'a', 'b', 'c'};
    ksb::SvICCprofile profile(3, bytes);
    ASSERT_EQ(profile.byteCount(), 3);
    EXPECT_EQ(std::memcmp(profile.data(), bytes, 3), 0);
    const ksb::SvICCprofile copy = profile;
    // Resizing through one handle empties the other too. A holder that needs the old bytes must
    // copy them out first.
    profile.resize(0);
    EXPECT_TRUE(copy.isEmpty()) << "copies share the record";
    EXPECT_TRUE(ksb::SvXmpData().isEmpty());
    ksb::SvControlSettings unset(4);
    EXPECT_EQ(unset.byteCount(), 4);
    EXPECT_NE(unset.data(), nullptr) << "allocated without a source";
    // A negative count leaves no data, yet the block does not read as empty. Code that wants to
    // know whether there are bytes should look at data().
    unset.resize(-2);
    EXPECT_EQ(unset.data(), nullptr);
    EXPECT_FALSE(unset.isEmpty()) << "only a count of 0 without data is empty";
}

TEST(KsbColorSpace, Names)
{
    const char* const names[] = {"sRGB",        "AdobeRGB",     "BruceRGB", "CIERGB",    "ColorMatchRGB",
                                 "ProPhotoRGB", "WideGamutRGB", "EciRGB",   "Grayscale", "GrayscaleLinear"};
    // The position in the array is the colour-space number, so the order of the names is part of
    // the check.
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_STREQ(ksbColorSpaceName(i), names[i]);
    // Numbers just outside 0 to 9 give an empty string and not a null pointer, which EXPECT_STREQ
    // would tell apart.
    EXPECT_STREQ(ksbColorSpaceName(10), "");
    EXPECT_STREQ(ksbColorSpaceName(-1), "");
}
