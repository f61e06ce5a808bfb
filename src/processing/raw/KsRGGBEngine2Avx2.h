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
