#pragma once

#include <cstdint>

// The careful conversions between 32-bit floats and 16-bit binary16
// codes used by the tagged half-float arrays.

// Keeps the sign. Magnitudes from 2^-14 up to 65504 give the nearest
// binary16 value, halfway cases rounded away from zero. Smaller
// magnitudes (zero included) give a code that decodes below 2^-14.
// Larger magnitudes use the top exponent as an ordinary one, as the
// decoder reads it, and saturate at code 0x7FFF; NaN gives a zero code.
uint16_t px_convert32To16Carefully(float value);

// +0.0 for both zero codes, the exact value for normal and subnormal
// codes, and for codes with the top exponent the finite value
// 65536 * (1 + mantissa / 1024), so every code yields a finite float.
float px_convert16To32Carefully(uint16_t code);
