/*
 * Shows the image manager's inbox as a strip of thumbs and turns the user's removals into calls on
 * the manager. The strip doesn't drop thumbs itself: each command hands image proxies to the
 * manager, and the manager's signals then add or remove the thumbs. The manager's inbox is
 * therefore the one source of truth, and the strip follows it.
 */
#include "editor/KsInboxStrip.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "browser/KsThumbItem.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"

#include <QAction>
#include <QMenu>

namespace {

// The status of the main window that holds the widget; null without one.
KsStatus* windowStatus(QWidget* widget)
{
    // The application object may be null, and so may the window for this widget; both give a null
    // status.
    KsApplication* application = KsApplication::instance();
    KsMainWindow* window = application ? application->mainWindowFor(widget) : nullptr;
    return window ? window->status() : nullptr;
}

// Callers copy the proxies first, so that no thumb pointer is used while the manager is being
// called and thumbs may go away.
QList<KsImageProxy> proxiesOfItems(const QList<KsThumbItem*>& items)
{
    QList<KsImageProxy> proxies;
    for (const KsThumbItem* item : items)
        proxies << item->imageProxy();
    return proxies;
}

} // namespace

KsInboxStrip::KsInboxStrip(QWidget* parent) : KsThumbLayout(StripForm, parent)
{
    setThumbSize(-1);
    setThumbCloseButtonsVisible(true);
    setThumbRemoveButtonsVisible(true);
    QMenu* menu = contextMenu();
    menu->addSeparator();
    m_removeAction = menu->addAction(tr("Remove from inbox"));
    m_removeAction->setShortcut(QKeySequence());
    connect(m_removeAction, &QAction::triggered, this, &KsInboxStrip::removeSelectedItems);
    KsImageManager* manager = KsImageManager::instance();
    // Adding uses the default connection, while the two removals below are queued. A thumb's own
    // button can start a removal, and queueing lets that handler return before the thumb goes.
    connect(manager, &KsImageManager::inboxItemAdded, this, &KsInboxStrip::add);
    connect(manager, &KsImageManager::inboxItemRemoved, this, &KsInboxStrip::remove, Qt::QueuedConnection);
    connect(manager, &KsImageManager::inboxCleared, this, &KsInboxStrip::removeAll, Qt::QueuedConnection);
}

KsInboxStrip::~KsInboxStrip() = default;

void KsInboxStrip::refresh() {}

// A cancelled close keeps the image open, but the item still leaves the
// inbox.
void KsInboxStrip::removeSelectedItems()
{
    KsStatus* status = windowStatus(this);
    KsImageManager* manager = KsImageManager::instance();
    const QList<KsImageProxy> proxies = proxiesOfItems(currentActionItems());
    for (const KsImageProxy& proxy : proxies) {
        // An inbox item whose image isn't open has nothing to close and is only taken out of the
        // inbox.
        if (const KsImageRef image = proxy.image())
            manager->requestCloseImage(image, status);
        manager->removeFromInbox(proxy);
    }
}

void KsInboxStrip::removeButtonPressed(int index)
{
    // Unlike the menu command, this sends no close request, so an open image stays open.
    const QList<KsImageProxy> proxies = proxiesOfItems(actionItemsAt(index));
    for (const KsImageProxy& proxy : proxies)
        KsImageManager::instance()->removeFromInbox(proxy);
}

void KsInboxStrip::requestRemoveAll()
{
    if (KsMessageBox::confirm(this, tr("This will remove all inbox items.  Proceed?"), tr("Clear all"),
                              tr("Cancel")))
        KsImageManager::instance()->clearInbox(true, windowStatus(this));
}

void KsInboxStrip::help()
{
    KsHelpBrowser::showPage(QStringLiteral("thumb_strip/inbox.htm"));
}
