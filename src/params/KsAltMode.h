#pragma once

#include <QString>

// What the alternate-mode button of a numeric parameter's control shows:
// an icon for each state and a tool tip.
struct KsAltMode
{
    QString onIcon;
    QString offIcon;
    QString toolTip;
};
