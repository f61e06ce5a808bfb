// Table evaluation eight samples at a time. Compiled with -mavx2 -mfma;
// contraction stays off, so every lane computes what the scalar form
// computes.

#include "numerics/KsLUTLanes8.h"

int ksLUTApplyAvx2(const KsLUT::Terms& t, const float* in, float* out, int n)
{
    const KsLUTLanes8 lanes(t);
    int k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(out + k, lanes.eval(_mm256_loadu_ps(in + k)));
    return k;
}

int ksLUTApplyExtrapolatedAboveAvx2(const KsLUT::Terms& t, const float* in, float* out, int n)
{
    const KsLUTLanes8 lanes(t);
    int k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(out + k, lanes.evalExtrapolatedAbove(_mm256_loadu_ps(in + k)));
    return k;
}
