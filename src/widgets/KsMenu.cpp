#include "widgets/KsMenu.h"

KsMenu::KsMenu(QWidget* parent)
    : QMenu(parent)
{
}

KsMenu::KsMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
}

KsMenu::~KsMenu() = default;
