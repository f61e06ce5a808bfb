/*
 * Evaluates the curve by weighting its control points with (1 - t)^2, 2t(1 - t) and t^2, which add
 * up to 1: t = 0.5 gives 0.25, 0.5 and 0.25.
 */
#include "numerics/KsQuadBezier.h"

KsPointF KsQuadBezier::pointAt(float t) const
{
    const float d = 1.0f - t;
    const float a = d * d, b = t * 2.0f * d, c = t * t;
    return KsPointF(a * m_p0.x + b * m_p1.x + c * m_p2.x, a * m_p0.y + b * m_p1.y + c * m_p2.y);
}

QList<KsPointF> KsQuadBezier::sample(int count) const
{
    QList<KsPointF> points;
    if (count <= 0)
        return points;
    const float inv = 1.0f / static_cast<float>(count - 1);
    for (int i = 0; i < count; ++i)
        points.append(pointAt(static_cast<float>(i) * inv));
    return points;
}
