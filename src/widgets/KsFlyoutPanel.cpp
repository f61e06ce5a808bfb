#include "widgets/KsFlyoutPanel.h"

KsFlyoutPanel::KsFlyoutPanel(Qt::Edge edge, QWidget* parent)
    : QFrame(parent)
    , m_edge(edge)
{
    setObjectName(QStringLiteral("flyout_panel"));
}

KsFlyoutPanel::~KsFlyoutPanel() = default;

void KsFlyoutPanel::setPinned(bool pinned)
{
    if (pinned == m_pinned)
        return;
    m_pinned = pinned;
    if (pinned)
        show();
    emit pinStateChanged(pinned);
}

void KsFlyoutPanel::setDefaultPinned(bool pinned)
{
    m_defaultPinned = pinned;
}

void KsFlyoutPanel::activate()
{
    show();
    raise();
}

bool KsFlyoutPanel::deactivate(bool animate)
{
    Q_UNUSED(animate);
    if (m_pinned || m_suspended > 0 || isHidden())
        return false;
    hide();
    emit deactivated();
    return true;
}

void KsFlyoutPanel::disableDeactivation()
{
    ++m_suspended;
}

void KsFlyoutPanel::enableDeactivation()
{
    if (m_suspended > 0)
        --m_suspended;
}
