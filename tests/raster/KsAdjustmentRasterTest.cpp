/*
 * Checks how a chain of adjustment rasters computes, stores and invalidates its tiles over levels
 * of halved size. Two small adjustments with predictable output drive the tests: one fills chunky
 * buffers, the other planar ones, and both leave the levels above 0 to the base class. A fixture
 * links three of them under one shared lock and sizes the first, from which the dimensions run
 * down the chain. The tests compute tiles under a read hold, passing the generation the tile is
 * at, then change parameters, links or rectangles and look at tile validity and pixels. Dimension
 * changes are made under a write hold instead.
 */
#include "RasterTestStages.h"

#include "core/KsEx.h"
#include "core/KsReadWriteLock.h"
#include "core/KsWriteLocker.h"
#include "raster/KsAdjustmentRaster.h"
#include "raster/KsTileRaster.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class OffsetParams : public KsAdjustmentRaster::Params
{
public:
    explicit OffsetParams(float v) : offset(v) {}
    // Must create an OffsetParams and not some other Params, because offset() casts the stored
    // record without a check.
    KsRefPtr<Params> clone() const override { return KsRefPtr<Params>(new OffsetParams(offset)); }
    float offset;
};

// Level 0 is the source's level 0 plus the offset, or, without a source,
// a pattern of integers plus the offset. Offsets below 0 are refused.
class OffsetAdjustment : public KsAdjustmentRaster
{
public:
    OffsetAdjustment(float offset, int multiLevel, KsReadWriteLock* lock)
        : KsAdjustmentRaster(OffsetParams(offset), multiLevel, lock)
    {
    }
    OffsetAdjustment(const OffsetAdjustment& other, int32_t flags, KsReadWriteLock* lock, const KsReadLocker& held)
        : KsAdjustmentRaster(other, flags, lock, held)
    {
    }

    // Gives whole numbers from 0 to 127, which a float holds exactly, so the tests can compare
    // pixels with EXPECT_EQ even after an offset is added. For example (1100, 270) gives 3300 +
    // 1350 = 4650, and 4650 & 127 is 42.
    static float pattern(int x, int y) { return float((x * 3 + y * 5) & 127); }
    // The static_cast relies on acceptsParams() having refused records of another type.
    float offset() const { return static_cast<OffsetParams*>(params().get())->offset; }

    QString name() const override { return QStringLiteral("OffsetAdjustment"); }
    // The caller owns the result. held is a hold on the original's lock, while lock is the one the
    // copy will work under.
    KsAdjustmentRaster* clone(KsReadWriteLock* lock, const KsReadLocker& held, int32_t flags) const override
    {
        return new OffsetAdjustment(*this, flags, lock, held);
    }
    bool acceptsParams(const Params& p, int32_t, const KsReadLocker&) override
    {
        // The pointer form of dynamic_cast yields null for a record of another type, so such a
        // record is refused here instead of raising std::bad_cast. An offset of exactly 0 is
        // accepted, which the first adjustment of the fixture needs.
        const auto* o = dynamic_cast<const OffsetParams*>(&p);
        return o && o->offset >= 0.0f;
    }
    void requestSourceTiles(int32_t level, const KsRect& rect, std::vector<TileRequest>& requests,
                            const KsReadLocker&) override
    {
        // A pixel depends on the source pixel at the same place, so level and rectangle go on
        // unchanged. Without a source the pattern needs no input and the list stays as it was.
        if (source())
            requests.push_back(TileRequest{source(), level, rect});
    }
    bool prefersChunky() override { return true; }
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsCalcStatus& context,
                              KsRefPtr<KsChunkyData>& destination, const KsReadLocker& lock) override
    {
        // The base class halves the level below when decimation is on and throws when it is off.
        if (level > 0) {
            KsAdjustmentRaster::calcRectContentsImpl(level, rect, context, destination, lock);
            return;
        }
        // Counted after the branch above, so this tells how often level 0 was calculated; halving
        // at higher levels does not show up in it.
        ++computed;
        const float add = offset();
        KsRefPtr<KsChunkyData> in;
        if (source())
            in = source()->calcChunky(0, KsPixelRequest(rect, KsPixelRequest::edgeReplicate, KsPixel()), lock);
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                // Pixel (0, 0) of the destination is the rectangle's top left, so rect.left and
                // rect.top are added to keep the pattern continuous across tiles. r gets the
                // offset and g keeps the input. Along the fixture's chain a pattern value of 42
                // gives r = 42 in a, 52 in b and 72 in c, while c's g is 52, the r of b.
                const float v = in ? in->pixelAt(y, x)->r : pattern(rect.left + x, rect.top + y);
                *destination->pixelAt(y, x) = KsPixel(v + add, v, 1.0f, 256.0f);
            }
        }
    }
    // Reads one pixel through a 1 x 1 request. It is returned by value because the buffer that
    // calcChunky() hands back may go away at the end of the statement.
    KsPixel at(int level, int x, int y, const KsReadLocker& lock)
    {
        return *calcChunky(level, KsPixelRequest(KsRect(x, y, x + 1, y + 1), KsPixelRequest::edgeLeave, KsPixel()),
                           lock)
                    ->pixelAt(0, 0);
    }

    int computed = 0;
};

// The same pattern computed into planar buffers: plane 0 the pattern
// plus the offset, plane 1 the pattern, plane 2 constant 1.
class PlanarOffsetAdjustment : public OffsetAdjustment
{
public:
    using OffsetAdjustment::OffsetAdjustment;
    using KsAdjustmentRaster::calcRectContentsImpl;
    // Selects the planar overload below in place of the inherited chunky one.
    bool prefersChunky() override { return false; }
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsCalcStatus& context,
                              KsRefPtr<KsPlanarData>& destination, const KsReadLocker& lock) override
    {
        if (level > 0) {
            KsAdjustmentRaster::calcRectContentsImpl(level, rect, context, destination, lock);
            return;
        }
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                const float v = pattern(rect.left + x, rect.top + y);
                // Planes 0, 1 and 2 match r, g and b of the chunky version without a source; this
                // version does not look at source() at all.
                destination->row(0, y)[x] = v + offset();
                destination->row(1, y)[x] = v;
                destination->row(2, y)[x] = 1.0f;
            }
        }
    }
};

// Three linked adjustments with offsets 0, 10 and 20. The lock is declared first because the
// adjustments are built with it, and as members are destroyed in reverse order it also outlives
// them.
struct AdjustmentFixture
{
    KsRefPtr<KsReadWriteLock> lock{new KsReadWriteLock};
    OffsetAdjustment a{0.0f, 1, lock.get()};
    OffsetAdjustment b{10.0f, 1, lock.get()};
    OffsetAdjustment c{20.0f, 1, lock.get()};

    // The list a, b, c, all enabled and chained; a has no source.
    AdjustmentFixture(int width, int height)
    {
        // Two sets of links are needed. Next and previous describe the whole list, disabled
        // adjustments included; source and dependant describe the path pixels take, and these are
        // what disabling and enabling rewires.
        a.setNext(&b);
        b.setPrevious(&a);
        b.setNext(&c);
        c.setPrevious(&b);
        a.setDependant(&b);
        b.setSource(&a);
        b.setDependant(&c);
        c.setSource(&b);
        KsWriteLocker w(lock);
        // Sizing a alone is enough for b and c, provided the links above are already in place.
        a.setDimensions(3, width, height, w);
    }

    // Computes and stores the tiles of one level. It takes its own read hold, so the tests call it
    // outside theirs. The sources need no valid tiles first: SetParams computes b without having
    // computed a.
    void computeLevel(OffsetAdjustment& r, int level)
    {
        KsReadLocker held(lock);
        KsCalcStatus status;
        // Gives the tile grid; with tiles of 1024 x 256 a level of 1500 x 300 has two rows and two
        // columns.
        KsTileRaster* raster = r.levelRaster(level);
        for (int row = 0; row < raster->tilesDown(); ++row) {
            for (int col = 0; col < raster->tilesAcross(); ++col)
                r.computeTile(level, row, col, r.currentGeneration(level, row, col), status, true, held);
        }
    }
    bool allValid(OffsetAdjustment& r, int level)
    {
        KsTileRaster* raster = r.levelRaster(level);
        for (int row = 0; row < raster->tilesDown(); ++row) {
            for (int col = 0; col < raster->tilesAcross(); ++col) {
                // One invalid tile settles the answer, so a false result does not say which tiles
                // are invalid or how many.
                if (!r.isTileValid(level, row, col))
                    return false;
            }
        }
        return true;
    }
};

// Level sizes of the pyramid: halved until a level fits in one tile
// (1024 x 256), or level 0 alone; dimensions run down the chain.
TEST(KsAdjustmentRasterTest, LevelsFollowTheDimensions)
{
    struct Case
    {
        int width, height, multiLevel;
        std::vector<std::pair<int, int>> levels;
    };
    // Halving rounds down and goes on while either side is too large. 1025 x 100 is one pixel too
    // wide, so it gets a second level of 512 x 50. 300 x 2000 is narrow enough from the start but
    // needs three halvings to bring its height to 250, with the width going 300, 150, 75, 37.
    const Case cases[] = {
        {3000, 600, 1, {{3000, 600}, {1500, 300}, {750, 150}}},
        {1024, 256, 1, {{1024, 256}}},
        {1025, 100, 1, {{1025, 100}, {512, 50}}},
        {300, 2000, 1, {{300, 2000}, {150, 1000}, {75, 500}, {37, 250}}},
        {3000, 600, 0, {{3000, 600}}},
    };
    for (const Case& k : cases) {
        KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
        OffsetAdjustment a(0.0f, k.multiLevel, lock.get());
        // Built with multiLevel 0, so b takes over the size of a but keeps a single level whatever
        // the case.
        OffsetAdjustment b(1.0f, 0, lock.get());
        a.setDependant(&b);
        b.setSource(&a);
        KsWriteLocker w(lock);
        a.setDimensions(4, k.width, k.height, w);
        ASSERT_EQ(a.levelCount(), int(k.levels.size())) << k.width << "x" << k.height;
        for (int i = 0; i < a.levelCount(); ++i) {
            EXPECT_EQ(a.levelWidth(i, w), k.levels[size_t(i)].first);
            EXPECT_EQ(a.levelHeight(i, w), k.levels[size_t(i)].second);
        }
        EXPECT_EQ(a.levelPlanes(w), 4);
        // A new tile starts at generation 1 with 0 as its computed generation, and so counts as
        // invalid until a result is stored.
        EXPECT_EQ(a.currentGeneration(0, 0, 0), 1);
        EXPECT_EQ(a.computedGeneration(0, 0, 0), 0);
        EXPECT_FALSE(a.isTileValid(0, 0, 0));
        // The dependant took the source's size.
        ASSERT_EQ(b.levelCount(), 1);
        EXPECT_EQ(b.levelWidth(0, w), k.width);
        EXPECT_EQ(b.levelHeight(0, w), k.height);
        // The arguments are level, row and column. The tallest case, 2000 pixels, has 8 rows of
        // tiles, so row 99 is out of range in these cases.
        EXPECT_THROW(a.currentGeneration(0, 99, 0), KsEx);
    }
}

// A computed tile is valid and holds the adjustment's pixels along the
// chain; a computation for an outdated generation does nothing; the
// invalidation of one adjustment reaches those after it.
TEST(KsAdjustmentRasterTest, ComputeAndInvalidate)
{
    // Gives two rows and two columns of tiles at level 0, so that (1100, 270) below falls in the
    // last tile and (7, 9) in the first.
    AdjustmentFixture f(1500, 300);
    f.computeLevel(f.a, 0);
    f.computeLevel(f.b, 0);
    EXPECT_TRUE(f.allValid(f.a, 0));
    {
        KsReadLocker held(f.lock);
        EXPECT_EQ(f.b.at(0, 1100, 270, held).r, OffsetAdjustment::pattern(1100, 270) + 10.0f);
        EXPECT_EQ(f.a.at(0, 7, 9, held).r, OffsetAdjustment::pattern(7, 9));

        // Stale generation: nothing is computed or stored.
        const int before = f.c.computed;
        KsCalcStatus status;
        // The tile is at generation 1, so a request for generation 0 is outdated.
        f.c.computeTile(0, 0, 0, 0, status, true, held);
        EXPECT_EQ(f.c.computed, before);
        EXPECT_FALSE(f.c.isTileValid(0, 0, 0));
        // Computing without storing leaves the tile invalid.
        f.c.computeTile(0, 0, 0, 1, status, false, held);
        EXPECT_EQ(f.c.computed, before + 1);
        EXPECT_FALSE(f.c.isTileValid(0, 0, 0));

        f.a.invalidateAll(true, held);
    }
    for (OffsetAdjustment* r : {&f.a, &f.b, &f.c}) {
        EXPECT_FALSE(f.allValid(*r, 0));
        // The first invalidation moves the generation from 1 to 2. For c this is the telling
        // check, since no tile of c had been stored.
        EXPECT_EQ(r->currentGeneration(0, 0, 0), 2);
    }

    // Only the touched tiles, at each level the halved rectangle with a
    // margin, and the chain after it.
    {
        KsReadLocker held(f.lock);
        // Without this, computing level 1 below would throw.
        f.a.setDecimateLevels(true, false, held);
    }
    f.computeLevel(f.a, 0);
    f.computeLevel(f.a, 1);
    f.computeLevel(f.b, 0);
    {
        KsReadLocker held(f.lock);
        // x from 1030 to 1040 lies in the second tile column, which starts at 1024, and y in the
        // first row. At level 1 the rectangle halves to about 515 to 520, inside the single tile
        // of the 750 x 150 level.
        f.a.invalidateRect(KsRect(1030, 10, 1040, 20), true, held);
    }
    EXPECT_TRUE(f.a.isTileValid(0, 0, 0));
    EXPECT_FALSE(f.a.isTileValid(0, 0, 1));
    EXPECT_TRUE(f.a.isTileValid(0, 1, 1));
    EXPECT_FALSE(f.a.isTileValid(1, 0, 0));
    EXPECT_FALSE(f.b.isTileValid(0, 0, 1));
    EXPECT_TRUE(f.b.isTileValid(0, 0, 0));
}

// Refused records throw and change nothing; accepted ones are copied and
// invalidate the chain when asked to.
TEST(KsAdjustmentRasterTest, SetParams)
{
    AdjustmentFixture f(200, 100);
    f.computeLevel(f.b, 0);
    f.computeLevel(f.c, 0);
    KsReadLocker held(f.lock);
    try {
        f.b.setParams(OffsetParams(-1.0f), true, held);
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("KsAdjustmentRaster::setParams:  Invalid param record"));
    }
    // The refused record must leave both the offset and the stored tile alone.
    EXPECT_EQ(f.b.offset(), 10.0f);
    EXPECT_TRUE(f.b.isTileValid(0, 0, 0));

    OffsetParams p(5.0f);
    f.b.setParams(p, false, held);
    // Changing the caller's record afterwards must not reach the adjustment.
    p.offset = 99.0f;
    EXPECT_EQ(f.b.offset(), 5.0f);
    EXPECT_NE(f.b.params().get(), f.b.paramsCopy().get());
    // With false as the second argument the adjustment's own tile still becomes invalid, but c
    // keeps its tile; the call with true below reaches c as well.
    EXPECT_FALSE(f.b.isTileValid(0, 0, 0));
    EXPECT_TRUE(f.c.isTileValid(0, 0, 0));
    f.b.setParams(OffsetParams(6.0f), true, held);
    EXPECT_FALSE(f.c.isTileValid(0, 0, 0));
}

// With decimation, a level above 0 is the halved level below and asks
// for that level's tiles; without it, such a level cannot be computed.
TEST(KsAdjustmentRasterTest, DecimatedLevels)
{
    // 2100 x 300 halves to 1050 x 150 and then 525 x 75. Level 1 is still wider than one tile, so
    // the pixel checks below touch both of its tiles.
    AdjustmentFixture f(2100, 300);
    ASSERT_EQ(f.a.levelCount(), 3);
    {
        KsReadLocker held(f.lock);
        KsCalcStatus status;
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(8, 8);
        try {
            // Called before decimation is switched on, which is what makes the base class refuse
            // level 1.
            f.a.calcRectContentsImpl(1, KsRect(0, 0, 8, 8), status, out, held);
            FAIL() << "no exception";
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message(), QStringLiteral(
                                       "KsAdjustmentRaster::calcRectContentsImpl: not implemented for chunky result"));
        }
        std::vector<KsAdjustmentRaster::TileRequest> requests;
        f.b.requestTile(1, KsRect(10, 10, 20, 20), requests, held);
        ASSERT_EQ(requests.size(), 1u);
        // Without decimation b asks its source at the same level; with it, a turns to its own
        // level 0.
        EXPECT_EQ(requests[0].raster, &f.a);
        EXPECT_EQ(requests[0].level, 1);

        f.a.setDecimateLevels(true, false, held);
        EXPECT_TRUE(f.a.decimatesLevels());
        requests.clear();
        f.a.requestTile(1, KsRect(10, 10, 20, 20), requests, held);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].raster, &f.a);
        EXPECT_EQ(requests[0].level, 0);
        // The rectangle is doubled to (20, 20, 40, 40) and widened by 4 on each side for the
        // halving.
        EXPECT_EQ(requests[0].rect, KsRect(16, 16, 44, 44));
    }
    f.computeLevel(f.a, 0);
    f.computeLevel(f.a, 1);
    EXPECT_TRUE(f.allValid(f.a, 1));
    KsReadLocker held(f.lock);
    // The g plane of level 0 is the pattern; its halving stays within the
    // pattern's range, and the constant b plane stays constant.
    for (int x : {0, 100, 523, 1049}) {
        const KsPixel p = f.a.at(1, x, 75, held);
        // The pattern runs from 0 to 127, so the bounds leave 8 below and 9 above it.
        EXPECT_GE(p.g, -8.0f);
        EXPECT_LE(p.g, 136.0f);
        EXPECT_NEAR(p.b, 1.0f, 1e-2f);
    }
    // A disabled adjustment requests nothing.
    f.b.disable(held);
    std::vector<KsAdjustmentRaster::TileRequest> requests;
    f.b.requestTile(0, KsRect(0, 0, 5, 5), requests, held);
    EXPECT_TRUE(requests.empty());
}

// The planar path: level 0 through planar buffers, level 1 by halving
// them, and the planar error without decimation.
TEST(KsAdjustmentRasterTest, PlanarComputation)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanarOffsetAdjustment a(3.0f, 1, lock.get());
    {
        KsWriteLocker w(lock);
        // 1100 x 100 gives two tiles side by side at level 0 and one tile of 550 x 50 at level 1,
        // which is why the loop below needs two levels and row 0 alone.
        a.setDimensions(3, 1100, 100, w);
    }
    KsReadLocker held(lock);
    KsCalcStatus status;
    KsRefPtr<KsPlanarData> out = KsPlanarData::create(3, 8, 8);
    try {
        a.calcRectContentsImpl(1, KsRect(0, 0, 8, 8), status, out, held);
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("KsAdjustmentRaster::calcRectContentsImpl: not implemented for planar result"));
    }
    a.setDecimateLevels(true, false, held);
    for (int level = 0; level < 2; ++level) {
        KsTileRaster* r = a.levelRaster(level);
        for (int col = 0; col < r->tilesAcross(); ++col)
            a.computeTile(level, 0, col, a.currentGeneration(level, 0, col), status, true, held);
    }
    EXPECT_TRUE(a.isTileValid(0, 0, 1));
    EXPECT_TRUE(a.isTileValid(1, 0, 0));
    KsRefPtr<KsPlanarData> p =
        a.calcPlanar(0, KsPixelRequest(KsRect(1050, 40, 1052, 41), KsPixelRequest::edgeLeave, KsPixel()), held);
    // Index 1 in the row is x = 1051, as the request starts at 1050. The pattern there is 3353 &
    // 127 = 25, so the value is 28.
    EXPECT_EQ(p->row(0, 0)[1], OffsetAdjustment::pattern(1051, 40) + 3.0f);
    KsRefPtr<KsPlanarData> first =
        a.calcFirstPlane(1, KsPixelRequest(KsRect(20, 20, 21, 21), KsPixelRequest::edgeLeave, KsPixel()), held);
    EXPECT_EQ(first->planes, 1);
    KsRefPtr<KsPlanarData> half =
        a.calcPlanar(1, KsPixelRequest(KsRect(20, 20, 21, 21), KsPixelRequest::edgeLeave, KsPixel()), held);
    EXPECT_NEAR(half->row(2, 0)[0], 1.0f, 1e-2f);
    // The single plane must equal plane 0 of the full planar result.
    EXPECT_EQ(first->row(0, 0)[0], half->row(0, 0)[0]);
}

// Disabling takes an adjustment out of the chain and drops its tiles;
// enabling puts it back between the nearest enabled neighbours.
TEST(KsAdjustmentRasterTest, EnableAndDisable)
{
    AdjustmentFixture f(200, 100);
    f.computeLevel(f.b, 0);
    f.computeLevel(f.c, 0);
    KsReadLocker held(f.lock);
    f.b.setEnabled(false, held);
    EXPECT_FALSE(f.b.isEnabled());
    EXPECT_EQ(f.c.source(), &f.a);
    EXPECT_EQ(f.a.dependant(), &f.c);
    EXPECT_EQ(f.b.source(), nullptr);
    EXPECT_EQ(f.b.dependant(), nullptr);
    EXPECT_FALSE(f.b.isTileValid(0, 0, 0));
    // The input of c is now a instead of b, so its stored pixels no longer apply.
    EXPECT_FALSE(f.c.isTileValid(0, 0, 0));
    // Disabling a second time must leave the links as they are.
    f.b.disable(held);
    EXPECT_EQ(f.c.source(), &f.a);

    f.c.disable(held);
    f.b.enable(held);
    EXPECT_EQ(f.b.source(), &f.a);
    EXPECT_EQ(f.a.dependant(), &f.b);
    // With c disabled as well, b comes back as the end of the chain; c links itself behind b when
    // it is enabled next.
    EXPECT_EQ(f.b.dependant(), nullptr);
    f.c.enable(held);
    EXPECT_EQ(f.c.source(), &f.b);
    EXPECT_EQ(f.b.dependant(), &f.c);
    // Offsets do not move pixels, so the point keeps its place from a up to c.
    EXPECT_EQ(f.a.mapPointToAncestor(KsPointF(3.0f, 4.0f), nullptr, &f.c, held).x, 3.0f);
}

// A child shares its parent's input and is invalidated with it.
TEST(KsAdjustmentRasterTest, Children)
{
    AdjustmentFixture f(200, 100);
    OffsetAdjustment child(1.0f, 0, f.lock.get());
    f.b.addChild(&child);
    EXPECT_TRUE(child.isChild());
    // The child feeds b but reads from the source of b, without a place in the list a, b, c.
    EXPECT_EQ(child.dependant(), &f.b);
    EXPECT_EQ(child.source(), &f.a);
    {
        KsWriteLocker w(f.lock);
        // The child was added after the fixture set the dimensions, so it has to catch up here;
        // the later resize of a then reaches it too.
        f.b.updateDimensions(w);
        f.a.setDimensions(3, 300, 100, w);
        EXPECT_EQ(child.levelWidth(0, w), 300);
    }
    f.computeLevel(f.a, 0);
    f.computeLevel(child, 0);
    {
        KsReadLocker held(f.lock);
        EXPECT_EQ(child.at(0, 5, 5, held).r, OffsetAdjustment::pattern(5, 5) + 1.0f);
        f.a.invalidateRect(KsRect(0, 0, 4, 4), true, held);
    }
    EXPECT_FALSE(child.isTileValid(0, 0, 0));
    // A child is not enabled on its own.
    KsReadLocker held(f.lock);
    // Disabling comes first so that the enable() after it has something to change if it took
    // effect.
    child.disable(held);
    child.enable(held);
    EXPECT_FALSE(child.isEnabled());
}

// A copy for another owner takes the pixels, counters and children as
// they are; later writes to either side stay on that side.
TEST(KsAdjustmentRasterTest, CopyForAnotherOwner)
{
    AdjustmentFixture f(1500, 300);
    OffsetAdjustment child(2.0f, 0, f.lock.get());
    f.b.addChild(&child);
    {
        KsWriteLocker w(f.lock);
        // Gives the late-added child its size, which computeLevel() needs to walk its tiles.
        f.b.updateDimensions(w);
    }
    f.computeLevel(f.a, 0);
    f.computeLevel(f.b, 0);
    f.computeLevel(child, 0);
    KsRefPtr<KsReadWriteLock> otherLock(new KsReadWriteLock);
    std::unique_ptr<KsAdjustmentRaster> copy;
    {
        KsReadLocker held(f.lock);
        // The original is read under its own lock; from here on the copy is used under otherLock.
        copy.reset(f.b.clone(otherLock.get(), held, 0));
    }
    ASSERT_EQ(copy->levelCount(), f.b.levelCount());
    EXPECT_TRUE(copy->isTileValid(0, 0, 1));
    EXPECT_EQ(copy->currentGeneration(0, 0, 1), f.b.currentGeneration(0, 0, 1));
    ASSERT_EQ(copy->children().size(), 1u);
    // Children are copied too and linked to the new parent, not shared with the original.
    EXPECT_NE(copy->children()[0], &child);
    EXPECT_EQ(copy->children()[0]->dependant(), copy.get());
    EXPECT_TRUE(copy->children()[0]->isChild());

    {
        KsReadLocker held(f.lock);
        f.b.setParams(OffsetParams(50.0f), false, held);
    }
    f.computeLevel(f.b, 0);
    auto* c = static_cast<OffsetAdjustment*>(copy.get());
    {
        KsReadLocker held(otherLock);
        EXPECT_EQ(c->offset(), 10.0f);
        // The pattern at (1200, 200) is 4600 & 127 = 120, so the copy stays at 130 while the
        // recomputed original below reads 170.
        EXPECT_EQ(c->at(0, 1200, 200, held).r, OffsetAdjustment::pattern(1200, 200) + 10.0f);
        EXPECT_EQ(static_cast<OffsetAdjustment*>(copy->children()[0])->at(0, 3, 3, held).r,
                  OffsetAdjustment::pattern(3, 3) + 2.0f);
    }
    {
        KsReadLocker held(f.lock);
        EXPECT_EQ(f.b.at(0, 1200, 200, held).r, OffsetAdjustment::pattern(1200, 200) + 50.0f);
        // Discarding the original's tiles leaves the copy's.
        f.b.discardAll(held);
    }
    {
        KsReadLocker held(otherLock);
        EXPECT_EQ(c->at(0, 1200, 200, held).r, OffsetAdjustment::pattern(1200, 200) + 10.0f);
    }
    // The test frees the copied children itself, while the copy that lists them still exists.
    for (KsAdjustmentRaster* k : copy->children())
        delete k;
}

} // namespace
