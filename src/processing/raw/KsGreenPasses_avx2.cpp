// AVX2 steps of the green passes: eight missing greens per step, the same
// operations per lane as the four-lane steps and the scalar form.
// Compiled with -mavx2 -mfma; contraction stays off.

#include "processing/raw/KsGreenPasses.h"

#include "processing/raw/KsGreenPassBody.h"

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
