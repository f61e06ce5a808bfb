#pragma once

#include "color/KsColorTransform.h"

// The conversion the send-back tests expect of the program's pixels: from
// the internal colours to 16-bit gamma-encoded RGB in the given profile,
// with no alpha and the perceptual intent, as the plug-ins receive them.
inline KsColorTransform sixteenBitTransform(const KsColorProfileRef& profile)
{
    KsColorTransform transform;
    transform.setPixelFormat(1);
    transform.setHasAlpha(false);
    transform.setIntent(0);
    transform.setDataType(1);
    transform.setLinear(false);
    transform.setProfile(profile);
    transform.initFromInternal();
    return transform;
}
