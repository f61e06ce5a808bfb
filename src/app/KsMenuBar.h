#pragma once

#include "widgets/KsHPane.h"

class KsPushButton;
class QMenu;

// A module's menu bar: a row of buttons, each opening its menu. The tool
// bar shows the active module's one.
class KsMenuBar : public KsHPane
{
    Q_OBJECT

public:
    explicit KsMenuBar(QWidget* parent = nullptr);
    ~KsMenuBar() override;

    // Appends a button with the title that opens the menu.
    KsPushButton* addMenu(const QString& title, QMenu* menu);
};
