/*
 * Lays out one page of a main window and hides its unpinned panels when the cursor stays away.
 * Each setter that changes a panel, the centre or an expand flag ends in relayout(), which
 * rebuilds the grid from the members. tick() counts the time outside, and activate() and
 * deactivate() keep m_active in step with the event filter on the application. Settings live under
 * the module's name, so setName() has to come before saveSettings() and restoreSettings().
 */
#include "app/KsAppModule.h"

#include "app/KsMainWindow.h"
#include "app/KsMenuBar.h"
#include "widgets/KsFlyoutPanel.h"
#include "widgets/KsHPane.h"

#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QSettings>

namespace {

const int kHideAfterTicks = 5;

} // namespace

KsAppModule::KsAppModule(QWidget* parent)
    : QFrame(parent)
    , m_menuBar(new KsMenuBar(this))
    , m_toolPane(new KsHPane(this))
    , m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    m_menuBar->hide();
    m_toolPane->hide();
}

KsAppModule::~KsAppModule()
{
    if (m_active)
        qApp->removeEventFilter(this);
    // The tool bar may have taken both as children and deleted them already; the QPointers are
    // then null and the deletes do nothing. Otherwise they are destroyed here.
    delete m_menuBar.data();
    delete m_toolPane.data();
}

QString KsAppModule::settingsGroup() const
{
    return QStringLiteral("appModule/%1/").arg(m_name);
}

void KsAppModule::setCentralWidget(QWidget* widget)
{
    // The module owns its centre: the previous widget is destroyed here, so no pointer to it may
    // be kept.
    delete m_central;
    m_central = widget;
    if (widget)
        widget->setParent(this);
    relayout();
}

void KsAppModule::setLeftPanel(KsFlyoutPanel* panel)
{
    m_left = panel;
    if (panel) {
        panel->setParent(this);
        connect(panel, &KsFlyoutPanel::pinStateChanged, this, &KsAppModule::relayout);
    }
    relayout();
}

void KsAppModule::setBottomPanel(KsFlyoutPanel* panel)
{
    m_bottom = panel;
    if (panel) {
        panel->setParent(this);
        connect(panel, &KsFlyoutPanel::pinStateChanged, this, &KsAppModule::relayout);
    }
    relayout();
}

void KsAppModule::expandBottomPanelLeft(bool on)
{
    m_expandLeft = on;
    relayout();
}

void KsAppModule::expandBottomPanelRight(bool on)
{
    m_expandRight = on;
    relayout();
}

// The left panel in column 0, the centre in column 1, the bottom panel in
// row 1 under the centre, and under the left panel too when it extends.
void KsAppModule::relayout()
{
    for (QWidget* widget : {static_cast<QWidget*>(m_left), m_central, static_cast<QWidget*>(m_bottom)}) {
        if (widget)
            m_grid->removeWidget(widget);
    }
    // Left and bottom panel compete for the cell at row 1, column 0. Not extended, the left panel
    // spans two rows and the bottom one starts at column 1, one column wide; extended, the left
    // panel spans one row and the bottom one starts at column 0, two wide.
    if (m_left)
        m_grid->addWidget(m_left, 0, 0, m_bottom && !m_expandLeft ? 2 : 1, 1);
    if (m_central)
        m_grid->addWidget(m_central, 0, 1);
    if (m_bottom) {
        const int column = m_left && !m_expandLeft ? 1 : 0;
        m_grid->addWidget(m_bottom, 1, column, 1, 2 - column);
    }
    m_grid->setColumnStretch(1, 1);
    m_grid->setRowStretch(0, 1);
}

void KsAppModule::saveSettings()
{
    QSettings settings;
    const QString group = settingsGroup();
    if (m_left)
        settings.setValue(group + QStringLiteral("left_panel_pinned"), m_left->isPinned());
    if (m_bottom)
        settings.setValue(group + QStringLiteral("bottom_panel_pinned"), m_bottom->isPinned());
    settings.setValue(group + QStringLiteral("expand_bottom_panel_left"), m_expandLeft);
    settings.setValue(group + QStringLiteral("expand_bottom_panel_right"), m_expandRight);
    settings.setValue(group + QStringLiteral("screen_idx"), m_screenIndex);
    // Records the state at this moment, so saving after deactivate() stores false.
    settings.setValue(group + QStringLiteral("active"), m_active);
}

void KsAppModule::restoreSettings()
{
    QSettings settings;
    const QString group = settingsGroup();
    if (m_left)
        m_left->setPinned(settings.value(group + QStringLiteral("left_panel_pinned"), m_left->defaultPinned()).toBool());
    if (m_bottom)
        m_bottom->setPinned(
            settings.value(group + QStringLiteral("bottom_panel_pinned"), m_bottom->defaultPinned()).toBool());
    m_expandLeft = settings.value(group + QStringLiteral("expand_bottom_panel_left"), false).toBool();
    m_expandRight = settings.value(group + QStringLiteral("expand_bottom_panel_right"), false).toBool();
    bool ok = false;
    const int screen = settings.value(group + QStringLiteral("screen_idx"), 0).toInt(&ok);
    // A screen that is gone falls back to 0: with two screens the valid values are 0 and 1, so a
    // stored 2 gives 0.
    m_screenIndex = ok && screen >= 0 && screen < QGuiApplication::screens().size() ? screen : 0;
    // Kept apart from m_active: restoring reports the earlier state but does not activate the
    // module.
    m_wasActive = settings.value(group + QStringLiteral("active"), false).toBool();
    relayout();
}

bool KsAppModule::cursorInside() const
{
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void KsAppModule::tick()
{
    // Coming back inside restarts the count, so the ticks outside have to be consecutive.
    if (!hasPoppedUpPanel() || cursorInside()) {
        m_outsideTicks = 0;
        return;
    }
    if (++m_outsideTicks <= kHideAfterTicks)
        return;
    m_outsideTicks = 0;
    for (KsFlyoutPanel* panel : {m_left, m_bottom}) {
        if (panel && !panel->isPinned())
            panel->deactivate(true);
    }
}

bool KsAppModule::hasPoppedUpPanel() const
{
    for (KsFlyoutPanel* panel : {m_left, m_bottom}) {
        if (panel && !panel->isPinned() && !panel->isHidden())
            return true;
    }
    return false;
}

void KsAppModule::activate()
{
    if (!m_active)
        qApp->installEventFilter(this);
    m_active = true;
}

void KsAppModule::deactivate()
{
    if (m_active)
        qApp->removeEventFilter(this);
    m_active = false;
}

void KsAppModule::attachToWindow(KsMainWindow* window)
{
    m_mainWindow = window;
}
