#include "core/KsFastSqrt.h"

#include <cmath>
#include <xmmintrin.h>

float ksFastSqrt(float x)
{
    static const float kHalf = 0.5f;
    static const float kThree = 3.0f;
    static const float kFloor = 1e-37f;
    if (std::isnan(x))
        return x;
    const float m = x > 0.0f ? x : 0.0f;
    const float clamped = m > kFloor ? m : kFloor;
    const float e = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(clamped)));
    return m * kHalf * e * (kThree - m * e * e);
}
