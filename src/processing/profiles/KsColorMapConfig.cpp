/*
 * Fills in what a colour-map control shows: the constructor picks the default sliders, and
 * appendRanges adds one colour to ten parallel lists, in which the same index means the same
 * colour.
 */
#include "processing/profiles/KsColorMapConfig.h"

// On at first are reference hue, affinity, hue shift, saturation and lightness; the other four
// flags are off.
KsColorMapConfig::KsColorMapConfig() { setFlags(true, false, true, true, false, true, false, true, false); }

void KsColorMapConfig::setFlags(bool f0, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7, bool f8)
{
    const bool values[FlagCount] = {f0, f1, f2, f3, f4, f5, f6, f7, f8};
    for (int i = 0; i < FlagCount; ++i)
        flags[i] = values[i];
}

// Leaves count alone: after four calls on a new object the lists have four entries and count is
// still 7.
void KsColorMapConfig::appendRanges(float hueMinimum, float hueMaximum, float hueShiftMinimum, float hueShiftMaximum,
                                    float chromaMinimum, float chromaMaximum, float saturationMinimum,
                                    float saturationMaximum, float lightnessMinimum, float lightnessMaximum)
{
    hueMin.append(hueMinimum);
    hueMax.append(hueMaximum);
    hueShiftMin.append(hueShiftMinimum);
    hueShiftMax.append(hueShiftMaximum);
    chromaMin.append(chromaMinimum);
    chromaMax.append(chromaMaximum);
    saturationMin.append(saturationMinimum);
    saturationMax.append(saturationMaximum);
    lightnessMin.append(lightnessMinimum);
    lightnessMax.append(lightnessMaximum);
}
