#pragma once

#include "widgets/KsPaneGroup.h"

// A horizontal group of panes.
class KsHPaneGroup : public KsPaneGroup
{
    Q_OBJECT

public:
    explicit KsHPaneGroup(QWidget* parent = nullptr);
    ~KsHPaneGroup() override;
};
