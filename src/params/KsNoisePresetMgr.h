#pragma once

#include "params/KsSmartPresetMgr.h"

// The noise store of one engine generation (method 3: "noise", method 4:
// "noise_hw4"): per file format, camera make and model, samples at the ISO
// speed of luminance smoothing, residual strength, chroma strength and
// defringe strength, blended by the radial-basis fit over log2 ISO.
class KsNoisePresetMgr : public KsSmartPresetMgr
{
public:
    explicit KsNoisePresetMgr(int method);
    int method() const { return m_method; }

protected:
    QStringList keyParts(const ImageInfo& info) const override;
    bool opticalKey(const ImageInfo& info, KsVector& key) const override;
    KsVector scaledKey(const KsVector& key) const override;

private:
    int m_method;
};
