/*
 * Keeps an action's text, tool tip and icon in step with its check state: the constructor, both
 * setters and the toggled signal all lead to showState, which applies the state that currentState
 * picks.
 */
#include "widgets/KsAction.h"

#include "core/KsDisplayScaling.h"

#include <QIcon>

KsAction::KsAction(const QString& iconPath, const QString& text, const QString& toolTip, QObject* parent)
    : QAction(parent)
    , m_unchecked{iconPath, text, toolTip}
{
    connect(this, &QAction::toggled, this, &KsAction::showState);
    showState();
}

KsAction::~KsAction() = default;

void KsAction::setUncheckedState(const QString& iconPath, const QString& text, const QString& toolTip)
{
    m_unchecked = {iconPath, text, toolTip};
    showState();
    // Sent explicitly because the replaced state may not be the one on show, in which case
    // showState alters nothing and announces nothing.
    emit changed();
}

void KsAction::setCheckedState(const QString& iconPath, const QString& text, const QString& toolTip)
{
    m_checked = {iconPath, text, toolTip};
    // Set before showState, because currentState ignores m_checked until then.
    m_hasCheckedState = true;
    setCheckable(true);
    showState();
    emit changed();
}

const KsAction::State& KsAction::currentState() const
{
    return m_hasCheckedState && isChecked() ? m_checked : m_unchecked;
}

// Setting the text, icon and tool tip announces the change only when one
// of them differs.
void KsAction::showState()
{
    const State& state = currentState();
    setText(state.text);
    setToolTip(state.toolTip);
    setIcon(state.iconPath.isEmpty() ? QIcon() : QIcon(ksIconPath(state.iconPath)));
}
