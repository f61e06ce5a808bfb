#pragma once

#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"

// Highlight helpers of the colour-correction stage.

// The factor by which the stage lowers its clip levels: 0.97.
float ksClipLevelFactor();

// Desaturates pixels approaching the clip: with g the smallest of the clip
// pixel's R, G, B, the roll-off starts where 0.5 G + 0.25 R + 0.25 B
// exceeds t0 = 0.67 (g + (level / 0.67 - g)(1 - strength)) and reaches grey
// at t0 / 0.67, in cube-root space, keeping the weighted cube-root mean.
// Strength 0 to 1; the level is taken as given. Alpha is kept.
void ksRollOffHighlights(KsChunkyData& image, float strength, const KsPixel& clip, float level);

// Every pixel with R, G or B at or above the clip pixel's becomes
// (200, 0, 0, 256).
void ksMarkClippedPixels(KsChunkyData& image, const KsPixel& clip);
