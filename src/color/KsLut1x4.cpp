/*
 * Interpolates between stored entries of four floats: ksGridPosition turns the coordinate into a
 * cell and a fraction, and both lookups blend the cell's two end entries by that fraction.
 */
#include "color/KsLut1x4.h"

#include "pixel/KsRowKernels.h"

KsLut1x4::KsLut1x4(int32_t n) : m_n(n), m_scale(float(n - 1)), m_limit(ksGridLimit(n))
{
    m_array.resize(n, false);
    m_array.fill(KsFloat4{});
}

float KsLut1x4::nodeCoord(int32_t i) const { return float(i) * ksFastReciprocal(float(m_n - 1)); }

void KsLut1x4::setNode(int32_t i, const float value[4])
{
    KsFloat4* e = m_array.at(ksClampIndex(i, m_n));
    for (int k = 0; k < 4; ++k)
        e->v[k] = value[k];
}

void KsLut1x4::lookup(float x, float out[4]) const
{
    int32_t c;
    float f;
    ksGridPosition(x, m_scale, m_limit, c, f);
    // Entry c + 1 is read as well, so c must stay at or below n - 2.
    const float* a = m_array.at(c)->v;
    const float* b = m_array.at(c + 1)->v;
    for (int k = 0; k < 4; ++k)
        out[k] = ksLerp1(a[k], b[k], f);
}

__m128 KsLut1x4::lookupPacked(float x) const
{
    int32_t c;
    float f;
    ksGridPosition(x, m_scale, m_limit, c, f);
    return ksLerp4(ksLoad4(m_array.at(c)), ksLoad4(m_array.at(c + 1)), _mm_set1_ps(f));
}
