#include "raster/KsTileMemory.h"

#include "core/KsAlignedMemory.h"
#include "core/KsBandHelpers.h"
#include "core/KsMessageLog.h"
#include "core/KsParallelBands.h"
#include "core/KsVirtualMemory.h"
#include "raster/KsMemoryBlock.h"

#include <algorithm>
#include <atomic>

KsTileMemory::~KsTileMemory()
{
    try {
        freeAll();
    } catch (...) {
        // A destructor must not throw; the memory holds only cached tiles,
        // which nobody can ask for any more.
    }
}

int64_t KsTileMemory::setup(int64_t budget, int32_t tileBytes)
{
    freeAll();
    const int64_t obtained = allocateRegions(budget);
    m_blockSize = tileBytes;
    if (tileBytes <= 0)
        return obtained;
    for (void* region : m_regions) {
        const uint64_t base = reinterpret_cast<uintptr_t>(region);
        for (uint64_t d = base; d + static_cast<uint64_t>(tileBytes) <= base + kRegionBytes; d += static_cast<uint64_t>(tileBytes)) {
            KsMemoryBlock* block = new KsMemoryBlock;
            block->address = d;
            block->size = static_cast<uint32_t>(tileBytes);
            m_blocks.push_back(block);
        }
    }
    return obtained;
}

int64_t KsTileMemory::allocateRegions(int64_t budget)
{
    int64_t remaining = budget;
    int64_t obtained = 0;
    while (remaining > 0) {
        void* region = commitRegion(static_cast<size_t>(kRegionBytes + kRegionSlack));
        if (!region) {
            KsMessageLog::error(QStringLiteral("Unabled to allocate %1 bytes specified in preferences for image cache.").arg(budget));
            return obtained;
        }
        // The slack after the blocks already reads as zero: regions come
        // zero-filled, and writing it would put a page of every region,
        // used or not, into the process's memory.
        m_regions.push_back(region);
        remaining -= std::min(remaining, kRegionBytes);
        obtained += kRegionBytes;
    }
    return obtained;
}

namespace {

std::atomic<bool> g_regionsLeftToExit{false};

} // namespace

void KsTileMemory::leaveRegionsToProcessEnd(bool leave)
{
    g_regionsLeftToExit.store(leave);
}

bool KsTileMemory::regionsLeftToProcessEnd()
{
    return g_regionsLeftToExit.load();
}

void KsTileMemory::freeAll()
{
    for (KsMemoryBlock* block : m_blocks)
        delete block;
    m_blocks.clear();
    std::vector<void*> regions;
    regions.swap(m_regions);
    // At the process's end the mappings go with the address space, but
    // their pages are given back here first, on all helper threads at
    // once: the exit frees a whole address space on one processor, which
    // takes tens of milliseconds for a full cache.
    if (g_regionsLeftToExit.load()) {
        discardInBands(regions);
        return;
    }
    for (void* region : regions)
        releaseRegion(region);
}

// The cache fills its regions from the first one on, so the pages in use
// sit in the first regions: each band takes every n-th region.
void KsTileMemory::discardInBands(const std::vector<void*>& regions)
{
    const int count = static_cast<int>(regions.size());
    const int bands = std::min(count, KsBandHelpers::maxHelpers() + 1);
    std::vector<int> limits(size_t(bands) + 1);
    for (int b = 0; b <= bands; ++b)
        limits[size_t(b)] = b;
    ksParallelBands(limits, [&](int band, int, int) {
        for (int i = band; i < count; i += bands)
            ksDiscardPages(regions[size_t(i)], size_t(kRegionBytes));
    });
}

// Anonymous mappings are zero-filled. The cache fills a region's blocks
// from its start, so its pages are used densely and may be huge ones.
void* KsTileMemory::commitRegion(size_t bytes)
{
    void* region = ksVirtualAlloc(bytes, false);
    ksAdviseHugePages(region, bytes);
    return region;
}

void KsTileMemory::releaseRegion(void* base)
{
    ksVirtualFree(base);
}
