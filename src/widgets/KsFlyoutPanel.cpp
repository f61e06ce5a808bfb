/*
 * Shows and hides a panel docked at one edge of its parent, either pinned in place or sliding in
 * on demand. While the panel is unpinned and hidden, a timer calls checkReveal(), which compares
 * the pointer with revealStrip() and calls activate(). deactivate() takes the panel away again
 * through finishHide(), at once or at the end of a slide. m_slide tracks the current animation,
 * and both directions stop it before they go on. A new panel counts as pinned, so polling cannot
 * begin before setPinned(false).
 */
#include "widgets/KsFlyoutPanel.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsIconButton.h"

#include <QAction>
#include <QCursor>
#include <QPropertyAnimation>
#include <QTimer>

namespace {
constexpr int kPollMs = 50;
constexpr int kSlideMs = 150;
}

KsFlyoutPanel::KsFlyoutPanel(Qt::Edge edge, QWidget* parent)
    : QFrame(parent)
    , m_edge(edge)
    , m_pinButton(new KsIconButton(QStringLiteral(":/images/pin.png"), QStringLiteral(":/images/pinned.png"),
                                   ksScaled(16), this))
    , m_poll(new QTimer(this))
{
    setObjectName(QStringLiteral("flyout_panel"));
    m_pinButton->setObjectName(QStringLiteral("pin_btn"));
    m_pinButton->setUncheckedToolTip(tr("Pin the panel"));
    m_pinButton->setCheckedToolTip(tr("Unpin the panel"));
    // Set before toggled is connected, so construction does not run setPinned().
    m_pinButton->setChecked(m_pinned);
    m_pinButton->hide();
    connect(m_pinButton, &QAbstractButton::toggled, this, [this](bool on) { setPinned(on); });
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &KsFlyoutPanel::checkReveal);
}

KsFlyoutPanel::~KsFlyoutPanel() = default;

void KsFlyoutPanel::setPinned(bool pinned)
{
    if (pinned == m_pinned)
        return;
    // Stored before show(), because the resulting showEvent() runs updatePolling(), which reads
    // it.
    m_pinned = pinned;
    {
        const QSignalBlocker block(m_pinButton);
        m_pinButton->setChecked(pinned);
    }
    if (pinned)
        show();
    // Needed besides the show and hide events: unpinning changes no visibility, and show() on a
    // visible panel sends no event.
    updatePolling();
    emit pinStateChanged(pinned);
}

void KsFlyoutPanel::setDefaultPinned(bool pinned)
{
    m_defaultPinned = pinned;
}

void KsFlyoutPanel::setPinEnabled(bool enabled)
{
    m_pinButton->setEnabled(enabled);
}

bool KsFlyoutPanel::isPinEnabled() const
{
    return m_pinButton->isEnabled();
}

QRect KsFlyoutPanel::revealStrip() const
{
    const QWidget* p = parentWidget();
    if (!p)
        return QRect();
    const QRect r = p->rect();
    const int t = ksScaled(4);
    switch (m_edge) {
    case Qt::LeftEdge:
        return QRect(r.left(), r.top(), t, r.height());
    case Qt::RightEdge:
        // QRect::right() is the last column inside the rectangle, hence the + 1. With a parent 800
        // wide and t = 4 the strip starts at 799 - 4 + 1 = 796 and covers columns 796 to 799.
        return QRect(r.right() - t + 1, r.top(), t, r.height());
    case Qt::TopEdge:
        return QRect(r.left(), r.top(), r.width(), t);
    case Qt::BottomEdge:
        return QRect(r.left(), r.bottom() - t + 1, r.width(), t);
    }
    return QRect();
}

int KsFlyoutPanel::extent() const
{
    const QSize s = size().isEmpty() ? sizeHint() : size();
    return (m_edge == Qt::LeftEdge || m_edge == Qt::RightEdge) ? s.width() : s.height();
}

bool KsFlyoutPanel::checkReveal()
{
    if (m_pinned || !isHidden() || !parentWidget() || !parentWidget()->isVisible())
        return false;
    if (!revealStrip().contains(parentWidget()->mapFromGlobal(QCursor::pos())))
        return false;
    activate(m_animated);
    return true;
}

QPoint KsFlyoutPanel::dockedPos() const
{
    const QWidget* p = parentWidget();
    if (!p)
        return pos();
    // Only the coordinate across the edge is computed. The other one is kept as it is, so the
    // result is also right in the middle of a slide.
    switch (m_edge) {
    case Qt::LeftEdge:
        return QPoint(0, y());
    case Qt::RightEdge:
        return QPoint(p->width() - width(), y());
    case Qt::TopEdge:
        return QPoint(x(), 0);
    case Qt::BottomEdge:
        return QPoint(x(), p->height() - height());
    }
    return pos();
}

QPoint KsFlyoutPanel::outsidePos() const
{
    const QPoint d = dockedPos();
    switch (m_edge) {
    case Qt::LeftEdge:
        return d - QPoint(width(), 0);
    case Qt::RightEdge:
        return d + QPoint(width(), 0);
    case Qt::TopEdge:
        return d - QPoint(0, height());
    case Qt::BottomEdge:
        return d + QPoint(0, height());
    }
    return d;
}

void KsFlyoutPanel::activate(bool animate)
{
    // A slide stopped before its end does not emit finished(), so revealing the panel during a
    // slide-out also cancels the pending finishHide().
    if (m_slide)
        m_slide->stop();
    // A pinned panel keeps the place its layout gave it. An unpinned one needs a real size first,
    // or the slide distance taken from width() or height() would be zero.
    if (!m_pinned && parentWidget()) {
        if (size().isEmpty())
            resize(sizeHint());
        move(dockedPos());
    }
    show();
    raise();
    if (!animate || m_pinned || !parentWidget())
        return;
    const QPoint to = pos();
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(kSlideMs);
    slide->setStartValue(outsidePos());
    slide->setEndValue(to);
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

bool KsFlyoutPanel::deactivate(bool animate)
{
    if (m_pinned || m_suspended > 0 || isHidden())
        return false;
    if (m_slide)
        m_slide->stop();
    if (!animate || !m_animated || !parentWidget()) {
        finishHide();
        return true;
    }
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(kSlideMs);
    // Starts from the current position, so a slide-in that was cut short turns back without a
    // jump.
    slide->setStartValue(pos());
    slide->setEndValue(outsidePos());
    const QPoint back = dockedPos();
    // The panel is hidden before it moves back, so the jump to the docked place is not seen.
    connect(slide, &QPropertyAnimation::finished, this, [this, back] {
        finishHide();
        move(back);
    });
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

void KsFlyoutPanel::finishHide()
{
    // Keeps deactivated() to one emission per hiding.
    if (isHidden())
        return;
    hide();
    emit deactivated();
}

void KsFlyoutPanel::disableDeactivation()
{
    ++m_suspended;
}

void KsFlyoutPanel::enableDeactivation()
{
    // Suspensions nest: after two calls of disableDeactivation() it takes two calls here to allow
    // hiding again. Surplus calls stop at zero.
    if (m_suspended > 0)
        --m_suspended;
}

void KsFlyoutPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    updatePolling();
}

void KsFlyoutPanel::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    updatePolling();
}

void KsFlyoutPanel::updatePolling()
{
    // isHidden() reports the panel's own hiding only. When the parent goes away the panel gets a
    // hideEvent(), but isHidden() stays false and the timer stays stopped.
    if (!m_pinned && isHidden())
        m_poll->start();
    else
        m_poll->stop();
}
