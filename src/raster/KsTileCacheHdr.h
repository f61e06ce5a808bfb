#pragma once

#include "raster/KsQueue.h"

#include <cstdint>

struct KsMemoryBlock;

// The header of one cached tile. Rasters hold one per tile, pin it while
// they touch the tile's bytes and release it when the tile is dropped.
// queue, slot, block, scratchBlock, flags and pins belong to the tile
// cache and change only under its lock; shareCount belongs to the
// header's users.
struct KsTileCacheHdr
{
    enum Flag : uint16_t {
        Dirty = 1,          // the bytes in memory are newer than any scratch copy
        BeingWritten = 2,   // the writer has a write of it in flight
        ReleasePending = 4, // released while being written; the writer frees it
        OnDisk = 8,         // the scratch block holds a copy of the tile
        // Discarded while being written: the write that is in flight must
        // not make the old bytes count as the tile's scratch copy.
        DiscardedWhileWriting = 16,
        // Its scratch block is to be given back once the write has ended.
        FreeScratchAfterWrite = 32,
        // Asked to leave memory: written to the scratch file by the writer
        // (if it has no copy there yet) and its block then given up.
        SpillWanted = 64,
    };

    KsQueue<KsTileCacheHdr>* queue = nullptr;
    uint32_t slot = 0;
    KsMemoryBlock* block = nullptr;
    int32_t scratchBlock = -1;
    int32_t shareCount = 0;
    uint16_t flags = 0;
    int16_t pins = 0;
};
