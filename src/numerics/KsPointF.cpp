/*
 * Provides the float point's distances, its normalisation, the line and triangle tests, and its
 * tagged storage. The tests build on differences, dot products and cross products, and divisors
 * that could reach 0 are floored or tested beforehand, so coinciding points need no check by the
 * caller.
 */
#include "numerics/KsPointF.h"

#include "core/KsFastSqrt.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMath.h"

#include <cmath>
#include <xmmintrin.h>

float KsPointF::distanceTo(const KsPointF& other) const
{
    const float dx = other.x - x, dy = other.y - y;
    return ksFastSqrt(dy * dy + dx * dx);
}

float KsPointF::fastDistanceTo(const KsPointF& other) const
{
    const float dx = other.x - x, dy = other.y - y;
    const float d2 = std::fmax(dx * dx + dy * dy, 0.0f);
    // d2 times 1 / sqrt(d2) is sqrt(d2): for 25, about 0.2 * 25 = 5. The floor keeps the estimate
    // finite at d2 = 0, where the product is then 0.
    const float e = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(std::fmax(d2, 1e-37f))));
    return e * d2;
}

void KsPointF::normalize()
{
    const float len = ksFastSqrt(x * x + y * y) + 1e-10f;
    const float r = ksRcpRefined(len);
    x *= r;
    y *= r;
}

float ksDot(const KsPointF& a, const KsPointF& b)
{
    return a.x * b.x + a.y * b.y;
}

float ksCross(const KsPointF& p0, const KsPointF& p1, const KsPointF& p2)
{
    return p1.x * (p2.y - p0.y) + p0.x * (p1.y - p2.y) + p2.x * (p0.y - p1.y);
}

bool ksIsRightOfLine(const KsPointF& p, const KsPointF& a, const KsPointF& b)
{
    return (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x) > 0.0f;
}

float ksDistanceToLine(const KsPointF& p, const KsPointF& a, const KsPointF& b)
{
    // Equal points give no direction, and the division below would be 0 / 0.
    if (a == b)
        return p.distanceTo(a);
    // The cross product is the length of b - a times the distance sought, hence the division by
    // that length.
    const float cross = (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x);
    const float dx = b.x - a.x, dy = b.y - a.y;
    return static_cast<float>(std::fabs(static_cast<double>(cross)) / std::sqrt(dx * dx + dy * dy));
}

KsPointF ksProjectOntoLine(const KsPointF& p, const KsPointF& a, const KsPointF& b)
{
    const KsPointF d = b - a;
    // t is the foot's position along d, 0 at a and 1 at b. When a equals b, d is zero and the
    // result is a.
    const float t = ksDot(p - a, d) * ksRcpRefined(std::fmax(ksDot(d, d), 1e-15f));
    return a + t * d;
}

bool ksPointInTriangle(const KsPointF& p, const KsPointF& a, const KsPointF& b, const KsPointF& c)
{
    // Solves g = u * e + v * f through dot products, so u belongs to c and v to b. Points on the
    // edge from b to c have u + v = 1 and count as outside, those on the two edges through a as
    // inside.
    const KsPointF e = c - a, f = b - a, g = p - a;
    const float d00 = ksDot(e, e), d11 = ksDot(f, f), d01 = ksDot(e, f);
    const float d02 = ksDot(g, e), d12 = ksDot(g, f);
    const float r = ksRcpRefined(std::fmax(d00 * d11 - d01 * d01, 1e-10f));
    const float v = (d00 * d12 - d01 * d02) * r;
    const float u = (d11 * d02 - d01 * d12) * r;
    return v >= 0.0f && u >= 0.0f && u + v < 1.0f;
}

KsByteStream& operator<<(KsByteStream& stream, const KsPointF& p)
{
    KsTaggedWriter writer(stream, 10004, 1);
    const float xy[2] = {p.x, p.y};
    writer.putFloat32Array(1, xy, 2);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsPointF& p)
{
    KsTaggedReader reader(stream, 10004, QStringLiteral("KsPointF"));
    while (reader.next()) {
        if (reader.tag() != 1)
            continue;
        p.x = reader.getFloat32ArrayVal(0);
        p.y = reader.getFloat32ArrayVal(1);
    }
    return stream;
}
