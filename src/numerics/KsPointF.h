#pragma once

class KsByteStream;

// Float 2-D point; all arithmetic in single precision.
class KsPointF
{
public:
    KsPointF() = default;
    KsPointF(float px, float py) : x(px), y(py) {}

    float distanceTo(const KsPointF& other) const;
    // About 12 bits: the unrefined reciprocal square-root estimate.
    float fastDistanceTo(const KsPointF& other) const;
    // Scales to unit length in place; the zero point stays (0, 0).
    void normalize();

    KsPointF& operator+=(const KsPointF& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }

    float x = 0.0f;
    float y = 0.0f;
};

inline KsPointF operator+(const KsPointF& a, const KsPointF& b) { return KsPointF(a.x + b.x, a.y + b.y); }
inline KsPointF operator-(const KsPointF& a, const KsPointF& b) { return KsPointF(a.x - b.x, a.y - b.y); }
inline KsPointF operator*(float s, const KsPointF& p) { return KsPointF(s * p.x, s * p.y); }
inline KsPointF operator*(const KsPointF& p, float s) { return KsPointF(p.x * s, p.y * s); }
inline KsPointF operator/(const KsPointF& p, float s) { return KsPointF(p.x / s, p.y / s); }
inline bool operator==(const KsPointF& a, const KsPointF& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const KsPointF& a, const KsPointF& b) { return !(a == b); }

float ksDot(const KsPointF& a, const KsPointF& b);
// (p1 - p0) x (p2 - p0): positive when the three turn counter-clockwise
// with y pointing up.
float ksCross(const KsPointF& p0, const KsPointF& p1, const KsPointF& p2);
// True when (b - a) x (p - a) is positive: p lies right of the direction
// from a to b with y pointing down, as in image coordinates.
bool ksIsRightOfLine(const KsPointF& p, const KsPointF& a, const KsPointF& b);
float ksDistanceToLine(const KsPointF& p, const KsPointF& a, const KsPointF& b);
// The foot of p on the line through a and b (not clamped to the segment).
KsPointF ksProjectOntoLine(const KsPointF& p, const KsPointF& a, const KsPointF& b);
// Inside when both barycentric weights are >= 0 and their sum < 1.
bool ksPointInTriangle(const KsPointF& p, const KsPointF& a, const KsPointF& b, const KsPointF& c);

// Tagged object form: type 10004, x and y as a float32 array.
KsByteStream& operator<<(KsByteStream& stream, const KsPointF& p);
KsByteStream& operator>>(KsByteStream& stream, KsPointF& p);
