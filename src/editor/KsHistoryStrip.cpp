/*
 * Shows the image manager's history as thumbnails and sends removals back to it. Each show emits
 * requestInit, and the queued init() fills in the stored list unless s_historyLoaded says that
 * this was done; from then on the manager's signals keep the items current. Removal commands never
 * touch the items themselves, so the manager's list stays the one source.
 */
#include "editor/KsHistoryStrip.h"

#include "browser/KsThumbItem.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsMessageBox.h"

#include <QAction>
#include <QMenu>

namespace {

// Set by the first init() of any history strip.
bool s_historyLoaded = false;

} // namespace

KsHistoryStrip::KsHistoryStrip(QWidget* parent) : KsThumbLayout(StripForm, parent)
{
    setThumbSize(-1);
    setThumbCloseButtonsVisible(true);
    setThumbRemoveButtonsVisible(true);
    QMenu* menu = contextMenu();
    menu->addSeparator();
    m_removeAction = menu->addAction(tr("Remove from history"));
    m_removeAction->setShortcut(QKeySequence());
    connect(m_removeAction, &QAction::triggered, this, &KsHistoryStrip::removeSelectedItems);
    // Queued, so the stored list is loaded after the show event has returned.
    connect(this, &KsHistoryStrip::requestInit, this, &KsHistoryStrip::init, Qt::QueuedConnection);
    KsImageManager* manager = KsImageManager::instance();
    connect(manager, &KsImageManager::historyItemAdded, this, &KsHistoryStrip::addAtFront);
    // Queued, so an item is not taken away while the call from its own button or menu entry is
    // still running.
    connect(manager, &KsImageManager::historyItemRemoved, this, &KsHistoryStrip::remove, Qt::QueuedConnection);
    connect(manager, &KsImageManager::historyListCleared, this, &KsHistoryStrip::removeAll, Qt::QueuedConnection);
}

KsHistoryStrip::~KsHistoryStrip() = default;

bool KsHistoryStrip::historyLoaded()
{
    return s_historyLoaded;
}

void KsHistoryStrip::resetHistoryLoaded()
{
    s_historyLoaded = false;
}

void KsHistoryStrip::showEvent(QShowEvent* event)
{
    KsThumbLayout::showEvent(event);
    emit requestInit();
}

// Items placed at the front before the first show keep their places; the
// stored history follows them, each path once.
void KsHistoryStrip::init()
{
    if (s_historyLoaded)
        return;
    // Shared by all strips of the process: one shown later takes nothing from the stored list and
    // gets only what the manager's signals bring.
    s_historyLoaded = true;
    const QList<KsImageProxy> history = KsImageManager::instance()->historyList();
    for (const KsImageProxy& proxy : history) {
        if (!proxy.isNull() && !itemForPath(proxy.filePath()))
            add(proxy);
    }
}

void KsHistoryStrip::refresh() {}

void KsHistoryStrip::removeButtonPressed(int index)
{
    removeFromHistory(actionItemsAt(index));
}

void KsHistoryStrip::removeSelectedItems()
{
    removeFromHistory(currentActionItems());
}

// The items go when the manager's removal notices arrive.
void KsHistoryStrip::removeFromHistory(const QList<KsThumbItem*>& items)
{
    // The proxies are collected before the first removal, so the item pointers are no longer
    // needed once the manager's list starts to change.
    QList<KsImageProxy> proxies;
    for (const KsThumbItem* item : items)
        proxies << item->imageProxy();
    for (const KsImageProxy& proxy : qAsConst(proxies))
        KsImageManager::instance()->removeFromHistory(proxy);
}

void KsHistoryStrip::requestRemoveAll()
{
    // Declining leaves everything as it is; otherwise historyListCleared comes back and empties
    // the strip.
    if (KsMessageBox::confirm(this, tr("This will remove all history items.  Proceed?"), tr("Clear all"),
                              tr("Cancel")))
        KsImageManager::instance()->clearHistoryList();
}

void KsHistoryStrip::help()
{
    KsHelpBrowser::showPage(QStringLiteral("thumb_strip/history.htm"));
}
