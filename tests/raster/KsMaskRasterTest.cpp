/*
 * Checks a single-plane mask raster that keeps a tile holding one value throughout as that value,
 * without sample memory. A helper owns the lock and the raster and takes the hold each operation
 * needs: a write hold for sizing, a read hold for writing or reading pixels. Results are compared
 * with constants or with a plain tile raster given the same samples.
 */
#include "core/KsReadWriteLock.h"
#include "core/KsWriteLocker.h"
#include "raster/KsMaskRaster.h"

#include "TileTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Mask
{
    explicit Mask(int w, int h) : lock(new KsReadWriteLock), mask(new KsMaskRaster(lock.get()))
    {
        KsWriteLocker locker(lock);
        mask->setDimensions(1, w, h, locker);
    }
    void fill(const KsRect& r, float v)
    {
        KsRefPtr<KsPlanarData> b = KsPlanarData::create(1, r.width(), r.height());
        b->fill(v);
        KsReadLocker locker(lock);
        mask->putPixels(KsPixelRequest(r, 3, KsPixel()), b, locker);
    }
    float at(int x, int y)
    {
        KsReadLocker locker(lock);
        return mask->getFirstPlane(KsPixelRequest(KsRect(x, y, x + 1, y + 1), 3, KsPixel()), locker)->row(0, 0)[0];
    }
    bool uniform(int row, int column, float& v) { return mask->tileValue(row, column, v); }
    // Declared before mask because mask is built from lock.get() and members are initialised in
    // declaration order.
    KsRefPtr<KsReadWriteLock> lock;
    std::unique_ptr<KsMaskRaster> mask;
};

} // namespace

TEST(KsMaskRasterTest, UniformTilesCollapseAndExpand)
{
    Mask m(1500, 300);
    EXPECT_EQ(m.at(1499, 299), 0.0f);
    m.fill(KsRect(0, 0, 1024, 256), 1.0f);
    float v = 0;
    ASSERT_TRUE(m.uniform(0, 0, v));
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(m.mask->entry(0, 0).header(0), nullptr);

    // One differing sample forces the tile to be stored. The neighbour at (11, 20) must still read
    // 1.0, so expansion has to carry the old uniform value into the other samples.
    m.fill(KsRect(10, 20, 11, 21), 0.5f);
    EXPECT_FALSE(m.uniform(0, 0, v));
    EXPECT_EQ(m.at(10, 20), 0.5f);
    EXPECT_EQ(m.at(11, 20), 1.0f);
    // Restoring the odd sample makes the tile uniform again, and that write alone must release its
    // memory.
    m.fill(KsRect(10, 20, 11, 21), 1.0f);
    ASSERT_TRUE(m.uniform(0, 0, v));
    EXPECT_EQ(m.mask->entry(0, 0).header(0), nullptr);

    m.fill(KsRect(100, 100, 200, 200), 1.0f); // same value into part: nothing changes
    EXPECT_TRUE(m.uniform(0, 0, v));
    // The edge tile is uniform once its part inside the raster is.
    m.fill(KsRect(1024, 0, 1500, 256), 0.25f);
    // Column 1 begins at x = 1024 and the raster ends at 1500, so only 476 of a full tile's 1024
    // columns have to match.
    ASSERT_TRUE(m.uniform(0, 1, v));
    EXPECT_EQ(v, 0.25f);
}

TEST(KsMaskRasterTest, ReadsOnlyPlaneZeroAndRefusesChunkyAndPlanes)
{
    Mask m(100, 100);
    m.fill(KsRect(0, 0, 100, 100), 2.0f);
    KsReadLocker locker(m.lock);
    KsRefPtr<KsPlanarData> b = KsPlanarData::create(3, 10, 10);
    // The -1 marks samples that getPixels leaves alone: plane 0 becomes 2.0 while plane 1 keeps
    // its -1.
    b->fill(-1.0f);
    m.mask->getPixels(KsPixelRequest(KsRect(0, 0, 10, 10), 3, KsPixel()), b, locker);
    EXPECT_EQ(b->row(0, 9)[9], 2.0f);
    EXPECT_EQ(b->row(1, 9)[9], -1.0f);
    EXPECT_EQ(failureOf([&] { m.mask->getChunky(KsPixelRequest(KsRect(0, 0, 4, 4), 3, KsPixel()), locker); }),
              "KsMaskRaster: Chunky access not supported");
    locker.unlock();
    KsWriteLocker writer(m.lock);
    EXPECT_EQ(failureOf([&] { m.mask->setDimensions(2, 100, 100, writer); }),
              "KsMaskRaster::setDimensions: Only single-plane data supported");
    // The refused call must leave the old size in place.
    EXPECT_EQ(m.mask->width(writer), 100);
}

// A mask of uniform tiles holds no tile memory and reads the same samples
// as a plain tile raster written with the same values.
TEST(KsMaskRasterTest, UniformMaskReadsLikeAStoredOne)
{
    Mask m(2100, 600);
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    KsTileRaster plain(lock.get());
    {
        KsWriteLocker locker(lock);
        plain.setDimensions(1, 2100, 600, locker);
    }
    const float values[] = {0.3f, 1.0f, 0.7f};
    const KsRect all(0, 0, 2100, 600);
    for (int row = 0; row < 3; ++row) {
        // Bands follow the tile rows: 0 to 256, 256 to 512, and 512 to 600, where min cuts the
        // last one short of 768.
        const KsRect band(0, row * 256, 2100, std::min(600, row * 256 + 256));
        KsRefPtr<KsPlanarData> b = KsPlanarData::create(1, band.width(), band.height());
        b->fill(values[row]);
        m.fill(band, values[row]);
        KsReadLocker locker(lock);
        plain.putPixels(KsPixelRequest(band, 3, KsPixel()), b, locker);
    }
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(m.mask->entry(row, column).header(0), nullptr) << row << "," << column;
    KsReadLocker lm(m.lock), lp(lock);
    KsRefPtr<KsPlanarData> a = m.mask->getFirstPlane(KsPixelRequest(all, 3, KsPixel()), lm);
    KsRefPtr<KsPlanarData> b = plain.getFirstPlane(KsPixelRequest(all, 3, KsPixel()), lp);
    // Steps of 7 and 13 still land in all nine tiles: y reaches 595 and x reaches 2093, past the
    // last tile starts at 512 and 2048.
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 2100; x += 13)
            ASSERT_EQ(a->row(0, y)[x], b->row(0, y)[x]) << x << "," << y;
}

// A copy takes the other mask's values and tiles together, so a tile the
// copy thinks holds samples always has them, and writes stay on one side.
TEST(KsMaskRasterTest, CopyKeepsValuesAndTilesTogether)
{
    Mask a(1100, 10), b(1100, 10);
    a.fill(KsRect(0, 0, 1100, 10), 1.0f); // both tiles uniform
    a.fill(KsRect(5, 5, 6, 6), 0.5f);     // tile 0 holds samples
    // A value found nowhere in a, so a tile the copy missed would show up as 0.75.
    b.fill(KsRect(0, 0, 1100, 10), 0.75f);
    {
        KsReadLocker la(a.lock), lb(b.lock);
        b.mask->copy(*a.mask, la, lb);
    }
    EXPECT_EQ(b.at(5, 5), 0.5f);
    EXPECT_EQ(b.at(6, 5), 1.0f);
    EXPECT_EQ(b.at(1050, 5), 1.0f);
    b.fill(KsRect(5, 5, 6, 6), 0.125f);
    EXPECT_EQ(a.at(5, 5), 0.5f);
    EXPECT_EQ(b.at(5, 5), 0.125f);

    // From a plain tile raster: every tile holds samples afterwards.
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    KsTileRaster plain(lock.get());
    KsWriteLocker lp(lock);
    plain.setDimensions(1, 1100, 10, lp);
    KsReadLocker lb(b.lock);
    // Tile (0, 1) of b was uniform 1.0 until here. Afterwards it must report no single value and
    // read 0.0, so the old uniform value may not outlive the copy.
    b.mask->copy(plain, lp, lb);
    float v = 0;
    EXPECT_FALSE(b.mask->tileValue(0, 1, v));
    EXPECT_EQ(b.mask->getFirstPlane(KsPixelRequest(KsRect(1050, 5, 1051, 6), 3, KsPixel()), lb)->row(0, 0)[0], 0.0f);
    // And a plain raster copied from a mask reads the mask's values.
    KsReadLocker la(a.lock);
    plain.copy(*a.mask, la, lp);
    EXPECT_EQ(plain.getFirstPlane(KsPixelRequest(KsRect(1050, 5, 1051, 6), 3, KsPixel()), lp)->row(0, 0)[0], 1.0f);
}
