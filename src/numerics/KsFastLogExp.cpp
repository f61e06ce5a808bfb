#include "numerics/KsFastLogExp.h"

#include "numerics/KsFastLogExpBody.h"

// The scalar forms run the four-lane code on one lane, which makes them
// agree with the vector forms by construction.

float ksFastLog(float x)
{
    return _mm_cvtss_f32(fastLogLanes<KsLanes4>(_mm_set_ss(x)));
}

__m128 ksFastLog(__m128 x)
{
    return fastLogLanes<KsLanes4>(x);
}

float ksFastExp(float x)
{
    return _mm_cvtss_f32(fastExpLanes<KsLanes4>(_mm_set_ss(x)));
}

__m128 ksFastExp(__m128 x)
{
    return fastExpLanes<KsLanes4>(x);
}
