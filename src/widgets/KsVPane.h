#pragma once

#include "widgets/KsPane.h"

// A vertical zero-margin pane.
class KsVPane : public KsPane
{
    Q_OBJECT

public:
    explicit KsVPane(QWidget* parent = nullptr);
    ~KsVPane() override;
};
