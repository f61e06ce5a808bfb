#pragma once

#include <QAction>

// An action with an icon path, a text and a tool tip for each of its two
// check states; the action's icon, text and tool tip follow the state.
// An icon button bound to it shows the path of the current state.
class KsAction : public QAction
{
    Q_OBJECT

public:
    struct State
    {
        QString iconPath;
        QString text;
        QString toolTip;
    };

    // Not checkable until a checked state is set.
    KsAction(const QString& iconPath, const QString& text, const QString& toolTip, QObject* parent);
    ~KsAction() override;

    void setUncheckedState(const QString& iconPath, const QString& text, const QString& toolTip);
    // Also makes the action checkable.
    void setCheckedState(const QString& iconPath, const QString& text, const QString& toolTip);

    const State& uncheckedState() const { return m_unchecked; }
    const State& checkedState() const { return m_checked; }
    bool hasCheckedState() const { return m_hasCheckedState; }
    // The state the action is in now.
    const State& currentState() const;

private:
    void showState();

    State m_unchecked;
    State m_checked;
    bool m_hasCheckedState = false;
};
