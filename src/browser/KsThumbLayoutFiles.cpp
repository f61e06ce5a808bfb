// The folder view's file operations: trash, move, copy and duplicate whole
// images with their companions.
#include "browser/KsThumbLayout.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserListingRequest.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsFileListDlg.h"
#include "browser/KsFileOperations.h"
#include "browser/KsThumbItem.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsOverrideCursor.h"
#include "core/KsPathUtils.h"
#include "core/KsRecycleBin.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "formats/metadata/KsShadowXmp.h"
#include "image/manager/KsImageManager.h"
#include "io/KsFileUtils.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <memory>

namespace {

using Ops = KsFileOperations;

QStringList uniquePaths(const QList<KsThumbItem*>& items)
{
    QStringList paths;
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

KsStatus* mainStatusFor(QWidget* widget)
{
    KsApplication* app = KsApplication::instance();
    KsMainWindow* window = app ? app->mainWindowFor(widget) : nullptr;
    return window ? window->status() : nullptr;
}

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

void removeQuietly(const QString& path)
{
    try {
        ksRemoveFile(path);
    } catch (const KsEx&) {
        // the file stays; nothing depends on its removal
    }
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

// One move or copy: the files, their destinations, and what was done.
struct KsThumbLayout::CopyRun
{
    bool move = false;
    KsStatus* status = nullptr;
    QStringList files;
    QStringList dests;
    QStringList handled;
    QStringList created;
    // Sources of moves that had to copy; removed while cleaning up.
    QStringList copiedSources;
    QStringList copiedDests;
    // Destinations that held another file before.
    QStringList replaced;
};

QStringList KsThumbLayout::companionFiles(const QString& path) const
{
    return Ops::companionFiles(path, m_showRawPlusJPEG);
}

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

bool KsThumbLayout::closeOpenImages(QWidget* parent, const QList<KsThumbItem*>& items, bool askSave)
{
    QList<KsImageRef> images;
    for (const KsThumbItem* item : items) {
        if (item->path().isEmpty())
            continue;
        for (const KsImageProxy& proxy : KsImageProxy::openProxiesOf(item->path(), 0)) {
            const KsImageRef image = proxy.image();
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
    if (askSave)
        return manager->closeImages(images, status);
    for (const KsImageRef& image : images)
        manager->closeImage(image, false, status);
    return true;
}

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
    if (paths.isEmpty() || !closeOpenImages(this, items, false))
        return;
    const QStringList files = companionsOf(paths);
    QString message = tr("The following files will be moved to the trash: ");
    if (!std::all_of(paths.begin(), paths.end(), Ops::hasRecycleBin)) {
        message += tr("PLEASE NOTE: A trash can or recycle bin does not appear to be available for all files. ");
        message += tr("Those files will be permanently DELETED instead of moved to the trash. ");
    }
    const QStringList chosen = KsFileListDlg::instance(QStringLiteral("trash"))->exec(this, message, files);
    if (!chosen.isEmpty())
        trashFiles(chosen);
}

void KsThumbLayout::trashFiles(const QStringList& chosen)
{
    KsOverrideCursor cursor;
    try {
        workQueue()->clear(true);
        const std::unique_ptr<KsStatusDlg> status = std::make_unique<KsStatusDlg>(mainWindowOf(this));
        QStringList trashed;
        QStringList failed;
        Ops::trashItems(chosen, trashed, failed, status.get());
        if (!failed.isEmpty()
            && confirmFiles(this, failed, tr("Move to trash failed"),
                            tr("The following files could not be moved to the trash.")
                                + tr("  Would you like to permanently delete them instead?")))
            trashed += deleteFiles(failed, status.get(), this);
        invalidateFiles(trashed);
        if (!trashed.isEmpty())
            KsBrowserManager::instance()->notifyFilesRemoved(trashed);
    } catch (const KsEx& e) {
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
    if (move && !closeOpenImages(this, items, true))
        return;
    CopyRun run;
    run.move = move;
    run.files = companionsOf(paths);
    const QString name = escaped(ksFileName(folder));
    if (move) {
        if (!confirmFiles(this, run.files, tr("Confirm move"), tr("The following items will be MOVED to folder '%1'").arg(name)))
            return;
    } else {
        run.files = KsFileListDlg::instance(QStringLiteral("copy"))
                        ->exec(this, tr("The following items will be COPIED to folder '%1'").arg(name), run.files);
        if (run.files.isEmpty())
            return;
    }
    if (!prepareDestinations(run, folder))
        return;
    if (move)
        workQueue()->clear(true);
    run.status = m_statusDlg;
    run.status->begin(0, run.files.size(), true);
    run.status->showMessage(tr("Copying..."));
    for (int i = 0; i < run.files.size(); ++i) {
        if (!moveOrCopyFile(run, i))
            break;
    }
    finishMoveOrCopy(run);
}

// The destination of each file ("_Sorvane" for the subfolder files) and
// the user's word on those that hold another file; false on Cancel.
bool KsThumbLayout::prepareDestinations(CopyRun& run, const QString& folder)
{
    bool subfolder = false;
    for (const QString& file : run.files) {
        const bool own = Ops::isSubfolderFile(file);
        subfolder = subfolder || own;
        run.dests << folder + QLatin1Char('/') + (own ? QStringLiteral("_Sorvane/") : QString()) + ksFileNameOf(file);
    }
    QStringList overwrites;
    for (int i = 0; i < run.dests.size(); ++i) {
        const QString& dest = run.dests.at(i);
        if (!Ops::isSubfolderFile(dest) && QFileInfo::exists(dest) && !Ops::isSameFile(run.files.at(i), dest))
            overwrites << dest;
    }
    if (!overwrites.isEmpty()
        && !confirmFiles(this, overwrites, tr("Confirm overwrite"), tr("The following files already exist and will be OVERWRITTEN:")))
        return false;
    if (subfolder)
        ksTryMakePath(folder + QStringLiteral("/_Sorvane/"));
    return true;
}

bool KsThumbLayout::moveOrCopyFile(CopyRun& run, int index)
{
    const QString& source = run.files.at(index);
    const QString& dest = run.dests.at(index);
    if (source == dest)
        return true;
    run.status->showMessage(tr("Copying %1").arg(ksFileNameOf(source)));
    run.status->showProgress(index + 1, QString());
    if (run.status->isCancelled()) {
        KsMessageBox::showInformation(this, tr("Operation cancelled"), tr("Information"));
        return false;
    }
    const bool existed = QFileInfo::exists(dest);
    // A destination that is the source itself (a link to the folder, a
    // mount of it) would lose the file: it counts as a failure.
    using Result = Ops::MoveResult;
    Result result = Result::Failed;
    if (QFileInfo::exists(source) && !Ops::isSameFile(source, dest))
        result = run.move ? Ops::moveOver(source, dest) : (Ops::copyOver(source, dest) ? Result::Copied : Result::Failed);
    if (result == Result::Failed) {
        const QString name = escaped(ksFileNameOf(source));
        const QString question = run.move ? tr("Unable to move file '%1';  check permissions.  Continue?").arg(name)
                                          : tr("Unable to copy file '%1'; check permissions.  Continue?").arg(name);
        return KsMessageBox::confirm(this, question, tr("OK"), tr("Cancel"));
    }
    run.handled << source;
    run.created << dest;
    if (existed)
        run.replaced << dest;
    if (result == Result::Copied && run.move) {
        run.copiedSources << source;
        run.copiedDests << dest;
    }
    return true;
}

// Every exit of a move or copy ends here, so what was done is announced
// and the moved files' sources are gone also after a Cancel.
void KsThumbLayout::finishMoveOrCopy(CopyRun& run)
{
    if (run.move) {
        workQueue()->clear(true);
        run.status->showMessage(tr("Cleaning up..."));
        for (int i = 0; i < run.copiedSources.size(); ++i) {
            const QString& source = run.copiedSources.at(i);
            if (QFileInfo::exists(run.copiedDests.at(i)) && !Ops::isSameFile(source, run.copiedDests.at(i)))
                removeQuietly(source);
        }
    }
    run.status->end();
    invalidateFiles(run.handled + run.replaced);
    KsBrowserManager* manager = KsBrowserManager::instance();
    if (run.move && !run.handled.isEmpty())
        manager->notifyFilesRemoved(run.handled);
    if (!run.created.isEmpty())
        manager->notifyFilesAdded(run.created);
}

// Duplicate

QStringList KsThumbLayout::duplicateTargets(const QStringList& files, const QStringList& paths) const
{
    // Each companion follows its image's duplicate, so the duplicate
    // finds its own sidecars, preview and shadow XMP.
    QHash<QString, QString> targets;
    for (const QString& path : paths) {
        const QString copy = Ops::duplicatePath(path);
        const QStringList companions = companionFiles(path);
        for (int j = 0; j < companions.size(); ++j) {
            const QString& file = companions.at(j);
            if (targets.contains(file))
                continue;
            QString target;
            if (copy.isEmpty())
                target = QString();
            else if (j == 0)
                target = copy;
            else if (file.endsWith(QLatin1String(".preview"), Qt::CaseInsensitive))
                target = KsBrowserCache::subfolderPreviewPath(copy);
            else if (file.endsWith(QLatin1String(".shadow_xmp"), Qt::CaseInsensitive))
                target = shadowXmpPath(copy);
            else
                target = ksReplaceBaseName(file, ksBaseName(copy));
            targets.insert(file, target);
        }
    }
    QStringList result;
    for (const QString& file : files)
        result << targets.value(file);
    return result;
}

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
    const QStringList targets = duplicateTargets(files, paths);
    m_statusDlg->begin(0, files.size(), true);
    m_statusDlg->showMessage(tr("Duplicating..."));
    QStringList created;
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files.at(i);
        const QString& target = targets.at(i);
        if (target.isEmpty()) {
            if (!KsMessageBox::confirm(this, tr("Too many copies for %1.  Continue?").arg(escaped(file)), tr("OK"), tr("Cancel")))
                break;
            continue;
        }
        m_statusDlg->showMessage(tr("Duplicating %1").arg(ksFileNameOf(file)));
        m_statusDlg->showProgress(i + 1, QString());
        if (m_statusDlg->isCancelled()) {
            KsMessageBox::showInformation(this, tr("Operation cancelled"), tr("Information"));
            break;
        }
        if (QFile::copy(file, target)) {
            created << target;
        } else if (!KsMessageBox::confirm(this, tr("Unable to copy file '%1'; check permissions.  Continue?")
                                                    .arg(escaped(ksFileNameOf(file))),
                                          tr("OK"), tr("Cancel"))) {
            break;
        }
    }
    finishDuplicate(created);
}

void KsThumbLayout::finishDuplicate(const QStringList& created)
{
    m_statusDlg->end();
    if (!created.isEmpty())
        KsBrowserManager::instance()->notifyFilesAdded(created);
}
