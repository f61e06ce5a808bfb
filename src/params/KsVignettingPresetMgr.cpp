/*
 * Files samples by format, camera and lens and places them at focal length, f-number and focus
 * distance, with one scale for nearness and another for the fit.
 */
#include "params/KsVignettingPresetMgr.h"

#include "params/KsSmartPresetKeys.h"

KsVignettingPresetMgr::KsVignettingPresetMgr()
    : KsSmartPresetMgr(QStringLiteral("vignetting"), QStringLiteral("smart_vig"), 3, 3, OctantRadialBasis)
{
    setDefaultValues(KsVector(0.55f, 0.85f, 1.0f));
}

QStringList KsVignettingPresetMgr::keyParts(const ImageInfo& info) const
{
    if (info.make.isEmpty() || info.model.isEmpty() || info.lens.isEmpty())
        return {};
    return {info.fileFormat, info.make, info.model, info.lens};
}

bool KsVignettingPresetMgr::opticalKey(const ImageInfo& info, KsVector& key) const
{
    // The negated comparisons also reject NaN, the mark of an unknown value.
    if (!(info.focalLength >= 0.1f) || !(info.aperture >= 0.1f))
        return false;
    key = KsVector(info.focalLength, info.aperture, ksKeyFocusDistance(info.focusDistance));
    return true;
}

// The terms of ksVignettingKeyDistance.
KsVector KsVignettingPresetMgr::scaledKey(const KsVector& key) const
{
    // Within the clamp, a doubled focal length moves the key by 1 / 0.15, about 6.7, against 1 per
    // f-number.
    return KsVector(ksClampedLog2(key[0]) / 0.15f, key[1], ksClampedLog2(key[2]));
}

KsVector KsVignettingPresetMgr::interpolationKey(const KsVector& key) const
{
    return KsVector(ksClampedLog2(key[0]), key[1], ksClampedLog2(key[2]));
}
