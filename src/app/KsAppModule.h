#pragma once

#include "app/KsMenuBar.h"
#include "widgets/KsHPane.h"

#include <QFrame>
#include <QPointer>
#include <QString>

class KsFlyoutPanel;
class KsHPane;
class KsMainWindow;
class KsMenuBar;
class QGridLayout;

// A page of a main window: the browser, the editor. It has an identity
// (id, settings name, tool-bar button text, tool tip and order), its menu
// bar and tool pane for the tool bar, a central widget and flyout panels
// docked left and bottom.
class KsAppModule : public QFrame
{
    Q_OBJECT

public:
    explicit KsAppModule(QWidget* parent = nullptr);
    ~KsAppModule() override;

    void setId(const QString& id) { m_id = id; }
    QString id() const { return m_id; }
    // The settings group is "appModule/" + name + "/".
    void setName(const QString& name) { m_name = name; }
    QString name() const { return m_name; }
    QString settingsGroup() const;
    void setTitle(const QString& title) { m_title = title; }
    QString title() const { return m_title; }
    void setToolTip(const QString& toolTip) { m_buttonToolTip = toolTip; }
    QString buttonToolTip() const { return m_buttonToolTip; }
    void setOrder(int order) { m_order = order; }
    int order() const { return m_order; }

    KsMainWindow* mainWindow() const { return m_mainWindow; }
    KsMenuBar* menuBar() const { return m_menuBar; }
    KsHPane* toolPane() const { return m_toolPane; }

    void setCentralWidget(QWidget* widget);
    QWidget* centralWidget() const { return m_central; }
    void setLeftPanel(KsFlyoutPanel* panel);
    void setBottomPanel(KsFlyoutPanel* panel);
    KsFlyoutPanel* leftPanel() const { return m_left; }
    KsFlyoutPanel* bottomPanel() const { return m_bottom; }
    bool isBottomPanelLeftExpanded() const { return m_expandLeft; }
    bool isBottomPanelRightExpanded() const { return m_expandRight; }

    // The screen and the activity stored with the settings.
    int screenIndex() const { return m_screenIndex; }
    bool wasActive() const { return m_wasActive; }
    bool isActive() const { return m_active; }

    virtual void start() {}
    virtual void stop() {}
    virtual void saveSettings();
    virtual void restoreSettings();
    virtual bool canClose() { return true; }
    virtual bool canLeave() { return true; }
    // The clock: unpinned panels hide once the cursor has stayed outside
    // the module for more than five ticks.
    virtual void tick();
    // Install and remove the module's application-wide event filter.
    virtual void activate();
    virtual void deactivate();
    // Whether an unpinned panel is out.
    virtual bool hasPoppedUpPanel() const;
    virtual void attachToWindow(KsMainWindow* window);

public slots:
    void expandBottomPanelLeft(bool on);
    void expandBottomPanelRight(bool on);

protected:
    void relayout();

private:
    bool cursorInside() const;

    QString m_id;
    QString m_name;
    QString m_title;
    QString m_buttonToolTip;
    int m_order = 0;
    KsMainWindow* m_mainWindow = nullptr;
    // Shown by the tool bar, which takes them as its children.
    QPointer<KsMenuBar> m_menuBar;
    QPointer<KsHPane> m_toolPane;
    QGridLayout* m_grid;
    QWidget* m_central = nullptr;
    KsFlyoutPanel* m_left = nullptr;
    KsFlyoutPanel* m_bottom = nullptr;
    bool m_expandLeft = false;
    bool m_expandRight = false;
    int m_screenIndex = 0;
    bool m_wasActive = false;
    bool m_active = false;
    int m_outsideTicks = 0;
};
