#pragma once

#include "browser/KsSortOrder.h"
#include "widgets/KsComboBox.h"

// The combo box of the browser's tool rows that chooses how thumbnails are
// sorted. It keeps no state of its own: a choice goes to the browser
// manager, and the manager's announcements select the entry, so every copy
// of the selector follows a change made in any of them.
class KsSortSelector : public KsComboBox
{
    Q_OBJECT

public:
    explicit KsSortSelector(QWidget* parent = nullptr);
    ~KsSortSelector() override;

public slots:
    // Selects the first entry of that order, the first entry when none
    // carries it, without sending the value back to the manager.
    void setSortOrder(KsSortOrder o);

private slots:
    void selectionChanged();
};
