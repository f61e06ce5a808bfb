#pragma once

#include "widgets/KsFlyoutPanel.h"
#include "widgets/KsHPane.h"

#include <QMap>

class KsAppModule;
class KsHPane;
class KsPushButton;
class QLabel;
class QMenu;

// The band at the top of a main window: the application menu button and
// the active module's menu bar, the module buttons in their order, the
// active module's tool pane and a clock.
class KsToolBar : public KsFlyoutPanel
{
    Q_OBJECT

public:
    explicit KsToolBar(QWidget* parent = nullptr);
    ~KsToolBar() override;

    void setAppMenu(QMenu* menu);
    KsPushButton* appMenuButton() const { return m_appMenuButton; }
    QWidget* menuPane() const { return m_menuPane; }

    // Adds the module's button (sorted by order), menu bar and tool pane.
    void addModule(KsAppModule* module);
    KsPushButton* moduleButton(KsAppModule* module) const { return m_buttons.value(module); }
    // The module buttons from left to right.
    QList<KsPushButton*> moduleButtons() const;
    void setActiveModule(KsAppModule* module);

    // Locked: the module buttons, menu bars and the menu pane are
    // disabled; the tool bar and the module tool panes stay enabled.
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    // The module's tool pane is shown only while its flag is set (and the
    // module is active).
    void setModuleToolPaneVisible(KsAppModule* module, bool visible);

    QLabel* clockLabel() const { return m_clock; }
    void updateClock();

signals:
    void moduleRequested(KsAppModule* module);

private:
    void updatePanes();

    KsHPane* m_menuPane;
    KsPushButton* m_appMenuButton;
    KsHPane* m_moduleMenus;
    KsHPane* m_buttonPane;
    KsHPane* m_toolPanes;
    QLabel* m_clock;
    QList<KsAppModule*> m_modules;
    QMap<KsAppModule*, KsPushButton*> m_buttons;
    QMap<KsAppModule*, bool> m_toolPaneFlags;
    KsAppModule* m_active = nullptr;
    bool m_locked = false;
};
