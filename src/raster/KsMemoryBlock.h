#pragma once

#include <cstdint>

// One tile-sized piece of the image-cache memory: its first byte and its
// size. Owned by the KsTileMemory that cut it.
struct KsMemoryBlock
{
    uint64_t address = 0;
    uint32_t size = 0;

    void* data() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }
};
