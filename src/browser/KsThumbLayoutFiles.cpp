// The folder view's file operations: trash, move, copy and duplicate whole
// images with their companions; the runs are KsFileOperations', and the
// view shows their questions as boxes.
#include "browser/KsThumbLayout.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsFileListDlg.h"
#include "browser/KsFileOperations.h"
#include "browser/KsThumbItem.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsOverrideCursor.h"
#include "core/KsPathUtils.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"

#include <QSet>

#include <memory>

namespace {

using Ops = KsFileOperations;

// Takes the view's action items through trash, move, copy or duplicate. Each command reduces the
// items to distinct paths, adds their companion files and lets the user confirm or choose from the
// list; a refusal or an empty choice ends it before a file is touched by the run. Trash and move
// also close the open images of the items beforehand and clear the work queue before the files go.
// The work itself is done by KsFileOperations, which asks its questions through the function made
// by boxesFor. Afterwards KsBrowserManager is told which files have gone or been added; trash,
// move and copy also drop stale entries from the browser cache.
QStringList uniquePaths(const QList<KsThumbItem*>& items)
{
    QStringList paths;
    // The set answers the lookup while the list keeps the order: the paths A, B, A come out as A,
    // B.
    QSet<QString> seen;
    for (const KsThumbItem* item : items) {
        const QString path = item->path();
        if (!seen.contains(path)) {
            seen.insert(path);
            paths << path;
        }
    }
    return paths;
}

// Null without an application or a main window. closeOpenImages hands the result on to the image
// manager as it is.
KsStatus* mainStatusFor(QWidget* widget)
{
    KsApplication* app = KsApplication::instance();
    KsMainWindow* window = app ? app->mainWindowFor(widget) : nullptr;
    return window ? window->status() : nullptr;
}

// Falls back to the widget itself, so the dialog still gets a parent when there is no main window.
QWidget* mainWindowOf(QWidget* widget)
{
    KsApplication* app = KsApplication::instance();
    KsMainWindow* window = app ? app->mainWindowFor(widget) : nullptr;
    return window ? static_cast<QWidget*>(window) : widget;
}

void invalidateFiles(const QStringList& paths)
{
    if (KsBrowserCache* cache = KsBrowserCache::instance(); cache && !paths.isEmpty())
        cache->invalidateFiles(paths);
}

// Replaces characters with a meaning in HTML, such as the ampersand and angle brackets, so that a
// file name put into a message is not read as markup.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The boxes of the runs' questions.
Ops::Confirm boxesFor(QWidget* parent)
{
    // The parent is captured as a bare pointer, so it must outlive the run that holds this
    // function. A true answer lets the run continue.
    return [parent](Ops::Question question, const QStringList& files) {
        using Q = Ops::Question;
        // value(0) gives an empty string for an empty list, where at(0) would be out of range.
        const QString file = files.value(0);
        const QString ok = KsThumbLayout::tr("OK");
        const QString cancel = KsThumbLayout::tr("Cancel");
        switch (question) {
        case Q::Overwrite:
            return KsThumbLayout::confirmFiles(parent, files, KsThumbLayout::tr("Confirm overwrite"),
                                               KsThumbLayout::tr("The following files already exist and will be OVERWRITTEN:"));
        case Q::MoveFailed:
            return KsMessageBox::confirm(
                parent, KsThumbLayout::tr("Unable to move file '%1';  check permissions.  Continue?").arg(escaped(ksFileNameOf(file))),
                ok, cancel);
        case Q::CopyFailed:
            return KsMessageBox::confirm(
                parent, KsThumbLayout::tr("Unable to copy file '%1'; check permissions.  Continue?").arg(escaped(ksFileNameOf(file))),
                ok, cancel);
        case Q::TooManyCopies:
            return KsMessageBox::confirm(parent, KsThumbLayout::tr("Too many copies for %1.  Continue?").arg(escaped(file)), ok,
                                         cancel);
        case Q::Cancelled:
            break;
        }
        // Cancelled arrives here because it has nothing to ask: the user is given a notice and the
        // answer is false.
        KsMessageBox::showInformation(parent, KsThumbLayout::tr("Operation cancelled"), KsThumbLayout::tr("Information"));
        return false;
    };
}

} // namespace

QStringList KsThumbLayout::companionFiles(const QString& path) const
{
    return Ops::companionFiles(path, m_showRawPlusJPEG);
}

// Subfolder files are left out of the names shown, but the caller's list is unchanged and still
// includes them. With three files, one of them in a subfolder, the box shows two names and
// "Proceed" covers all three. When no name is left to show, the answer is true without a question.
bool KsThumbLayout::confirmFiles(QWidget* parent, const QStringList& files, const QString& title,
                                 const QString& message)
{
    QStringList names;
    for (const QString& file : files) {
        if (!Ops::isSubfolderFile(file))
            names << ksFileNameOf(file);
    }
    if (names.isEmpty())
        return true;
    KsListBox box(parent);
    box.setTitle(title);
    box.setMinimumWidth(ksScaled(450));
    box.setMessage(message);
    box.setItems(names);
    return box.showItems(parent, tr("Proceed"), tr("Cancel"));
}

// True means that the caller may go on: nothing was open, or the user agreed and the closing was
// not stopped. False means that the user declined or closeImages reported false.
bool KsThumbLayout::closeOpenImages(QWidget* parent, const QList<KsThumbItem*>& items, bool askSave)
{
    QList<KsImageRef> images;
    for (const KsThumbItem* item : items) {
        if (item->path().isEmpty())
            continue;
        for (const KsImageProxy& proxy : KsImageProxy::openProxiesOf(item->path(), 0)) {
            const KsImageRef image = proxy.image();
            // Several proxies, of one path or of different items, can lead to the same image; the
            // check keeps it from being closed twice.
            if (image && !images.contains(image))
                images << image;
        }
    }
    if (images.isEmpty())
        return true;
    if (!KsMessageBox::confirm(parent, tr("Close selected images and proceed?"), tr("Yes"), tr("No")))
        return false;
    KsImageManager* manager = KsImageManager::instance();
    KsStatus* status = mainStatusFor(parent);
    // With askSave, as for a move, the result of closeImages decides, so the command can still be
    // stopped here. Without it, as for the trash, the images are closed one after another and the
    // answer is true.
    if (askSave)
        return manager->closeImages(images, status);
    for (const KsImageRef& image : images)
        manager->closeImage(image, false, status);
    return true;
}

// Returns the files that were really deleted, not those asked for, so the caller can announce
// exactly these. Failures are listed in a box that offers no choice, as its cancel text is empty.
QStringList KsThumbLayout::deleteFiles(const QStringList& files, KsStatus* status, QWidget* parent)
{
    QStringList failed;
    const QStringList deleted = Ops::removeFiles(files, status, failed);
    if (!failed.isEmpty()) {
        KsListBox box;
        box.setTitle(tr("Deletion error"));
        box.setMessage(tr("The following files could not be deleted. Check permissions."));
        box.setItems(failed);
        box.showItems(parent, tr("OK"), QString());
    }
    return deleted;
}

QStringList KsThumbLayout::companionsOf(const QStringList& paths) const
{
    return Ops::companionsOf(paths, m_showRawPlusJPEG);
}

// Move to trash

void KsThumbLayout::trashSelectedItems()
{
    const QList<KsThumbItem*> items = currentActionItems();
    const QStringList paths = uniquePaths(items);
    // The paths are tested first, so an empty selection raises no question about closing images.
    if (paths.isEmpty() || !closeOpenImages(this, items, false))
        return;
    const QStringList files = companionsOf(paths);
    QString message = tr("The following files will be moved to the trash: ");
    // One path without a recycle bin is enough for the warning: with five images of which four
    // have one, the note is added. The test looks at the images' own paths, not at their
    // companions.
    if (!std::all_of(paths.begin(), paths.end(), Ops::hasRecycleBin)) {
        message += tr("PLEASE NOTE: A trash can or recycle bin does not appear to be available for all files. ");
        message += tr("Those files will be permanently DELETED instead of moved to the trash. ");
    }
    // The answer replaces the full list, so files the user leaves out are not trashed. The images
    // have been closed by then and stay closed after an empty choice.
    const QStringList chosen = KsFileListDlg::instance(QStringLiteral("trash"))->exec(this, message, files);
    if (!chosen.isEmpty())
        trashFiles(chosen);
}

void KsThumbLayout::trashFiles(const QStringList& chosen)
{
    KsOverrideCursor cursor;
    try {
        // Queued work is cleared before the files go, so that it does not reach for files being
        // moved away.
        workQueue()->clear(true);
        const std::unique_ptr<KsStatusDlg> status = std::make_unique<KsStatusDlg>(mainWindowOf(this));
        QStringList trashed;
        QStringList failed;
        Ops::trashItems(chosen, trashed, failed, status.get());
        // Files that could not be trashed are deleted after a second question, and the deleted
        // ones join the trashed list. If eight of ten files are trashed and one of the other two
        // is then deleted, nine are announced below.
        if (!failed.isEmpty()
            && confirmFiles(this, failed, tr("Move to trash failed"),
                            tr("The following files could not be moved to the trash.")
                                + tr("  Would you like to permanently delete them instead?")))
            trashed += deleteFiles(failed, status.get(), this);
        // The cache is cleaned before the notice goes out, so that whoever reacts to the notice
        // does not find the old entries.
        invalidateFiles(trashed);
        if (!trashed.isEmpty())
            KsBrowserManager::instance()->notifyFilesRemoved(trashed);
    } catch (const KsEx& e) {
        // The cursor is declared outside the try block so that it can be released here; otherwise
        // the error box would appear under the override cursor.
        cursor.release();
        KsMessageBox::showError(this, tr("Exception during move to trash: %1").arg(escaped(e.message())), tr("Error"));
    } catch (...) {
        cursor.release();
        KsMessageBox::showError(this, tr("Exception during move to trash.  Unspecified error."), tr("Error"));
    }
}

// Move or copy

void KsThumbLayout::moveImages(QString folder)
{
    moveOrCopyImages(folder, true);
}

void KsThumbLayout::moveOrCopyImages(QString folder, bool move)
{
    if (m_folderPath.isEmpty())
        return;
    // Checked before the items are collected, so no image is closed for a move that would go
    // nowhere.
    if (m_folderPath == folder) {
        KsMessageBox::showError(this, tr("Source and destination folders are the same"), tr("Error"));
        return;
    }
    const QList<KsThumbItem*> items = actionItems(nullptr);
    if (items.isEmpty()) {
        KsMessageBox::showError(this, tr("No images are selected"), tr("Error"));
        return;
    }
    const QStringList paths = uniquePaths(items);
    // Closing applies to a move alone, since a copy leaves the source files in place.
    if (move && !closeOpenImages(this, items, true))
        return;
    QStringList files = companionsOf(paths);
    const QString name = escaped(ksFileName(folder));
    if (move) {
        // A move takes the whole list or nothing. For a copy, the user's choice in the dialog
        // replaces the list.
        if (!confirmFiles(this, files, tr("Confirm move"), tr("The following items will be MOVED to folder '%1'").arg(name)))
            return;
    } else {
        files = KsFileListDlg::instance(QStringLiteral("copy"))
                    ->exec(this, tr("The following items will be COPIED to folder '%1'").arg(name), files);
        if (files.isEmpty())
            return;
    }
    Ops run(move ? Ops::Kind::Move : Ops::Kind::Copy, files, boxesFor(this));
    // When planning answers false, the command returns before the run starts, and finishMoveOrCopy
    // is not called.
    if (!run.planDestinations(folder))
        return;
    if (move)
        workQueue()->clear(true);
    run.run(m_statusDlg);
    finishMoveOrCopy(run);
}

// Every exit of a move or copy ends here, so what was done is announced
// and the moved files' sources are gone also after a Cancel.
void KsThumbLayout::finishMoveOrCopy(KsFileOperations& run)
{
    const bool move = run.kind() == Ops::Kind::Move;
    if (move) {
        // Cleared a second time, as work may have been queued during the run and the sources are
        // about to be removed.
        workQueue()->clear(true);
        // Has to come before the status ends, because the removal still uses the dialog.
        run.removeCopiedSources(m_statusDlg);
    }
    m_statusDlg->end();
    // Replaced files keep their paths but have new contents, so their cache entries are as stale
    // as those of the handled files.
    invalidateFiles(run.handled() + run.replaced());
    KsBrowserManager* manager = KsBrowserManager::instance();
    // A copy leaves its sources where they are, so removals are announced for a move alone;
    // created files are announced for both kinds.
    if (move && !run.handled().isEmpty())
        manager->notifyFilesRemoved(run.handled());
    if (!run.created().isEmpty())
        manager->notifyFilesAdded(run.created());
}

// Duplicate

void KsThumbLayout::duplicateSelectedItems()
{
    if (m_folderPath.isEmpty())
        return;
    const QList<KsThumbItem*> items = actionItems(nullptr);
    if (items.isEmpty()) {
        KsMessageBox::showError(this, tr("No images are selected"), tr("Error"));
        return;
    }
    const QStringList paths = uniquePaths(items);
    const QStringList files = KsFileListDlg::instance(QStringLiteral("dup"))
                                  ->exec(this, tr("The following items will be duplicated: "), companionsOf(paths));
    if (files.isEmpty())
        return;
    Ops run(Ops::Kind::Duplicate, files, boxesFor(this));
    // The plan works from the images' paths, while the run was built with the files the user
    // picked from the images and their companions.
    run.planDuplicates(paths, m_showRawPlusJPEG);
    run.run(m_statusDlg);
    m_statusDlg->end();
    // Duplicating takes no file away, so there is no removal to announce, just the files that were
    // created.
    if (!run.created().isEmpty())
        KsBrowserManager::instance()->notifyFilesAdded(run.created());
}
