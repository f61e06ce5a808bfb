/*
 * Computes areas, centres, containment and pixel rows of a polygon held as a plain list of points.
 * Loops over edges pair point i with point (i + 1) % n, which closes the outline without a
 * repeated last point. The area and the centroid rest on the same cross products of neighbouring
 * points, whose sign follows the vertex order.
 */
#include "numerics/KsPolygon.h"

#include "core/KsEx.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMath.h"

#include <algorithm>
#include <cmath>

KsPolygon::KsPolygon(const KsRectF& r)
{
    append(KsPointF(r.x1, r.y1));
    append(KsPointF(r.x2, r.y1));
    append(KsPointF(r.x2, r.y2));
    append(KsPointF(r.x1, r.y2));
}

KsPolygon::KsPolygon(const KsPointF& a, const KsPointF& b, const KsPointF& c, const KsPointF& d)
{
    append(a);
    append(b);
    append(c);
    append(d);
}

// S: twice the signed area, positive for counter-clockwise order with y up.
float KsPolygon::signedSum() const
{
    // The unit square (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0 = 2, twice its area. An empty
    // polygon gives 0.
    const int n = size();
    float s = 0.0f;
    for (int i = 0; i < n; ++i) {
        const KsPointF& p = at(i);
        const KsPointF& q = at((i + 1) % n);
        s += p.x * q.y - p.y * q.x;
    }
    return s;
}

float KsPolygon::area() const
{
    return std::fabs(signedSum()) / 2.0f;
}

KsPointF KsPolygon::centroid() const
{
    const int n = size();
    // Each edge's cross product weights the sum of its end points. For the unit square sx is 2 + 1
    // = 3 and s is 2, so x = 3 / (3 * 2) = 0.5.
    float sx = 0.0f, sy = 0.0f, s = 0.0f;
    for (int i = 0; i < n; ++i) {
        const KsPointF& p = at(i);
        const KsPointF& q = at((i + 1) % n);
        const float c = p.x * q.y - p.y * q.x;
        s += c;
        sx += (p.x + q.x) * c;
        sy += (p.y + q.y) * c;
    }
    // The sums change sign with the vertex order, so the divisor keeps the
    // sign of S; only its magnitude is floored.
    float d = 3.0f * s;
    if (std::fabs(d) < 1e-10f)
        d = d < 0.0f ? -1e-10f : 1e-10f;
    const float r = ksRcpRefined(d);
    return KsPointF(sx * r, sy * r);
}

// Averages the vertices, not the area: extra points along one side pull the result towards that
// side, unlike centroid().
KsPointF KsPolygon::meanPoint() const
{
    KsPointF sum;
    for (const KsPointF& p : *this)
        sum += p;
    return sum / static_cast<float>(size());
}

KsRectF KsPolygon::boundingRect() const
{
    if (isEmpty())
        return KsRectF();
    float minX = first().x, maxX = minX, minY = first().y, maxY = minY;
    for (const KsPointF& p : *this) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return KsRectF(minX, minY, maxX, maxY);
}

bool KsPolygon::containsConvex(const KsPointF& p) const
{
    const int n = size();
    if (n < 3)
        return false;
    bool firstSide = false;
    for (int i = 0; i < n; ++i) {
        const KsPointF& a = at(i);
        const KsPointF& b = at((i + 1) % n);
        const KsPointF e = b - a, d = p - a;
        // Inside a convex polygon p lies on the same side of every edge, so the first edge's side
        // is the reference and either vertex order works. A product of 0 is grouped with the
        // positive ones.
        const bool side = e.x * d.y - e.y * d.x < 0.0f;
        if (i == 0)
            firstSide = side;
        else if (side != firstSide)
            return false;
    }
    return true;
}

KsRectF KsPolygon::inscribedRect() const
{
    if (size() != 4)
        throw KsEx("KsPolygon::inscribedRect: Only defined for quads.");
    float xs[4], ys[4];
    for (int i = 0; i < 4; ++i) {
        xs[i] = at(i).x;
        ys[i] = at(i).y;
    }
    // x and y are sorted independently, so the vertex order does not matter. The quad (0,1),
    // (10,0), (9,8), (1,9) gives x from 1 to 9 and y from 1 to 8.
    std::sort(xs, xs + 4);
    std::sort(ys, ys + 4);
    return KsRectF(xs[1], ys[1], xs[2], ys[2]);
}

KsPolygon KsPolygon::scaledAboutCentroid(float s) const
{
    const KsPointF c = centroid();
    KsPolygon out;
    for (const KsPointF& p : *this)
        out.append(c + (p - c) * s);
    return out;
}

// Scales about the origin, so a polygon away from it also moves; scaledAboutCentroid keeps the
// centroid in place.
KsPolygon& KsPolygon::operator*=(float s)
{
    for (KsPointF& p : *this)
        p = p * s;
    return *this;
}

KsPolygon KsPolygon::operator*(float s) const
{
    // The copy shares its points until the scaling detaches it, so this polygon keeps its values.
    KsPolygon out = *this;
    out *= s;
    return out;
}

QList<KsPolygonSpan> KsPolygon::rowSpans() const
{
    QList<KsPolygonSpan> spans;
    const int n = size();
    const KsRectF b = boundingRect();
    const int yEnd = ksRoundToInt(b.y2);
    for (int y = ksRoundToInt(b.y1); y <= yEnd; ++y) {
        KsPolygonSpan span;
        span.y = y;
        // The span starts inverted, from the right bound to the left one, so that the first edge
        // touching the row sets both ends through min and max. A row has a single span, so a gap
        // in a concave outline is covered too.
        span.x0 = ksRoundToInt(b.x2);
        span.x1 = ksRoundToInt(b.x1);
        for (int k = 0; k < n; ++k) {
            KsPointF p = at(k), q = at((k + 1) % n);
            // With p as the upper end, r0 <= r1 holds for the row test and the interpolation.
            if (p.y > q.y)
                std::swap(p, q);
            const int r0 = ksRoundToInt(p.y), r1 = ksRoundToInt(q.y);
            if (y < r0 || y > r1)
                continue;
            // An edge within one pixel row covers the columns of both its ends; interpolating it
            // would divide by 0.
            if (r0 == r1) {
                span.x0 = std::min(span.x0, ksRoundToInt(std::min(p.x, q.x)));
                span.x1 = std::max(span.x1, ksRoundToInt(std::max(p.x, q.x)));
            } else {
                // For an edge from (0, 0) to (4, 2), row 1 gives x = 0 + 4 * 1 / 2 = 2.
                const int x = ksRoundToInt(p.x + (q.x - p.x) * static_cast<float>(y - r0) /
                                                     static_cast<float>(r1 - r0));
                span.x0 = std::min(span.x0, x);
                span.x1 = std::max(span.x1, x);
            }
        }
        spans.append(span);
    }
    return spans;
}

KsByteStream& operator<<(KsByteStream& stream, const KsPolygon& p)
{
    KsTaggedWriter writer(stream, 10005, 1);
    // The announced length must match the two values put for each point below.
    writer.beginFloat32Array(1, 2 * p.size());
    for (const KsPointF& q : p) {
        writer.putArrayFloat32(q.x);
        writer.putArrayFloat32(q.y);
    }
    writer.finishArray();
    return stream;
}

// An array of odd length fails at its missing last value, after the
// earlier points were appended.
KsByteStream& operator>>(KsByteStream& stream, KsPolygon& p)
{
    KsTaggedReader reader(stream, 10005, QStringLiteral("KsPolygon"));
    // Clearing first means that an object without field 1 yields an empty polygon.
    p.clear();
    while (reader.next()) {
        if (reader.tag() != 1)
            continue;
        const int count = reader.getFloat32ArraySize();
        for (int i = 0; i < count; i += 2)
            p.append(KsPointF(reader.getFloat32ArrayVal(i), reader.getFloat32ArrayVal(i + 1)));
    }
    return stream;
}
