#pragma once

#include "browser/KsThumbLayout.h"

class QAction;

// The tray's strip of rendered files: the image manager's outbox, in the
// order written. Every outbox notice reaches it queued, as the outbox is
// filled from render threads; refresh() does nothing. GUI thread only.
class KsOutboxStrip : public KsThumbLayout
{
    Q_OBJECT

public:
    explicit KsOutboxStrip(QWidget* parent = nullptr);
    ~KsOutboxStrip() override;

    void removeButtonPressed(int index) override;
    // The "Remove from outbox" entry of the context menu.
    QAction* removeAction() const { return m_removeAction; }

public slots:
    void requestRemoveAll();
    void removeSelectedItems();
    void help();

protected slots:
    void refresh() override;

private:
    void removeFromOutbox(const QList<KsThumbItem*>& items);

    QAction* m_removeAction = nullptr;
};
