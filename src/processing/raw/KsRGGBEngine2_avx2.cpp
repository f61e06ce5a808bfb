// AVX2 maze detection of the second Bayer engine: eight columns a step.
// Compiled with -mavx2 -mfma; contraction stays off.

#include "processing/raw/KsRGGBEngine2Avx2.h"

#include "processing/raw/KsRGGBEngine2Body.h"

namespace {

// The sites whose candidates' chroma differ among the eight columns from
// x, at their own bits (0, 2, 4, 6).
inline int differingSites(const float* a1, const float* b1, const float* a2, const float* b2, int32_t x)
{
    const KsVec8 da = KsVec8::load(a1 + x) - KsVec8::load(a2 + x);
    const KsVec8 db = KsVec8::load(b1 + x) - KsVec8::load(b2 + x);
    return ~laneBits(KsVec8::lt(da * da + db * db, KsVec8::set1(4.0f))) & 0x55;
}

// Test A at the eight sites of the sixteen columns from the rows' first
// column (rows as for mazeTestA), in eight lanes: the in-lane shuffle of
// two loads puts sites 0, 1, 4, 5 in the low half and 2, 3, 6, 7 in the
// high half. Bit 2i of the result is site i's for i = 0 .. 3, and bit
// 2 (i - 4) of the second result's for i = 4 .. 7.
inline void mazeTestAEightSites(const float* const r[5], int& low, int& high)
{
    const int bits = laneBits(mazeTestAFrom<KsVec8>([&](int dy, int dx) {
        const float* p = r[2 + dy] + dx;
        return KsVec8{_mm256_shuffle_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _MM_SHUFFLE(2, 0, 2, 0))};
    }));
    // Lanes 0 .. 7 hold sites 0, 1, 4, 5, 2, 3, 6, 7.
    low = (bits & 1) | (bits & 2) << 1 | (bits & 16) >> 0 | (bits & 32) << 1;
    high = (bits & 4) >> 2 | (bits & 8) >> 1 | (bits & 64) >> 2 | (bits & 128) >> 1;
}

} // namespace

// Sixteen columns a step where they fit, each with one test of all its
// eight sites; then the steps of eight columns of the shared form. The
// first site left is the one that form leaves.
int32_t ksMazeDetectRowAAvx2(const float* a1, const float* b1, const float* a2, const float* b2,
                             const float* const r[5], float* k, int32_t x, int32_t last)
{
    for (; x + 15 <= last; x += 16) {
        const int differLow = differingSites(a1, b1, a2, b2, x);
        const int differHigh = differingSites(a1, b1, a2, b2, x + 8);
        if ((differLow | differHigh) == 0)
            continue;
        const float* const at[5] = {r[0] + x, r[1] + x, r[2] + x, r[3] + x, r[4] + x};
        int low = 0, high = 0;
        mazeTestAEightSites(at, low, high);
        low &= differLow;
        high &= differHigh;
        for (int i = 0; i < 8; i += 2) {
            if (low & (1 << i))
                k[x + i] = 1.0f;
            if (high & (1 << i))
                k[x + 8 + i] = 1.0f;
        }
    }
    return mazeDetectRowA<KsVec8>(a1, b1, a2, b2, r, k, x, last);
}

int32_t ksRoughnessSpanAvx2(const float* c, const float* next, const float* prev, float* o, int32_t x, int32_t end,
                            bool add)
{
    for (; x + 8 <= end; x += 8) {
        const KsVec8 a = KsVec8::load(c + x), b = KsVec8::load(next + x), p = KsVec8::load(prev + x);
        const KsVec8 ab = a - b, pa = p - a, pb = p - b;
        const KsVec8 r = ab * ab + pa * pa + pb * pb;
        (add ? KsVec8::load(o + x) + r : r).store(o + x);
    }
    return x;
}

int32_t ksRoughnessSpan3Avx2(const float* const c[3], const float* const next[3], const float* const prev[3], float* o,
                             int32_t x, int32_t end)
{
    auto rough = [&](int p, int32_t i) {
        const KsVec8 a = KsVec8::load(c[p] + i), b = KsVec8::load(next[p] + i), q = KsVec8::load(prev[p] + i);
        const KsVec8 ab = a - b, qa = q - a, qb = q - b;
        return ab * ab + qa * qa + qb * qb;
    };
    for (; x + 8 <= end; x += 8)
        ((rough(0, x) + rough(1, x)) + rough(2, x)).store(o + x);
    return x;
}

int32_t ksCostSpanAvx2(const float* u, const float* m, const float* d, float* o, int32_t x, int32_t end)
{
    const KsVec8 k = KsVec8::set1(1.0f / 18.0f), half = KsVec8::set1(0.5f);
    for (; x + 8 <= end; x += 8)
        (k * (half * KsVec8::load(u + x) + KsVec8::load(m + x) + half * KsVec8::load(d + x))).store(o + x);
    return x;
}

int32_t ksMixSpanAvx2(const float* a, const float* b, const float* weight, float* o, int32_t x, int32_t end)
{
    const KsVec8 one = KsVec8::set1(1.0f);
    for (; x + 8 <= end; x += 8) {
        const KsVec8 k = KsVec8::load(weight + x);
        (KsVec8::load(b + x) * (one - k) + KsVec8::load(a + x) * k).store(o + x);
    }
    return x;
}

int32_t ksSoftWeightSpanAvx2(const float* h, const float* v, const float* mask, float* weight, int32_t x, int32_t end)
{
    const KsVec8 floor = KsVec8::set1(0.001f), set = KsVec8::set1(0.01f);
    for (; x + 8 <= end; x += 8) {
        if (mask && laneBits(KsVec8::le(set, KsVec8::load(mask + x))) != 0)
            return x;
        const KsVec8 a = KsVec8::load(h + x), b = KsVec8::load(v + x);
        // x > 0.001 ? x : 0.001, NaN included.
        const KsVec8 fa = KsVec8::select(KsVec8::lt(floor, a), a, floor);
        const KsVec8 fb = KsVec8::select(KsVec8::lt(floor, b), b, floor);
        const KsVec8 sum = fa + fb;
        const KsVec8 r = KsVec8::rcp(sum);
        (fb * ((r + r) - (r * sum) * r)).store(weight + x);
    }
    return x;
}
