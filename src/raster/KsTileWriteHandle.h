#pragma once

#include "raster/KsTileEntry.h"

// Pins a tile entry for writing for the handle's scope; leaving the scope
// marks the tile dirty, also when the write did not finish.
class KsTileWriteHandle
{
public:
    KsTileWriteHandle(KsTileEntry& entry, bool wholeTile) : m_entry(entry) { m_entry.pinForWrite(wholeTile); }
    ~KsTileWriteHandle()
    {
        try {
            m_entry.unpinWrite();
        } catch (...) {
            // A destructor must not throw; unpinning only counts pins
            // down, and the cache reports its own faults.
        }
    }
    KsTileWriteHandle(const KsTileWriteHandle&) = delete;
    KsTileWriteHandle& operator=(const KsTileWriteHandle&) = delete;

private:
    KsTileEntry& m_entry;
};
