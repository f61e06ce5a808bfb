#pragma once

#include "pixel/KsPixel.h"

class KsCameraProfile;
class KsChunkyData;
class KsImageCore;
class KsReadLocker;

// Conversions of the colour-correction stage between its white-balance
// colour (the camera-RGB colour, 0 to 256, that a neutral surface takes
// under the scene light), the camera's as-shot gains, a colour
// temperature with tint, and the image content. A null camera profile
// gives 5000 K, tint 0 and the grey (128, 128, 128, 256).

// The white-balance colour of the image's as-shot gains, taken under the
// caller's lock holder. Gains that are not positive and finite are
// replaced by the default estimate (2, 1, 1.4, 1).
KsPixel ksAsShotWhite(KsImageCore& image, KsReadLocker& locker);
void ksWhiteToTemperature(const KsCameraProfile* profile, const KsPixel& white, float& temperature, float& tint);
// Alpha 0 with a camera profile (the sensor response's inverse gives it).
KsPixel ksTemperatureToWhite(const KsCameraProfile* profile, float temperature, float tint);
// An automatic white on the line of tint 0, measured from the brightest
// unclipped percent of the four-float pixels; pixels with a channel that
// is not finite take no part, and the grey comes back when no pixel
// passes.
KsPixel ksAutoWhite(const KsChunkyData& data, const KsCameraProfile* profile);
