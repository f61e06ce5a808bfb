#include "raster/KsTileMemory.h"

#include "core/KsMessageLog.h"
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

void KsTileMemory::freeAll()
{
    for (KsMemoryBlock* block : m_blocks)
        delete block;
    m_blocks.clear();
    std::vector<void*> regions;
    regions.swap(m_regions);
    // The system takes a whole address space back at once at exit, far
    // faster than a release of one region after another.
    if (g_regionsLeftToExit.load())
        return;
    for (void* region : regions)
        releaseRegion(region);
}

// Anonymous mappings are zero-filled.
void* KsTileMemory::commitRegion(size_t bytes)
{
    return ksVirtualAlloc(bytes, false);
}

void KsTileMemory::releaseRegion(void* base)
{
    ksVirtualFree(base);
}
