#pragma once

#include "pixel/KsPixel.h"

#include <cstdint>

class KsLut1x4;
class KsLut3x4;
class KsLut4x4;

// Converters from profile-side pixels into the internal linear RGB space.
// Each reads count interleaved pixels of the sample type (uint8_t,
// uint16_t or float on the 0..256 scale), with one alpha sample after the
// colour samples when Alpha is set, normalises them to 0..1, looks them
// up in a table of internal gamma 2 RGB and writes KsPixels (colour
// squared and times 256; alpha 256 or the normalised alpha times 256,
// unclamped). The destination is 16-byte aligned; a count of 0 or less
// writes nothing. Members with a vectorised and a scalar form choose by
// the kernel path at every call; both give the same values.
template <typename Sample, bool Alpha>
void ksGrayToInternal(const Sample* src, KsPixel* dst, int32_t count, const KsLut1x4& table);
// RGB and Lab (vectorised only).
template <typename Sample, bool Alpha>
void ksColorToInternal(const Sample* src, KsPixel* dst, int32_t count, const KsLut3x4& table);
template <typename Sample, bool Alpha>
void ksCmykToInternal(const Sample* src, KsPixel* dst, int32_t count, const KsLut4x4& table);

