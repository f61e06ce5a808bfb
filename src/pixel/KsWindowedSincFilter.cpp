/*
 * Resampling weights come from a kernel tabulated once per lobe count, so the window and the sinc
 * are evaluated only in buildTable and later reads are table lookups.
 */
#include "pixel/KsWindowedSincFilter.h"

#include "core/KsEx.h"
#include "pixel/KsResampleMath.h"

#include <cmath>

KsWindowedSincFilter::KsWindowedSincFilter()
{
    // During construction this reaches the window of this class, even when the object being built
    // is of a derived type.
    buildTable();
}

void KsWindowedSincFilter::setLobes(int lobes)
{
    if (lobes < 1 || lobes > kMaxLobes)
        throw KsEx(QString("KsWindowedSincFilter: Unsupported number of lobes %1 (1 to %2)").arg(lobes).arg(kMaxLobes));
    m_lobes = lobes;
    m_inverseLobes = 1.0f / float(lobes);
    buildTable();
}

float KsWindowedSincFilter::window(float x) const
{
    const float u = x * m_inverseLobes;
    return std::fabs(u) <= 1.0f ? 1.0f - u * u : 0.0f;
}

void KsWindowedSincFilter::buildTable()
{
    const int count = 8 * m_lobes - 1;
    const float l = float(m_lobes);
    m_table.init(-l, l, count);
    for (int i = 0; i < count; ++i) {
        const float x = m_table.x(i);
        m_table.setY(i, window(x) * ksSinc(x));
    }
    m_table.setSpline(true);
    // The spline is prepared on its first evaluation; do it here, so that a
    // shared kernel is only ever read.
    (void)m_table(0.0f);
}

int KsWindowedSincFilter::weights(float x, float* out) const
{
    const int n = 2 * m_lobes;
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        // The taps surround x: with 2 lobes and x = 0.25 the kernel is read at -1.25, -0.25, 0.75
        // and 1.75.
        out[k] = kernel(float(k - m_lobes + 1) - x);
        sum += out[k];
    }
    const float inv = 1.0f / sum;
    for (int k = 0; k < n; ++k)
        out[k] *= inv;
    return n;
}
