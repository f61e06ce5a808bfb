#include "numerics/KsHaltonSequence.h"

#include <xmmintrin.h>

namespace {

// The processor's reciprocal estimate refined by one Newton step.
float refinedReciprocal(float x)
{
    const float e = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
    return 2.0f * e - (e * x) * e;
}

} // namespace

KsHaltonSequence::KsHaltonSequence(int base, uint32_t startIndex)
    : m_invBase(refinedReciprocal(static_cast<float>(base)))
    , m_base(static_cast<uint32_t>(base < 2 ? 2 : base))
    , m_index(startIndex)
{
}

float KsHaltonSequence::next()
{
    uint32_t n = m_index++;
    float result = 0.0f;
    float f = m_invBase;
    while (n > 0) {
        result += static_cast<float>(n % m_base) * f;
        f *= m_invBase;
        n /= m_base;
    }
    return result;
}
