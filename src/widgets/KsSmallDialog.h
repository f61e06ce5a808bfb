#pragma once

#include "widgets/KsDialog.h"

class QBoxLayout;

// A dialog base for small boxes: a KsDialog whose size grip starts
// disabled and hidden, with a vertical content layout ready to fill.
class KsSmallDialog : public KsDialog
{
    Q_OBJECT

public:
    explicit KsSmallDialog(QWidget* parent = nullptr);
    ~KsSmallDialog() override;

    QBoxLayout* contentLayout() const { return m_layout; }

private:
    QBoxLayout* m_layout;
};
