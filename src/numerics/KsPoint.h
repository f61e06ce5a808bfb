#pragma once

#include <cstdint>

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
