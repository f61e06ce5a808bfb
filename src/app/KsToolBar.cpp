#include "app/KsToolBar.h"

#include "app/KsAppModule.h"
#include "app/KsMenuBar.h"
#include "app/KsToolBarLayout.h"
#include "widgets/KsHPane.h"
#include "widgets/KsPushButton.h"

#include <QLabel>
#include <QLocale>
#include <QTime>

#include <algorithm>

KsToolBar::KsToolBar(QWidget* parent)
    : KsFlyoutPanel(Qt::TopEdge, parent)
    , m_menuPane(new KsHPane(this))
    , m_appMenuButton(new KsPushButton(QStringLiteral("Sorvane"), m_menuPane))
    , m_moduleMenus(new KsHPane(m_menuPane))
    , m_buttonPane(new KsHPane(this))
    , m_toolPanes(new KsHPane(this))
    , m_clock(new QLabel(this))
{
    setObjectName(QStringLiteral("tool_bar"));
    setDefaultPinned(true);
    m_appMenuButton->setObjectName(QStringLiteral("app_menu_button"));
    m_menuPane->addWidget(m_appMenuButton);
    m_menuPane->addWidget(m_moduleMenus);
    m_clock->setObjectName(QStringLiteral("clock_label"));

    // The active module's tool pane wraps to a row of its own where the
    // screen is too narrow for one row.
    auto* row = new KsToolBarLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);
    row->setParts(m_menuPane, m_buttonPane, m_toolPanes, m_clock);
    updateClock();
}

KsToolBar::~KsToolBar() = default;

void KsToolBar::setAppMenu(QMenu* menu)
{
    m_appMenuButton->setPopupMenu(menu);
}

void KsToolBar::addModule(KsAppModule* module)
{
    if (!module || m_buttons.contains(module))
        return;
    auto* button = new KsPushButton(module->title(), m_buttonPane);
    button->setObjectName(QStringLiteral("module_button"));
    button->setToolTip(module->buttonToolTip());
    button->setCheckable(true);
    connect(button, &QAbstractButton::clicked, this, [this, module] { emit moduleRequested(module); });
    m_buttons.insert(module, button);

    // Ordered by order key; equal keys keep the order of adding.
    const auto at = std::upper_bound(m_modules.begin(), m_modules.end(), module,
                                     [](KsAppModule* a, KsAppModule* b) { return a->order() < b->order(); });
    const int index = static_cast<int>(at - m_modules.begin());
    m_modules.insert(index, module);
    m_buttonPane->insertWidget(index, button);

    m_moduleMenus->addWidget(module->menuBar());
    m_toolPanes->addWidget(module->toolPane());
    m_toolPaneFlags.insert(module, true);
    updatePanes();
}

QList<KsPushButton*> KsToolBar::moduleButtons() const
{
    QList<KsPushButton*> buttons;
    for (KsAppModule* module : m_modules)
        buttons << m_buttons.value(module);
    return buttons;
}

void KsToolBar::setActiveModule(KsAppModule* module)
{
    m_active = module;
    updatePanes();
}

void KsToolBar::setLocked(bool locked)
{
    m_locked = locked;
    updatePanes();
}

void KsToolBar::setModuleToolPaneVisible(KsAppModule* module, bool visible)
{
    if (m_toolPaneFlags.contains(module))
        m_toolPaneFlags[module] = visible;
    updatePanes();
}

// The other modules' menu bars and tool panes are hidden before the active
// module's are shown: showing a widget lays its window out at once, and with
// two modules' rows shown together the window would take the sum of their
// widths as its minimum and grow to it.
void KsToolBar::updatePanes()
{
    setEnabled(true);
    m_menuPane->setEnabled(!m_locked);
    for (KsAppModule* module : m_modules) {
        const bool active = module == m_active;
        KsPushButton* button = m_buttons.value(module);
        button->setChecked(active);
        button->setEnabled(!m_locked);
        module->menuBar()->setEnabled(!m_locked);
        module->toolPane()->setEnabled(true);
        if (!active) {
            module->menuBar()->setVisible(false);
            module->toolPane()->setVisible(false);
        }
    }
    if (m_active && m_modules.contains(m_active)) {
        m_active->menuBar()->setVisible(true);
        m_active->toolPane()->setVisible(m_toolPaneFlags.value(m_active));
    }
}

void KsToolBar::updateClock()
{
    m_clock->setText(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat));
}
