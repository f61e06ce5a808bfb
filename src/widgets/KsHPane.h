#pragma once

#include "widgets/KsPane.h"

// A horizontal zero-margin pane.
class KsHPane : public KsPane
{
    Q_OBJECT

public:
    explicit KsHPane(QWidget* parent = nullptr);
    ~KsHPane() override;
};
