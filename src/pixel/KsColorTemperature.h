#pragma once

#include "pixel/KsPixel.h"
#include "pixel/KsPixelXYZ.h"

// Correlated colour temperature with a tint, and the white colour they
// describe. Temperatures are clamped to 1000..25000 K; a tint moves the
// chromaticity along the line through the pivot (0.5, 0.18): positive
// toward green, negative toward magenta, -100..100.
void ksTemperatureToXY(float kelvin, float& x, float& y);
KsPixelXYZ ksTemperatureToXYZ(float kelvin);
// Internal RGB; each colour component at least 16, alpha 256.
KsPixel ksTemperatureTintToRGB(float kelvin, float tint);
KsPixelXYZ ksTemperatureTintToXYZ(float kelvin, float tint);
void ksXYZToTemperatureTint(const KsPixelXYZ& xyz, float& kelvin, float& tint);
void ksRGBToTemperatureTint(const KsPixel& rgb, float& kelvin, float& tint);
