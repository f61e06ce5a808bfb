#pragma once

#include <cstdint>

// The chromatic-aberration fields of a stage's settings record (the
// demosaic stage's raw section and the colour-correction stage's plain
// section): the mode (0 smart preset, 1 analysis, 2 manual), the two
// multizone flags and three radial shifts per colour in pixels, at a third
// of the half diagonal, two thirds and the corners. The record's mutex
// guards them.
struct KsCASettings
{
    int32_t caMode = 0;
    bool redMultizoned = true;
    bool blueMultizoned = true;
    float redShift[3] = {0.0f, 0.0f, 0.0f};
    float blueShift[3] = {0.0f, 0.0f, 0.0f};

    // A shift read from a packet, brought into the sliders' -5 .. 5 (NaN
    // as 0): the correction reads only a margin of about 15 pixels around
    // a tile, so a larger shift would resample outside its buffers.
    static float boundedShift(double value);
    // A mode read from a packet, brought into 0 .. 2.
    static int32_t boundedMode(int value);

    void copyFrom(const KsCASettings& other);
};
