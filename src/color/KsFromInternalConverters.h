#pragma once

#include "pixel/KsPixel.h"

#include <cstdint>

class KsLut3x1;
class KsLut3x4;

// Converters from internal linear RGB KsPixels (0..256, 16-byte aligned)
// to profile-side pixels: each channel is scaled to 0..1, clamped, taken
// to its square root (the table's internal gamma 2 coordinate), looked up
// and encoded: 16-bit round(y 65535), 8-bit the high byte of that code,
// float y 256. The alpha sample, when Alpha is set, is the KsPixel alpha:
// 16-bit round(clamp(a / 256, 0, 1) 65535), 8-bit its high byte, float
// unchanged. A count of 0 or less writes nothing. Vectorised forms round
// halves to even and scalar forms add 0.5 and truncate, so the two differ
// only at exact halves; the kernel path chooses at every call.
template <typename Sample, bool Alpha>
void ksInternalToGray(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x1& table);

// RGB or Lab. When a warning colour (four 16-bit codes) is given, pixels
// whose fourth table value is at most 0.125 take its colour instead.
template <typename Sample, bool Alpha>
void ksInternalToColor(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x4& table,
                       const uint16_t* warning = nullptr);

// ksInternalToColor<uint8_t or uint16_t, false> without a warning colour
// on the vector path, eight pixels at a time with AVX2: the largest
// multiple of 8 of count pixels, whose count they return; the same samples
// as the four-lane form. They need a processor with AVX2.
int32_t ksInternalToRgb8Avx2(const KsPixel* src, uint8_t* dst, int32_t count, const KsLut3x4& table);
int32_t ksInternalToRgb16Avx2(const KsPixel* src, uint16_t* dst, int32_t count, const KsLut3x4& table);

// The four table values are C, M, Y, K.
template <typename Sample, bool Alpha>
void ksInternalToCmyk(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x4& table);

// Internal pixels to display RGB KsPixels on the 0..256 scale through the
// display table, with the fast square-root estimate; alpha clamped to
// 0..256. With a warning colour, out-of-gamut pixels (fourth table value
// at most 0.125) are written as that colour.
void ksInternalToDisplay(const KsPixel* src, KsPixel* dst, int32_t count, const KsLut3x4& table,
                         const KsPixel* warning = nullptr);

// Packed 8-bit RGB to packed 8-bit RGB through a table indexed by the
// gamma-encoded source samples.
void ksRgb8ToRgb8(const uint8_t* src, uint8_t* dst, int32_t count, const KsLut3x4& table);

// Row-major 3 x 3 matrix applied to R, G, B.
void ksMatrixPixelsToTriples(const KsPixel* src, float* dst, int32_t count, const float matrix[9]);
void ksMatrixPixels(const KsPixel* src, KsPixel* dst, int32_t count, const float matrix[9]);
void ksMatrixTriplesToPixels(const float* src, KsPixel* dst, int32_t count, const float matrix[9]);
