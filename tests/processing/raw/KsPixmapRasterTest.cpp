#include "processing/raw/KsPixmapRaster.h"

#include "core/KsWriteLocker.h"
#include "raster/KsImageCore.h"

#include <gtest/gtest.h>

namespace {

const KsPixel kSentinel{-1.0f, -2.0f, -3.0f, -4.0f};

KsPixel pixelOf(int x, int y) { return KsPixel(float(x), float(y), float(x + y), 256.0f); }

struct PixmapFixture
{
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<KsPixmapRaster> raster;

    PixmapFixture(int w, int h)
    {
        KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                *buffer->pixelAt(y, x) = pixelOf(x, y);
        KsWriteLocker locker(image->lock());
        raster = new KsPixmapRaster(buffer, image.get(), locker);
    }

    // The raster's answer to a request, into a buffer of sentinels.
    KsRefPtr<KsChunkyData> answer(int level, const KsRect& rect)
    {
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        out->fill(kSentinel);
        KsReadLocker locker(image->lock());
        KsCalcStatus status;
        raster->calcRectContentsImpl(level, rect, out, status, locker);
        return out;
    }
};

bool same(const KsPixel& a, const KsPixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

} // namespace

TEST(KsPixmapRasterTest, TakesTheBufferSizeAndIsUncached)
{
    PixmapFixture f(37, 21);
    EXPECT_EQ(f.raster->levelWidth(0), 37);
    EXPECT_EQ(f.raster->levelHeight(0), 21);
    EXPECT_TRUE(f.raster->isUncached());
}

// Each request copies the overlap with the buffer at its offset, level-0
// pixels whatever the level, and leaves the rest of the output alone.
TEST(KsPixmapRasterTest, CopiesOnlyTheOverlap)
{
    PixmapFixture f(20, 12);
    const struct
    {
        int level;
        KsRect rect;
    } cases[] = {
        {0, KsRect(3, 2, 9, 7)},       // inside
        {0, KsRect(-4, -3, 6, 5)},     // over the top left corner
        {0, KsRect(15, 8, 26, 16)},    // over the bottom right corner
        {2, KsRect(5, 1, 12, 4)},      // a level above 0
        {0, KsRect(25, 0, 30, 4)},     // wholly outside
        {1, KsRect(-10, -10, -2, -1)}, // wholly outside
    };
    for (const auto& c : cases) {
        const KsRefPtr<KsChunkyData> out = f.answer(c.level, c.rect);
        for (int y = 0; y < c.rect.height(); ++y)
            for (int x = 0; x < c.rect.width(); ++x) {
                const int sx = c.rect.left + x, sy = c.rect.top + y;
                const bool inside = sx >= 0 && sx < 20 && sy >= 0 && sy < 12;
                EXPECT_TRUE(same(*out->pixelAt(y, x), inside ? pixelOf(sx, sy) : kSentinel))
                    << "level " << c.level << " at " << sx << "," << sy;
            }
    }
}

// Through the raster framework the part outside is completed by the edge
// mode.
TEST(KsPixmapRasterTest, FrameworkReplicatesTheEdges)
{
    PixmapFixture f(10, 8);
    KsRefPtr<KsPlanarData> planes = KsPlanarData::create(4, 6, 5);
    KsRectContents contents;
    contents.rect = KsRect(-2, 5, 4, 10);
    contents.edgeMode = 1;
    KsCalcStatus status;
    KsReadLocker locker(f.image->lock());
    f.raster->calcPlanarInto(contents, planes, status, locker);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const int sx = std::max(0, x - 2), sy = std::min(7, 5 + y);
            EXPECT_EQ(planes->row(0, y)[x], float(sx));
            EXPECT_EQ(planes->row(1, y)[x], float(sy));
        }
}
