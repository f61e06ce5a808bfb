#pragma once

#include <QFrame>

// A panel docked at one edge of a module page. A pinned panel stays; an
// unpinned one flies out on demand and hides again when deactivated,
// unless its deactivation is suspended (an open menu of the panel).
class KsFlyoutPanel : public QFrame
{
    Q_OBJECT

public:
    explicit KsFlyoutPanel(Qt::Edge edge, QWidget* parent = nullptr);
    ~KsFlyoutPanel() override;

    Qt::Edge edge() const { return m_edge; }
    bool isPinned() const { return m_pinned; }
    virtual void setPinned(bool pinned);
    bool defaultPinned() const { return m_defaultPinned; }
    // The pin state that restoring settings uses when none is stored.
    void setDefaultPinned(bool pinned);

    // Shows the panel.
    void activate();
    // Hides the panel unless it is pinned or its deactivation is
    // suspended; emits deactivated() when it hid.
    bool deactivate(bool animate);
    void disableDeactivation();
    void enableDeactivation();
    bool deactivationEnabled() const { return m_suspended == 0; }

signals:
    void pinStateChanged(bool pinned);
    void deactivated();

private:
    Qt::Edge m_edge;
    bool m_pinned = true;
    bool m_defaultPinned = true;
    int m_suspended = 0;
};
