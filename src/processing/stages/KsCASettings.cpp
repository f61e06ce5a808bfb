#include "processing/stages/KsCASettings.h"

#include "numerics/KsXMP.h"
#include "processing/stages/KsSettingsCopier.h"

#include <algorithm>
#include <cmath>

float KsCASettings::boundedShift(double value)
{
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

bool KsCASettings::sameAs(const KsCASettings& o) const
{
    return caMode == o.caMode && redMultizoned == o.redMultizoned && blueMultizoned == o.blueMultizoned
           && std::equal(redShift, redShift + 3, o.redShift) && std::equal(blueShift, blueShift + 3, o.blueShift);
}

void KsCASettings::writeXmp(const KsCAKeys& keys, const char* ns, KsXMP& xmp) const
{
    xmp.setInt(ns, keys.mode, caMode);
    xmp.setBool(ns, keys.redMultizoned, redMultizoned);
    xmp.setBool(ns, keys.blueMultizoned, blueMultizoned);
    for (int i = 0; i < 3; ++i) {
        xmp.setFloat(ns, keys.red[i], redShift[i]);
        if (keys.byPairs)
            xmp.setFloat(ns, keys.blue[i], blueShift[i]);
    }
    for (int i = 0; i < 3 && !keys.byPairs; ++i)
        xmp.setFloat(ns, keys.blue[i], blueShift[i]);
}

void KsCASettings::readXmp(const KsCAKeys& keys, const char* ns, const KsXMP& xmp, bool keepAnalysis)
{
    int v = 0;
    if (xmp.getInt(ns, keys.mode, v)) {
        v = boundedMode(v);
        caMode = v == 0 && keepAnalysis ? 1 : v;
    }
    xmp.getBool(ns, keys.redMultizoned, redMultizoned);
    xmp.getBool(ns, keys.blueMultizoned, blueMultizoned);
    double shift = 0.0;
    for (int i = 0; i < 3; ++i) {
        if (xmp.getFloat(ns, keys.red[i], shift))
            redShift[i] = boundedShift(shift);
        if (xmp.getFloat(ns, keys.blue[i], shift))
            blueShift[i] = boundedShift(shift);
    }
}

void KsCASettings::copyXmp(const KsCAKeys& keys, const char* sourceNs, const KsXMP& source, const char* destinationNs,
                           KsXMP& destination)
{
    const KsSettingsCopier copier{sourceNs, source, destinationNs, destination};
    copier.copyInt(keys.mode);
    copier.copyBool(keys.redMultizoned);
    copier.copyBool(keys.blueMultizoned);
    for (int i = 0; i < 3; ++i) {
        copier.copyFloat(keys.red[i]);
        if (keys.byPairs)
            copier.copyFloat(keys.blue[i]);
    }
    for (int i = 0; i < 3 && !keys.byPairs; ++i)
        copier.copyFloat(keys.blue[i]);
}
