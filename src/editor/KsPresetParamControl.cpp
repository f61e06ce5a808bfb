/*
 * Turns the preset parameter's row into a single button that runs a preset dialog on the
 * parameter's manager.
 */
#include "editor/KsPresetParamControl.h"

#include "editor/KsPresetDialog.h"
#include "params/KsPresetParam.h"

#include <QAction>

#include <memory>

KsPresetParamControl::KsPresetParamControl(KsPresetParam* param, QWidget* parent)
    : KsButtonControl(parent), m_param(param)
{
    resetAction()->setVisible(false);
    resetAction()->setEnabled(false);
    setMenuButtonVisible(false);
    setButtonText(QStringLiteral("Preset..."));
    setObjectName(QStringLiteral("button_param"));
    setHelpPage(param->helpText());
    setToolTip(param->toolTip());
}

KsPresetParamControl::~KsPresetParamControl() = default;

void KsPresetParamControl::onButtonClicked()
{
    // The unique_ptr deletes the dialog when the handler returns, so repeated clicks do not pile
    // up children of this control.
    const std::unique_ptr<KsPresetDialog> dialog(new KsPresetDialog(this));
    dialog->run(this, m_param->presetManager());
}
