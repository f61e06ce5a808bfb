#pragma once

#include <cstdint>

class KsXMP;

// The chromatic-aberration fields of a stage's settings record (the
// demosaic stage's raw section and the colour-correction stage's plain
// section): the mode (0 smart preset, 1 analysis, 2 manual), the two
// multizone flags and three radial shifts per colour in pixels, at a third
// of the half diagonal, two thirds and the corners. The record's mutex
// guards them.
// The XMP properties of one stage's section ("RawCA..." or "CA..."), and
// whether the red and blue shifts are written by pairs or by colour (each
// stage keeps the order its packets always had).
struct KsCAKeys
{
    const char* mode;
    const char* redMultizoned;
    const char* blueMultizoned;
    const char* red[3];
    const char* blue[3];
    bool byPairs;
};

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
    bool sameAs(const KsCASettings& other) const;

    // The section's properties; reading takes each that the packet holds,
    // the mode brought into its range and the shifts bounded. With
    // keepAnalysis a stored mode 0 (the lookup) reads as 1: an analysed
    // image whose trained values were poor keeps its analysis.
    void writeXmp(const KsCAKeys& keys, const char* ns, KsXMP& xmp) const;
    void readXmp(const KsCAKeys& keys, const char* ns, const KsXMP& xmp, bool keepAnalysis);
    // The section's properties that the source holds, with their types.
    static void copyXmp(const KsCAKeys& keys, const char* sourceNs, const KsXMP& source, const char* destinationNs,
                        KsXMP& destination);
};
