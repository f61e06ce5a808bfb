#pragma once

#include "numerics/KsPointF.h"

// One edge measured for lateral chromatic aberration: the colour plane at
// position matches the green plane at position + shift x direction, so the
// colour is displaced by -shift along the outward direction.
struct KsLateralCAFeature
{
    // Strength of the edge for this colour pair; only ranks features.
    float score = 0.0f;
    // Image coordinates of the feature point.
    KsPointF position;
    // Unit vector from the image centre to the position (about (0, 0) at
    // the centre).
    KsPointF direction;
    float shift = 0.0f;
    float bestCorrelation = 0.0f;
    float worstCorrelation = 0.0f;
};
