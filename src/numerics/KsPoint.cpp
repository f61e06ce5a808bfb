#include "numerics/KsPoint.h"

#include "core/KsFastSqrt.h"

float KsPoint::distanceTo(const KsPoint& other) const
{
    const float dx = static_cast<float>(other.x - x);
    const float dy = static_cast<float>(other.y - y);
    return ksFastSqrt(dy * dy + dx * dx);
}
