/*
 * Adds each menu through a push button created as the bar's child, so the caller gets a pointer
 * that the bar owns.
 */
#include "app/KsMenuBar.h"

#include "widgets/KsPushButton.h"

#include <QMenu>

KsMenuBar::KsMenuBar(QWidget* parent)
    : KsHPane(parent)
{
    setObjectName(QStringLiteral("menu_bar"));
}

KsMenuBar::~KsMenuBar() = default;

KsPushButton* KsMenuBar::addMenu(const QString& title, QMenu* menu)
{
    auto* button = new KsPushButton(title, this);
    button->setObjectName(QStringLiteral("menu_button"));
    button->setPopupMenu(menu);
    addWidget(button);
    return button;
}
