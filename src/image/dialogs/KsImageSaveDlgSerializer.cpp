/*
 * Forwards preset saving and loading to the dialog's own XMP methods, so the dialog must still
 * exist at either call.
 */
#include "image/dialogs/KsImageSaveDlgSerializer.h"

#include "image/dialogs/KsImageSaveDlg.h"

KsPresetType ksRenderDialogPresetKind()
{
    return KsPresetType(QStringLiteral("RenderDialog"), QStringLiteral("render_dlg"), QStringLiteral("render_preset"));
}

// The dialog is only borrowed, so it is not deleted here.
KsImageSaveDlgSerializer::~KsImageSaveDlgSerializer() = default;

void KsImageSaveDlgSerializer::serialize(KsXMP& xmp, uint32_t)
{
    m_dialog->serializeToXmp(xmp);
}

void KsImageSaveDlgSerializer::apply(const KsXMP& xmp, uint32_t)
{
    m_dialog->applyXmp(xmp);
}
