#pragma once

#include <cstdint>

class KsByteStream;

// Integer 2-D point.
class KsPoint
{
public:
    KsPoint() = default;
    KsPoint(int32_t px, int32_t py) : x(px), y(py) {}

    float distanceTo(const KsPoint& other) const;

    bool operator==(const KsPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const KsPoint& o) const { return !(*this == o); }

    int32_t x = 0;
    int32_t y = 0;
};

// Tagged object form: type 10003, x and y as an int32 array.
KsByteStream& operator<<(KsByteStream& stream, const KsPoint& p);
KsByteStream& operator>>(KsByteStream& stream, KsPoint& p);
