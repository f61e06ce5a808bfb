// Images of the Photoshop plug-ins: opening the image of a filter session
// and sending a developed image back to its session.

#include "image/manager/KsImageManager.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsPhotoshopSession.h"
#include "image/manager/KsImagePrefetcher.h"
#include "params/KsPreset.h"
#include "processing/stages/KsStageTable.h"
#include "raster/KsRaster.h"
#include "raster/KsRasterFactory.h"
#include "widgets/KsMessageBox.h"

#include <memory>

namespace {

// The stage that carries the pixels Photoshop sends.
const char kFilterStage[] = "PSFilterRaster";
const char kPhotoshopPrefix[] = "[Photoshop]";
const char kUntitled[] = "Untitled.Photoshop";

// Photoshop sends its pixels the way it shows them: only an orientation
// that a source above the file's own metadata set is kept.
void makeUpright(KsMetadata& record)
{
    auto& orientation = record.tiff.Orientation;
    if (!(orientation.isSet() && orientation.priority() > 1))
        orientation.set(KsMeta_tiff::OrientationEnum(1), 1);
}

// Whether a box about a filter session is open; on the GUI thread only.
bool g_sessionBoxShown = false;

// A failure of a filter session that had begun: one box at a time, so
// that many failing sessions cannot stack boxes; while one is open the
// others go to the message log.
void showSessionError(const QString& text)
{
    if (g_sessionBoxShown) {
        KsMessageLog::error(text);
        return;
    }
    g_sessionBoxShown = true;
    KsMessageBox::showError(nullptr, text.toHtmlEscaped(), KsMessageBox::tr("Error"));
    g_sessionBoxShown = false;
}

void showCreateError(const QString& reason)
{
    showSessionError(KsImageManager::tr("Unable to create image for Photoshop plug-in: %1").arg(reason));
}

void showSendError(const QString& reason)
{
    KsMessageBox::showError(nullptr,
                            KsImageManager::tr("<p>Save to Photoshop failed: %1</p>").arg(reason.toHtmlEscaped()),
                            KsMessageBox::tr("Error"));
}

} // namespace

bool KsImageManager::openFromPhotoshop(PhotoshopFilterServer* server, KsStatus* status)
{
    return openFilterImage(nullptr, server, status);
}

bool KsImageManager::openFromPhotoshop(KsPhotoshopSession* session, KsStatus* status)
{
    return openFilterImage(session, nullptr, status);
}

// The session is taken over when given, else made for the server.
bool KsImageManager::openFilterImage(KsPhotoshopSession* session, PhotoshopFilterServer* server, KsStatus* status)
{
    std::unique_ptr<KsPhotoshopSession> given(session);
    KsImageRef image(new KsImage);
    image->setPhotoshopMode(2);
    try {
        if (given) {
            given->setImage(image.get());
            image->setFilterJob(given.release());
        } else {
            image->setFilterJob(KsPhotoshopSession::makeFilterJob(image.get(), server));
        }
        return createFilterImage(image, status);
    } catch (const KsEx& error) {
        dropFilterImage(image);
        showCreateError(error.message());
    } catch (...) {
        dropFilterImage(image);
        showCreateError(QStringLiteral("Unspecified error"));
    }
    return false;
}

// The steps of openFromPhotoshop; false when the session is not usable.
// The image's write lock is held from its base raster to the end, over
// activation and the signals: listeners on this thread may still read.
bool KsImageManager::createFilterImage(const KsImageRef& image, KsStatus* status)
{
    KsPhotoshopSession* job = image->filterJob();
    QString path = job->imagePath();
    if (!job->isValid()) {
        // The plug-in's text, as it reports it. A session that names no
        // file has brought nothing a box could name: the log tells it,
        // with the plug-in's port.
        const QString name = ksFileNameOf(path);
        const QString text = QStringLiteral("Image sent from Photoshop is empty or unsupported: %1").arg(name);
        if (name.isEmpty())
            KsMessageLog::error(QStringLiteral("%1(the plug-in at port %2 named no file)").arg(text).arg(job->peerPort()));
        else
            showSessionError(text);
        job->cancelImage();
        return false;
    }
    KsMetadata& record = image->metadataRecord();
    QString name;
    if (!path.isEmpty()) {
        try {
            record.load(path, 0);
        } catch (...) {
            // The image is made from the session's pixels; the file's
            // metadata is only a description.
        }
        name = ksFileNameOf(path);
    } else {
        path = name = QLatin1String(kUntitled);
    }
    makeUpright(record);
    record.output.formatKey = QStringLiteral("Photoshop (%1)").arg(record.output.formatKey);
    record.output.path = QLatin1String(kPhotoshopPrefix) + path;
    record.output.fileName = name;

    KsWriteLocker locker(image->lock());
    const int width = job->imageWidth();
    const int height = job->imageHeight();
    if (width < 1 || height < 1)
        throw KsEx(tr("The image '%1' sent from Photoshop has the size %2 x %3").arg(name).arg(width).arg(height));
    const KsStageRow* stage = ksStageRowNamed(kFilterStage);
    const QString className = stage ? QLatin1String(stage->className) : QLatin1String(kFilterStage);
    KsRasterFactory* factory = KsRasterFactory::find(className);
    if (!factory)
        throw KsEx(
            QStringLiteral("KsImageManager::openFromPhotoshop: no raster class %1 is registered").arg(className));
    const KsRefPtr<KsRaster> raster(factory->create(image.get(), locker));
    raster->setDimensions(width, height, locker);
    image->setBaseRaster(raster.get(), locker);

    const KsImageProxy proxy = KsImageProxy::forPath(path, 2);
    proxy.setImage(image);
    if (job->readActionSettings()) {
        image->setModified(true);
    } else {
        KsRefPtr<KsPreset> preset;
        image->resetSettings(locker, preset);
        image->setModified(KsImage::modifiedAfterOpen(false, preset->name()));
    }
    image->rememberSavedSettings();

    m_images.append(image);
    m_openProxies.append(proxy);
    openImage(proxy, status);
    connect(image.get(), &KsImage::statusChanged, this, &KsImageManager::imageStatusChanged, Qt::DirectConnection);
    connect(image.get(), &KsImage::contentsChanged, this, &KsImageManager::updateThumb, Qt::QueuedConnection);
    emit imageOpened(proxy);
    updateThumb(image);
    return true;
}

// After a failed creation nothing may keep the image, or its session with
// the plug-in would never end.
void KsImageManager::dropFilterImage(const KsImageRef& image)
{
    QString path = image->metadataRecord().output.path;
    if (path.startsWith(QLatin1String(kPhotoshopPrefix)))
        path.remove(0, int(sizeof(kPhotoshopPrefix)) - 1);
    const KsImageProxy proxy = KsImageProxy::find(path, 2);
    if (proxy.image() == image)
        proxy.setImage(KsImageRef());
    for (int i = m_openProxies.size() - 1; i >= 0; --i) {
        if (m_openProxies.at(i).image() == image)
            m_openProxies.removeAt(i);
    }
    if (m_images.removeAll(image) > 0)
        disconnect(image.get(), nullptr, this, nullptr);
    if (m_activeImage == image)
        setActiveImage(KsImageRef());
}

bool KsImageManager::sendToPhotoshop(const KsImageRef& image, KsStatus* status)
{
    emit beginSave();
    auto prefetcher = std::make_unique<KsImagePrefetcher>();
    QString failure;
    try {
        if (!prefetchForSend(*prefetcher, image, status)) {
            KsMessageBox::showInformation(nullptr, tr("Save to Photoshop cancelled"), KsMessageBox::tr("Information"));
            prefetcher.reset();
            emit finishSave();
            return false;
        }
        image->sendToPhotoshop(status);
    } catch (const KsEx& error) {
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("Unspecified error");
    }
    if (!failure.isNull()) {
        showSendError(failure);
        prefetcher.reset();
        emit finishSave();
        return false;
    }
    emit finishSave();
    prefetcher.reset();
    return true;
}

// Fills the tile cache with the whole image at full size, showing the
// progress; false when the status was cancelled meanwhile. The run ends
// at 100 when the prefetch finished, before the session renders.
bool KsImageManager::prefetchForSend(KsImagePrefetcher& prefetcher, const KsImageRef& image, KsStatus* status)
{
    const int size = KsImagePrefetcher::outputSize(image, 1.0);
    if (status) {
        status->begin(0, 100, false);
        status->showMessage(tr("Rendering..."));
    }
    prefetcher.start(image, size);
    int value = 0;
    for (;;) {
        if (status && status->isCancelled()) {
            status->end();
            return false;
        }
        if (status)
            status->showProgress(value, QString());
        value = prefetcher.progress();
        if (value < 0)
            break;
    }
    if (status) {
        if (prefetcher.hasFinished())
            status->showProgress(100, QString());
        status->end();
    }
    return true;
}
