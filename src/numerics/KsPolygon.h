#pragma once

#include "numerics/KsPointF.h"
#include "numerics/KsRectF.h"

#include <QList>

#include <cstdint>

// One pixel row of a rasterised polygon: columns x0 to x1, both inclusive.
// A row that no edge touches has x0 > x1.
struct KsPolygonSpan
{
    int32_t y = 0;
    int32_t x0 = 0;
    int32_t x1 = 0;
};

// A closed polygon of float points (the last point connects back to the
// first), implicitly shared like the Qt list it is.
class KsPolygon : public QList<KsPointF>
{
public:
    KsPolygon() = default;
    explicit KsPolygon(const KsRectF& r);
    KsPolygon(const KsPointF& a, const KsPointF& b, const KsPointF& c, const KsPointF& d);

    float area() const;
    // The area centroid; it holds for either vertex order. A degenerate
    // polygon (signed area near 0) puts it far away.
    KsPointF centroid() const;
    KsPointF meanPoint() const;
    KsRectF boundingRect() const;
    // For convex polygons of at least three points in either order.
    bool containsConvex(const KsPointF& p) const;
    // For quads: the rectangle between the second and third of the sorted
    // x and of the sorted y values. Throws KsEx for any other point count.
    KsRectF inscribedRect() const;
    KsPolygon scaledAboutCentroid(float s) const;
    KsPolygon& operator*=(float s);
    KsPolygon operator*(float s) const;
    QList<KsPolygonSpan> rowSpans() const;

private:
    float signedSum() const;
};

// Tagged object form: type 10005, the x and y of every point in one float32
// array. Reading replaces the points.
KsByteStream& operator<<(KsByteStream& stream, const KsPolygon& p);
KsByteStream& operator>>(KsByteStream& stream, KsPolygon& p);
