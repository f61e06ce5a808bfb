/*
 * Checks how a memory budget becomes 32 MiB regions divided into tile blocks, and how those
 * regions are given back. Subclasses override the commit and release hooks to make memory run out
 * or to count releases, while the real work stays in the base class.
 */
#include "core/KsMessageLog.h"
#include "core/KsVirtualMemory.h"
#include "raster/KsMemoryBlock.h"
#include "raster/KsTileMemory.h"

#include <gtest/gtest.h>

namespace {

const int32_t kTile = 524288;
const int64_t kMiB = 1024 * 1024;

// Memory that runs out after a number of regions.
class LimitedTileMemory : public KsTileMemory
{
public:
    // The count is used up one region per commit: with 1, the first call succeeds and later ones
    // return null.
    explicit LimitedTileMemory(int regions) : m_left(regions) {}
    // Frees here because virtual calls made from the base destructor would no longer reach this
    // class.
    ~LimitedTileMemory() override { freeAll(); }

protected:
    void* commitRegion(size_t bytes) override { return m_left-- > 0 ? KsTileMemory::commitRegion(bytes) : nullptr; }

private:
    int m_left;
};

} // namespace

TEST(KsTileMemory, BudgetsBecomeWholeRegionsOfTileBlocks)
{
    const struct {
        int64_t budget;
        int regions;
        int blocks;
    } cases[] = {{0, 0, 0}, {-5, 0, 0}, {32 * kMiB, 1, 64}, {32 * kMiB + 1, 2, 128}, {100 * kMiB, 4, 256}};
    for (const auto& c : cases) {
        KsTileMemory memory;
        EXPECT_EQ(c.regions * 32 * kMiB, memory.setup(c.budget, kTile)) << c.budget;
        EXPECT_EQ(c.regions, memory.regionCount());
        EXPECT_EQ(c.blocks, memory.blockCount());
    }
}

TEST(KsTileMemory, BlocksTileEachRegionAndTheSlackReadsZero)
{
    KsTileMemory memory;
    memory.setup(64 * kMiB, kTile);
    for (int32_t i = 0; i < memory.blockCount(); ++i) {
        const KsMemoryBlock* block = memory.block(i);
        const uint64_t base = reinterpret_cast<uintptr_t>(memory.region(i / 64));
        // Block 70, for example, lies in region 1 at offset 6 * 524288.
        EXPECT_EQ(base + uint64_t(i % 64) * kTile, block->address);
        EXPECT_EQ(uint32_t(kTile), block->size);
    }
    for (int32_t r = 0; r < memory.regionCount(); ++r) {
        const unsigned char* slack = static_cast<const unsigned char*>(memory.region(r)) + KsTileMemory::kRegionBytes;
        for (int i = 0; i < KsTileMemory::kRegionSlack; ++i)
            ASSERT_EQ(0, slack[i]);
    }
    // A new setup starts afresh.
    memory.setup(32 * kMiB, kTile);
    // Not 192: the 128 blocks of the first setup are gone.
    EXPECT_EQ(64, memory.blockCount());
}

TEST(KsTileMemory, ARegionThatCannotBeCommittedEndsTheAllocation)
{
    // Messages left by earlier tests must not satisfy the search below.
    KsMessageLog::clear();
    LimitedTileMemory memory(1);
    // Three regions are asked for and the second commit fails, so the one already obtained is kept
    // and its size returned. The message names the full request, 96 MiB.
    EXPECT_EQ(33554432, memory.setup(96 * kMiB, kTile));
    EXPECT_EQ(64, memory.blockCount());
    EXPECT_TRUE(KsMessageLog::instance()->text().contains("Unabled to allocate 100663296 bytes specified in preferences for image cache."));
}

// At the end of the process the regions are left to the system; otherwise
// each one is released.
TEST(KsTileMemory, RegionsLeftToTheProcessEndAreNotReleased)
{
    class CountingTileMemory : public KsTileMemory
    {
    public:
        int released = 0;

    protected:
        void releaseRegion(void* base) override
        {
            ++released;
            KsTileMemory::releaseRegion(base);
        }
    };
    CountingTileMemory memory;
    memory.setup(64 * kMiB, kTile);
    // Remembered here because freeAll() forgets the regions.
    void* const kept[] = {memory.region(0), memory.region(1)};
    for (void* region : kept)
        static_cast<unsigned char*>(region)[kTile + 17] = 0xa5;
    KsTileMemory::leaveRegionsToProcessEnd(true);
    memory.freeAll();
    // The switch is static and would otherwise affect later tests in the process.
    KsTileMemory::leaveRegionsToProcessEnd(false);
    EXPECT_EQ(0, memory.released);
    // The mappings stay, but their pages were given back: they read as
    // fresh zero pages.
    for (void* region : kept)
        EXPECT_EQ(0, static_cast<unsigned char*>(region)[kTile + 17]);
    EXPECT_EQ(0, memory.blockCount());
    EXPECT_EQ(0, memory.regionCount());
    // freeAll() left these mappings in place, so the test has to free them itself.
    for (void* region : kept)
        ksVirtualFree(region);

    memory.setup(64 * kMiB, kTile);
    memory.freeAll();
    // The count was still 0 after the first round, so both releases come from this one.
    EXPECT_EQ(2, memory.released);
}
