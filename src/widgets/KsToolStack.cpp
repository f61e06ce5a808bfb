/*
 * Builds its four panes once and shows as many as the pane count says. The state is one panel
 * index per pane; selectors, body layouts and panel visibility follow it. A user's choice,
 * restoreState and direct calls meet in setPanelIndex, which moves the panel and ends in
 * showPanel. Stored indices refer to the order of addPanel calls, so keep that order stable and
 * add the panels before restoring.
 */
#include "widgets/KsToolStack.h"

#include "widgets/KsIconButton.h"
#include "widgets/KsTitleBar.h"
#include "widgets/KsToolPanel.h"
#include "widgets/KsVPane.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QSettings>

KsToolStack::KsToolStack(QWidget* parent)
    : KsFlyoutPanel(Qt::LeftEdge, parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("tool_stack"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    for (int i = 0; i < kMaxPanes; ++i) {
        Pane& pane = m_panes[static_cast<size_t>(i)];
        pane.frame = new KsVPane(this);
        pane.frame->setObjectName(QStringLiteral("tool_stack_pane"));
        auto* header = new KsTitleBar(pane.frame);
        pane.selector = new QComboBox(header);
        pane.selector->setObjectName(QStringLiteral("panel_selector"));
        header->addCenterWidget(pane.selector);
        if (i == 0) {
            header->addRightWidget(pinButton());
            pinButton()->show();
        }
        pane.frame->addWidget(header);
        pane.body = new QVBoxLayout;
        pane.body->setContentsMargins(0, 0, 0, 0);
        pane.frame->addLayout(pane.body, 1);
        m_layout->addWidget(pane.frame, 1);
        pane.frame->setVisible(i < m_paneCount);
        fillSelector(i);
        // Item 0 is "(none)", so item 3 is panel 2 and item 0 gives -1. The activated signal comes
        // only from the user, so setting the selector in code does not lead back here.
        connect(pane.selector, QOverload<int>::of(&QComboBox::activated), this,
                [this, i](int item) { setPanelIndex(i, item - 1); });
    }
}

KsToolStack::~KsToolStack() = default;

void KsToolStack::addPanel(KsToolPanel* panel)
{
    if (!panel || m_panels.contains(panel))
        return;
    m_panels.append(panel);
    // The stack becomes the parent at once, so a panel that no pane has shown yet is owned as
    // well.
    panel->setParent(this);
    panel->hide();
    connect(panel, &KsToolPanel::titleChanged, this, [this] {
        for (int i = 0; i < kMaxPanes; ++i)
            fillSelector(i);
    });
    for (int i = 0; i < kMaxPanes; ++i)
        fillSelector(i);
}

KsToolPanel* KsToolStack::panel(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels.at(index) : nullptr;
}

// Hidden panes keep their panel index, and their panel reappears when the count grows again.
void KsToolStack::setPaneCount(int count)
{
    m_paneCount = qBound(1, count, kMaxPanes);
    for (int i = 0; i < kMaxPanes; ++i)
        m_panes[static_cast<size_t>(i)].frame->setVisible(i < m_paneCount);
}

int KsToolStack::panelIndex(int pane) const
{
    return pane >= 0 && pane < kMaxPanes ? m_panes[static_cast<size_t>(pane)].panel : -1;
}

void KsToolStack::setPanelIndex(int pane, int index)
{
    if (pane < 0 || pane >= kMaxPanes)
        return;
    if (!panel(index))
        index = -1;
    // Takes the panel from the pane that has it. If pane 0 shows panel 2 and pane 1 shows panel 3,
    // then setPanelIndex(1, 2) leaves pane 0 at "(none)", hides panel 3 and puts panel 2 into pane
    // 1. The index is cleared before showPanel(i), which would otherwise add the panel back.
    if (index >= 0) {
        for (int i = 0; i < kMaxPanes; ++i) {
            Pane& other = m_panes[static_cast<size_t>(i)];
            if (i != pane && other.panel == index) {
                other.body->removeWidget(panel(index));
                other.panel = -1;
                showPanel(i);
            }
        }
    }
    Pane& p = m_panes[static_cast<size_t>(pane)];
    if (KsToolPanel* old = panel(p.panel)) {
        // Leaving the layout does not hide a widget, hence the explicit hide(). If the pane
        // already shows this panel, showPanel adds and shows it again.
        p.body->removeWidget(old);
        old->hide();
    }
    p.panel = index;
    showPanel(pane);
}

QComboBox* KsToolStack::panelSelector(int pane) const
{
    return pane >= 0 && pane < kMaxPanes ? m_panes[static_cast<size_t>(pane)].selector : nullptr;
}

void KsToolStack::saveState(QSettings& settings, const QString& group) const
{
    // Hidden panes are written too, so their choice survives a restart.
    settings.setValue(group + QStringLiteral("/npanes"), m_paneCount);
    for (int i = 0; i < kMaxPanes; ++i)
        settings.setValue(group + QStringLiteral("/pane%1_panel").arg(i), panelIndex(i));
}

void KsToolStack::restoreState(QSettings& settings, const QString& group)
{
    // A pane without a stored entry (a first start) keeps what it shows.
    std::array<int, kMaxPanes> shown;
    for (int i = 0; i < kMaxPanes; ++i)
        shown[static_cast<size_t>(i)] = panelIndex(i);
    // A stored 9 becomes 4 panes; text that is no number reads as 0 and becomes 1.
    setPaneCount(settings.value(group + QStringLiteral("/npanes"), m_paneCount).toInt());
    // Empties the panes, which is why their indices were copied first.
    for (int i = 0; i < kMaxPanes; ++i)
        setPanelIndex(i, -1);
    for (int i = 0; i < kMaxPanes; ++i) {
        const QVariant stored =
            settings.value(group + QStringLiteral("/pane%1_panel").arg(i), shown[static_cast<size_t>(i)]);
        bool ok = false;
        const int index = stored.toInt(&ok);
        // Text that is no number gives -1, and setPanelIndex turns an unknown index into -1. When
        // two panes name the same panel, the later one gets it and the earlier ends up empty.
        setPanelIndex(i, ok ? index : -1);
    }
}

void KsToolStack::setPinEnabled(bool enabled)
{
    KsFlyoutPanel::setPinEnabled(enabled);
    m_panes[0].selector->show();
}

void KsToolStack::fillSelector(int pane)
{
    Pane& p = m_panes[static_cast<size_t>(pane)];
    // Clearing and refilling changes the current item several times; the blocker keeps listeners
    // on the selector from seeing that.
    const QSignalBlocker block(p.selector);
    p.selector->clear();
    p.selector->addItem(tr("(none)"));
    for (KsToolPanel* panel : m_panels)
        p.selector->addItem(panel->title());
    // Index -1 selects item 0, "(none)"; panel 2 selects item 3.
    p.selector->setCurrentIndex(p.panel + 1);
}

void KsToolStack::showPanel(int pane)
{
    Pane& p = m_panes[static_cast<size_t>(pane)];
    {
        const QSignalBlocker block(p.selector);
        p.selector->setCurrentIndex(p.panel + 1);
    }
    if (KsToolPanel* shown = panel(p.panel)) {
        p.body->addWidget(shown);
        shown->show();
    }
}
