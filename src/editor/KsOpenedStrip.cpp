/*
 * Follows the image manager's opened and closing signals to show one thumb for each newly opened
 * file, and offers a confirmed command to close them all. Closing goes through the manager, so
 * thumbs leave when its closing signal arrives.
 */
#include "editor/KsOpenedStrip.h"

#include "browser/KsThumbItem.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsMessageBox.h"

KsOpenedStrip::KsOpenedStrip(QWidget* parent) : KsThumbLayout(StripForm, parent)
{
    setThumbSize(-1);
    setThumbCloseButtonsVisible(true);
    KsImageManager* manager = KsImageManager::instance();
    connect(manager, &KsImageManager::imageOpened, this, &KsOpenedStrip::onImageOpened);
    // imageClosing has overloads, so the one that carries an image reference is picked by type.
    connect(manager, qOverload<KsImageRef>(&KsImageManager::imageClosing), this, &KsOpenedStrip::onImageClosing);
}

KsOpenedStrip::~KsOpenedStrip() = default;

void KsOpenedStrip::refresh() {}

void KsOpenedStrip::onImageOpened(KsImageProxy proxy)
{
    // Skips null proxies, proxies without an open image, and copies with an index above 0.
    if (!proxy.isNull() && proxy.image() && proxy.copyIndex() == 0)
        add(proxy);
}

void KsOpenedStrip::onImageClosing(KsImageRef image)
{
    // The signal brings an image, but items are removed by proxy, so the matching item is looked
    // up first. The loop ends right after the removal, because the item indexes are no longer
    // valid for it.
    for (int i = 0; i < itemCount(); ++i) {
        const KsImageProxy proxy = itemAt(i)->imageProxy();
        if (proxy.image() == image) {
            remove(proxy);
            return;
        }
    }
}

// Images closed before a cancelled one stay closed.
void KsOpenedStrip::requestCloseAll()
{
    if (KsMessageBox::confirm(this, tr("This will close all open images.  Proceed?"), tr("Close all"), tr("Cancel")))
        KsImageManager::instance()->closeAllImages(nullptr);
}

void KsOpenedStrip::help()
{
    KsHelpBrowser::showPage(QStringLiteral("thumb_strip/inbox.htm"));
}
