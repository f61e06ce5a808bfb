// Opening images: loading a file into a new image, activating it, and
// opening further copies.

#include "image/manager/KsImageManager.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsOverrideCursor.h"
#include "core/KsStatus.h"
#include "widgets/KsMessageBox.h"

#include <QFileInfo>

namespace {

// Paths and error texts go into rich-text boxes, so they are escaped.
QString openFailedText(const QString& path, const QString& reason)
{
    return QStringLiteral("<p>Open failed for file '%1': %2</p>").arg(path.toHtmlEscaped(), reason.toHtmlEscaped());
}

// A failed open is logged as well as shown, like the program's other
// failures; the log escapes what it records.
void reportOpenFailure(const QString& path, const QString& reason)
{
    KsMessageLog::error(QStringLiteral("Open failed for file '%1': %2").arg(path, reason));
    KsMessageBox::showError(nullptr, openFailedText(path, reason), KsMessageBox::tr("Error"));
}

} // namespace

KsImageRef KsImageManager::loadImage(const KsImageProxy& proxy, KsXMP* settings, KsStatus* status)
{
    const QString path = proxy.filePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        KsMessageBox::showError(nullptr, tr("The file '%1' does not exist.").arg(path.toHtmlEscaped()),
                                KsMessageBox::tr("Error"));
        return KsImageRef();
    }
    KsImageRef image(new KsImage);
    image->setPhotoshopMode(proxy.photoshopMode());
    emit beginOpen();
    bool kept = false;
    try {
        kept = openNewImage(proxy, image, settings, status);
    } catch (const KsEx& error) {
        discardImage(proxy, image);
        reportOpenFailure(path, error.message());
    } catch (...) {
        discardImage(proxy, image);
        reportOpenFailure(path, QStringLiteral("Unspecified error"));
    }
    emit finishOpen();
    return kept ? image : KsImageRef();
}

// The open and what follows a successful one; false when the open was
// cancelled. Throws what the open throws.
bool KsImageManager::openNewImage(const KsImageProxy& proxy, const KsImageRef& image, KsXMP* settings,
                                  KsStatus* status)
{
    const QString path = proxy.filePath();
    image->openFile(path, -1, settings, status);
    if (status && status->isCancelled()) {
        KsMessageBox::showInformation(nullptr, tr("Open cancelled for file '%1'").arg(path.toHtmlEscaped()),
                                      KsMessageBox::tr("Information"));
        return false;
    }
    proxy.setImage(image);
    image->rememberSavedSettings();
    KsOutputSettings& output = image->metadataRecord().output;
    output.copyNumber = copyNumberFor(output.path);
    registerImage(proxy, image);
    addToHistory(path);
    return true;
}

// One above the copy number of the last open image of the path, in list
// order; 0 when none is open.
int KsImageManager::copyNumberFor(const QString& path) const
{
    int copy = 0;
    for (const KsImageRef& open : m_images) {
        if (open->metadataRecord().output.path == path)
            copy = open->metadataRecord().output.copyNumber + 1;
    }
    return copy;
}

void KsImageManager::registerImage(const KsImageProxy& proxy, const KsImageRef& image)
{
    m_images.append(image);
    m_openProxies.append(proxy);
    connect(image.get(), &KsImage::statusChanged, this, &KsImageManager::imageStatusChanged, Qt::DirectConnection);
    connect(image.get(), &KsImage::contentsChanged, this, &KsImageManager::updateThumb, Qt::QueuedConnection);
    emit imageOpened(proxy);
}

// After a failed open: the proxy keeps no image of it and the image is in
// no list.
void KsImageManager::discardImage(const KsImageProxy& proxy, const KsImageRef& image)
{
    if (proxy.image() == image)
        proxy.setImage(KsImageRef());
    if (m_images.removeAll(image) > 0) {
        m_openProxies.removeOne(proxy);
        disconnect(image.get(), nullptr, this, nullptr);
    }
}

void KsImageManager::openImage(const KsImageProxy& proxy, KsXMP* settings, KsStatus* status)
{
    if (proxy.isNull())
        return;
    KsImageRef image = proxy.image();
    bool loaded = false;
    if (!image && !proxy.filePath().isEmpty()) {
        try {
            image = loadImage(proxy, settings, status);
        } catch (...) {
            image = KsImageRef();
        }
        if (image) {
            image->metadataRecord().output.copyNumber = proxy.copyIndex();
            loaded = true;
        }
        proxy.setImage(image);
    }
    if (!image)
        return;
    {
        KsOverrideCursor wait;
        setActiveImage(image);
    }
    if (loaded)
        updateThumb(image);
}

void KsImageManager::openCopy(const KsImageProxy& proxy, KsStatus* status)
{
    if (proxy.isNull())
        return;
    openImage(KsImageProxy::newCopy(proxy.filePath(), proxy.photoshopMode()), status);
}
