// Closing images: the question about unsaved settings, closing one image,
// a list of them or all, and taking an image out of the manager.

#include "image/manager/KsImageManager.h"

#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "widgets/KsMessageBox.h"

namespace {

bool boundToPhotoshop(const KsImageRef& image)
{
    return image->photoshopMode() == 1 || image->photoshopMode() == 2;
}

bool isSave(int answer)
{
    return answer == KsDialog::Yes || answer == KsDialog::YesToAll;
}

} // namespace

int KsImageManager::askSaveChanges(const KsImageRef& image, bool showApplyToAll)
{
    if (!image || !image->isModified())
        return KsDialog::No;
    const QString name = ksFileNameOf(image->metadataRecord().output.path).toHtmlEscaped();
    const QString text =
        boundToPhotoshop(image)
            ? tr("Image '%1' was opened from Photoshop.  Do you want to save your changes back to Photoshop?").arg(name)
            : tr("Image '%1' has unsaved changes. Save settings before closing?").arg(name);
    KsMessageBox box;
    box.setAppTitle(tr("Confirm unsaved settings"));
    box.setMessage(text);
    return box.execYesNoCancel(nullptr, tr("Save"), tr("Discard"), tr("Cancel"), KsDialog::Yes, showApplyToAll);
}

// A close with Save that could not send the image back, or left its
// settings unsaved, keeps the image open: the user chose to keep them.
bool KsImageManager::closeImage(const KsImageRef& image, bool save, KsStatus* status)
{
    if (!image)
        return true;
    if (save) {
        if (boundToPhotoshop(image) && !sendToPhotoshop(image, status))
            return false;
        if (image->isModified() && image->photoshopMode() != 2) {
            saveSettings(image, status);
            if (image->isModified())
                return false;
        }
    }
    removeImage(image);
    return true;
}

bool KsImageManager::requestCloseImage(const KsImageRef& image, KsStatus* status)
{
    if (!image)
        return false;
    const int answer = askSaveChanges(image, false);
    if (answer == KsDialog::Cancel)
        return false;
    return closeImage(image, isSave(answer), status);
}

// The answer for the next image: asked unless "Apply to all" was checked
// before, whose answer then holds.
int KsImageManager::closeAnswer(const KsImageRef& image, bool showApplyToAll, bool& applyToAll, int& keptAnswer)
{
    if (!applyToAll) {
        keptAnswer = askSaveChanges(image, showApplyToAll);
        if (keptAnswer == KsDialog::YesToAll || keptAnswer == KsDialog::NoToAll)
            applyToAll = true;
    }
    return keptAnswer;
}

// A close that fails leaves its image first in the list: the walk stops
// there instead of trying the same image again.
bool KsImageManager::closeAllImages(KsStatus* status)
{
    bool applyToAll = false;
    int kept = KsDialog::No;
    while (!m_images.isEmpty()) {
        const KsImageRef image = m_images.first();
        const int answer = closeAnswer(image, m_images.size() > 1, applyToAll, kept);
        if (answer == KsDialog::Cancel)
            return false;
        if (!closeImage(image, isSave(answer), status))
            return false;
    }
    return true;
}

bool KsImageManager::closeImages(const QList<KsImageRef>& images, KsStatus* status)
{
    bool applyToAll = false;
    int kept = KsDialog::No;
    for (int i = 0; i < images.size(); ++i) {
        const KsImageRef image = images.at(i);
        if (!image)
            continue;
        const int answer = closeAnswer(image, i < images.size() - 1, applyToAll, kept);
        if (answer == KsDialog::Cancel)
            return false;
        if (!closeImage(image, isSave(answer), status))
            return false;
    }
    return true;
}

// The proxy is the registered one holding the image; a filter image's
// record path names no file, so its proxy is found among those the
// manager opened images on.
void KsImageManager::removeImage(const KsImageRef& image)
{
    if (!image)
        return;
    const KsImageRef hold = image;
    m_images.removeAll(hold);
    if (m_activeImage == hold)
        setActiveImage(KsImageRef());
    emit imageClosing(hold);
    KsImageProxy proxy = KsImageProxy::forImage(hold);
    for (int i = m_openProxies.size() - 1; i >= 0; --i) {
        if (m_openProxies.at(i).image() != hold)
            continue;
        if (proxy.isNull())
            proxy = m_openProxies.at(i);
        m_openProxies.removeAt(i);
    }
    if (proxy) {
        proxy.setImage(KsImageRef());
        emit imageClosing(proxy);
    }
    for (const KsImageProxy& entry : m_inbox) {
        if (entry.image() == hold)
            entry.setImage(KsImageRef());
    }
    disconnect(hold.get(), nullptr, this, nullptr);
    if (m_images.isEmpty())
        emit lastImageClosed();
}
