// The folder view's batch commands: rendering many images to files with
// one set of output choices, and rendering the stored previews of many
// images with their own settings. Both run on the GUI thread with a
// progress dialog, collect the failures of single images and list them
// at the end.
#include "browser/KsThumbLayout.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "browser/KsThumbItem.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsPathUtils.h"
#include "core/KsReadLocker.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/metadata/KsMetadata.h"
#include "image/KsImageManager.h"
#include "image/KsImageSaveDlg.h"
#include "image/KsViewportRaster.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

const QString kBatchGroup = QStringLiteral("batch_dlg");
const int kBatchMode = 4;
const int kBatchFileMode = 5;

bool hasReader(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && KsImageIO::canRead(path.mid(dot + 1));
}

// The record's oriented size and whether its maker note was taken over
// from a sidecar, into the output settings.
void setSourceFacts(const KsMetadata& record, KsOutputSettings& output)
{
    record.orientedSize(output.width, output.height);
    output.hasMakernote = record.makernote().hasData() && record.makernote().isMerged;
}

void loadIgnoringErrors(KsMetadata& record, const QString& path)
{
    try {
        record.load(path, 0);
    } catch (...) {
        // The destination is derived from what the record holds.
    }
}

// Paths name one file when they are the same after cleaning or, for
// files that exist, the same device and inode (links).
bool sameTarget(const QString& a, const QString& b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath())
        || KsThumbLayout::isSameFile(a, b);
}

int findTarget(const QStringList& paths, const QString& path)
{
    for (int i = 0; i < paths.size(); ++i) {
        if (sameTarget(paths.at(i), path))
            return i;
    }
    return -1;
}

bool showList(QWidget* parent, const QString& title, const QString& message, const QStringList& lines,
              const QString& cancelText)
{
    KsListBox box(parent);
    box.setTitle(title);
    box.setMinimumWidth(ksScaled(450));
    box.setMessage(message);
    box.setItems(lines);
    return box.showItems(parent, KsThumbLayout::tr("OK"), cancelText);
}

// The view's main window, or the view without one.
QWidget* batchWindow(QWidget* view)
{
    KsApplication* app = KsApplication::instance();
    KsMainWindow* window = app ? app->mainWindowFor(view) : nullptr;
    return window ? static_cast<QWidget*>(window) : view;
}

} // namespace

struct KsThumbLayout::BatchRun
{
    // Every path of the action items, and those still to be processed.
    QStringList sources;
    QStringList paths;
    QStringList destinations;
    QStringList skipped;
    QStringList errors;
    KsOutputSettings settings;
    std::unique_ptr<KsStatusDlg> status;
};

KsImageSaveDlg* KsThumbLayout::batchDialog()
{
    if (!m_batchDialog)
        m_batchDialog = new KsImageSaveDlg(this);
    return m_batchDialog;
}

// ---- Batch render

void KsThumbLayout::batchRender()
{
    BatchRun run;
    for (const KsThumbItem* item : currentActionItems())
        run.sources << item->path();
    if (run.sources.isEmpty())
        return;
    run.paths = run.sources;
    run.status = std::make_unique<KsStatusDlg>(batchWindow(this));
    if (!prepareBatch(run) || !confirmBatch(run))
        return;
    const int n = run.paths.size();
    run.status->begin(0, n, true);
    run.status->showMessage(tr("Rendering batch..."));
    for (int i = 0; i < n; ++i) {
        if (batchCancelled(run))
            return;
        renderBatchImage(run, i);
    }
    if (batchCancelled(run))
        return;
    run.status->end();
    finishBatch(run, tr("Batch processing errors"));
}

bool KsThumbLayout::prepareBatch(BatchRun& run)
{
    KsMetadata record;
    loadIgnoringErrors(record, run.paths.first());
    run.settings.assign(record.output);
    setSourceFacts(record, run.settings);
    try {
        if (!batchDialog()->runDialog(nullptr, run.settings, kBatchGroup, kBatchMode))
            return false;
    } catch (const KsEx& error) {
        // The example name of the first file could not be made.
        KsMessageBox::showError(this, error.message().toHtmlEscaped(), tr("Error"));
        return false;
    }
    run.status->begin(0, run.paths.size(), false);
    run.status->showMessage(tr("Preparing batch..."));
    deriveDestinations(run);
    run.status->end();
    skipCollidingDestinations(run);
    return true;
}

// A file whose destination cannot be derived (the dialog refuses it, its
// template fails or gives nothing) is skipped like one without a reader.
void KsThumbLayout::deriveDestinations(BatchRun& run)
{
    KsMetadata record;
    for (int b = 0; b < run.paths.size();) {
        const QString path = run.paths.at(b);
        bool derived = false;
        if (hasReader(path)) {
            run.status->showProgress(b + 1, QString());
            loadIgnoringErrors(record, path);
            setSourceFacts(record, record.output);
            try {
                derived = batchDialog()->runDialog(nullptr, record.output, kBatchGroup, kBatchFileMode)
                    && !record.output.outputPath.isEmpty();
            } catch (const KsEx&) {
                derived = false;
            }
        }
        if (derived) {
            run.destinations << record.output.outputPath;
            ++b;
        } else {
            run.skipped << path;
            run.paths.removeAt(b);
        }
    }
}

// Rendering over a file of the batch would destroy an image before (or
// after) it is read, and two images with one destination would leave
// only the last; such paths are skipped with the reason.
void KsThumbLayout::skipCollidingDestinations(BatchRun& run)
{
    QStringList keptPaths;
    QStringList keptDestinations;
    for (int i = 0; i < run.paths.size(); ++i) {
        const QString& path = run.paths.at(i);
        const QString& destination = run.destinations.at(i);
        const int earlier = findTarget(keptDestinations, destination);
        if (findTarget(run.sources, destination) >= 0) {
            run.skipped << tr("%1 (its destination %2 is one of the files of the batch)").arg(path, destination);
        } else if (earlier >= 0) {
            run.skipped << tr("%1 (its destination %2 is also the destination of %3)")
                               .arg(path, destination, keptPaths.at(earlier));
        } else {
            keptPaths << path;
            keptDestinations << destination;
        }
    }
    run.paths = keptPaths;
    run.destinations = keptDestinations;
}

bool KsThumbLayout::confirmBatch(const BatchRun& run)
{
    if (!run.skipped.isEmpty()
        && !showList(this, tr("Confirm skipped files"),
                     tr("The following files will be SKIPPED because they are not supported or because destination "
                        "paths could not be calculated for them: "),
                     run.skipped, tr("Cancel")))
        return false;
    QStringList overwrites;
    for (const QString& destination : run.destinations) {
        if (QFileInfo::exists(destination))
            overwrites << destination;
    }
    return overwrites.isEmpty()
        || showList(this, tr("Confirm overwrites"), tr("The following files already exist and will be OVERWRITTEN: "),
                    overwrites, tr("Cancel"));
}

// Each image restarts the run, as the image's own steps use the same
// status for their progress. A cancel leaves the image and keeps the
// status cancelled for the loop.
void KsThumbLayout::renderBatchImage(BatchRun& run, int index)
{
    const int n = run.paths.size();
    const QString& path = run.paths.at(index);
    run.status->begin(0, n, true);
    run.status->showProgress(index + 1, tr("Processing %1 of %2").arg(index + 1).arg(n));
    try {
        KsImageRef image(new KsImage);
        image->openFile(path, -1, nullptr, run.status.get());
        if (run.status->isCancelled())
            return;
        fillBatchOutput(run, index, image);
        const bool modified = image->isModified();
        KsImageManager* manager = KsImageManager::instance();
        // The batch lists its failures at the end: none of them is shown
        // in a box of its own.
        const KsImageManager::Failures thrown = KsImageManager::Failures::Throw;
        const bool rendered = manager->renderToOutput(image, run.status.get(), thrown);
        if (run.status->isCancelled())
            return;
        if (rendered && modified)
            manager->saveSettings(image, run.status.get(), thrown);
    } catch (const KsEx& error) {
        recordFailure(run, path, error.message());
    } catch (...) {
        recordFailure(run, path, QString());
    }
}

// The image keeps what belongs to it (its size, maker note and the
// destination derived for it); every choice of the dialog comes from the
// batch settings.
void KsThumbLayout::fillBatchOutput(const BatchRun& run, int index, const KsImageRef& image) const
{
    KsOutputSettings& output = image->metadataRecord().output;
    {
        KsReadLocker locker(image->lock());
        if (KsViewportRaster* viewport = image->viewportRaster(); viewport && viewport->levelCount() > 0) {
            output.width = viewport->levelWidth(0);
            output.height = viewport->levelHeight(0);
        }
        const KsMakernote& makernote = image->metadataRecord().makernote();
        output.hasMakernote = makernote.hasData() && makernote.isMerged;
    }
    const KsOutputSettings& batch = run.settings;
    output.outputPath = run.destinations.at(index);
    output.outputName = ksFileNameOf(output.outputPath);
    output.outputSuffix = batch.outputSuffix;
    output.outputTemplate = batch.outputTemplate;
    output.profile = batch.profile;
    output.embedProfile = batch.embedProfile;
    output.sizeFraction = batch.sizeFraction;
    output.xResolution = batch.xResolution;
    output.yResolution = batch.yResolution;
    output.resolutionUnit = batch.resolutionUnit;
    output.bitDepth = batch.bitDepth;
    output.compression = batch.compression;
    output.quality = batch.quality;
    output.metadataFilter = batch.metadataFilter;
    output.embedSettings = batch.embedSettings;
    output.inheritMakernote = batch.inheritMakernote;
}

// True, after the notice, when the user cancelled the run.
bool KsThumbLayout::batchCancelled(BatchRun& run)
{
    if (!run.status->isCancelled())
        return false;
    run.status->end();
    KsMessageBox::showInformation(this, tr("Batch cancelled"), tr("Information"));
    return true;
}

// ---- Previews

void KsThumbLayout::renderThumbs()
{
    BatchRun run;
    for (const KsThumbItem* item : currentActionItems())
        run.paths << item->path();
    if (run.paths.isEmpty())
        return;
    run.status = std::make_unique<KsStatusDlg>(batchWindow(this));
    const int n = run.paths.size();
    run.status->begin(0, n, true);
    run.status->showMessage(tr("Rendering thumbnails and previews..."));
    for (int i = 0; i < n; ++i) {
        const QString& path = run.paths.at(i);
        if (!hasReader(path))
            continue;
        if (batchCancelled(run))
            return;
        run.status->begin(0, n, true);
        run.status->showProgress(i + 1, tr("Processing %1 of %2").arg(i + 1).arg(n));
        renderThumbOf(run, path);
    }
    if (batchCancelled(run))
        return;
    run.status->end();
    finishBatch(run, tr("Thumb/preview rendering errors"));
}

void KsThumbLayout::renderThumbOf(BatchRun& run, const QString& path)
{
    try {
        KsImageRef image(new KsImage);
        image->openFile(path, -1, nullptr, run.status.get());
        if (run.status->isCancelled())
            return;
        KsImageManager::instance()->saveSettings(image, run.status.get(), KsImageManager::Failures::Throw);
    } catch (const KsEx& error) {
        recordFailure(run, path, error.message());
    } catch (...) {
        recordFailure(run, path, QString());
    }
}

// One line of the list shown at the end: the file name and the message,
// or the file name alone without one. The log gets the full path.
void KsThumbLayout::recordFailure(BatchRun& run, const QString& path, const QString& message)
{
    if (message.isEmpty()) {
        run.errors << ksFileNameOf(path);
        KsMessageLog::error(tr("Processing %1 failed: Unspecified error").arg(path));
    } else {
        run.errors << tr("%1: %2").arg(ksFileNameOf(path), message);
        KsMessageLog::error(tr("Processing %1 failed: %2").arg(path, message));
    }
}

void KsThumbLayout::finishBatch(const BatchRun& run, const QString& errorTitle)
{
    refresh();
    selectPaths(run.paths);
    if (!run.errors.isEmpty())
        showList(this, errorTitle, tr("There were errors for the following images: "), run.errors, QString());
}
