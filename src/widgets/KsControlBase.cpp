#include "widgets/KsControlBase.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsMenu.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

namespace {
constexpr int TrailingItems = 3;

// The menu button draws its menu indicator before the menu is made, as a
// tool button with its menu does.
class MenuButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.features |= QStyleOptionToolButton::HasMenu;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};
} // namespace

KsControlBase::KsControlBase(QWidget* parent)
    : QWidget(parent),
      m_layout(new QHBoxLayout(this)),
      m_menuButton(new MenuButton(this))
{
    const int gap = ksScaled(4);
    const int button = ksScaled(16);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(gap);
    setFixedHeight(rowHeight());

    m_menuButton->setArrowType(Qt::DownArrow);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setFixedSize(button, button);
    // Without its menu the button only reports the press: the menu is made
    // and opened then, after which the button opens it itself.
    connect(m_menuButton, &QAbstractButton::pressed, this, &KsControlBase::openMenu);

    // The status slot: an empty item (taking no room, as the hidden icon
    // does) until the icon is first asked for.
    m_layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    m_layout->addWidget(m_menuButton);
    m_layout->addSpacing(gap);
}

// The row's widgets are deleted by QWidget's destructor, after the row's own
// parts are gone; a focused field would then report its last edit to a row
// that no longer exists.
KsControlBase::~KsControlBase()
{
    const QList<QObject*> children = findChildren<QObject*>();
    for (QObject* child : children)
        QObject::disconnect(child, nullptr, this, nullptr);
}

int KsControlBase::rowHeight()
{
    return ksScaled(18);
}

QAction* KsControlBase::resetAction() const
{
    if (!m_resetAction) {
        auto* self = const_cast<KsControlBase*>(this);
        m_resetAction = new QAction(tr("Reset"), self);
        connect(m_resetAction, &QAction::triggered, self, &KsControlBase::onReset);
        m_menuActions.prepend(m_resetAction); // the menu is made after it
    }
    return m_resetAction;
}

KsMenu* KsControlBase::popupMenu() const
{
    if (!m_menu) {
        resetAction();
        m_menu = new KsMenu(const_cast<KsControlBase*>(this));
        m_menu->addActions(m_menuActions);
        m_menuButton->setMenu(m_menu);
    }
    return m_menu;
}

QLabel* KsControlBase::statusIcon() const
{
    if (!m_statusIcon) {
        m_statusIcon = new QLabel(const_cast<KsControlBase*>(this));
        m_statusIcon->setFixedSize(ksScaled(16), ksScaled(16));
        m_statusIcon->hide();
        const int slot = m_layout->indexOf(m_menuButton) - 1;
        delete m_layout->takeAt(slot);
        m_layout->insertWidget(slot, m_statusIcon);
    }
    return m_statusIcon;
}

void KsControlBase::setStatusIcon(const QPixmap& icon)
{
    if (icon.isNull()) {
        if (m_statusIcon) {
            m_statusIcon->clear();
            m_statusIcon->hide();
        }
        return;
    }
    statusIcon()->setPixmap(icon);
    m_statusIcon->show();
}

void KsControlBase::openMenu()
{
    if (m_menu)
        return;
    popupMenu();
    m_menuButton->showMenu();
}

void KsControlBase::addMenuAction(QAction* action, QAction* before)
{
    const int at = before ? m_menuActions.indexOf(before) : -1;
    if (at >= 0)
        m_menuActions.insert(at, action);
    else
        m_menuActions.append(action);
    if (m_menu)
        m_menu->insertAction(at >= 0 ? before : nullptr, action);
}

void KsControlBase::setMenuButtonVisible(bool visible)
{
    m_menuButton->setVisible(visible);
    m_menuButton->setEnabled(visible);
}

void KsControlBase::setHelpPage(const QString& page)
{
    m_helpPage = page;
    if (page.isEmpty() || m_helpSeparator)
        return;
    m_helpSeparator = new QAction(this);
    m_helpSeparator->setSeparator(true);
    addMenuAction(m_helpSeparator);
    auto* help = new QAction(tr("Show help..."), this);
    addMenuAction(help);
    connect(help, &QAction::triggered, this, &KsControlBase::showHelp);
}

QAction* KsControlBase::addPopupAction(const QString& text, const QObject* receiver, const char* member)
{
    auto* action = new QAction(text, this);
    addMenuAction(action, m_helpSeparator);
    if (receiver && member)
        connect(action, SIGNAL(triggered()), receiver, member);
    return action;
}

void KsControlBase::insertRowWidget(QWidget* widget, int stretch)
{
    m_layout->insertWidget(m_layout->count() - TrailingItems, widget, stretch);
}

void KsControlBase::insertRowStretch(int stretch)
{
    m_layout->insertStretch(m_layout->count() - TrailingItems, stretch);
}

void KsControlBase::setToolTipOf(QWidget* widget, const QString& toolTip)
{
    if (widget->toolTip() != toolTip)
        widget->setToolTip(toolTip);
}

void KsControlBase::showHelp()
{
    if (!m_helpPage.isEmpty())
        KsHelpBrowser::showPage(m_helpPage);
}
