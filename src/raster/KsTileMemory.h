#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct KsMemoryBlock;

// The image-cache memory: the budget committed as a few large regions of
// virtual memory at start-up and cut into blocks of exactly one tile. A
// block's address stays fixed until the next setup.
class KsTileMemory
{
public:
    static constexpr int64_t kRegionBytes = 32 * 1024 * 1024;
    static constexpr int64_t kRegionSlack = 4096;

    KsTileMemory() = default;
    virtual ~KsTileMemory();
    KsTileMemory(const KsTileMemory&) = delete;
    KsTileMemory& operator=(const KsTileMemory&) = delete;

    // Frees everything, commits regions for the budget and cuts them into
    // blocks; returns the bytes obtained.
    int64_t setup(int64_t budget, int32_t tileBytes);
    int64_t allocateRegions(int64_t budget);
    void freeAll();

    // While set, freeAll gives the regions' pages back but leaves their
    // mappings: for the end of the process, which unmaps them with
    // everything else.
    static void leaveRegionsToProcessEnd(bool leave);
    static bool regionsLeftToProcessEnd();

    int32_t blockCount() const { return static_cast<int32_t>(m_blocks.size()); }
    KsMemoryBlock* block(int32_t index) const { return m_blocks[static_cast<size_t>(index)]; }
    int32_t regionCount() const { return static_cast<int32_t>(m_regions.size()); }
    void* region(int32_t index) const { return m_regions[static_cast<size_t>(index)]; }

protected:
    // Commits one zero-filled region; null when the memory is not
    // available.
    virtual void* commitRegion(size_t bytes);
    virtual void releaseRegion(void* base);

private:
    static void discardInBands(const std::vector<void*>& regions);

    std::vector<void*> m_regions;
    std::vector<KsMemoryBlock*> m_blocks;
    int32_t m_blockSize = 0;
};
