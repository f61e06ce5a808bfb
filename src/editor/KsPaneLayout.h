#pragma once

#include <QString>

class QAction;

// One pane layout of the editor's View menu: the grid's rows and columns,
// the checkable action that chooses it and its caption. The editor module
// keeps the eight of them in menu order.
struct KsPaneLayout
{
    int rows = 1;
    int columns = 1;
    QAction* action = nullptr;
    QString caption;
};
