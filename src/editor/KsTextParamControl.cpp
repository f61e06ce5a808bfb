/*
 * Keeps a text edit and its parameter in step: typed text is written with this control as caller,
 * and onParamChanged skips changes that carry the same caller.
 */
#include "editor/KsTextParamControl.h"

#include "core/KsQueuedConnect.h"
#include "params/KsTextParam.h"

#include <QTextEdit>
#include <QSignalBlocker>

KsTextParamControl::KsTextParamControl(KsTextParam* param, QWidget* parent)
    : KsTextControl(param->label(), parent), m_param(param)
{
    setToolTipOf(this, param->toolTip());
    setReadOnly(m_param->isReadOnly());
    refresh();
    connect(textEdit(), &QTextEdit::textChanged, this, [this] { m_param->setText(textEdit()->toPlainText(), this); });
    ksConnectQueued(param, &KsParamSpec::paramChanged, this, &KsTextParamControl::onParamChanged);
}

KsTextParamControl::~KsTextParamControl() = default;

void KsTextParamControl::refresh()
{
    // Blocks textChanged, which would write the refreshed text straight back to the parameter.
    const QSignalBlocker blocker(textEdit());
    if (textEdit()->toPlainText() != m_param->text())
        textEdit()->setPlainText(m_param->text());
}

void KsTextParamControl::onParamChanged(KsParamSpec*, void* caller)
{
    if (caller != this)
        refresh();
}

void KsTextParamControl::onReset()
{
    // onParamChanged skips this control's own change, so the field has to be refreshed here.
    m_param->setText(QString(), this);
    refresh();
}
