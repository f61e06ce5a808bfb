/*
 * Checks the cost limit, the eviction order and the keys of an image cache addressed by path and
 * colour profile. Each block starts with an empty cache and uses images sized so that their summed
 * costs land on a chosen side of the maximum.
 */
#include "browser/KsLockedImageCache.h"

#include <gtest/gtest.h>

namespace {

QImage filled(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(KsLockedImageCache, CostsEvictionAndKeys)
{
    const KsColorProfileRef srgb = KsColorProfile::sRGB();
    const KsColorProfileRef adobe = KsColorProfile::adobeRGB();
    const QImage a = filled(600, 400, qRgb(200, 0, 0));
    // The cost is the size of the pixels in bytes, four for each in this format: 600 x 400 x 4 =
    // 960,000.
    EXPECT_EQ(KsLockedImageCache::cost(a), 960000);

    {
        SCOPED_TRACE("a second image of 600 x 400 evicts the first");
        KsLockedImageCache cache;
        EXPECT_EQ(cache.maxCost(), 1000000);
        cache.insert(a, "/x/a.jpg", srgb);
        EXPECT_EQ(cache.lookup("/x/a.jpg", srgb).pixel(0, 0), a.pixel(0, 0));
        // Two such images would cost 1,920,000, over the maximum of 1,000,000, so the older one
        // has to go.
        cache.insert(a, "/x/b.jpg", srgb);
        EXPECT_TRUE(cache.lookup("/x/a.jpg", srgb).isNull());
        EXPECT_FALSE(cache.lookup("/x/b.jpg", srgb).isNull());
        EXPECT_EQ(cache.totalCost(), 960000);
    }
    {
        SCOPED_TRACE("an image over the maximum is not kept and its key's older entry goes");
        KsLockedImageCache cache;
        cache.insert(filled(10, 10, 0), "/x/a.jpg", srgb);
        // 1000 x 1000 x 4 = 4,000,000 exceeds the maximum on its own.
        cache.insert(filled(1000, 1000, 0), "/x/a.jpg", srgb);
        EXPECT_TRUE(cache.lookup("/x/a.jpg", srgb).isNull());
        EXPECT_EQ(cache.totalCost(), 0);
    }
    {
        SCOPED_TRACE("profiles and letter case make separate keys");
        KsLockedImageCache cache;
        cache.insert(filled(10, 10, qRgb(1, 1, 1)), "/x/a.jpg", srgb);
        cache.insert(filled(10, 10, qRgb(2, 2, 2)), "/x/a.jpg", adobe);
        cache.insert(filled(10, 10, qRgb(3, 3, 3)), "/x/A.jpg", srgb);
        EXPECT_EQ(cache.lookup("/x/a.jpg", srgb).pixel(0, 0), qRgb(1, 1, 1));
        EXPECT_EQ(cache.lookup("/x/a.jpg", adobe).pixel(0, 0), qRgb(2, 2, 2));
        EXPECT_EQ(cache.lookup("/x/A.jpg", srgb).pixel(0, 0), qRgb(3, 3, 3));
        EXPECT_TRUE(cache.lookup("/x/a.jpg", KsColorProfileRef()).isNull());
        cache.remove("/x/a.jpg", srgb);
        EXPECT_TRUE(cache.lookup("/x/a.jpg", srgb).isNull());
        EXPECT_FALSE(cache.lookup("/x/a.jpg", adobe).isNull());
    }
    {
        SCOPED_TRACE("a lookup makes its entry the most recent");
        KsLockedImageCache cache;
        const QImage third = filled(250, 250, 0); // 250,000 each
        cache.insert(third, "/x/1", srgb);
        cache.insert(third, "/x/2", srgb);
        cache.insert(third, "/x/3", srgb);
        // This lookup is a needed step as well as a check: it turns the order from 3, 2, 1 into 1,
        // 3, 2. The next insert would bring 750,000 to 1,110,000, so entry 2, now the oldest, is
        // dropped and 860,000 remain.
        EXPECT_FALSE(cache.lookup("/x/1", srgb).isNull());
        cache.insert(filled(300, 300, 0), "/x/4", srgb); // 360,000: one must go
        EXPECT_FALSE(cache.lookup("/x/1", srgb).isNull());
        EXPECT_TRUE(cache.lookup("/x/2", srgb).isNull());
        EXPECT_FALSE(cache.lookup("/x/3", srgb).isNull());

        SCOPED_TRACE("lowering the maximum evicts at once");
        // Most recent first: 3, 1, 4.
        cache.setMaxCost(300000);
        // Dropping 4 leaves 500,000, still over 300,000; dropping 1 as well leaves 250,000.
        EXPECT_EQ(cache.totalCost(), 250000);
        EXPECT_FALSE(cache.lookup("/x/3", srgb).isNull());
        EXPECT_TRUE(cache.lookup("/x/1", srgb).isNull());
        EXPECT_TRUE(cache.lookup("/x/4", srgb).isNull());
    }
}
