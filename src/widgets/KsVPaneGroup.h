#pragma once

#include "widgets/KsPaneGroup.h"

// A vertical group of panes.
class KsVPaneGroup : public KsPaneGroup
{
    Q_OBJECT

public:
    explicit KsVPaneGroup(QWidget* parent = nullptr);
    ~KsVPaneGroup() override;
};
