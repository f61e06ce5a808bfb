#pragma once

#include "pixel/KsPixel.h"
#include "pixel/KsPixelLab.h"

#include <QList>

#include <cstdint>

constexpr float kKsPi = 3.1415927f;

inline float ksRadToDeg(float x) { return x * (180.0f / kKsPi); }
inline float ksDegToRad(float x) { return x * (kKsPi / 180.0f); }

// x 256 + 0.5 clamped to 0..65535, truncated.
uint16_t ksFloatToU16(float x);
// x 255/256 + 0.5 clamped to 0..255, truncated.
uint8_t ksFloatToU8(float x);

// The lower median of each component separately; an empty list gives zeros.
KsPixel ksMedianPixel(const QList<KsPixel>& pixels);
KsPixelLab ksMedianLab(const QList<KsPixelLab>& colours);
