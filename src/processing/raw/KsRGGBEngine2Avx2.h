#pragma once

#include <cstdint>

// The AVX2 maze detection (test A) of one row of the second Bayer engine,
// four sites a step, with the scalar form's operations per lane: k[x] = 1
// at the sites from x (every second column) where the candidates' chroma
// differ and test A passes, in steps whose eight columns end at or before
// last; r: the mosaic rows y - 2 .. y + 2. Returns the first site left to
// do. Only for a processor with AVX2.
int32_t ksMazeDetectRowAAvx2(const float* a1, const float* b1, const float* a2, const float* b2,
                             const float* const r[5], float* k, int32_t x, int32_t last);

// The AVX2 steps of the engine's row loops from x, eight samples a step
// below end, each with the scalar form's operations per lane; each returns
// the first sample left to do.
// Roughness of three neighbours (c in the middle) into o, or added to o.
int32_t ksRoughnessSpanAvx2(const float* c, const float* next, const float* prev, float* o, int32_t x, int32_t end,
                            bool add);
// The same for three planes at once: the sum of their roughness in plane
// order, stored.
int32_t ksRoughnessSpan3Avx2(const float* const c[3], const float* const next[3], const float* const prev[3], float* o,
                             int32_t x, int32_t end);
// The cost's three-tap sum (0.5 u + m + 0.5 d) / 18.
int32_t ksCostSpanAvx2(const float* u, const float* m, const float* d, float* o, int32_t x, int32_t end);
// b (1 - weight) + a weight.
int32_t ksMixSpanAvx2(const float* a, const float* b, const float* weight, float* o, int32_t x, int32_t end);
// v / (h + v) with both floored at 0.001 (the reciprocal estimate refined
// by one step), for blocks of eight where no sample of mask (may be null)
// is set; stops at the first block where one is.
int32_t ksSoftWeightSpanAvx2(const float* h, const float* v, const float* mask, float* weight, int32_t x, int32_t end);
