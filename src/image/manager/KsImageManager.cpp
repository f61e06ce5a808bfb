/*
 * Provides the shared manager, the activation signal, the order of the open images and thumbnail
 * updates. Reordering changes the list alone and emits nothing here.
 */
#include "image/manager/KsImageManager.h"

#include "core/KsCleanupRegistry.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"

KsImageManager* KsImageManager::instance()
{
    // Thread-safe once-only construction; the registry deletes it at quit.
    static KsImageManager* const manager = [] {
        auto* created = new KsImageManager;
        KsCleanupRegistry::addObject(created);
        return created;
    }();
    return manager;
}

KsImageManager::KsImageManager(QObject* parent) : QObject(parent) {}

KsImageManager::~KsImageManager() = default;

void KsImageManager::setActiveImage(const KsImageRef& image)
{
    m_activeImage = image;
    emit imageActivated(m_activeImage);
}

void KsImageManager::moveImage(const KsImageRef& image, int index)
{
    // An empty list rejects every index, as no index is below a size of 0.
    if (!image || index < 0 || index >= m_images.size())
        return;
    const int from = m_images.indexOf(image);
    // The index is the final position: moving A to 2 in A, B, C gives B, C, A.
    if (from >= 0)
        m_images.move(from, index);
}

void KsImageManager::swapImages(const KsImageRef& a, const KsImageRef& b)
{
    const int first = m_images.indexOf(a);
    const int second = m_images.indexOf(b);
    // indexOf gives -1 for an image that is not open, which must not reach swapItemsAt.
    if (first >= 0 && second >= 0)
        m_images.swapItemsAt(first, second);
}

void KsImageManager::updateThumb(KsImageRef image)
{
    if (!image)
        return;
    // Failures of these two kinds end in the message log, and imageThumbUpdated is emitted only
    // after a successful update. KsEx is caught first so that its own message is logged.
    try {
        image->updateThumbnail();
    } catch (const KsEx& error) {
        KsMessageLog::error(tr("Thumbnail of '%1' failed: %2").arg(image->metadataRecord().output.path, error.message()));
        return;
    } catch (const std::exception&) {
        KsMessageLog::error(tr("Thumbnail of '%1' failed: Unspecified error").arg(image->metadataRecord().output.path));
        return;
    }
    emit imageThumbUpdated(image);
}
