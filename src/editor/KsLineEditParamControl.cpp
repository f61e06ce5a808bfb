/*
 * Keeps a line edit and a text parameter in step: finished edits go to the parameter, and its
 * queued change notices reload the field.
 */
#include "editor/KsLineEditParamControl.h"

#include "core/KsQueuedConnect.h"
#include "params/KsTextParam.h"
#include "widgets/KsValueField.h"

KsLineEditParamControl::KsLineEditParamControl(KsTextParam* param, QWidget* parent)
    : KsLineEditControl(param->label(), parent), m_param(param)
{
    setToolTipOf(this, param->toolTip());
    setReadOnly(m_param->isReadOnly());
    refresh();
    connect(field(), &KsValueField::editingFinished, this, [this] { m_param->setText(text(), this); });
    ksConnectQueued(param, &KsParamSpec::paramChanged, this, &KsLineEditParamControl::onParamChanged);
}

KsLineEditParamControl::~KsLineEditParamControl() = default;

void KsLineEditParamControl::refresh()
{
    setText(m_param->text());
}

void KsLineEditParamControl::onParamChanged(KsParamSpec*, void* caller)
{
    // The row's own writes come back here too; skipping them keeps a late notice from replacing
    // text typed since.
    if (caller != this)
        refresh();
}

void KsLineEditParamControl::onReset()
{
    m_param->setText(QString(), this);
    // Needed because the notice for this write carries this row as caller and is ignored.
    refresh();
}
