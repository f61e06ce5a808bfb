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
class KsControlBase : public QWidget
{
    Q_OBJECT
public:
    explicit KsControlBase(QWidget* parent = nullptr);
    ~KsControlBase() override;

    static int rowHeight();

    QAction* resetAction() const { return m_resetAction; }
    KsMenu* popupMenu() const { return m_menu; }
    QToolButton* menuButton() const { return m_menuButton; }
    QLabel* statusIcon() const { return m_statusIcon; }
    QHBoxLayout* rowLayout() const { return m_layout; }

    void setMenuButtonVisible(bool visible);
    QString helpPage() const { return m_helpPage; }
    void setHelpPage(const QString& page);
    QAction* addPopupAction(const QString& text, const QObject* receiver, const char* member);

    void insertRowWidget(QWidget* widget, int stretch = 0);
    void insertRowStretch(int stretch = 0);

protected slots:
    // Runs when "Reset" is chosen.
    virtual void onReset() {}

private:
    void showHelp();

    QHBoxLayout* m_layout;
    QLabel* m_statusIcon;
    QToolButton* m_menuButton;
    KsMenu* m_menu;
    QAction* m_resetAction;
    QAction* m_helpSeparator = nullptr;
    QString m_helpPage;
};
