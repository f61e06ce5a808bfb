#pragma once

// The vector form of the second Bayer engine's maze detection (variant A),
// shared by the SSE2 unit (KsRGGBEngine2.cpp, KsVec4) and the AVX2 unit
// (KsRGGBEngine2_avx2.cpp, KsVec8). Each lane performs the scalar form's
// single-precision operations in its order. Everything here has internal
// linkage, so neither unit's copy is ever picked for the other.

#include "pixel/KsVec.h"

#include <cstdint>

namespace {

inline int laneBits(KsVec4 a) { return _mm_movemask_ps(a.v); }
#ifdef __AVX2__
inline int laneBits(KsVec8 a) { return _mm256_movemask_ps(a.v); }
#endif

template <class V>
inline V mazeSq(V a) { return a * a; }
template <class V>
inline V mazeSqDiff(V a, V b) { return (a - b) * (a - b); }

// Test A from M(dy, dx), the vector of mosaic samples at row offset dy
// and column offset dx from each lane's site: set lanes pass.
template <class V, class Load>
inline V mazeTestAFrom(Load M)
{
    const V half = V::set1(0.5f), quarter = V::set1(0.25f);
    const V gh = (M(0, -1) + M(0, 1)) * half + M(0, 0) * half - (M(0, -2) + M(0, 2)) * quarter;
    const V gv = (M(-1, 0) + M(1, 0)) * half + M(0, 0) * half - (M(-2, 0) + M(2, 0)) * quarter;
    V sh = V::set1(0.0f), sv = V::set1(0.0f);
    for (int d = -1; d <= 1; ++d) {
        sh = sh + (mazeSqDiff(M(d, -2), M(d, 0)) + mazeSqDiff(M(d, 0), M(d, 2)) + mazeSqDiff(M(d, -1), M(d, 1)));
        sv = sv + (mazeSqDiff(M(-2, d), M(0, d)) + mazeSqDiff(M(0, d), M(2, d)) + mazeSqDiff(M(-1, d), M(1, d)));
    }
    const V nine = V::set1(9.0f);
    return V::lt(V::set1(0.6f) * (sh / nine + sv / nine), mazeSq(gh - gv));
}

// Test A at the lanes' columns of the mosaic rows r[0 .. 4] (rows y - 2 ..
// y + 2, each pointing at the first lane's column): set lanes pass.
template <class V>
inline V mazeTestA(const float* const r[5])
{
    return mazeTestAFrom<V>([&](int dy, int dx) { return V::load(r[2 + dy] + dx); });
}

// Test A at the four sites 0, 2, 4, 6 of the rows r (as for mazeTestA), in
// four lanes gathered from every second column: only sites are tested, so
// no lane is spent on the columns between them. Bit i of the result is
// site 2i's, at bit 2i.
inline int mazeTestASites(const float* const r[5])
{
    const int bits = laneBits(mazeTestAFrom<KsVec4>([&](int dy, int dx) {
        const float* p = r[2 + dy] + dx;
        return KsVec4{_mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0))};
    }));
    return (bits & 1) | (bits & 2) << 1 | (bits & 4) << 2 | (bits & 8) << 3;
}

// The detection of one row from site x (sites every second column) in
// whole vectors whose lanes end at or before last: k[x] = 1 where the
// candidates' chroma (a1, b1 against a2, b2) differ by a squared distance
// not below 4 (NaN included) and test A passes. r as for mazeTestA, at
// column 0. Returns the first site left to do.
template <class V>
int32_t mazeDetectRowA(const float* a1, const float* b1, const float* a2, const float* b2, const float* const r[5],
                       float* k, int32_t x, int32_t last)
{
    constexpr int sites = V::width == 8 ? 0x55 : 0x5;
    const V four = V::set1(4.0f);
    for (; x + V::width - 1 <= last; x += V::width) {
        const V da = V::load(a1 + x) - V::load(a2 + x);
        const V db = V::load(b1 + x) - V::load(b2 + x);
        const int differ = ~laneBits(V::lt(da * da + db * db, four)) & sites;
        if (differ == 0)
            continue;
        const float* const at[5] = {r[0] + x, r[1] + x, r[2] + x, r[3] + x, r[4] + x};
        const int found = differ & (V::width == 8 ? mazeTestASites(at) : laneBits(mazeTestA<V>(at)));
        for (int i = 0; i < V::width; i += 2)
            if (found & (1 << i))
                k[x + i] = 1.0f;
    }
    return x;
}

} // namespace
