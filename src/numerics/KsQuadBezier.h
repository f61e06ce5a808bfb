#pragma once

#include "numerics/KsPointF.h"

#include <QList>

// Quadratic Bezier curve of three control points.
class KsQuadBezier
{
public:
    KsQuadBezier() = default;
    KsQuadBezier(const KsPointF& a, const KsPointF& b, const KsPointF& c) : m_p0(a), m_p1(b), m_p2(c) {}

    void setP0(const KsPointF& p) { m_p0 = p; }
    void setP1(const KsPointF& p) { m_p1 = p; }
    void setP2(const KsPointF& p) { m_p2 = p; }
    KsPointF p0() const { return m_p0; }
    KsPointF p1() const { return m_p1; }
    KsPointF p2() const { return m_p2; }

    // t is not clamped: outside [0, 1] the parabola is extrapolated.
    KsPointF pointAt(float t) const;
    // count points at evenly spaced parameters from 0 to 1; none for a
    // count of 0 or less.
    QList<KsPointF> sample(int count) const;

private:
    KsPointF m_p0;
    KsPointF m_p1;
    KsPointF m_p2;
};
