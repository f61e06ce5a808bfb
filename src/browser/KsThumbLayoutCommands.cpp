// The folder view's context menu and the commands that hand its images to
// the editor and the image manager.
#include "browser/KsThumbLayout.h"

#include "app/KsAppModule.h"
#include "app/KsApplication.h"
#include "app/KsEditorEntry.h"
#include "app/KsMainWindow.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsIngestDialog.h"
#include "browser/KsThumbItem.h"
#include "core/KsPathUtils.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsMenu.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"

#include <QAction>
#include <QApplication>

#include <memory>

namespace {

// Fills the folder view's context menu, switches its entries on and off to suit the items, and
// runs the commands that open, close or refresh images. Commands that need the editor call
// showEditor first, which gives them the editor and a status dialog on its window, and they stop
// when there is no editor. Items are then turned into image proxies and handed to KsImageManager,
// with a question to the user where a file is not an image. Commands that open originals tell
// KsBrowserManager afterwards which file was opened. Entries are found again by their translated
// text, so building the menu and preparing it depend on the same strings.
bool isImagePath(const QString& path)
{
    return isImageSuffix(ksFileExtension(path));
}

// Null without an application object as well as with one that has no editor, so callers test one
// pointer for both cases.
KsEditorEntry* editorEntry()
{
    KsApplication* app = KsApplication::instance();
    return app ? app->editorEntry() : nullptr;
}

// The editor's main window, else the active one, else the view's own.
QWidget* editorWindow(KsEditorEntry* editor, QWidget* view)
{
    // A dynamic_cast of a null pointer gives null, so a missing editor, which thumbDoubleClicked
    // may pass, falls through to the active window.
    if (auto* module = dynamic_cast<KsAppModule*>(editor)) {
        if (module->mainWindow())
            return module->mainWindow();
    }
    if (QWidget* active = QApplication::activeWindow())
        return active;
    KsApplication* app = KsApplication::instance();
    KsMainWindow* window = app ? app->mainWindowFor(view) : nullptr;
    return window ? static_cast<QWidget*>(window) : view;
}

// The editor brought forward for a command that opens images in it, with
// a status dialog on its window; null, and no dialog, without an editor.
KsEditorEntry* showEditor(QWidget* view, std::unique_ptr<KsStatusDlg>& status)
{
    KsEditorEntry* editor = editorEntry();
    if (!editor)
        return nullptr;
    editor->ensureVisible();
    status = std::make_unique<KsStatusDlg>(editorWindow(editor, view));
    return editor;
}

// Null when the view has no main window; the commands below pass that null on to the image manager
// unchanged.
KsStatus* viewStatus(QWidget* view)
{
    KsApplication* app = KsApplication::instance();
    KsMainWindow* window = app ? app->mainWindowFor(view) : nullptr;
    return window ? window->status() : nullptr;
}

// The proxies are collected in full before a caller opens the first image, so its loop does not
// depend on the view's items staying as they were.
QList<KsImageProxy> itemProxies(const QList<KsThumbItem*>& items)
{
    QList<KsImageProxy> proxies;
    for (const KsThumbItem* item : items)
        proxies << item->imageProxy();
    return proxies;
}

// An item counts as open when its proxy yields an image. An empty list gives false.
bool anyOpen(const QList<KsThumbItem*>& items)
{
    for (const KsThumbItem* item : items) {
        if (item->imageProxy().image())
            return true;
    }
    return false;
}

} // namespace

// ---- Menu

QAction* KsThumbLayout::addMenuEntry(const QString& text, void (KsThumbLayout::*slot)())
{
    QAction* action = m_contextMenu->addAction(text);
    action->setShortcut(QKeySequence());
    connect(action, &QAction::triggered, this, slot);
    // contextAction searches this list, not the menu itself, so an entry added straight to
    // m_contextMenu is not found by it.
    m_menuActions << action;
    return action;
}

// Built once with the view: the editor's strips append their own entries
// to the same menu after it.
void KsThumbLayout::buildContextMenu()
{
    // These texts serve as keys: prepareContextMenu looks the entries up by the same strings. A
    // text changed here must be changed in its table too.
    addMenuEntry(tr("Edit/activate"), &KsThumbLayout::editImage);
    addMenuEntry(tr("Re-edit original"), &KsThumbLayout::editOriginal);
    addMenuEntry(tr("Open a copy"), &KsThumbLayout::openCopyOfImage);
    addMenuEntry(tr("Send to inbox"), &KsThumbLayout::sendToInbox);
    addMenuEntry(tr("Close"), &KsThumbLayout::closeSelectedItems);
    addMenuEntry(tr("Rename..."), &KsThumbLayout::renameSelectedItems);
    addMenuEntry(tr("Duplicate..."), &KsThumbLayout::duplicateSelectedItems);
    addMenuEntry(tr("Move to trash..."), &KsThumbLayout::trashSelectedItems);
    m_contextMenu->addSeparator();
    addMenuEntry(tr("Copy settings..."), &KsThumbLayout::copySettings);
    addMenuEntry(tr("Paste settings"), &KsThumbLayout::pasteSettings);
    m_contextMenu->addSeparator();
    addMenuEntry(tr("Batch render..."), &KsThumbLayout::batchRender);
    m_contextMenu->addSeparator();
    addMenuEntry(tr("Render previews/thumbs..."), &KsThumbLayout::renderThumbs);
    addMenuEntry(tr("Refresh thumb"), &KsThumbLayout::regenerateThumb);
    m_contextMenu->addSeparator();
    addMenuEntry(tr("Show camera preview"), &KsThumbLayout::showCameraPreview);
}

// Compares the full translated text and returns the first match, or null when no entry carries it.
QAction* KsThumbLayout::contextAction(const QString& text) const
{
    for (QAction* action : m_menuActions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void KsThumbLayout::prepareContextMenu(const QList<KsThumbItem*>& items)
{
    const int n = items.size();
    const bool one = n == 1;
    // The test for one item comes first because first() must not be called on an empty list; the
    // next line guards with n > 0 for the same reason.
    const bool image = one && isImagePath(items.first()->path());
    const bool linked = n > 0 && items.first()->hasLocatedOriginal();
    const bool open = anyOpen(items);
    const bool copied = KsImageManager::instance()->haveCopiedSettings();
    // Two images with one of them open give n = 2: "Edit/activate" and "Open a copy" are off,
    // while "Close" and "Send to inbox" are on. A single file that is not an image turns "Send to
    // inbox" off, since neither !one nor image holds.
    const QList<QPair<const char*, bool>> table{
        {"Edit/activate", image},
        {"Re-edit original", one && linked},
        {"Open a copy", one && open},
        {"Send to inbox", !one || image},
        {"Close", open},
        {"Rename...", n > 0},
        {"Duplicate...", n > 0},
        {"Move to trash...", true},
        {"Copy settings...", one},
        {"Paste settings", n > 0 && copied},
        {"Batch render...", n > 0},
        {"Render previews/thumbs...", n > 0},
        {"Refresh thumb", n > 0},
        {"Show camera preview", one},
    };
    for (const auto& row : table) {
        // A row without a matching entry is skipped silently, and the entry meant by it keeps its
        // former state.
        if (QAction* action = contextAction(tr(row.first)))
            action->setEnabled(row.second);
    }
}

// ---- Opening

void KsThumbLayout::thumbDoubleClicked(int index)
{
    KsThumbItem* item = itemAt(index);
    if (!item)
        return;
    item->setSelected(false);
    requestThumb(index, KsThumbItem::Repaint);
    if (!isImagePath(item->path())) {
        KsMessageBox::showError(
            this, tr("File '%1' is not an image.  It cannot be opened.").arg(ksFileNameOf(item->path())),
            tr("Error"));
        return;
    }
    // Unlike the menu commands, a double click goes on without an editor: the image manager still
    // opens the image, and the status dialog takes another window as its parent.
    KsEditorEntry* editor = editorEntry();
    if (editor)
        editor->ensureVisible();
    auto status = std::make_unique<KsStatusDlg>(editorWindow(editor, this));
    KsImageProxy proxy = item->imageProxy();
    KsImageManager* manager = KsImageManager::instance();
    // The original is opened when three things hold: it has been located, the application's option
    // is on, and the item's image is not open yet. An image that is already open goes to openImage
    // even with the option on. The proxy is replaced by the one returned, so the browser below is
    // synced with the file really opened.
    if (item->hasLocatedOriginal() && KsApplication::openOriginalOnDoubleClick() && !proxy.image())
        proxy = manager->openOriginal(proxy, status.get());
    else
        manager->openImage(proxy, status.get());
    KsBrowserManager::instance()->syncWithImage(proxy.filePath());
}

// True means that the user chose to go on. What follows is the caller's choice: editImage and
// sendToInbox pass over the file, while editOriginal continues with it.
bool KsThumbLayout::skipNonImage(const QString& path, const QString& message)
{
    return KsMessageBox::okCancel(this, message.arg(ksFileNameOf(path)), tr("Warning"));
}

void KsThumbLayout::editImage()
{
    std::unique_ptr<KsStatusDlg> status;
    KsEditorEntry* editor = showEditor(this, status);
    if (!editor)
        return;
    KsImageManager* manager = KsImageManager::instance();
    for (const KsImageProxy& proxy : itemProxies(currentActionItems())) {
        // Cancelling at a file that is not an image ends the whole command. Images opened earlier
        // in the loop stay open, and the folder strip call below is not reached.
        if (isImagePath(proxy.filePath()))
            manager->openImage(proxy, status.get());
        else if (!skipNonImage(proxy.filePath(), tr("File '%1' is not an image.  It will be ignored.")))
            return;
    }
    if (mode() == GridForm)
        editor->showFolderStrip(false);
}

void KsThumbLayout::editOriginal()
{
    std::unique_ptr<KsStatusDlg> status;
    KsEditorEntry* editor = showEditor(this, status);
    if (!editor)
        return;
    const QList<KsThumbItem*> items = currentActionItems();
    if (items.isEmpty())
        return;
    // Just the first item is used, however many are selected.
    const KsImageProxy proxy = items.first()->imageProxy();
    if (!isImagePath(proxy.filePath()) && !skipNonImage(proxy.filePath(), tr("File '%1' is not an image.")))
        return;
    // The returned proxy may name another file than the item's, so the browser is synced with that
    // one.
    const KsImageProxy opened = KsImageManager::instance()->openOriginal(proxy, status.get());
    KsBrowserManager::instance()->syncWithImage(opened.filePath());
    if (mode() == GridForm)
        editor->showFolderStrip(false);
}

void KsThumbLayout::openCopyOfImage()
{
    const QList<KsThumbItem*> items = currentActionItems();
    // With none or several items nothing happens, in line with the menu entry, which needs exactly
    // one.
    if (items.size() != 1)
        return;
    KsImageManager::instance()->openCopy(items.first()->imageProxy(), viewStatus(this));
}

void KsThumbLayout::sendToInbox()
{
    std::unique_ptr<KsStatusDlg> status;
    KsEditorEntry* editor = showEditor(this, status);
    if (!editor)
        return;
    KsImageManager* manager = KsImageManager::instance();
    for (const KsImageProxy& proxy : itemProxies(currentActionItems())) {
        if (isImagePath(proxy.filePath())) {
            // A false answer stops the loop, leaving the remaining files unsent and the inbox not
            // shown; files added before it are not taken back here.
            if (!manager->addToInbox(0, proxy.filePath(), false, status.get()))
                return;
        } else if (!skipNonImage(proxy.filePath(), tr("File '%1' is not an image.  It will be ignored."))) {
            return;
        }
    }
    if (mode() == GridForm)
        editor->showInbox(false);
}

// ---- Closing and refreshing

void KsThumbLayout::closeSelectedItems()
{
    // Items without an open image are left out, and the rest go to the manager together in one
    // call.
    QList<KsImageRef> images;
    for (const KsThumbItem* item : currentActionItems()) {
        if (KsImageRef image = item->imageProxy().image())
            images << image;
    }
    if (!images.isEmpty())
        KsImageManager::instance()->closeImages(images, viewStatus(this));
}

// The images are taken before the first question: each close changes the
// items of the view.
void KsThumbLayout::closeButtonPressed(int idx)
{
    QList<KsImageRef> images;
    for (const KsThumbItem* item : actionItemsAt(idx)) {
        if (KsImageRef image = item->imageProxy().image())
            images << image;
    }
    // Here the images are requested one by one, and the loop goes on to the next whatever came of
    // the last. qAsConst keeps the range loop from detaching the list.
    KsImageManager* manager = KsImageManager::instance();
    for (const KsImageRef& image : qAsConst(images))
        manager->requestCloseImage(image, viewStatus(this));
}

void KsThumbLayout::regenerateThumb()
{
    KsBrowserCache* cache = KsBrowserCache::instance();
    for (const KsThumbItem* item : currentActionItems()) {
        // The cached entry is dropped before the new request, so that the request is not met with
        // the old thumbnail.
        cache->invalidateFile(item->path());
        requestThumb(item->index(), KsThumbItem::QuickPaint);
    }
}

void KsThumbLayout::ingest()
{
    const QList<KsThumbItem*> items = currentActionItems();
    if (m_folderPath.isEmpty() || items.isEmpty())
        return;
    // The dialog is given plain paths rather than item pointers, so it does not depend on the
    // view's items.
    QStringList paths;
    for (const KsThumbItem* item : items)
        paths << item->path();
    KsIngestDialog dialog(this);
    dialog.run(this, m_folderPath, paths);
}
