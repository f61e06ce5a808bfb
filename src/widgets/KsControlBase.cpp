#include "widgets/KsControlBase.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsMenu.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
constexpr int TrailingItems = 3;
}

KsControlBase::KsControlBase(QWidget* parent)
    : QWidget(parent),
      m_layout(new QHBoxLayout(this)),
      m_statusIcon(new QLabel(this)),
      m_menuButton(new QToolButton(this)),
      m_menu(new KsMenu(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(ksScaled(4));
    setFixedHeight(rowHeight());

    m_statusIcon->setFixedSize(ksScaled(16), ksScaled(16));
    m_statusIcon->hide();
    m_menuButton->setArrowType(Qt::DownArrow);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_menu);
    m_menuButton->setFixedSize(ksScaled(16), ksScaled(16));

    m_layout->addWidget(m_statusIcon);
    m_layout->addWidget(m_menuButton);
    m_layout->addSpacing(ksScaled(4));

    m_resetAction = m_menu->addAction(tr("Reset"));
    connect(m_resetAction, &QAction::triggered, this, &KsControlBase::onReset);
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
    m_helpSeparator = m_menu->addSeparator();
    QAction* help = m_menu->addAction(tr("Show help..."));
    connect(help, &QAction::triggered, this, &KsControlBase::showHelp);
}

QAction* KsControlBase::addPopupAction(const QString& text, const QObject* receiver, const char* member)
{
    auto* action = new QAction(text, m_menu);
    if (m_helpSeparator)
        m_menu->insertAction(m_helpSeparator, action);
    else
        m_menu->addAction(action);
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

void KsControlBase::showHelp()
{
    if (!m_helpPage.isEmpty())
        KsHelpBrowser::showPage(m_helpPage);
}
