#include "widgets/KsPushButton.h"

#include <QMenu>
#include <QMouseEvent>

KsPushButton::KsPushButton(QWidget* parent)
    : QPushButton(parent)
{
    init();
}

KsPushButton::KsPushButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    init();
}

KsPushButton::~KsPushButton() = default;

void KsPushButton::init()
{
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setDefault(false);
}

void KsPushButton::setPopupMenu(QMenu* menu)
{
    if (m_menuObject)
        m_menuObject->removeEventFilter(this);
    m_menu = menu;
    m_menuObject = menu;
    if (menu)
        menu->installEventFilter(this);
}

void KsPushButton::setMenuOnHover(bool on)
{
    m_menuOnHover = on;
}

void KsPushButton::showPopupMenu()
{
    if (!m_menu || m_menu->isVisible())
        return;
    setDown(true);
    m_menu->popup(mapToGlobal(rect().bottomLeft()));
}

// While the menu is open the button looks pressed; a press on the button
// itself closes the menu instead of reopening it at once.
bool KsPushButton::eventFilter(QObject* watched, QEvent* event)
{
    // A menu being destroyed still sends its hide event, when it is no
    // longer a QMenu: it is matched as a plain object, never cast.
    if (watched && watched == m_menuObject.data()) {
        if (event->type() == QEvent::Hide) {
            setDown(false);
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (rect().contains(mapFromGlobal(mouse->globalPos()))) {
                m_menu->hide();
                return true;
            }
        }
    }
    return QPushButton::eventFilter(watched, event);
}

void KsPushButton::mousePressEvent(QMouseEvent* event)
{
    if (m_menu && event->button() == Qt::LeftButton) {
        if (!m_menuOnHover)
            showPopupMenu();
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void KsPushButton::enterEvent(QEvent* event)
{
    QPushButton::enterEvent(event);
    if (m_menu && m_menuOnHover)
        showPopupMenu();
}

void KsPushButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    if (m_menu && m_menuOnHover)
        showPopupMenu();
}
