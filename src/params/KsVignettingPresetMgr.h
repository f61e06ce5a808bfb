#pragma once

#include "params/KsSmartPresetMgr.h"

// The vignetting store "vignetting": per file format, camera make, model
// and lens, samples at (focal length, f-number, focus distance) of the
// inner radius, outer radius and corner falloff factor.
class KsVignettingPresetMgr : public KsSmartPresetMgr
{
public:
    KsVignettingPresetMgr();

protected:
    QStringList keyParts(const ImageInfo& info) const override;
    bool opticalKey(const ImageInfo& info, KsVector& key) const override;
    KsVector scaledKey(const KsVector& key) const override;
};
