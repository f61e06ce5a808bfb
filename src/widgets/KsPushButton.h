#pragma once

#include <QMenu>
#include <QPointer>
#include <QPushButton>


// A push button without keyboard focus and without auto-default. It may
// carry a popup menu that opens below it: on a press, or with menu on
// hover, as soon as the pointer (or the focus) comes onto the button, a
// press then being swallowed.
class KsPushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit KsPushButton(QWidget* parent = nullptr);
    explicit KsPushButton(const QString& text, QWidget* parent = nullptr);
    ~KsPushButton() override;

    // Attaches the menu (or none); the button filters the menu's events.
    void setPopupMenu(QMenu* menu);
    QMenu* popupMenu() const { return m_menu; }

    void setMenuOnHover(bool on);
    bool menuOnHover() const { return m_menuOnHover; }

    // Opens the menu below the button.
    void showPopupMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void init();

    // The menu as its own type, and as a plain object for the event filter,
    // which may see it while it is being destroyed.
    QPointer<QMenu> m_menu;
    QPointer<QObject> m_menuObject;
    bool m_menuOnHover = false;
};
