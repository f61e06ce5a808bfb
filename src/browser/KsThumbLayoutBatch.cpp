// The folder view's batch commands: rendering many images to files with
// one set of output choices, and rendering the stored previews of many
// images with their own settings. Both run on the GUI thread with a
// progress dialog, collect the failures of single images and list them
// at the end.
#include "browser/KsThumbLayout.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "browser/KsBatchRender.h"
#include "browser/KsThumbItem.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "image/dialogs/KsImageSaveDlg.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"


#include <memory>

namespace {

const QString kBatchGroup = QStringLiteral("batch_dlg");
const int kBatchMode = 4;
const int kBatchFileMode = 5;

// The view's main window, or the view without one.
QWidget* batchWindow(QWidget* view)
{
    KsApplication* app = KsApplication::instance();
    KsMainWindow* window = app ? app->mainWindowFor(view) : nullptr;
    return window ? static_cast<QWidget*>(window) : view;
}

// The box is placed on the view's main window: the view may reach far
// below what the window shows.
bool showList(QWidget* view, const QString& title, const QString& message, const QStringList& lines,
              const QString& cancelText)
{
    QWidget* parent = batchWindow(view);
    KsListBox box(parent);
    box.setTitle(title);
    box.setMinimumWidth(ksScaled(450));
    box.setMessage(message);
    box.setItems(lines);
    return box.showItems(parent, KsThumbLayout::tr("OK"), cancelText);
}

} // namespace

struct KsThumbLayout::BatchRun
{
    explicit BatchRun(const QStringList& sources) : batch(sources) {}

    KsBatchRender batch;
    std::unique_ptr<KsStatusDlg> status;
};

KsImageSaveDlg* KsThumbLayout::batchDialog()
{
    if (!m_batchDialog)
        m_batchDialog = new KsImageSaveDlg(this);
    return m_batchDialog;
}

QStringList KsThumbLayout::actionPaths() const
{
    QStringList paths;
    for (const KsThumbItem* item : currentActionItems())
        paths << item->path();
    return paths;
}

// ---- Batch render

void KsThumbLayout::batchRender()
{
    BatchRun run(actionPaths());
    if (run.batch.sources().isEmpty())
        return;
    run.status = std::make_unique<KsStatusDlg>(batchWindow(this));
    if (!prepareBatch(run) || !confirmBatch(run))
        return;
    const int n = run.batch.paths().size();
    run.status->begin(0, n, true);
    run.status->showMessage(tr("Rendering batch..."));
    for (int i = 0; i < n; ++i) {
        if (batchCancelled(run))
            return;
        // Each image restarts the run, as the image's own steps use the
        // same status for their progress.
        run.status->begin(0, n, true);
        run.status->showProgress(i + 1, tr("Processing %1 of %2").arg(i + 1).arg(n));
        run.batch.renderFile(i, run.status.get());
    }
    if (batchCancelled(run))
        return;
    run.status->end();
    finishBatch(run, tr("Batch processing errors"));
}

bool KsThumbLayout::prepareBatch(BatchRun& run)
{
    run.batch.settings() = KsBatchRender::outputOfFile(run.batch.paths().first());
    try {
        if (!batchDialog()->runDialog(nullptr, run.batch.settings(), kBatchGroup, kBatchMode))
            return false;
    } catch (const KsEx& error) {
        // The example name of the first file could not be made.
        KsMessageBox::showError(this, error.message().toHtmlEscaped(), tr("Error"));
        return false;
    }
    run.status->begin(0, run.batch.paths().size(), false);
    run.status->showMessage(tr("Preparing batch..."));
    run.batch.deriveDestinations(
        [this](KsOutputSettings& output) {
            return batchDialog()->runDialog(nullptr, output, kBatchGroup, kBatchFileMode);
        },
        run.status.get());
    run.status->end();
    return true;
}

bool KsThumbLayout::confirmBatch(const BatchRun& run)
{
    if (!run.batch.skipped().isEmpty()
        && !showList(this, tr("Confirm skipped files"),
                     tr("The following files will be SKIPPED because they are not supported or because destination "
                        "paths could not be calculated for them: "),
                     run.batch.skipped(), tr("Cancel")))
        return false;
    const QStringList overwrites = run.batch.overwrites();
    return overwrites.isEmpty()
        || showList(this, tr("Confirm overwrites"), tr("The following files already exist and will be OVERWRITTEN: "),
                    overwrites, tr("Cancel"));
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
    BatchRun run(actionPaths());
    const QStringList& paths = run.batch.paths();
    if (paths.isEmpty())
        return;
    run.status = std::make_unique<KsStatusDlg>(batchWindow(this));
    const int n = paths.size();
    run.status->begin(0, n, true);
    run.status->showMessage(tr("Rendering thumbnails and previews..."));
    for (int i = 0; i < n; ++i) {
        const QString& path = paths.at(i);
        if (!KsBatchRender::hasReader(path))
            continue;
        if (batchCancelled(run))
            return;
        run.status->begin(0, n, true);
        run.status->showProgress(i + 1, tr("Processing %1 of %2").arg(i + 1).arg(n));
        run.batch.renderPreview(path, run.status.get());
    }
    if (batchCancelled(run))
        return;
    run.status->end();
    finishBatch(run, tr("Thumb/preview rendering errors"));
}

void KsThumbLayout::finishBatch(const BatchRun& run, const QString& errorTitle)
{
    refresh();
    selectPaths(run.batch.paths());
    if (!run.batch.errors().isEmpty())
        showList(this, errorTitle, tr("There were errors for the following images: "), run.batch.errors(), QString());
}
