#pragma once

#include <QFrame>
#include <QPointer>

class KsIconButton;
class QPropertyAnimation;
class QTimer;

// A panel docked at one edge of a module page. A pinned panel takes part in
// the module's layout; an unpinned one stays hidden until the pointer reaches
// the thin reveal strip along its edge, slides in, and slides out again when
// deactivated, unless its deactivation is suspended (an open menu of the
// panel). The module lays the panel out; the panel offers its edge, reveal
// strip and size.
class KsFlyoutPanel : public QFrame
{
    Q_OBJECT

public:
    explicit KsFlyoutPanel(Qt::Edge edge, QWidget* parent = nullptr);
    ~KsFlyoutPanel() override;

    Qt::Edge edge() const { return m_edge; }
    bool isPinned() const { return m_pinned; }
    // Changes the pin state, checks the pin button and emits pinStateChanged.
    virtual void setPinned(bool pinned);
    bool defaultPinned() const { return m_defaultPinned; }
    // The pin state that restoring settings uses when none is stored.
    void setDefaultPinned(bool pinned);

    // The checkable pin button; hidden until a subclass places it.
    KsIconButton* pinButton() const { return m_pinButton; }
    // Enables or disables the pin button alone.
    virtual void setPinEnabled(bool enabled);
    bool isPinEnabled() const;

    // Whether sliding in and out is animated (on by default).
    void setAnimated(bool animated) { m_animated = animated; }
    bool isAnimated() const { return m_animated; }

    // The strip along the panel's edge of its parent, in parent coordinates,
    // that reveals an unpinned panel when the pointer reaches it.
    QRect revealStrip() const;
    // The panel's extent across its edge: width at the left, height at the
    // top or bottom.
    int extent() const;
    // Reveals the panel when it is unpinned and hidden and the pointer is in
    // the reveal strip; true when it did. Polled while the panel is hidden.
    bool checkReveal();

    // Shows the panel (slid in when animated).
    void activate(bool animate = false);
    // Hides the panel (slid out when both animate and the panel's animation
    // flag are on) unless it is pinned or its deactivation is suspended;
    // emits deactivated() once it is hidden. False when refused.
    bool deactivate(bool animate);
    void disableDeactivation();
    void enableDeactivation();
    bool deactivationEnabled() const { return m_suspended == 0; }

signals:
    void pinStateChanged(bool pinned);
    void deactivated();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPoint dockedPos() const;
    QPoint outsidePos() const;
    void finishHide();
    void updatePolling();

    Qt::Edge m_edge;
    bool m_pinned = true;
    bool m_defaultPinned = true;
    bool m_animated = true;
    int m_suspended = 0;
    KsIconButton* m_pinButton;
    QTimer* m_poll;
    QPointer<QPropertyAnimation> m_slide;
};
