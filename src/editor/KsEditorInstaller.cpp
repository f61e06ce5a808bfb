/*
 * Hands the work to KsSettingsDlg, which installs its own chooser.
 */
#include "editor/KsEditorInstaller.h"

#include "editor/KsSettingsDlg.h"

void ksInstallEditor()
{
    KsSettingsDlg::installChooser();
}
