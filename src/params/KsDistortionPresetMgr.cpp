/*
 * Supplies the smart preset base class with the lens identity and the focal length and focus
 * distance keys.
 */
#include "params/KsDistortionPresetMgr.h"

#include "params/KsSmartPresetKeys.h"

KsDistortionPresetMgr::KsDistortionPresetMgr()
    : KsSmartPresetMgr(QStringLiteral("distortion"), QStringLiteral("smart_dist"), 2, 3)
{
}

QStringList KsDistortionPresetMgr::keyParts(const ImageInfo& info) const
{
    if (info.make.isEmpty() || info.model.isEmpty() || info.lens.isEmpty())
        return {};
    return {info.fileFormat, info.make, info.model, info.lens};
}

bool KsDistortionPresetMgr::opticalKey(const ImageInfo& info, KsVector& key) const
{
    // The negated comparison also rejects a NaN focal length.
    if (!(info.focalLength >= 0.1f))
        return false;
    key = KsVector(info.focalLength, ksKeyFocusDistance(info.focusDistance));
    return true;
}

KsVector KsDistortionPresetMgr::scaledKey(const KsVector& key) const
{
    // Dividing by 0.15 makes a difference of 0.15 in log2 focal length weigh as much as 1 in log2
    // focus distance.
    return KsVector(ksClampedLog2(key[0]) / 0.15f, ksClampedLog2(ksKeyFocusDistance(key[1])));
}

KsVector KsDistortionPresetMgr::interpolationKey(const KsVector& key) const
{
    return KsVector(ksClampedLog2(key[0]), ksClampedLog2(ksKeyFocusDistance(key[1])));
}
