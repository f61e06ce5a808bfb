// AVX2 steps of the green passes and the guided fills: eight fills per
// step, the same operations per lane as the four-lane steps and the
// scalar form.
// Compiled with -mavx2 -mfma; contraction stays off.

#include "processing/raw/KsPlaneInterpolationAvx2.h"

#include "processing/raw/KsPlaneInterpolationBody.h"

int32_t ksGreenFirstPassAvx2(const float* up, const float* dn, float* cur, int32_t x, int32_t width)
{
    for (; x + 16 < width; x += 16)
        firstPassStep<GreenLanes8>(up, dn, cur, x);
    return x;
}

int32_t ksGreenSecondPassAvx2(const float* up, const float* dn, float* cur, int32_t x, int32_t width)
{
    for (; x + 16 < width; x += 16)
        secondPassStep<GreenLanes8>(up, dn, cur, x);
    return x;
}

int32_t ksFillRowGuidedAvx2(float* row, const float* guide, int32_t x, int32_t x1, int32_t width)
{
    for (; x + 16 < width && x + 14 < x1; x += 16)
        rowGuidedStep<GreenLanes8>(row, guide, x);
    return x;
}

int32_t ksFillMissingRowGuidedAvx2(const float* up, const float* dn, const float* gu, const float* gd, const float* g,
                                   float* row, int32_t x, int32_t x1, int32_t width)
{
    for (; x + 17 < width && x + 16 <= x1; x += 16)
        missingRowGuidedStep<GreenLanes8>(up, dn, gu, gd, g, row, x);
    return x;
}
