#pragma once

#include "params/KsPresetSerializer.h"

class KsImage;

// Moves an image's stage settings into and out of presets, in the
// program's own namespace. It takes the image's lock itself (read to
// serialize, write to apply), so callers hold none.
class KsImagePresetSerializer : public KsPresetSerializer
{
public:
    explicit KsImagePresetSerializer(KsImage* image) : m_image(image) {}

    void serialize(KsXMP& xmp, uint32_t groupMask) override;
    // The mask does not restrict what is applied: a preset holds the
    // groups it was saved with.
    void apply(const KsXMP& xmp, uint32_t groupMask) override;

private:
    KsImage* m_image;
};
