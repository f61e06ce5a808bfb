#pragma once

#include "numerics/KsPoint.h"

#include <QList>
#include <QMetaType>
#include <QRect>

#include <cstdint>

class KsByteStream;

// Integer rectangle of pixels; right and bottom are exclusive. Every
// constructor from corner values and every operation that returns a new
// rectangle leaves left <= right and top <= bottom.
class KsRect
{
public:
    // Selects the constructor from the first and the last pixel.
    enum InclusiveCornersTag { InclusiveCorners };

    KsRect() = default;
    KsRect(int32_t l, int32_t t, int32_t r, int32_t b);
    // From a corner and an extent (a negative extent reaches backwards).
    KsRect(const KsPoint& corner, const KsPoint& extent);
    // From the first and the last pixel inside, in either order.
    KsRect(const KsPoint& first, const KsPoint& last, InclusiveCornersTag);
    // QRect's right and bottom are inclusive; not normalised.
    explicit KsRect(const QRect& r);

    QRect toQRect() const;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool isEmpty() const { return !(left < right && top < bottom); }
    bool contains(const KsPoint& p) const { return contains(p.x, p.y); }
    bool contains(int32_t x, int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
    bool contains(const KsRect& o) const;
    bool intersects(const KsRect& o) const;
    KsPoint center() const;

    KsRect& operator+=(const KsPoint& p);
    KsRect& operator-=(const KsPoint& p);
    void translate(int32_t dx, int32_t dy);
    void translate(float dx, float dy);
    void moveTo(const KsPoint& p);
    KsRect movedTo(const KsPoint& p) const { return movedTo(p.x, p.y); }
    KsRect movedTo(int32_t x, int32_t y) const;

    KsRect& operator*=(int32_t s);
    KsRect& operator*=(float s);
    KsRect& operator*=(const KsPoint& s);
    KsRect& operator/=(int32_t s);
    KsRect& operator/=(float s);
    KsRect& operator/=(const KsPoint& s);

    KsRect& operator&=(const KsRect& o);
    KsRect& operator|=(const KsRect& o);
    KsRect& operator|=(const KsPoint& p);
    static KsRect intersected(const KsRect& a, const KsRect& b);
    static KsRect united(const KsRect& a, const KsRect& b);
    static KsRect united(const KsRect& a, const KsPoint& p);

    void expandToMultiple(int32_t n);
    KsRect expandedToMultiple(int32_t n) const;
    // Moves every edge outward by n; the in-place form does not normalise.
    void expand(int32_t n);
    KsRect expanded(int32_t n) const;
    void constrainTo(const KsRect& bounds);
    KsRect constrainedTo(const KsRect& bounds) const;

    bool operator==(const KsRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const KsRect& o) const { return !(*this == o); }

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

private:
    void normalise();
};

KsRect operator+(const KsRect& r, const KsPoint& p);
KsRect operator+(const KsPoint& p, const KsRect& r);
KsRect operator-(const KsRect& r, const KsPoint& p);
// The same as the rectangle minus the point.
KsRect operator-(const KsPoint& p, const KsRect& r);
KsRect operator*(const KsRect& r, int32_t s);
KsRect operator*(int32_t s, const KsRect& r);
KsRect operator*(const KsRect& r, float s);
KsRect operator*(float s, const KsRect& r);
KsRect operator*(const KsRect& r, const KsPoint& s);
KsRect operator*(const KsPoint& s, const KsRect& r);
KsRect operator/(const KsRect& r, int32_t s);
KsRect operator/(const KsRect& r, float s);
KsRect operator/(const KsRect& r, const KsPoint& s);

// Tagged object form: type 10001, the four edges as one int32 array.
KsByteStream& operator<<(KsByteStream& stream, const KsRect& r);
KsByteStream& operator>>(KsByteStream& stream, KsRect& r);

Q_DECLARE_METATYPE(KsRect)
Q_DECLARE_METATYPE(QList<KsRect>)
