/*
 * Passes Qt::Horizontal to KsPaneGroup and adds no behaviour of its own.
 */
#include "widgets/KsHPaneGroup.h"

KsHPaneGroup::KsHPaneGroup(QWidget* parent)
    : KsPaneGroup(Qt::Horizontal, parent)
{
}

KsHPaneGroup::~KsHPaneGroup() = default;
