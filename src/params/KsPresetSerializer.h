#pragma once

#include <cstdint>

class KsXMP;

// Moves a preset owner's state into and out of preset packets. The group
// mask selects settings groups for whole-image presets (0 meaning every
// group); other owners may ignore it. The base does nothing.
class KsPresetSerializer
{
public:
    virtual ~KsPresetSerializer();
    // Writes the owner's state into the packet.
    virtual void serialize(KsXMP& xmp, uint32_t groupMask);
    // Applies the packet to the owner.
    virtual void apply(const KsXMP& xmp, uint32_t groupMask);
};
