#pragma once

#include "pixel/KsPixelLab.h"

// CIEDE2000 colour difference with kL = kC = kH = 1.
float ksDeltaE2000(const KsPixelLab& lab1, const KsPixelLab& lab2);
// CIE94 colour difference; the weights use the first (reference) colour's
// chroma, so the metric is not symmetric. kL divides the lightness
// difference (2 halves it).
float ksDeltaE94(const KsPixelLab& reference, const KsPixelLab& sample, float kL = 1.0f);
// atan2(b, a) in degrees, in [0, 360); 0 when a and b are both 0.
float ksHueAngle(float a, float b);
// Evaluates the published CIEDE2000 test pairs and logs expected and
// computed differences as one information record.
void ksDeltaE2000SelfTest();
