/*
 * Provides the floating-point counterpart of KsRect, with the same half-open tests but no
 * truncation when moving or scaling. Single-factor scaling forwards to the per-axis operators,
 * which restore the edge order after a negative factor. The binary operators either copy and apply
 * an in-place form or rebuild through the normalising constructor. Only toRect rounds, to get back
 * to whole pixels.
 */
#include "numerics/KsRectF.h"

#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMath.h"

#include <algorithm>
#include <utility>

namespace {

// A comparison with NaN is false, so a pair containing one is left as it is.
void order(float& a, float& b)
{
    if (a > b)
        std::swap(a, b);
}

} // namespace

KsRectF::KsRectF(float px1, float py1, float px2, float py2) : x1(px1), y1(py1), x2(px2), y2(py2)
{
    normalise();
}

KsRectF::KsRectF(const KsPointF& corner, const KsPointF& extent)
    : KsRectF(corner.x, corner.y, corner.x + extent.x, corner.y + extent.y)
{
}

KsRectF::KsRectF(const KsPointF& a, const KsPointF& b, CornersTag) : KsRectF(a.x, a.y, b.x, b.y)
{
}

// Each edge is rounded by itself rather than the size, so rectangles that share an edge still
// share it as integers.
KsRect KsRectF::toRect() const
{
    return KsRect(ksRoundToInt(x1), ksRoundToInt(y1), ksRoundToInt(x2), ksRoundToInt(y2));
}

void KsRectF::normalise()
{
    order(x1, x2);
    order(y1, y2);
}

bool KsRectF::contains(const KsRectF& o) const
{
    return o.x1 >= x1 && o.y1 >= y1 && x2 >= o.x2 && y2 >= o.y2;
}

// Touching edges do not count: 0..1.5 and 1.5..3 compare 1.5 < 1.5.
bool KsRectF::intersects(const KsRectF& o) const
{
    return std::max(x1, o.x1) < std::min(x2, o.x2) && std::max(y1, o.y1) < std::min(y2, o.y2);
}

KsRectF& KsRectF::operator+=(const KsPointF& p)
{
    translate(p.x, p.y);
    return *this;
}

KsRectF& KsRectF::operator-=(const KsPointF& p)
{
    translate(-p.x, -p.y);
    return *this;
}

void KsRectF::translate(float dx, float dy)
{
    x1 += dx;
    x2 += dx;
    y1 += dy;
    y2 += dy;
}

void KsRectF::moveTo(const KsPointF& p)
{
    // width() and height() read x1 and y1, so these must be overwritten last.
    x2 = p.x + width();
    y2 = p.y + height();
    x1 = p.x;
    y1 = p.y;
}

KsRectF& KsRectF::operator*=(float s)
{
    return *this *= KsPointF(s, s);
}

KsRectF& KsRectF::operator*=(const KsPointF& s)
{
    x1 *= s.x;
    x2 *= s.x;
    y1 *= s.y;
    y2 *= s.y;
    normalise();
    return *this;
}

KsRectF& KsRectF::operator/=(float s)
{
    return *this /= KsPointF(s, s);
}

// A zero divisor yields infinities, or NaN for an edge at 0, and normalise cannot order a NaN.
KsRectF& KsRectF::operator/=(const KsPointF& s)
{
    x1 /= s.x;
    x2 /= s.x;
    y1 /= s.y;
    y2 /= s.y;
    normalise();
    return *this;
}

KsRectF& KsRectF::operator&=(const KsRectF& o)
{
    x1 = std::max(x1, o.x1);
    y1 = std::max(y1, o.y1);
    // Taking the maximum with the new x1 makes disjoint inputs empty: 0..1.5 and 2..3 give 2..2.
    x2 = std::max(x1, std::min(x2, o.x2));
    y2 = std::max(y1, std::min(y2, o.y2));
    return *this;
}

KsRectF& KsRectF::operator|=(const KsRectF& o)
{
    // An empty operand must not stretch the result, so it is ignored, or replaced by o when it is
    // this rectangle.
    if (o.isEmpty())
        return *this;
    if (isEmpty()) {
        *this = o;
        return *this;
    }
    x1 = std::min(x1, o.x1);
    y1 = std::min(y1, o.y1);
    x2 = std::max(x2, o.x2);
    y2 = std::max(y2, o.y2);
    return *this;
}

// The point counts as a unit square starting at p, as in the integer class: 0..2 joined with x =
// 3.5 becomes 0..4.5.
KsRectF& KsRectF::operator|=(const KsPointF& p)
{
    x1 = std::min(x1, p.x);
    y1 = std::min(y1, p.y);
    x2 = std::max(x2, p.x + 1.0f);
    y2 = std::max(y2, p.y + 1.0f);
    return *this;
}

KsRectF KsRectF::intersected(const KsRectF& a, const KsRectF& b)
{
    KsRectF r = a;
    r &= b;
    return r;
}

KsRectF KsRectF::united(const KsRectF& a, const KsRectF& b)
{
    KsRectF r = a;
    r |= b;
    return r;
}

KsRectF KsRectF::united(const KsRectF& a, const KsPointF& p)
{
    KsRectF r = a;
    r |= p;
    return r;
}

KsRectF operator+(const KsRectF& r, const KsPointF& p)
{
    return KsRectF(r.x1 + p.x, r.y1 + p.y, r.x2 + p.x, r.y2 + p.y);
}

KsRectF operator+(const KsPointF& p, const KsRectF& r) { return r + p; }

KsRectF operator-(const KsRectF& r, const KsPointF& p)
{
    return KsRectF(r.x1 - p.x, r.y1 - p.y, r.x2 - p.x, r.y2 - p.y);
}

KsRectF operator-(const KsPointF& p, const KsRectF& r) { return r - p; }

// Works on a copy, and the forms with the factor on the left forward here, so scaling has one
// implementation.
KsRectF operator*(const KsRectF& r, float s)
{
    KsRectF c = r;
    c *= s;
    return c;
}

KsRectF operator*(float s, const KsRectF& r) { return r * s; }

KsRectF operator*(const KsRectF& r, const KsPointF& s)
{
    KsRectF c = r;
    c *= s;
    return c;
}

KsRectF operator*(const KsPointF& s, const KsRectF& r) { return r * s; }

KsRectF operator/(const KsRectF& r, float s)
{
    KsRectF c = r;
    c /= s;
    return c;
}

KsRectF operator/(const KsRectF& r, const KsPointF& s)
{
    KsRectF c = r;
    c /= s;
    return c;
}

KsByteStream& operator<<(KsByteStream& stream, const KsRectF& r)
{
    KsTaggedWriter writer(stream, 10002, 1);
    // The array positions are the format: operator>> picks the coordinates by these indexes.
    const float coords[4] = {r.x1, r.y1, r.x2, r.y2};
    writer.putFloat32Array(1, coords, 4);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsRectF& r)
{
    KsTaggedReader reader(stream, 10002, QStringLiteral("KsRectF"));
    while (reader.next()) {
        if (reader.tag() != 1)
            continue;
        // Assigned directly without normalising, so crossed coordinates in the stream stay crossed
        // in r.
        r.x1 = reader.getFloat32ArrayVal(0);
        r.y1 = reader.getFloat32ArrayVal(1);
        r.x2 = reader.getFloat32ArrayVal(2);
        r.y2 = reader.getFloat32ArrayVal(3);
    }
    return stream;
}
