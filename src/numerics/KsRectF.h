/*
 * Holds a float rectangle as four public edges and answers size, containment and corner questions
 * straight from them. The near edges belong to the rectangle and the far edges do not, which the
 * size, emptiness and containment tests all rely on. A default-constructed rectangle has all edges
 * at 0 and is therefore empty.
 */
#pragma once

#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"

// Float rectangle in image coordinates, with the same meaning and
// normalisation as KsRect (x2 and y2 exclusive).
class KsRectF
{
public:
    // Selects the constructor from two corner points.
    enum CornersTag { Corners };

    KsRectF() = default;
    KsRectF(float px1, float py1, float px2, float py2);
    KsRectF(const KsPointF& corner, const KsPointF& extent);
    // The tag keeps this overload apart from the corner-and-extent constructor, which also takes
    // two points.
    KsRectF(const KsPointF& a, const KsPointF& b, CornersTag);

    // Each coordinate rounded half up, floor(v + 0.5).
    KsRect toRect() const;

    float width() const { return x2 - x1; }
    float height() const { return y2 - y1; }
    // One collapsed or reversed axis is enough: x1 = 3, x2 = 3 is empty whatever the height.
    bool isEmpty() const { return y1 >= y2 || x1 >= x2; }
    bool contains(const KsPointF& p) const { return x1 <= p.x && p.x < x2 && y1 <= p.y && p.y < y2; }
    bool contains(const KsRectF& o) const;
    bool intersects(const KsRectF& o) const;
    // These corners use the exclusive edges, so contains() is false for each of them.
    KsPointF topRight() const { return KsPointF(x2, y1); }
    KsPointF bottomLeft() const { return KsPointF(x1, y2); }
    KsPointF bottomRight() const { return KsPointF(x2, y2); }

    KsRectF& operator+=(const KsPointF& p);
    KsRectF& operator-=(const KsPointF& p);
    void translate(float dx, float dy);
    void moveTo(const KsPointF& p);

    KsRectF& operator*=(float s);
    KsRectF& operator*=(const KsPointF& s);
    KsRectF& operator/=(float s);
    KsRectF& operator/=(const KsPointF& s);

    KsRectF& operator&=(const KsRectF& o);
    KsRectF& operator|=(const KsRectF& o);
    KsRectF& operator|=(const KsPointF& p);
    static KsRectF intersected(const KsRectF& a, const KsRectF& b);
    static KsRectF united(const KsRectF& a, const KsRectF& b);
    static KsRectF united(const KsRectF& a, const KsPointF& p);

    // Exact float comparison; two empty rectangles at different positions are unequal.
    bool operator==(const KsRectF& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
    bool operator!=(const KsRectF& o) const { return !(*this == o); }

    // Writable from outside, and a direct write reorders nothing: x1 = 5 with x2 = 2 gives width()
    // -3.
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;

private:
    void normalise();
};

KsRectF operator+(const KsRectF& r, const KsPointF& p);
KsRectF operator+(const KsPointF& p, const KsRectF& r);
KsRectF operator-(const KsRectF& r, const KsPointF& p);
KsRectF operator-(const KsPointF& p, const KsRectF& r);
KsRectF operator*(const KsRectF& r, float s);
KsRectF operator*(float s, const KsRectF& r);
KsRectF operator*(const KsRectF& r, const KsPointF& s);
KsRectF operator*(const KsPointF& s, const KsRectF& r);
KsRectF operator/(const KsRectF& r, float s);
KsRectF operator/(const KsRectF& r, const KsPointF& s);

// Tagged object form: type 10002, the four coordinates as a float32 array.
KsByteStream& operator<<(KsByteStream& stream, const KsRectF& r);
KsByteStream& operator>>(KsByteStream& stream, KsRectF& r);
