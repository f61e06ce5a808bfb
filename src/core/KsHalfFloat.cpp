#include "core/KsHalfFloat.h"

#include <cstring>

namespace {

uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// Rounds half away from zero in the normal range, truncates into the
// subnormal codes below 2^-14, and saturates NaN, infinities and magnitudes
// beyond the largest code to +-131008.
uint16_t px_convert32To16Carefully(float value)
{
    const uint32_t bits = floatBits(value);
    uint32_t a = (bits & 0x7FFFFFFFu) + 0x1000u;
    if (a > 0x47FFFFFFu)
        a = 0x47FFFFFFu;
    const uint32_t exponent = a >> 23;
    uint32_t shift = exponent < 113 ? 113 - exponent : 0;
    if (shift > 16)
        shift = 16;
    const uint32_t mantissa = (((((a >> 8) & 0xFFFFu) | 0x8000u) >> shift) >> 5) & 0x3FFu;
    const uint32_t field = (exponent > 112 ? exponent : 112) - 112;
    return uint16_t(((bits >> 16) & 0x8000u) + (field << 10) + mantissa);
}

float px_convert16To32Carefully(uint16_t code)
{
    const uint32_t sign = uint32_t(code & 0x8000u) << 16;
    const uint32_t exponent = (code >> 10) & 0x1Fu;
    const uint32_t mantissa = code & 0x3FFu;
    if (exponent == 0) {
        if (mantissa == 0)
            return 0.0f;
        const float value = float(mantissa) * (1.0f / 16777216.0f);
        return sign ? -value : value;
    }
    return bitsFloat(sign | ((exponent - 15 + 127) << 23) | (mantissa << 13));
}
