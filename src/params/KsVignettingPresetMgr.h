#pragma once

#include "params/KsSmartPresetMgr.h"

// The vignetting store "vignetting": per file format, camera make, model
// and lens, samples at (focal length, f-number, focus distance) of the
// inner radius, outer radius and corner falloff factor. A lookup keeps the
// nearest sample of each octant around the image's values (nearness as
// ksVignettingKeyDistance) and blends those by the radial-basis fit.
class KsVignettingPresetMgr : public KsSmartPresetMgr
{
public:
    KsVignettingPresetMgr();

protected:
    QStringList keyParts(const ImageInfo& info) const override;
    bool opticalKey(const ImageInfo& info, KsVector& key) const override;
    KsVector scaledKey(const KsVector& key) const override;
    // (log2 focal length, f-number, log2 focus distance).
    KsVector interpolationKey(const KsVector& key) const override;
};
