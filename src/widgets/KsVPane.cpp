/*
 * Fixes the base pane's direction to vertical and adds nothing else.
 */
#include "widgets/KsVPane.h"

KsVPane::KsVPane(QWidget* parent)
    : KsPane(Qt::Vertical, parent)
{
}

KsVPane::~KsVPane() = default;
