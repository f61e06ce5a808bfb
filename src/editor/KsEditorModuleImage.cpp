// The editor's image commands: opening through the open dialog, files
// handed from outside and drops; closing, cancelling and finishing an
// image with what the window does after a Photoshop image; saving settings
// and the three renders. The image manager does the work and reports its
// failures.

#include "editor/KsEditorModule.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "app/KsPsPluginSettings.h"
#include "app/KsToolBar.h"
#include "browser/KsBrowserManager.h"
#include "core/KsPathUtils.h"
#include "editor/KsEditBrowser.h"
#include "formats/imageio/KsImageIO.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsOpenFileDialog.h"
#include "widgets/KsStatusDlg.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

namespace {

// The local files of the URLs whose suffix some reader can read.
QStringList readableFiles(const QMimeData* data)
{
    QStringList files;
    if (!data)
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString file = url.toLocalFile();
        // The suffix alone decides and the content is not looked at, so a listed file can still
        // fail to open. QFileInfo::suffix() takes what follows the last dot: "a.tar.gz" is tested
        // as "gz".
        if (KsImageIO::canRead(QFileInfo(file).suffix()))
            files << file;
    }
    return files;
}

// Gives null when there is no main window; the callers hand that on to the image manager as it is.
KsStatus* windowStatus(KsMainWindow* window)
{
    return window ? window->status() : nullptr;
}

} // namespace

void KsEditorModule::bringForward()
{
    if (KsMainWindow* window = mainWindow()) {
        window->show();
        window->raiseWindow();
    }
    // Lets the raised window paint before the caller starts its long work. User input stays queued
    // meanwhile, so a click cannot start a second command in the middle of this one; timers and
    // queued slots do run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void KsEditorModule::syncBrowserWith(const QString& path)
{
    KsBrowserManager::instance()->syncWithImage(path);
}

void KsEditorModule::hideToolBarUnlessPinned()
{
    KsMainWindow* window = mainWindow();
    if (window && !window->toolBar()->isPinned())
        window->toolBar()->deactivate(false);
}

// --- Opening -------------------------------------------------------------------------------------------

void KsEditorModule::imageOpen()
{
    KsOpenFileDialog dialog(QStringLiteral("open_dlg"));
    dialog.setCaption(QStringLiteral("Select an image to open"));
    dialog.setFilter(KsImageIO::openFilterString());
    if (!dialog.exec(this))
        return;
    const QString path = dialog.fileName();
    // The result of the open is not looked at here: the window is raised and the browser moves to
    // the chosen path either way.
    KsImageManager::instance()->openImage(KsImageProxy::forPath(path, 0), windowStatus(mainWindow()));
    if (KsMainWindow* window = mainWindow())
        window->raiseWindow();
    syncBrowserWith(path);
}

// One path is opened or put in the inbox, depending on the preference for raw files; several go to
// the inbox, which is then shown and pinned; an empty list just brings the window and this page
// forward.
void KsEditorModule::openFiles(const QStringList& paths)
{
    bringForward();
    // value(0) gives an empty string for an empty list, where at(0) would be out of range.
    QString shown = paths.value(0);
    KsImageManager* manager = KsImageManager::instance();
    if (paths.size() == 1) {
        // Settles a pending adjustment before the open can make another image active.
        m_editBrowser->confirmPendingAdjustment();
        KsStatusDlg progress(this);
        if (KsApplication::preferRawForExternalImages()) {
            const KsImageProxy opened = manager->openOriginal(KsImageProxy::forPath(shown, 0), &progress);
            // A failed open has been reported; nothing goes to the inbox.
            if (opened.image()) {
                // The opened proxy may name another file than the one asked for, so the inbox and
                // the browser get its path. After a failed open the browser still goes to the
                // requested path.
                shown = opened.filePath();
                manager->addToInbox(0, shown, false, &progress);
            }
        } else {
            manager->addToInbox(0, shown, true, &progress);
        }
    } else if (paths.size() > 1) {
        for (const QString& path : paths) {
            KsStatusDlg progress(this);
            manager->addToInbox(0, path, false, &progress);
        }
        showInbox(true);
    }
    if (KsMainWindow* window = mainWindow())
        window->selectModule(this);
    if (!paths.isEmpty())
        syncBrowserWith(shown);
}

// Drags of this program's own widgets (a thumbnail, a pane) are not the
// editor page's to take.
void KsEditorModule::dragEnterEvent(QDragEnterEvent* event)
{
    // The source is passed on separately because it decides the outcome: Qt gives null for a drag
    // that began in another application.
    dragEnterFrom(event->source(), event);
}

void KsEditorModule::dragEnterFrom(QObject* source, QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls())
        return;
    if (source) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // One readable file is enough to accept the drag; the drop filters again. Three files of which
    // one is readable therefore open as a single file, not through the inbox.
    if (!readableFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void KsEditorModule::dropEvent(QDropEvent* event)
{
    // The paths are copied out of the event first, since openFiles processes events and may run
    // for long.
    const QStringList files = readableFiles(event->mimeData());
    event->acceptProposedAction();
    openFiles(files);
}

// --- Closing -------------------------------------------------------------------------------------------

void KsEditorModule::imageClose()
{
    hideToolBarUnlessPinned();
    KsImageManager* manager = KsImageManager::instance();
    if (manager->requestCloseImage(manager->activeImage(), windowStatus(mainWindow())))
        updateImageInfo();
}

// Tells whether the image belongs to Photoshop and, if so, leaves full screen and blocks the
// browser switch. It reads the mode from the image, so the callers run it before the close and
// keep the answer for applyTerminationPolicy afterwards.
bool KsEditorModule::prepareClose(const KsImageRef& image)
{
    const int mode = image->photoshopMode();
    if (mode != 1 && mode != 2)
        return false;
    if (KsMainWindow* window = mainWindow(); window && window->isFullScreen())
        window->setNormalWindowMode();
    m_allowBrowserSwitch = false;
    return true;
}

void KsEditorModule::imageCancel()
{
    KsImageManager* manager = KsImageManager::instance();
    const KsImageRef image = manager->activeImage();
    if (!image)
        return;
    // Cleared before the close, so that the manager meets an image without pending changes.
    image->setModified(false);
    hideToolBarUnlessPinned();
    const bool photoshop = prepareClose(image);
    manager->closeImage(image, false, windowStatus(mainWindow()));
    updateImageInfo();
    if (photoshop)
        applyTerminationPolicy();
}

// A close that fails (Photoshop refused the result, or the settings could
// not be stored) keeps the image open with its edits: the manager has shown
// why, and the user may try again, save or cancel.
void KsEditorModule::imageDone()
{
    KsImageManager* manager = KsImageManager::instance();
    const KsImageRef image = manager->activeImage();
    if (!image)
        return;
    hideToolBarUnlessPinned();
    const bool photoshop = prepareClose(image);
    if (manager->closeImage(image, true, windowStatus(mainWindow()))) {
        // The page is refreshed before the policy runs, as the policy may hide the window or quit
        // the program.
        updateImageInfo();
        if (photoshop)
            applyTerminationPolicy();
        return;
    }
    if (photoshop) {
        // Takes back the browser block set by prepareClose and marks the image as modified again.
        // Full screen is not restored.
        image->setModified(true);
        m_allowBrowserSwitch = true;
    }
    updateImageInfo();
}

// Has to follow the close, because policy 2 counts the images that are left: with two open,
// finishing the first leaves one and the program stays; finishing the second leaves none and it
// quits. A window already minimized is not touched, and an unknown policy does nothing.
void KsEditorModule::applyTerminationPolicy()
{
    KsMainWindow* window = mainWindow();
    switch (psFilePluginTerminationPolicy()) {
    case 0:
        if (window && !window->isMinimized())
            window->lowerWindow();
        break;
    case 1:
        if (window && !window->isMinimized())
            window->minimizeWindow();
        break;
    case 2:
        if (KsApplication* application = KsApplication::instance();
            application && KsImageManager::instance()->imageCount() == 0)
            application->requestQuit();
        break;
    default:
        break;
    }
}

// --- Saving and rendering ------------------------------------------------------------------------------

void KsEditorModule::imageSaveXMP()
{
    KsImageManager* manager = KsImageManager::instance();
    const KsImageRef image = manager->activeImage();
    if (!image)
        return;
    manager->saveSettings(image, windowStatus(mainWindow()));
    updateImageInfo();
}

void KsEditorModule::imageRender(bool render_as, bool save_settings, bool close)
{
    KsImageManager* manager = KsImageManager::instance();
    const KsImageRef image = manager->activeImage();
    if (!image)
        return;
    KsStatus* status = windowStatus(mainWindow());
    // A render that returns false ends the command, so its image is neither saved nor closed.
    if (!(render_as ? manager->renderWithDialog(image, status) : manager->renderToOutput(image, status)))
        return;
    // Comes before the close, since imageCancel drops the modified flag and the image with it.
    // Both helpers fetch the active image themselves instead of taking the one rendered here.
    if (save_settings && image->isModified())
        imageSaveXMP();
    if (close)
        imageCancel();
    updateImageInfo();
}

void KsEditorModule::quickRender()
{
    const KsImageRef image = KsImageManager::instance()->activeImage();
    if (!image)
        return;
    const QString target = image->metadataRecord().output.outputPath;
    QSettings settings;
    // With nothing stored, the defaults ask before overwriting, leave the settings unsaved and
    // keep the image open.
    const bool confirmOverwrite = settings.value(QStringLiteral("render_opts/confirm_overwrite"), true).toBool();
    const bool updateXmp = settings.value(QStringLiteral("render_opts/update_xmp"), false).toBool();
    const bool doClose = settings.value(QStringLiteral("render_opts/do_close"), false).toBool();
    // Asks only when the recorded target exists; an empty path goes straight to the render. The
    // name is escaped so that a "<" or "&" in it is not taken for markup.
    if (confirmOverwrite && !target.isEmpty() && QFileInfo::exists(target) &&
        !KsMessageBox::confirm(
            this, tr("The file %1 exists.  Overwrite?").arg(ksFileNameOf(target).toHtmlEscaped()), tr("Yes"),
            tr("No")))
        return;
    imageRender(false, updateXmp, doClose);
}

// Unlike imageRender, this neither saves the settings nor closes the image.
void KsEditorModule::renderAs()
{
    KsImageManager* manager = KsImageManager::instance();
    const KsImageRef image = manager->activeImage();
    if (image && manager->renderWithDialog(image, windowStatus(mainWindow())))
        updateImageInfo();
}
