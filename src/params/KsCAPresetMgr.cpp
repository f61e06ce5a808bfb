/*
 * Supplies the keys and units of the chromatic-aberration store, while the base class does the
 * search. Shifts are kept relative to the half diagonal, so samples apply to any image size;
 * setImageSize must come before normalizeShifts or lookUp for the scale to match.
 */
#include "params/KsCAPresetMgr.h"

#include "params/KsSmartPresetKeys.h"

#include <cmath>

KsCAPresetMgr::KsCAPresetMgr() : KsSmartPresetMgr(QStringLiteral("ca"), QStringLiteral("smart_ca"), 3, ShiftCount,
                       OctantInverseDistance)
{
}

void KsCAPresetMgr::setImageSize(int width, int height)
{
    const float hw = 0.5f * static_cast<float>(width);
    const float hh = 0.5f * static_cast<float>(height);
    // For 6000 x 4000 this is sqrt(3000^2 + 2000^2), about 3606 pixels.
    m_scale = std::sqrt(hw * hw + hh * hh);
}

void KsCAPresetMgr::normalizeShifts(float* shifts) const
{
    const float s = m_scale > 1e-6f ? m_scale : 1e-6f;
    for (int i = 0; i < ShiftCount; ++i)
        shifts[i] /= s;
}

int KsCAPresetMgr::lookUp(const ImageInfo& info, float* shifts) const
{
    KsVector values;
    const int code = lookup(info, values);
    for (int i = 0; i < ShiftCount; ++i)
        shifts[i] = values[i] * m_scale;
    return code;
}

QStringList KsCAPresetMgr::keyParts(const ImageInfo& info) const
{
    if (info.make.isEmpty() || info.model.isEmpty() || info.lens.isEmpty())
        return {};
    return {info.fileFormat, info.make, info.model, info.lens};
}

bool KsCAPresetMgr::opticalKey(const ImageInfo& info, KsVector& key) const
{
    // Negated comparisons also reject NaN, which a plain "< 0.1f" would let through.
    if (!(info.focalLength >= 0.1f) || !(info.aperture >= 0.1f))
        return false;
    key = KsVector(info.focalLength, info.aperture, info.focusDistance);
    return true;
}

// ((L(f) - L(f')) / 0.15)^2 + (a - a')^2 + (L(d) - L(d'))^2; an unknown
// distance counts as 0.01 and an infinite one as 100, so that two samples
// focused at infinity compare as equal rather than as NaN.
KsVector KsCAPresetMgr::scaledKey(const KsVector& key) const
{
    const float d = std::isinf(key[2]) ? 100.0f : key[2];
    // Going from 50 to 100 mm moves the first axis by 1 / 0.15, about 6.7, as far as 6.7 f-numbers
    // on the second.
    return KsVector(ksClampedLog2(key[0]) / 0.15f, key[1], ksClampedLog2(d));
}
