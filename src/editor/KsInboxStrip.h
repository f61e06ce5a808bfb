#pragma once

#include "browser/KsThumbLayout.h"

class QAction;

// The tray's strip of images received from other applications: the image
// manager's inbox in arrival order. Removing an item through the context
// menu first asks to close its open image (the item leaves the inbox
// whatever the answer); a thumb's remove button only takes it out of the
// inbox. Removals and clears come back from the manager (queued); refresh()
// does nothing. GUI thread only.
class KsInboxStrip : public KsThumbLayout
{
    Q_OBJECT

public:
    explicit KsInboxStrip(QWidget* parent = nullptr);
    ~KsInboxStrip() override;

    void removeButtonPressed(int index) override;
    // The "Remove from inbox" entry of the context menu.
    QAction* removeAction() const { return m_removeAction; }

public slots:
    void requestRemoveAll();
    void removeSelectedItems();
    void help();

protected slots:
    void refresh() override;

private:
    QAction* m_removeAction = nullptr;
};
