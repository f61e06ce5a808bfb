#pragma once

#include "params/KsPresetSerializer.h"
#include "params/KsPresetType.h"

class KsImageSaveDlg;

// The preset kind of the render dialog: "RenderDialog", files
// "*.render_preset".
KsPresetType ksRenderDialogPresetKind();

// Moves the render dialog's form into and out of presets; the group mask
// has no meaning for it and is ignored.
class KsImageSaveDlgSerializer : public KsPresetSerializer
{
public:
    explicit KsImageSaveDlgSerializer(KsImageSaveDlg* dialog) : m_dialog(dialog) {}
    ~KsImageSaveDlgSerializer() override;

    void serialize(KsXMP& xmp, uint32_t groupMask) override;
    void apply(const KsXMP& xmp, uint32_t groupMask) override;

private:
    KsImageSaveDlg* m_dialog;
};
