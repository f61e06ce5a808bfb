// AVX2 spans of the Bayer estimates: eight samples a step.
// Compiled with -mavx2 -mfma; contraction stays off.

#include "processing/raw/KsBayerAvx2.h"

#include "processing/raw/KsBayerBody.h"

int32_t ksBayerGreenSpanAvx2(int32_t n, const float* gl, const float* gr, const float* cm, const float* c0,
                             const float* cp, float* o, float greenThreshold, float colourThreshold)
{
    return bayerGreenSpan<KsVec8>(n, gl, gr, cm, c0, cp, o, greenThreshold, colourThreshold);
}

int32_t ksBayerColourSpanAvx2(int32_t n, const float* x, const float* y1, const float* y2, const float* z1,
                              const float* z2, float* o, float greenThreshold, float colourThreshold)
{
    return bayerColourSpan<KsVec8>(n, x, y1, y2, z1, z2, o, greenThreshold, colourThreshold);
}
