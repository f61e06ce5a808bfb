/*
 * Converts L*a*b* to polar form and back; pixels are reached through Lab.
 */
#include "pixel/KsPixelLCH.h"

#include "core/KsFastSqrt.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPixelFunctions.h"
#include "pixel/KsPixelLab.h"

#include <cmath>

void KsPixelLCH::assign(const KsPixelLab& lab)
{
    L = lab.L;
    C = ksFastSqrt(lab.a * lab.a + lab.b * lab.b);
    H = std::atan2(lab.b, lab.a) * (180.0f / kKsPi);
    if (H < 0.0f)
        H += 360.0f;
    // A tiny negative angle plus 360 rounds to exactly 360 in float and must wrap to 0.
    if (H >= 360.0f)
        H -= 360.0f;
}

KsPixelLab KsPixelLCH::toLab() const
{
    const float h = H * (kKsPi / 180.0f);
    return KsPixelLab(L, C * std::cos(h), C * std::sin(h));
}

KsPixel KsPixelLCH::toPixel() const { return toLab().toPixel(); }
