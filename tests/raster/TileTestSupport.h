/*
 * The bytes of a tile are a pure function of its number, version and word index, so a check
 * recomputes the pattern instead of keeping a copy.
 */
#pragma once

#include "core/KsEx.h"
#include "raster/KsMemoryBlock.h"
#include "raster/KsTileCacheHdr.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>

// A tile's bytes made from its number and version, so that any mix-up of
// tiles, versions or blocks shows.
inline uint64_t tileWord(uint32_t tile, uint32_t version, uint32_t i)
{
    // Tile 1, version 2, word 3 give 0x10000200003; the fields stay apart while version and i are
    // below 2^20.
    uint64_t x = (uint64_t(tile) << 40) ^ (uint64_t(version) << 20) ^ i;
    // Each mixing step is reversible, so different inputs keep giving different words.
    x ^= x >> 31;
    x *= 0x9e3779b97f4a7c15ull;
    return x ^ (x >> 29);
}

inline void fillTile(KsTileCacheHdr* header, uint32_t tile, uint32_t version, int32_t bytes)
{
    auto* words = static_cast<uint64_t*>(header->block->data());
    // Only whole words are written: 20 bytes fill two and leave the last four untouched.
    for (uint32_t i = 0; i < uint32_t(bytes) / 8; ++i)
        words[i] = tileWord(tile, version, i);
}

inline bool tileHolds(const KsTileCacheHdr* header, uint32_t tile, uint32_t version, int32_t bytes)
{
    const auto* words = static_cast<const uint64_t*>(header->block->data());
    for (uint32_t i = 0; i < uint32_t(bytes) / 8; ++i) {
        if (words[i] != tileWord(tile, version, i))
            return false;
    }
    return true;
}

inline bool tileIsZero(const KsTileCacheHdr* header, int32_t bytes)
{
    const auto* words = static_cast<const uint64_t*>(header->block->data());
    for (uint32_t i = 0; i < uint32_t(bytes) / 8; ++i) {
        if (words[i] != 0)
            return false;
    }
    return true;
}

inline QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const KsEx& e) {
        return e.message();
    }
    // A null string means no KsEx was thrown; other exception types pass through to the caller.
    return QString();
}
