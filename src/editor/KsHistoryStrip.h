#pragma once

#include "browser/KsThumbLayout.h"

class QAction;

// The tray's strip of recently opened images: the image manager's history,
// newest first. Items that arrive while the strip has never been shown go
// to the front; the first show of any history strip in this process
// appends the rest of the stored history behind them. Removals come back
// from the manager (queued); refresh() does nothing. GUI thread only.
class KsHistoryStrip : public KsThumbLayout
{
    Q_OBJECT

public:
    explicit KsHistoryStrip(QWidget* parent = nullptr);
    ~KsHistoryStrip() override;

    void removeButtonPressed(int index) override;
    // The "Remove from history" entry of the context menu.
    QAction* removeAction() const { return m_removeAction; }

    // Whether a history strip has taken the stored history in this process.
    static bool historyLoaded();
    // Lets the next first show take the stored history again (a fresh
    // session, as for a test).
    static void resetHistoryLoaded();

public slots:
    void requestRemoveAll();
    void removeSelectedItems();
    void help();

signals:
    void requestInit();

protected slots:
    void refresh() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void init();

private:
    void removeFromHistory(const QList<KsThumbItem*>& items);

    QAction* m_removeAction = nullptr;
};
