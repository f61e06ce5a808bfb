#pragma once

#include <cstdint>

// The 32-bit hash step (v * 1025) xor ((v * 1025) >> 6) and its
// combination with a running seed, used by hash tables and the entropy
// pool. Unsigned arithmetic throughout.
inline uint32_t ksHashStep(uint32_t v)
{
    v *= 1025u;
    return v ^ (v >> 6);
}

inline uint32_t ksHashCombine(uint32_t seed, uint32_t v)
{
    return seed + ksHashStep(v);
}
