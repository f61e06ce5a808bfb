/*
 * Moves, scales, combines and streams half-open pixel rectangles. The in-place operators do the
 * work, and most value-returning forms copy a rectangle and apply them or build the result through
 * the normalising constructor. Scaling can reverse an axis and therefore ends in normalise, while
 * translating, moving and expanding in place write the edges directly and keep whatever order they
 * had. The stream operators exchange the four raw edges.
 */
#include "numerics/KsRect.h"

#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsMath.h"

#include <algorithm>
#include <utility>

namespace {

// Rectangles and lists of them travel through queued signals.
const int kRectTypeIds[] = {qRegisterMetaType<KsRect>("KsRect"),
                            qRegisterMetaType<QList<KsRect>>("QList<KsRect>")};

void order(int32_t& a, int32_t& b)
{
    if (b < a)
        std::swap(a, b);
}

// Goes through float and truncates toward zero, so -3 and 3 scaled by 0.5 become -1 and 1. Above
// 2^24 the float can no longer hold each integer.
int32_t truncScale(int32_t v, float s)
{
    return static_cast<int32_t>(static_cast<float>(v) * s);
}

int32_t truncDivide(int32_t v, float s)
{
    return static_cast<int32_t>(static_cast<float>(v) / s);
}

} // namespace

KsRect::KsRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b)
{
    normalise();
}

// A corner x of 10 with an extent of -4 gives the edges 10 and 6, which the delegated constructor
// swaps to 6..10.
KsRect::KsRect(const KsPoint& corner, const KsPoint& extent)
    : KsRect(corner.x, corner.y, corner.x + extent.x, corner.y + extent.y)
{
}

// The + 1 turns the last pixel into an exclusive edge: pixels 2 and 5 give 2..6, four wide, and
// equal corners give a single pixel.
KsRect::KsRect(const KsPoint& first, const KsPoint& last, InclusiveCornersTag)
    : left(std::min(first.x, last.x)), top(std::min(first.y, last.y)),
      right(std::max(first.x, last.x) + 1), bottom(std::max(first.y, last.y) + 1)
{
}

KsRect::KsRect(const QRect& r) : left(r.x()), top(r.y()), right(r.right() + 1), bottom(r.bottom() + 1)
{
}

// Undoes the conversion from QRect. An empty axis gets a last pixel one before the first, which
// QRect also counts as width 0.
QRect KsRect::toQRect() const
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void KsRect::normalise()
{
    order(left, right);
    order(top, bottom);
}

// Emptiness is not looked at: an empty rectangle counts as contained when its edges lie within
// these, even on the exclusive ones.
bool KsRect::contains(const KsRect& o) const
{
    return o.left >= left && o.top >= top && right >= o.right && bottom >= o.bottom;
}

// The strict comparison keeps rectangles that only touch apart: for 0..4 and 4..8 it tests 4 < 4.
// An empty rectangle intersects nothing.
bool KsRect::intersects(const KsRect& o) const
{
    return std::max(left, o.left) < std::min(right, o.right) && std::max(top, o.top) < std::min(bottom, o.bottom);
}

KsPoint KsRect::center() const
{
    // Adding half the size to the near edge avoids summing two large coordinates; 3..8 gives 3 + 2
    // = 5.
    return KsPoint(left + (right - left) / 2, top + (bottom - top) / 2);
}

KsRect& KsRect::operator+=(const KsPoint& p)
{
    translate(p.x, p.y);
    return *this;
}

KsRect& KsRect::operator-=(const KsPoint& p)
{
    translate(-p.x, -p.y);
    return *this;
}

void KsRect::translate(int32_t dx, int32_t dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}

void KsRect::translate(float dx, float dy)
{
    left = static_cast<int32_t>(static_cast<float>(left) + dx);
    right = static_cast<int32_t>(static_cast<float>(right) + dx);
    top = static_cast<int32_t>(static_cast<float>(top) + dy);
    bottom = static_cast<int32_t>(static_cast<float>(bottom) + dy);
}

void KsRect::moveTo(const KsPoint& p)
{
    // The far edges come first because width() and height() still read the old near ones. Moving
    // 2..6 to 10 sets right to 14, then left to 10.
    right = p.x + width();
    bottom = p.y + height();
    left = p.x;
    top = p.y;
}

KsRect KsRect::movedTo(int32_t x, int32_t y) const
{
    return KsRect(x, y, x + width(), y + height());
}

// A negative factor swaps the roles of an axis's two edges; normalising
// after scaling gives the same result.
KsRect& KsRect::operator*=(int32_t s)
{
    left *= s;
    top *= s;
    right *= s;
    bottom *= s;
    normalise();
    return *this;
}

KsRect& KsRect::operator*=(float s)
{
    left = truncScale(left, s);
    top = truncScale(top, s);
    right = truncScale(right, s);
    bottom = truncScale(bottom, s);
    normalise();
    return *this;
}

KsRect& KsRect::operator*=(const KsPoint& s)
{
    left *= s.x;
    right *= s.x;
    top *= s.y;
    bottom *= s.y;
    normalise();
    return *this;
}

// Integer division truncates toward zero, so -5..5 divided by 2 is -2..2. The divisor must not be
// zero.
KsRect& KsRect::operator/=(int32_t s)
{
    left /= s;
    top /= s;
    right /= s;
    bottom /= s;
    normalise();
    return *this;
}

// The quotients must fit 32 bits for the conversion back to int, which rules out a zero divisor.
KsRect& KsRect::operator/=(float s)
{
    left = truncDivide(left, s);
    top = truncDivide(top, s);
    right = truncDivide(right, s);
    bottom = truncDivide(bottom, s);
    normalise();
    return *this;
}

KsRect& KsRect::operator/=(const KsPoint& s)
{
    left /= s.x;
    right /= s.x;
    top /= s.y;
    bottom /= s.y;
    normalise();
    return *this;
}

KsRect& KsRect::operator&=(const KsRect& o)
{
    left = std::max(left, o.left);
    top = std::max(top, o.top);
    // Uses the left edge just updated, so disjoint inputs collapse to an empty rectangle: 0..4 and
    // 6..9 give 6..6 instead of crossed edges.
    right = std::max(left, std::min(right, o.right));
    bottom = std::max(top, std::min(bottom, o.bottom));
    return *this;
}

KsRect& KsRect::operator|=(const KsRect& o)
{
    // Empty operands are left out, otherwise a default rectangle would drag the union to the
    // origin: with 5..8 it gives 5..8, not 0..8.
    if (o.isEmpty())
        return *this;
    if (isEmpty()) {
        *this = o;
        return *this;
    }
    left = std::min(left, o.left);
    top = std::min(top, o.top);
    right = std::max(right, o.right);
    bottom = std::max(bottom, o.bottom);
    return *this;
}

// Grows to cover the whole pixel at p. There is no test for emptiness here, so a default rectangle
// joined with x = 5 spans 0..6.
KsRect& KsRect::operator|=(const KsPoint& p)
{
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x + 1);
    bottom = std::max(bottom, p.y + 1);
    return *this;
}

KsRect KsRect::intersected(const KsRect& a, const KsRect& b)
{
    KsRect r = a;
    r &= b;
    return r;
}

KsRect KsRect::united(const KsRect& a, const KsRect& b)
{
    KsRect r = a;
    r |= b;
    return r;
}

KsRect KsRect::united(const KsRect& a, const KsPoint& p)
{
    KsRect r = a;
    r |= p;
    return r;
}

// Near edges are rounded down and far edges up, so that the rectangle grows outward and keeps the
// pixels it had.
void KsRect::expandToMultiple(int32_t n)
{
    left = ksRoundDownToMultiple(left, n);
    top = ksRoundDownToMultiple(top, n);
    right = ksRoundUpToMultiple(right, n);
    bottom = ksRoundUpToMultiple(bottom, n);
}

KsRect KsRect::expandedToMultiple(int32_t n) const
{
    KsRect r = *this;
    r.expandToMultiple(n);
    r.normalise();
    return r;
}

void KsRect::expand(int32_t n)
{
    left -= n;
    top -= n;
    right += n;
    bottom += n;
}

// A negative n shrinks and may cross the edges: 0..4 with n = -3 gives 3..1, which the constructor
// turns into 1..3.
KsRect KsRect::expanded(int32_t n) const
{
    return KsRect(left - n, top - n, right + n, bottom + n);
}

void KsRect::constrainTo(const KsRect& bounds)
{
    // Shifts first to keep the size, and each test reads the edges the previous shift left. Within
    // 0..10, 8..14 moves to 4..10.
    if (bounds.left > left)
        translate(bounds.left - left, 0);
    if (right > bounds.right)
        translate(bounds.right - right, 0);
    if (bounds.top > top)
        translate(0, bounds.top - top);
    if (bottom > bounds.bottom)
        translate(0, bounds.bottom - bottom);
    // Only a rectangle larger than the bounds still needs clipping: within 0..10, -2..12 shifts to
    // 0..14, then to -4..10, and is cut to 0..10.
    left = std::max(left, bounds.left);
    right = std::min(right, bounds.right);
    top = std::max(top, bounds.top);
    bottom = std::min(bottom, bounds.bottom);
}

KsRect KsRect::constrainedTo(const KsRect& bounds) const
{
    KsRect r = *this;
    r.constrainTo(bounds);
    r.normalise();
    return r;
}

KsRect operator+(const KsRect& r, const KsPoint& p)
{
    return KsRect(r.left + p.x, r.top + p.y, r.right + p.x, r.bottom + p.y);
}

KsRect operator+(const KsPoint& p, const KsRect& r) { return r + p; }

KsRect operator-(const KsRect& r, const KsPoint& p)
{
    return KsRect(r.left - p.x, r.top - p.y, r.right - p.x, r.bottom - p.y);
}

KsRect operator-(const KsPoint& p, const KsRect& r) { return r - p; }

// r is taken by value, so the caller's rectangle stays untouched; the type of s selects the
// matching in-place operator.
template <class S>
static KsRect scaled(KsRect r, S s)
{
    r *= s;
    return r;
}

template <class S>
static KsRect divided(KsRect r, S s)
{
    r /= s;
    return r;
}

KsRect operator*(const KsRect& r, int32_t s) { return scaled(r, s); }
KsRect operator*(int32_t s, const KsRect& r) { return scaled(r, s); }
KsRect operator*(const KsRect& r, float s) { return scaled(r, s); }
KsRect operator*(float s, const KsRect& r) { return scaled(r, s); }
KsRect operator*(const KsRect& r, const KsPoint& s) { return scaled(r, s); }
KsRect operator*(const KsPoint& s, const KsRect& r) { return scaled(r, s); }
KsRect operator/(const KsRect& r, int32_t s) { return divided(r, s); }
KsRect operator/(const KsRect& r, float s) { return divided(r, s); }
KsRect operator/(const KsRect& r, const KsPoint& s) { return divided(r, s); }

KsByteStream& operator<<(KsByteStream& stream, const KsRect& r)
{
    KsTaggedWriter writer(stream, 10001, 1);
    // operator>> reads these by index, so the order must stay the same in both.
    const int32_t edges[4] = {r.left, r.top, r.right, r.bottom};
    writer.putInt32Array(1, edges, 4);
    return stream;
}

// Not normalised; edges taken before a failing element stay.
KsByteStream& operator>>(KsByteStream& stream, KsRect& r)
{
    KsTaggedReader reader(stream, 10001, QStringLiteral("KsRect"));
    while (reader.next()) {
        // Elements with other tags are passed over, and a repeated tag 1 overwrites the edges read
        // before.
        if (reader.tag() != 1)
            continue;
        r.left = reader.getInt32ArrayVal(0);
        r.top = reader.getInt32ArrayVal(1);
        r.right = reader.getInt32ArrayVal(2);
        r.bottom = reader.getInt32ArrayVal(3);
    }
    return stream;
}
