#include "image/document/KsImagePresetSerializer.h"

#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

void KsImagePresetSerializer::serialize(KsXMP& xmp, uint32_t groupMask)
{
    KsReadLocker locker(m_image->lock());
    m_image->writeStageSettings(kXmpNsSv, xmp, KsSettingsGroups::fromBits(groupMask), locker);
}

void KsImagePresetSerializer::apply(const KsXMP& xmp, uint32_t groupMask)
{
    // The stages read from a packet they may change; the preset's own
    // packet is shared and stays as it is.
    KsXMP packet;
    xmp.copyNamespaceTo(kXmpNsSv, packet);
    KsWriteLocker locker(m_image->lock());
    m_image->readSettings(kXmpNsSv, packet, KsSettingsGroups::fromBits(groupMask), locker);
}
