/*
 * Passes the vertical direction to the base group, which does the work.
 */
#include "widgets/KsVPaneGroup.h"

KsVPaneGroup::KsVPaneGroup(QWidget* parent)
    : KsPaneGroup(Qt::Vertical, parent)
{
}

KsVPaneGroup::~KsVPaneGroup() = default;
