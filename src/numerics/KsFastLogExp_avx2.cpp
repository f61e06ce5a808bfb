// Eight-lane fast logarithm and exponential. Compiled with -mavx2 -mfma;
// contraction stays off, so every lane computes what the four-lane forms
// compute.

#include "numerics/KsFastLogExp.h"

#include "numerics/KsFastLogExpBody.h"

__m256 ksFastLog8(__m256 x)
{
    return fastLogLanes<KsLanes8>(x);
}

__m256 ksFastExp8(__m256 x)
{
    return fastExpLanes<KsLanes8>(x);
}
