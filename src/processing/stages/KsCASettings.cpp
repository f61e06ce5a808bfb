/*
 * Bounds shifts and modes and copies the section's fields from record to record; locking is left
 * to the caller.
 */
#include "processing/stages/KsCASettings.h"

#include <algorithm>
#include <cmath>

float KsCASettings::boundedShift(double value)
{
    // Comparisons with NaN are false, so std::clamp would let it through.
    if (std::isnan(value))
        return 0.0f;
    return float(std::clamp(value, -5.0, 5.0));
}

int32_t KsCASettings::boundedMode(int value) { return std::clamp(value, 0, 2); }

void KsCASettings::copyFrom(const KsCASettings& other)
{
    caMode = other.caMode;
    redMultizoned = other.redMultizoned;
    blueMultizoned = other.blueMultizoned;
    std::copy(other.redShift, other.redShift + 3, redShift);
    std::copy(other.blueShift, other.blueShift + 3, blueShift);
}
