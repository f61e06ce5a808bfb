/*
 * Gives the scroll bar the style manager's shared custom style in both constructors; setStyle
 * takes no ownership of it.
 */
#include "widgets/KsScrollBar.h"

#include "widgets/KsCustomStyle.h"
#include "widgets/KsStyleManager.h"

KsScrollBar::KsScrollBar(QWidget* parent)
    : QScrollBar(parent)
{
    setStyle(KsStyleManager::instance()->customStyle());
}

KsScrollBar::KsScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    setStyle(KsStyleManager::instance()->customStyle());
}

KsScrollBar::~KsScrollBar() = default;
