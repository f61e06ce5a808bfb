/*
 * Gives the preset base class its keys for noise samples: format, make and model as text parts,
 * and the ISO speed as a one-element vector that is scaled by log2.
 */
#include "params/KsNoisePresetMgr.h"

#include "params/KsSmartPresetKeys.h"

KsNoisePresetMgr::KsNoisePresetMgr(int method)
    : KsSmartPresetMgr(method == 4 ? QStringLiteral("noise_hw4") : QStringLiteral("noise"), QStringLiteral("smart_nz"),
                       1, 4),
      m_method(method)
{
}

QStringList KsNoisePresetMgr::keyParts(const ImageInfo& info) const
{
    if (info.make.isEmpty() || info.model.isEmpty())
        return {};
    return {info.fileFormat, info.make, info.model};
}

bool KsNoisePresetMgr::opticalKey(const ImageInfo& info, KsVector& key) const
{
    // The negated test also turns away a NaN speed.
    if (!(info.iso > 0.0f))
        return false;
    key = KsVector(1, info.iso);
    return true;
}

KsVector KsNoisePresetMgr::scaledKey(const KsVector& key) const
{
    return KsVector(1, ksClampedLog2(key[0]));
}
