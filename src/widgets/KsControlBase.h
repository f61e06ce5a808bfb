#pragma once

#include <QWidget>

class KsMenu;
class QAction;
class QHBoxLayout;
class QLabel;
class QToolButton;

// One labelled row of a control panel: the row's own widgets, then three
// trailing items (the status-icon slot, the popup-menu button and a closing
// spacing). The popup menu holds "Reset" and, once a help page is set,
// "Show help...".
//
// A panel builds dozens of rows at once and few of them ever show their
// status icon or open their menu, so the icon's label and the menu are made
// on first use: until then the slot holds an empty spacer and the menu's
// actions (even "Reset") wait in the row.
class KsControlBase : public QWidget
{
    Q_OBJECT
public:
    explicit KsControlBase(QWidget* parent = nullptr);
    ~KsControlBase() override;

    static int rowHeight();

    // The menu's "Reset", made on the first call (or with the menu).
    QAction* resetAction() const;
    // The popup menu, made on the first call.
    KsMenu* popupMenu() const;
    QToolButton* menuButton() const { return m_menuButton; }
    // The status icon's label (hidden until shown), made on the first call.
    QLabel* statusIcon() const;
    // Shows the icon in the status slot; a null pixmap clears and hides it.
    void setStatusIcon(const QPixmap& icon);
    QHBoxLayout* rowLayout() const { return m_layout; }

    void setMenuButtonVisible(bool visible);
    QString helpPage() const { return m_helpPage; }
    void setHelpPage(const QString& page);
    QAction* addPopupAction(const QString& text, const QObject* receiver, const char* member);

    void insertRowWidget(QWidget* widget, int stretch = 0);
    void insertRowStretch(int stretch = 0);

    // Gives the widget the tip unless it already has it: every set sends
    // the widget a change event, and most rows are built without a tip.
    static void setToolTipOf(QWidget* widget, const QString& toolTip);

protected slots:
    // Runs when "Reset" is chosen.
    virtual void onReset() {}

private:
    void showHelp();
    void addMenuAction(QAction* action, QAction* before = nullptr);
    void openMenu();

    QHBoxLayout* m_layout;
    mutable QLabel* m_statusIcon = nullptr;
    QToolButton* m_menuButton;
    mutable KsMenu* m_menu = nullptr;
    // The menu's actions in their order, owned by the row.
    mutable QList<QAction*> m_menuActions;
    mutable QAction* m_resetAction = nullptr;
    QAction* m_helpSeparator = nullptr;
    QString m_helpPage;
};
