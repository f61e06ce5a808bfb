/*
 * Computes a Kaiser window from a Bessel function and a stored reciprocal that scales its peak to
 * 1.
 */
#include "pixel/KsKaiserFilter.h"

#include "pixel/KsResampleMath.h"

#include <algorithm>
#include <cmath>

// The 4.0 has to match the initial value of m_beta, or the window would not be 1 at x = 0.
KsKaiserFilter::KsKaiserFilter() : m_inverseI0Beta(float(1.0 / ksBesselI0(4.0)))
{
    buildTable();
}

void KsKaiserFilter::setBeta(float beta)
{
    m_beta = beta;
    m_inverseI0Beta = float(1.0 / ksBesselI0(beta));
    buildTable();
}

float KsKaiserFilter::window(float x) const
{
    const float u = x * inverseLobes();
    if (std::fabs(u) > 1.0f)
        return 0.0f;
    const float r = std::sqrt(std::max(0.0f, 1.0f - u * u));
    return float(ksBesselI0(double(m_beta * r))) * m_inverseI0Beta;
}
