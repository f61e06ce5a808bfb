#pragma once

#include "pixel/KsPixelLab.h"

#include <QString>

#include <cstdint>

// One chromaticity sample of a colour-table fit: where a patch lands in the
// chromaticity plane after the profile's matrix, and the offsets that would
// take it to its target. Light-source profiles gather these from their
// chart shots (KsIllumProfile::Sample); KsLut2x4::fitSamples fits a table
// to them. A plain value record.
struct KsChromaSample
{
    // The patch name, or "Neutral" for the one sample of all grey patches.
    QString name;
    // Mean chromaticity of the matrix-corrected measurements (c0 / S and
    // c1 / S, S the component sum).
    float u = 0.0f;
    float v = 0.0f;
    // Lab of the first corrected measurement scaled to a component mean of
    // 100; for inspection only, the fit does not read it.
    KsPixelLab lab;
    // Mean offsets from the corrected measurement to the target, each
    // divided by the measurement's component sum.
    float d0 = 0.0f;
    float d1 = 0.0f;
    float d2 = 0.0f;
    // (u + d0, v + d1, 1 - u - v + d2, 256).
    float targetChromaticity[4] = {0.0f, 0.0f, 0.0f, 256.0f};
    bool neutral = false;
    // Measurements averaged into the sample.
    int32_t count = 0;
};
