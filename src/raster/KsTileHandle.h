#pragma once

#include "raster/KsTileEntry.h"

// Pins a tile entry for reading for the handle's scope.
class KsTileHandle
{
public:
    explicit KsTileHandle(KsTileEntry& entry) : m_entry(entry) { m_entry.pinForRead(); }
    ~KsTileHandle()
    {
        try {
            m_entry.unpinRead();
        } catch (...) {
            // A destructor must not throw; unpinning only counts pins
            // down, and the cache reports its own faults.
        }
    }
    KsTileHandle(const KsTileHandle&) = delete;
    KsTileHandle& operator=(const KsTileHandle&) = delete;

private:
    KsTileEntry& m_entry;
};
