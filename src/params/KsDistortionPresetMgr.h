#pragma once

#include "params/KsSmartPresetMgr.h"

// The lens-distortion store "distortion": per file format, camera make,
// model and lens, samples at (focal length, focus distance) of the fisheye
// value and the first and second distortion, as fractions, blended by the
// radial-basis fit over (log2 focal length, log2 focus distance).
class KsDistortionPresetMgr : public KsSmartPresetMgr
{
public:
    KsDistortionPresetMgr();

protected:
    QStringList keyParts(const ImageInfo& info) const override;
    bool opticalKey(const ImageInfo& info, KsVector& key) const override;
    KsVector scaledKey(const KsVector& key) const override;
    KsVector interpolationKey(const KsVector& key) const override;
};
