/*
 * Shows the image manager's outbox as a strip of thumbs. The thumb button and the context menu
 * share one removal path that calls the manager, and the manager's signals then update the strip,
 * so the strip changes only after the outbox has.
 */
#include "editor/KsOutboxStrip.h"

#include "browser/KsThumbItem.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsMessageBox.h"

#include <QAction>
#include <QMenu>

KsOutboxStrip::KsOutboxStrip(QWidget* parent) : KsThumbLayout(StripForm, parent)
{
    setThumbSize(-1);
    setThumbCloseButtonsVisible(true);
    setThumbRemoveButtonsVisible(true);
    QMenu* menu = contextMenu();
    menu->addSeparator();
    m_removeAction = menu->addAction(tr("Remove from outbox"));
    m_removeAction->setShortcut(QKeySequence());
    connect(m_removeAction, &QAction::triggered, this, &KsOutboxStrip::removeSelectedItems);
    KsImageManager* manager = KsImageManager::instance();
    // All three notices are queued alike and so are delivered in the order they were posted. If
    // one were direct, a removal or clear could overtake an earlier add and leave a stale thumb.
    connect(manager, &KsImageManager::outboxItemAdded, this, &KsOutboxStrip::add, Qt::QueuedConnection);
    connect(manager, &KsImageManager::outboxItemRemoved, this, &KsOutboxStrip::remove, Qt::QueuedConnection);
    connect(manager, &KsImageManager::outboxCleared, this, &KsOutboxStrip::removeAll, Qt::QueuedConnection);
}

KsOutboxStrip::~KsOutboxStrip() = default;

void KsOutboxStrip::refresh() {}

void KsOutboxStrip::removeButtonPressed(int index)
{
    removeFromOutbox(actionItemsAt(index));
}

void KsOutboxStrip::removeSelectedItems()
{
    removeFromOutbox(currentActionItems());
}

// Works in two passes: the proxies are copied out first, then removed, so no thumb pointer is
// needed once the manager starts changing the outbox.
void KsOutboxStrip::removeFromOutbox(const QList<KsThumbItem*>& items)
{
    QList<KsImageProxy> proxies;
    for (const KsThumbItem* item : items)
        proxies << item->imageProxy();
    // qAsConst keeps the range loop from detaching the implicitly shared list, which would copy it
    // if it were shared.
    for (const KsImageProxy& proxy : qAsConst(proxies))
        KsImageManager::instance()->removeFromOutbox(proxy);
}

void KsOutboxStrip::requestRemoveAll()
{
    // Any answer but the confirming one leaves the outbox as it is.
    if (KsMessageBox::confirm(this, tr("This will remove all outbox items.  Proceed?"), QObject::tr("Yes"),
                              QObject::tr("No")))
        KsImageManager::instance()->clearOutbox();
}

void KsOutboxStrip::help()
{
    KsHelpBrowser::showPage(QStringLiteral("thumb_strip/outbox.htm"));
}
