/*
 * Tests a raster stored in tiles of 1024 x 256 samples: its grid, reads and writes, and copies
 * that share tile headers until one side writes. Samples come from a pattern computed from
 * position, plane and seed, so a check can tell which write a sample came from. Changing
 * dimensions takes the write lock, while pixel reads, pixel writes and copies between equal
 * dimensions run under read locks. The later tests use that to run copies, writes and discards
 * from several threads at once.
 */
#include "core/KsReadWriteLock.h"
#include "core/KsWriteLocker.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileRaster.h"

#include "RasterTestStages.h"
#include "TileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The pattern uses raster coordinates, not buffer ones, so part of a larger write can be checked
// alone. At x 10, y 2, plane 1, seed 7 the sample is 30 + 10 + 17 + 7 = 64. Seeds that differ
// modulo 256 differ in every sample, which is how tests tell two writes apart.
KsRefPtr<KsPlanarData> patternBuffer(int planes, const KsRect& r, int seed)
{
    KsRefPtr<KsPlanarData> b = KsPlanarData::create(planes, r.width(), r.height());
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                b->row(p, y)[x] = float(((r.left + x) * 3 + (r.top + y) * 5 + p * 17 + seed) & 255);
    return b;
}

// Samples are whole numbers from 0 to 255, which float holds exactly, so they can be compared
// without a tolerance. The caller must hold the lock of this raster.
bool holdsPattern(const KsTileRaster& raster, const KsRect& r, int planes, int seed, const KsReadLocker& lock)
{
    KsRefPtr<KsPlanarData> got = raster.getPlanar(KsPixelRequest(r, KsPixelRequest::edgeLeave, KsPixel()), lock);
    KsRefPtr<KsPlanarData> want = patternBuffer(planes, r, seed);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                if (got->row(p, y)[x] != want->row(p, y)[x])
                    return false;
    return true;
}

// A raster together with the lock it was built on. put() and holds() take a read lock themselves,
// so a test ends the scope of its write locker before it calls them.
struct Raster
{
    explicit Raster(int planes, int w, int h) : lock(new KsReadWriteLock), raster(new KsTileRaster(lock.get()))
    {
        KsWriteLocker locker(lock);
        raster->setDimensions(planes, w, h, locker);
    }
    void put(const KsRect& r, int seed)
    {
        KsReadLocker locker(lock);
        raster->putPixels(KsPixelRequest(r, 3, KsPixel()), patternBuffer(raster->planes(locker), r, seed), locker);
    }
    bool holds(const KsRect& r, int seed)
    {
        KsReadLocker locker(lock);
        return holdsPattern(*raster, r, raster->planes(locker), seed, locker);
    }
    // Declared before the raster, which is constructed from it and destroyed first.
    KsRefPtr<KsReadWriteLock> lock;
    std::unique_ptr<KsTileRaster> raster;
};

} // namespace

TEST(KsTileRasterTest, TileGridFollowsTheDimensions)
{
    // One sample past a tile adds a tile: width 1025 gives two columns. An empty raster still has
    // one tile.
    struct Case { int w, h, across, down; } cases[] = {{1000, 300, 1, 2}, {1025, 1, 2, 1}, {1024, 256, 1, 1}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        Raster r(1, 5, 5);
        KsWriteLocker locker(r.lock);
        r.raster->setDimensions(1, c.w, c.h, locker);
        EXPECT_EQ(r.raster->tilesAcross(), c.across) << c.w << "x" << c.h;
        EXPECT_EQ(r.raster->tilesDown(), c.down) << c.w << "x" << c.h;
        EXPECT_EQ(r.raster->tileWidth(), 1024);
    }
    Raster r(1, 2000, 600);
    // Ranges are half-open and in tile units: x 1000 to 1030 crosses column 1024 and y 250 to 260
    // crosses row 256, giving two tiles each way.
    EXPECT_EQ(r.raster->tileRange(KsRect(1000, 250, 1030, 260)), KsRect(0, 0, 2, 2));
    EXPECT_EQ(r.raster->tileRange(KsRect()), KsRect(0, 0, 0, 0));
    // The arguments are row, then column. Row 2 starts at y 512, and the tile is cut at the
    // raster's edge, 2000 x 600.
    EXPECT_EQ(r.raster->tileRect(2, 1), KsRect(1024, 512, 2000, 600));
}

TEST(KsTileRasterTest, ResizeKeepsOrDropsSamples)
{
    Raster r(3, 1100, 300);
    r.put(KsRect(0, 0, 1100, 300), 1);
    {
        KsWriteLocker locker(r.lock);
        // Setting the same dimensions again must keep the samples.
        r.raster->setDimensions(3, 1100, 300, locker);
    }
    EXPECT_TRUE(r.holds(KsRect(0, 0, 1100, 300), 1));
    KsWriteLocker locker(r.lock);
    // A single extra row drops everything, including samples whose tile still exists at the same
    // place. The rectangle read below touches all four tiles.
    r.raster->setDimensions(3, 1100, 301, locker);
    KsRefPtr<KsPlanarData> got = r.raster->getPlanar(KsPixelRequest(KsRect(1000, 250, 1100, 301), 3, KsPixel()), locker);
    for (int y = 0; y < got->height; ++y)
        for (int x = 0; x < got->width; ++x)
            ASSERT_EQ(got->row(2, y)[x], 0.0f);
}

TEST(KsTileRasterTest, PlaneCountsAndChunkyAlpha)
{
    Raster r(3, 40, 20);
    const KsRect rect(0, 0, 40, 20);
    r.put(rect, 7);
    KsReadLocker locker(r.lock);
    KsRefPtr<KsPlanarData> four = KsPlanarData::create(4, 40, 20);
    // A value outside the pattern's range shows which samples the read left alone.
    four->fill(-5.0f);
    r.raster->getPixelsImpl(KsPixelRequest(rect, 3, KsPixel()), four, locker);
    KsRefPtr<KsPlanarData> want = patternBuffer(3, rect, 7);
    EXPECT_EQ(four->row(2, 19)[39], want->row(2, 19)[39]);
    // The raster has three planes, so the fourth plane of the buffer is not written.
    EXPECT_EQ(four->row(3, 10)[10], -5.0f);
    KsRefPtr<KsChunkyData> chunky = r.raster->getChunky(KsPixelRequest(rect, 3, KsPixel()), locker);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // With no fourth plane to read, alpha is filled with 256.
            ASSERT_EQ(chunky->pixelAt(y, x)->a, 256.0f);
            ASSERT_EQ(chunky->pixelAt(y, x)->g, want->row(1, y)[x]);
        }
}

TEST(KsTileRasterTest, ReadPastTheEdgeStopsAtTheLastTile)
{
    Raster r(1, 1000, 10);
    KsReadLocker locker(r.lock);
    KsRefPtr<KsPlanarData> b = KsPlanarData::create(1, 110, 2);
    b->fill(-1.0f);
    // The raster is 1000 wide but its only tile stores 1024 columns. Columns 1000 to 1023 are
    // therefore read from the tile, and the buffer keeps its fill from index 1024 - 990 = 34 on.
    r.raster->getPixelsImpl(KsPixelRequest(KsRect(990, 0, 1100, 2), 3, KsPixel()), b, locker);
    EXPECT_EQ(b->row(0, 0)[33], 0.0f);  // column 1023: stored edge of the tile
    EXPECT_EQ(b->row(0, 0)[34], -1.0f); // column 1024: beyond the last tile
    KsRefPtr<KsPlanarData> outside = KsPlanarData::create(1, 4, 4);
    outside->fill(-1.0f);
    // Column 2000 would be in a second tile, which this raster doesn't have, so nothing is
    // written.
    r.raster->getPixelsImpl(KsPixelRequest(KsRect(2000, 0, 2004, 4), 3, KsPixel()), outside, locker);
    EXPECT_EQ(outside->row(0, 3)[3], -1.0f);
}

TEST(KsTileRasterTest, ErrorsLeaveBothRastersUnchanged)
{
    Raster a(3, 50, 50), b(4, 50, 50), one(1, 50, 50);
    a.put(KsRect(0, 0, 50, 50), 2);
    b.put(KsRect(0, 0, 50, 50), 3);
    {
        KsReadLocker la(a.lock), lb(b.lock);
        // Three planes against four: copying would have to change the dimensions, which a read
        // lock doesn't allow. The locker of the source is passed before that of the target.
        EXPECT_EQ(failureOf([&] { a.raster->copy(*b.raster, lb, la); }),
                  "KsTileRaster::copy: Incompatible dimensions, write lock required to change");
        KsReadLocker lo(one.lock);
        EXPECT_EQ(failureOf([&] {
                      one.raster->putPixels(KsPixelRequest(KsRect(0, 0, 4, 4), 3, KsPixel()),
                                            KsChunkyData::create(4, 4), lo);
                  }),
                  "KsTileRaster::putTileFragment:  Incompatible plane count for chunky conversion");
    }
    EXPECT_TRUE(a.holds(KsRect(0, 0, 50, 50), 2));
    EXPECT_TRUE(b.holds(KsRect(0, 0, 50, 50), 3));
}

TEST(KsTileRasterTest, PlanarPutWithFewerPlanesKeepsTheOthers)
{
    Raster r(3, 1024, 256);
    r.put(KsRect(0, 0, 1024, 256), 4);
    KsReadLocker locker(r.lock);
    // The write covers the only tile completely but brings one plane of three. Full coverage alone
    // must not lead to dropping the old tile, or planes 1 and 2 would be lost.
    r.raster->putPixels(KsPixelRequest(KsRect(0, 0, 1024, 256), 3, KsPixel()),
                        patternBuffer(1, KsRect(0, 0, 1024, 256), 9), locker);
    KsRefPtr<KsPlanarData> got = r.raster->getPlanar(KsPixelRequest(KsRect(0, 0, 1024, 256), 3, KsPixel()), locker);
    KsRefPtr<KsPlanarData> old = patternBuffer(3, KsRect(0, 0, 1024, 256), 4);
    KsRefPtr<KsPlanarData> now = patternBuffer(1, KsRect(0, 0, 1024, 256), 9);
    EXPECT_EQ(got->row(0, 100)[100], now->row(0, 100)[100]);
    EXPECT_EQ(got->row(1, 100)[100], old->row(1, 100)[100]);
    EXPECT_EQ(got->row(2, 255)[1023], old->row(2, 255)[1023]);
}

// After a copy, writes into either side stay on that side, whole-tile and
// partial writes alike, and discarding or destroying one side leaves the
// other's tiles alone.
TEST(KsTileRasterTest, CopiesShareTilesUntilWritten)
{
    // Three tile columns by two rows.
    const KsRect all(0, 0, 2100, 300);
    Raster a(3, 2100, 300);
    a.put(all, 1);
    // Held by pointer so that it can be destroyed while a lives on.
    auto b = std::make_unique<Raster>(3, 2100, 300);
    {
        KsReadLocker la(a.lock), lb(b->lock);
        b->raster->copy(*a.raster, la, lb);
        // The same header on both sides: the copy shares the tile and doesn't duplicate its
        // samples.
        EXPECT_EQ(b->raster->entry(0, 0).header(0), a.raster->entry(0, 0).header(0));
    }
    EXPECT_TRUE(b->holds(all, 1));

    b->put(KsRect(0, 0, 1024, 256), 2);   // whole tile: fresh header
    b->put(KsRect(1100, 10, 1110, 20), 3); // partial: copied first
    a.put(KsRect(2048, 256, 2100, 300), 4); // the source written too
    EXPECT_TRUE(a.holds(KsRect(0, 0, 2048, 300), 1));
    EXPECT_TRUE(a.holds(KsRect(2048, 256, 2100, 300), 4));
    EXPECT_TRUE(b->holds(KsRect(0, 0, 1024, 256), 2));
    EXPECT_TRUE(b->holds(KsRect(1100, 10, 1110, 20), 3));
    // The rest of the partly written tile still has the copied samples.
    EXPECT_TRUE(b->holds(KsRect(1024, 0, 1100, 256), 1));
    EXPECT_TRUE(b->holds(KsRect(2048, 256, 2100, 300), 1));

    // b still shares tile (1, 0) with a: a's discard must leave it dirty.
    KsTileCacheHdr* shared = b->raster->entry(1, 0).header(0);
    // Neither side has written this tile since the copy, so it is still shared.
    ASSERT_EQ(shared, a.raster->entry(1, 0).header(0));
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            a.raster->discardTile(row, column, true);
    EXPECT_TRUE(shared->flags & KsTileCacheHdr::Dirty);
    // The discarded tiles are filled again first, so that destroying b is checked against samples
    // that a owns.
    a.put(all, 5);
    b.reset();
    EXPECT_TRUE(a.holds(all, 5));
}

TEST(KsTileRasterTest, ConstructImplSharesTheTiles)
{
    Raster a(1, 300, 300);
    a.put(KsRect(0, 0, 300, 300), 6);
    KsRefPtr<KsReadWriteLock> other(new KsReadWriteLock);
    std::unique_ptr<KsTileRaster> copy;
    {
        KsReadLocker la(a.lock);
        // The copy is built on another lock, so it is read below under a locker on that one.
        copy = a.raster->constructImpl(other.get(), la);
    }
    KsReadLocker lc(other);
    EXPECT_TRUE(holdsPattern(*copy, KsRect(0, 0, 300, 300), 1, 6, lc));
}

namespace {

// Pairs of 1100 x 64 rasters, raster i filled with seed i, each copied
// from its partner (i ^ 1) on its own thread, 300 times, all at once.
constexpr int kRacingPairs = 4;
// 1100 columns span two tiles, so a raster could end up with one tile from each side.
const KsRect kRacingArea(0, 0, 1100, 64);

std::vector<std::unique_ptr<Raster>> raceOppositeCopies()
{
    std::vector<std::unique_ptr<Raster>> rasters;
    for (int i = 0; i < 2 * kRacingPairs; ++i) {
        rasters.push_back(std::make_unique<Raster>(1, 1100, 64));
        rasters.back()->put(kRacingArea, i);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kRacingPairs; ++t) {
        // The index is captured by value because the loop goes on changing it. The rasters are
        // captured by reference, which holds because the threads are joined before the return.
        threads.emplace_back([&, t] {
            Raster& mine = *rasters[size_t(t)];
            Raster& other = *rasters[size_t(t ^ 1)];
            for (int i = 0; i < 300; ++i) {
                // Partners take the two locks in opposite order. Nobody takes a write lock during
                // the race and read locks are shared, so these locks don't keep opposite copies
                // apart; copy() has to order them itself.
                KsReadLocker lm(mine.lock), lo(other.lock);
                mine.raster->copy(*other.raster, lo, lm);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    return rasters;
}

// After the race: b copied from a, then a written; the write stays in a.
void expectWritesStayOnTheirSide(const std::vector<std::unique_ptr<Raster>>& rasters)
{
    for (int t = 0; t < 2 * kRacingPairs; t += 2) {
        Raster& a = *rasters[size_t(t)];
        Raster& b = *rasters[size_t(t + 1)];
        {
            KsReadLocker la(a.lock), lb(b.lock);
            b.raster->copy(*a.raster, la, lb);
        }
        // The seeds of the race are 0 to 7, so 100 can only come from this write.
        a.put(KsRect(0, 0, 8, 8), 100);
        EXPECT_FALSE(b.holds(KsRect(0, 0, 8, 8), 100));
        EXPECT_TRUE(a.holds(KsRect(0, 0, 8, 8), 100));
    }
}

} // namespace

// Copies in opposite directions at once from many threads must not
// deadlock, and a write into one side afterwards stays there.
TEST(KsTileRasterTest, OppositeCopiesDoNotDeadlock)
{
    // A deadlock would show as a hang in the joins, not as a failed expectation.
    const std::vector<std::unique_ptr<Raster>> rasters = raceOppositeCopies();
    expectWritesStayOnTheirSide(rasters);
}

// Racing opposite copies from many threads leave every raster a whole copy
// of one side of its pair, never a mix of tiles of both.
TEST(KsTileRasterTest, OppositeCopiesLeaveEveryTileWhole)
{
    const std::vector<std::unique_ptr<Raster>> rasters = raceOppositeCopies();
    for (int t = 0; t < 2 * kRacingPairs; ++t) {
        Raster& r = *rasters[size_t(t)];
        EXPECT_TRUE(r.holds(kRacingArea, t) || r.holds(kRacingArea, t ^ 1)) << t;
    }
    expectWritesStayOnTheirSide(rasters);
}

// Copies in opposite directions started together: both rasters end as
// whole copies of the same side. The rasters are many tiles wide and one
// row high, so that copies sharing tile after tile at the same time would
// leave each raster with tiles of both sides.
TEST(KsTileRasterTest, OppositeCopiesStartedTogetherTakeOneSide)
{
    constexpr int kRounds = 50;
    constexpr int kThreadsEachWay = 3;
    // Built at 1 x 1 only to learn the tile width, then resized to 32 tiles.
    Raster a(1, 1, 1), b(1, 1, 1);
    const KsRect all(0, 0, 32 * a.raster->tileWidth(), 1);
    for (Raster* r : {&a, &b}) {
        KsWriteLocker locker(r->lock);
        r->raster->setDimensions(1, all.width(), 1, locker);
    }
    auto copyInto = [](Raster& to, Raster& from, std::atomic<int>& ready) {
        ready.fetch_add(1);
        // Each thread waits until all six have arrived, so that the copies overlap as much as
        // possible.
        while (ready.load() < 2 * kThreadsEachWay)
            std::this_thread::yield();
        KsReadLocker lt(to.lock), lf(from.lock);
        to.raster->copy(*from.raster, lf, lt);
    };
    for (int round = 0; round < kRounds; ++round) {
        // New seeds each round, 6 and 7 in round 3, so samples left from an earlier round can't
        // pass. The highest is 99, below the 256 at which the pattern repeats.
        const int seedA = 2 * round, seedB = 2 * round + 1;
        a.put(all, seedA);
        b.put(all, seedB);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreadsEachWay; ++i) {
            // std::thread copies its arguments, so the rasters and the counter are passed through
            // std::ref.
            threads.emplace_back(copyInto, std::ref(a), std::ref(b), std::ref(ready));
            threads.emplace_back(copyInto, std::ref(b), std::ref(a), std::ref(ready));
        }
        for (std::thread& t : threads)
            t.join();
        // Both rasters must hold the same seed. Swapped contents fail both conditions, as does a
        // mix of tiles.
        const bool allA = a.holds(all, seedA) && b.holds(all, seedA);
        const bool allB = a.holds(all, seedB) && b.holds(all, seedB);
        ASSERT_TRUE(allA || allB) << "round " << round;
    }
}

// Both sides of copies written at once from their own threads, one side
// also discarding its tiles: every write stays on its side, and the other
// side's tiles are neither changed nor discarded.
TEST(KsTileRasterTest, ConcurrentWritesAndDiscardsStayOnTheirSide)
{
    constexpr int kPairs = 4;
    const KsRect all(0, 0, 1100, 64);
    // firstTile fills column 0 down to the raster's last row. The two spots don't overlap but lie
    // in the same shared tile, column 1, so both sides make a partial write to it at the same
    // time.
    const KsRect firstTile(0, 0, 1024, 64), spotA(1030, 5, 1040, 15), spotB(1050, 20, 1090, 60);
    std::vector<std::unique_ptr<Raster>> as, bs;
    for (int i = 0; i < kPairs; ++i) {
        as.push_back(std::make_unique<Raster>(1, 1100, 64));
        bs.push_back(std::make_unique<Raster>(1, 1100, 64));
        as.back()->put(all, i);
        KsReadLocker la(as.back()->lock), lb(bs.back()->lock);
        bs.back()->raster->copy(*as.back()->raster, la, lb);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kPairs; ++i) {
        threads.emplace_back([&, i] {
            Raster& a = *as[size_t(i)];
            a.put(firstTile, 50);
            a.put(spotA, 51);
            // Checked before the discards, after which these samples can't be relied on. The strip
            // above spotA, rows 0 to 4, must still have the copied seed.
            EXPECT_TRUE(a.holds(firstTile, 50) && a.holds(spotA, 51) && a.holds(KsRect(1024, 0, 1100, 5), i));
            a.raster->discardTile(0, 0, true);
            a.raster->discardTile(0, 1, true);
        });
        threads.emplace_back([&, i] { bs[size_t(i)]->put(spotB, 60); });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kPairs; ++i) {
        Raster& b = *bs[size_t(i)];
        EXPECT_TRUE(b.holds(spotB, 60)) << i;
        EXPECT_TRUE(b.holds(firstTile, i)) << i;
        // b never wrote spotA, so seed 51 here would mean that a wrote into the shared tile.
        EXPECT_TRUE(b.holds(spotA, i)) << i;
        // b wrote nothing in this tile, so it may still be the one a shared; the discard by a must
        // not have cleared its flag.
        EXPECT_TRUE(b.raster->entry(0, 0).header(0)->flags & KsTileCacheHdr::Dirty) << i;
        // Both sides wrote to column 1, so each must have ended up with a header of its own.
        EXPECT_NE(b.raster->entry(0, 1).header(0), as[size_t(i)]->raster->entry(0, 1).header(0)) << i;
    }
}
