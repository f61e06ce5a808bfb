// The 3 x 3 median eight samples at a time (compiled with -mavx2 -mfma).

#include "pixel/KsMedianLanes.h"

int ksMedianSortColumnsAvx2(const float* const* rows, float* lo, float* mid, float* hi, int x, int end)
{
    return medianSortColumnsSpan<KsVec8>(rows, lo, mid, hi, x, end);
}

int ksMedianOfSortsAvx2(const float* lo, const float* mid, const float* hi, float* out, int x, int end)
{
    return medianOfSortsSpan<KsVec8>(lo, mid, hi, out, x, end);
}
