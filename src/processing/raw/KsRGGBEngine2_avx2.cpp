// AVX2 maze detection of the second Bayer engine: eight columns a step.
// Compiled with -mavx2 -mfma; contraction stays off.

#include "processing/raw/KsRGGBEngine2Avx2.h"

#include "processing/raw/KsRGGBEngine2Body.h"

int32_t ksMazeDetectRowAAvx2(const float* a1, const float* b1, const float* a2, const float* b2,
                             const float* const r[5], float* k, int32_t x, int32_t last)
{
    return mazeDetectRowA<KsVec8>(a1, b1, a2, b2, r, k, x, last);
}
