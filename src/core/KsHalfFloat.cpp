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

// Magnitude bits of a finite float, sign removed, to a code without sign.
uint16_t magnitudeToHalf(uint32_t magnitude)
{
    const int exponent = int(magnitude >> 23) - 127;
    const uint32_t mantissa = magnitude & 0x7FFFFFu;
    if (exponent >= -14) {
        // A mantissa that rounds up carries into the exponent, which is
        // the next binary16 value.
        uint32_t code = (uint32_t(exponent + 15) << 10) + ((mantissa + 0x1000u) >> 13);
        return uint16_t(code > 0x7FFFu ? 0x7FFFu : code);
    }
    if (magnitude < 0x00800000u)
        return 0;  // zero or a float subnormal: far below the half range
    // Subnormal binary16: the value in units of 2^-24, rounded half up,
    // kept below the smallest normal code.
    const uint32_t shift = uint32_t(-exponent - 1);
    if (shift > 24)
        return 0;
    uint32_t code = ((mantissa | 0x800000u) + (1u << (shift - 1))) >> shift;
    return uint16_t(code > 0x3FFu ? 0x3FFu : code);
}

} // namespace

uint16_t px_convert32To16Carefully(float value)
{
    const uint32_t bits = floatBits(value);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u)
        return sign;  // NaN
    if (magnitude == 0x7F800000u)
        return uint16_t(sign | 0x7FFFu);
    return uint16_t(sign | magnitudeToHalf(magnitude));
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
