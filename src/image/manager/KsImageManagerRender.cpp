// Saving an image's settings to its file and rendering developed images
// to JPEG or TIFF files.

#include "image/manager/KsImageManager.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsReadLocker.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsJPEGWriter.h"
#include "image/dialogs/KsImageSaveDlg.h"
#include "image/manager/KsAheadCompressor.h"
#include "image/manager/KsBrowserHook.h"
#include "image/manager/KsImagePrefetcher.h"
#include "image/manager/KsPreviewSaver.h"
#include "image/viewport/KsViewportRaster.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "widgets/KsMessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace {

const int kFilterImageMode = 2;

// Emits finishSave when the render leaves, on every way out.
class SaveBracket
{
public:
    explicit SaveBracket(KsImageManager* manager) : m_manager(manager) { emit m_manager->beginSave(); }
    ~SaveBracket() { emit m_manager->finishSave(); }
    SaveBracket(const SaveBracket&) = delete;
    SaveBracket& operator=(const SaveBracket&) = delete;

private:
    KsImageManager* m_manager;
};

// The text after the last '/', '\' or ':' of a path.
QString displayName(const QString& path)
{
    const int cut = std::max({path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')),
                              path.lastIndexOf(QLatin1Char(':'))});
    return path.mid(cut + 1);
}

void showSaveError(const QString& reason)
{
    KsMessageBox::showError(nullptr, KsImageManager::tr("<p>Save failed: %1</p>").arg(reason.toHtmlEscaped()),
                            KsMessageBox::tr("Error"));
}

// The settings of an image could not be stored: logged as well as shown,
// with the file it concerns.
void logXmpFailure(const KsImageRef& image, const QString& reason)
{
    KsMessageLog::error(QStringLiteral("Update of XMP failed for file '%1': %2")
                            .arg(image->metadataRecord().output.path, reason));
}

} // namespace

void KsImageManager::saveSettings(const KsImageRef& image, KsStatus* status, Failures failures)
{
    if (!image)
        return;
    bool raw = false;
    {
        KsReadLocker locker(image->lock());
        raw = image->isRaw();
    }
    const bool filter = image->photoshopMode() == kFilterImageMode;
    if (!filter && !storeSettings(image, raw, failures))
        return;
    // Only settings that reached the file count as saved: after a failure
    // "revert to saved" and the browser's preview keep what is on disk.
    image->rememberSavedSettings();
    image->storeLastSavedPresets();
    if (!filter)
        regeneratePreview(image, status);
}

// Writes the settings where they belong, then into the record's packet,
// and clears the modified flag. False, after the error box, on failure;
// with thrown failures the KsEx reaches the caller instead.
bool KsImageManager::storeSettings(const KsImageRef& image, bool raw, Failures failures)
{
    try {
        KsMetadata& record = image->metadataRecord();
        const bool sidecar = raw && (!record.isDng() || ksDngSidecars());
        if (sidecar)
            image->saveSettingsToSidecar();
        else
            image->saveSettingsToFile();
        {
            KsWriteLocker locker(image->lock());
            image->writeSettings(kXmpNsSv, record.xmp(), KsSettingsGroups::all(), locker);
        }
        image->setModified(false);
        return true;
    } catch (const KsEx& error) {
        if (failures == Failures::Throw)
            throw KsEx(tr("Update of XMP failed: %1").arg(error.message()));
        logXmpFailure(image, error.message());
        KsMessageBox::showError(nullptr, tr("<p>Update of XMP failed: %1</p>").arg(error.message().toHtmlEscaped()),
                                KsMessageBox::tr("Error"));
    } catch (...) {
        if (failures == Failures::Throw)
            throw KsEx(tr("Update of XMP failed: Unspecified error"));
        logXmpFailure(image, QStringLiteral("Unspecified error"));
        KsMessageBox::showError(nullptr, tr("<p>Update of XMP failed: Unspecified error</p>"),
                                KsMessageBox::tr("Error"));
    }
    return false;
}

void KsImageManager::regeneratePreview(const KsImageRef& image, KsStatus* status)
{
    KsPreviewSaver saver;
    if (status) {
        status->begin(0, 100, false);
        status->showMessage(tr("Generating preview"));
    }
    saver.start(image);
    for (int value = 0; value >= 0; value = saver.progress()) {
        if (status)
            status->showProgress(value, QString());
    }
    if (status)
        status->end();
    emit previewUpdated(image->metadataRecord().output.path);
}

bool KsImageManager::renderImage(const KsImageRef& image, KsStatus* status, Failures failures)
{
    if (!image)
        return false;
    SaveBracket bracket(this);
    // Bands compressed ahead that the save did not take (a cancel, a
    // failure) go with the render.
    struct DropAhead
    {
        ~DropAhead() { KsJPEGWriter::dropAhead(); }
    } dropAhead;
    try {
        if (!prefetchForRender(image, status))
            return false;
        KsImageIO::saveImage(*image, status);
    } catch (const KsEx& error) {
        if (failures == Failures::Throw)
            throw KsEx(tr("Save failed: %1").arg(error.message()));
        showSaveError(error.message());
        return false;
    } catch (...) {
        if (failures == Failures::Throw)
            throw KsEx(tr("Save failed: Unspecified error"));
        showSaveError(QStringLiteral("Unspecified error"));
        return false;
    }
    image->rememberSavedSettings();
    image->storeLastSavedPresets();
    return true;
}

// Fills the tile cache at the output size. False when the status was
// cancelled; the prefetch's own failure throws its message. The loop keeps
// the event loop turning so that the progress box can be cancelled.
bool KsImageManager::prefetchForRender(const KsImageRef& image, KsStatus* status)
{
    const KsOutputSettings& output = image->metadataRecord().output;
    const int size = KsImagePrefetcher::outputSize(image, output.sizeFraction);
    KsImagePrefetcher prefetcher;
    if (status) {
        status->begin(0, 100, true);
        status->showMessage(tr("Rendering %1...").arg(output.outputName));
    }
    // The output's bands whose rows are made are compressed for the write
    // while the rest develops. Its thread starts first: a thread's start
    // maps its stack, which waits for the page faults of the tiles being
    // made, tens of milliseconds once they are under way.
    KsAheadCompressor ahead(*image);
    // The stages below the top are read only by the render's own tiles.
    prefetcher.start(image, size, true);
    // Built while the tiles develop, on this otherwise waiting thread.
    KsImageIO::prepareSave(output);
    for (int value = 0; value >= 0; value = prefetcher.progress()) {
        if (status && status->isCancelled())
            break;
        if (status)
            status->showProgress(value, QString());
        QCoreApplication::processEvents();
    }
    ahead.stop();
    const bool cancelled = status && status->isCancelled();
    if (status)
        status->end();
    if (cancelled)
        return false;
    if (!prefetcher.hasFinished()) {
        const QString reason = prefetcher.failureMessage();
        throw KsEx(reason.isEmpty() ? tr("The image '%1' could not be developed").arg(output.fileName) : reason);
    }
    return true;
}

KsOutputSettings KsImageManager::outputOf(const KsImageRef& image)
{
    KsOutputSettings output = image->metadataRecord().output;
    KsReadLocker locker(image->lock());
    if (KsViewportRaster* viewport = image->viewportRaster(); viewport && viewport->levelCount() > 0) {
        output.width = viewport->levelWidth(0);
        output.height = viewport->levelHeight(0);
    }
    const KsMakernote& makernote = image->metadataRecord().makernote();
    output.hasMakernote = makernote.hasData() && makernote.isMerged;
    return output;
}

bool KsImageManager::renderWithDialog(const KsImageRef& image, KsStatus* status)
{
    if (!image)
        return false;
    KsOutputSettings chosen;
    do {
        chosen = outputOf(image);
        if (!renderDialog()->runDialog(nullptr, chosen, QStringLiteral("image_save_dlg"), 0))
            return false;
    } while (targetInUse(image, chosen.outputPath));
    image->metadataRecord().output.assign(chosen);
    return renderAndAnnounce(image, status, Failures::ShowBox);
}

bool KsImageManager::renderToOutput(const KsImageRef& image, KsStatus* status, Failures failures)
{
    if (!image)
        return false;
    const QString path = image->metadataRecord().output.outputPath;
    if (path.isEmpty())
        return renderWithDialog(image, status);
    if (failures == Failures::Throw) {
        const QString reason = targetInUseReason(image, path);
        if (!reason.isEmpty())
            throw KsEx(reason);
    } else if (targetInUse(image, path)) {
        return false;
    }
    return renderAndAnnounce(image, status, failures);
}

// Renders to the output path, lists it in the outbox and tells the browser
// about a replaced or a new file.
bool KsImageManager::renderAndAnnounce(const KsImageRef& image, KsStatus* status, Failures failures)
{
    const QString path = image->metadataRecord().output.outputPath;
    const bool existed = QFileInfo::exists(path);
    if (!renderImage(image, status, failures))
        return false;
    addToOutbox(path);
    if (existed)
        ksBrowserInvalidateFile(path);
    else
        ksBrowserNotifyFilesAdded(QStringList{path});
    return true;
}

bool KsImageManager::targetInUse(const KsImageRef& image, const QString& path)
{
    const QString reason = targetInUseReason(image, path);
    if (reason.isEmpty())
        return false;
    KsMessageBox::showError(nullptr, reason.toHtmlEscaped(), KsMessageBox::tr("Error"));
    return true;
}

QString KsImageManager::targetInUseReason(const KsImageRef& image, const QString& path) const
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return QString();
    const QString name = displayName(path);
    // A render never replaces the file it was developed from.
    if (image && QFileInfo(image->metadataRecord().output.path).canonicalFilePath() == target)
        return tr("The image '%1' is the source of this rendering.  ").arg(name)
            + tr("You must save to a different location.");
    for (const KsImageRef& open : m_images) {
        if (open == image)
            continue;
        if (QFileInfo(open->metadataRecord().output.path).canonicalFilePath() == target)
            return tr("The image '%1' is being edited in another window.  ").arg(name)
                + tr("You must close it or save to a different location.");
    }
    return QString();
}

KsImageSaveDlg* KsImageManager::renderDialog()
{
    if (!m_renderDialog)
        m_renderDialog.reset(new KsImageSaveDlg(nullptr));
    return m_renderDialog.get();
}

void KsImageManager::deleteRenderDialog()
{
    m_renderDialog.reset();
}

void KsImageManager::destroyRenderDialog(KsImageSaveDlg* dialog)
{
    delete dialog;
}
