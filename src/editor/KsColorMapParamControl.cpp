/*
 * Passes colour maps between the editor widget and its parameter in both directions. Each write to
 * the parameter names this control as caller, so that the notification it causes is not loaded
 * back into the editor.
 */
#include "editor/KsColorMapParamControl.h"

#include "core/KsQueuedConnect.h"
#include "params/KsColorMapParam.h"

#include <QSignalBlocker>

KsColorMapParamControl::KsColorMapParamControl(KsColorMapParam* param, QWidget* parent)
    : KsColorMapControl(parent)
    , m_param(param)
{
    // Spec, value and defaults may each be null; the widget then keeps what it has.
    if (const KsColorMapConfig* spec = m_param->spec())
        setSpec(*spec);
    if (const KsColorMap* value = m_param->value())
        setColorMap(*value);
    {
        const QSignalBlocker blocker(this);
        showDefaults();
    }
    ksConnectQueued(m_param, &KsParamSpec::paramChanged, this, &KsColorMapParamControl::paramChanged);
    ksConnectQueued(m_param, &KsParamSpec::defaultChanged, this, &KsColorMapParamControl::defaultChanged);
    // Connected after the initial values are set, so that loading them does not write to the
    // parameter.
    connect(this, &KsColorMapControl::colorChanged, this, &KsColorMapParamControl::onColorChanged);
}

KsColorMapParamControl::~KsColorMapParamControl() = default;

void KsColorMapParamControl::showDefaults()
{
    if (const KsColorMap* alt = m_param->altDefault())
        setAltDefaultMap(*alt);
    if (const KsColorMap* def = m_param->defaultValue())
        setDefaultMap(*def);
}

void KsColorMapParamControl::paramChanged(KsParamSpec*, void* caller)
{
    if (caller == this)
        return;
    // Keeps colorChanged from sending the value just received back to the parameter.
    const QSignalBlocker blocker(this);
    if (const KsColorMap* value = m_param->value())
        setColorMap(*value);
}

void KsColorMapParamControl::defaultChanged()
{
    const QSignalBlocker blocker(this);
    showDefaults();
}

void KsColorMapParamControl::onColorChanged(int)
{
    m_param->setValue(colorMap(), this);
}
