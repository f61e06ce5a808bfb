/*
 * Ties a check box to a boolean parameter in both directions. A click is written to the parameter
 * with this control as the caller, and a change made by another caller refreshes the box.
 */
#include "editor/KsBoolParamControl.h"

#include "core/KsQueuedConnect.h"
#include "params/KsBoolParam.h"

#include <QCheckBox>
#include <QSignalBlocker>

KsBoolParamControl::KsBoolParamControl(KsBoolParam* param, QWidget* parent)
    : KsCheckboxControl(param->label(), parent), m_param(param)
{
    setToolTipOf(this, param->toolTip());
    refresh();
    connect(this, &KsCheckboxControl::valueChanged, this,
            [this](KsCheckboxControl*, bool on, void*) { m_param->setValue(on, this); });
    ksConnectQueued(param, &KsParamSpec::paramChanged, this, &KsBoolParamControl::onParamChanged);
}

KsBoolParamControl::~KsBoolParamControl() = default;

void KsBoolParamControl::refresh()
{
    // Keeps setChecked() from sending valueChanged, which would write the value back to the
    // parameter.
    const QSignalBlocker blocker(this);
    setChecked(m_param->value());
    checkBox()->setToolTip(m_param->defaultValue() ? tr("Default: on") : tr("Default: off"));
}

void KsBoolParamControl::onParamChanged(KsParamSpec*, void* caller)
{
    if (caller != this)
        refresh();
}

void KsBoolParamControl::onReset()
{
    // onParamChanged() skips changes that carry this control as caller, so the box is refreshed
    // directly below.
    m_param->setValue(m_param->defaultValue(), this);
    refresh();
}
