// The fused sharpener eight samples at a time. Compiled with -mavx2 -mfma;
// contraction stays off, so every lane computes what the four-lane form
// computes.

#include "processing/noise/KsSharpenLanes.h"

void ksSharpenFusedAvx2(const KsPlanarData& in, int k, const float* weights, float x, KsPlanarData& out)
{
    sharpenFused<KsVec8>(in, k, weights, x, out);
}
