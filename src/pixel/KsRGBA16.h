#pragma once

#include <cstdint>

// An sRGB-encoded colour, 0 to 65535 per channel, with an alpha whose float
// value is A / 256.
struct KsRGBA16
{
    KsRGBA16() = default;
    constexpr KsRGBA16(uint16_t red, uint16_t green, uint16_t blue, uint16_t alpha)
        : R(red), G(green), B(blue), A(alpha)
    {
    }

    uint16_t R = 0;
    uint16_t G = 0;
    uint16_t B = 0;
    uint16_t A = 0;
};
