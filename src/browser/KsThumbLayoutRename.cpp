// The folder view's renaming: images and their companions get new base
// names from a file-name template.
//
// A run renames in two phases: every file first moves to a unique
// temporary name in its own folder, then to its target. A target that is
// another file's old name is free by then, so renumbering never
// overwrites a file of the run; a real overwrite (a file outside the run)
// happens only by renaming over it after the user confirmed it.
#include "browser/KsThumbLayout.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsFileOperations.h"
#include "browser/KsRenameDialog.h"
#include "browser/KsThumbItem.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "formats/imageio/KsFileTemplate.h"
#include "formats/metadata/KsShadowXmp.h"
#include "io/KsFileUtils.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMessageBox.h"

#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QPair>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString contextId()
{
    return QStringLiteral("RenameDlg");
}

KsThumbLayout::RenameHook g_renameHook;

using FileId = QPair<quint64, quint64>;

bool fileId(const QString& path, FileId& id)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    id = FileId(quint64(info.st_dev), quint64(info.st_ino));
    return true;
}

QString renamingLine(const QString& from, const QString& to)
{
    return QStringLiteral("%1 --> %2").arg(ksFileNameOf(from), ksFileNameOf(to));
}

// A rename over whatever the target holds.
bool renameOver(const QString& from, const QString& to)
{
    if (g_renameHook && !g_renameHook(from, to))
        return false;
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A rename that fails when the target exists.
bool renameNew(const QString& from, const QString& to)
{
    if (g_renameHook && !g_renameHook(from, to))
        return false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without the flag: check, then rename.
    struct stat info;
    if (::lstat(target.constData(), &info) == 0)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

QString temporaryName(const QString& path)
{
    return ksCreateUniqueFile(QFileInfo(path).absolutePath(), QLatin1Char('.') + ksFileNameOf(path) + ".rename");
}

} // namespace

// What one template does: every file's old and new path (each image
// followed by its companions), and what the user must see.
struct KsThumbLayout::RenamePlan
{
    QStringList oldFiles;
    QStringList newFiles;
    // Of each entry, the index of its image's entry.
    QList<int> imageEntry;
    QStringList overwrites;
    QStringList renamings;
    QStringList collisions;
    // The sequence number after the round, stored once the files are
    // renamed.
    int nextSequence = 1;
};

void KsThumbLayout::setRenameHook(RenameHook hook)
{
    g_renameHook = std::move(hook);
}

void KsThumbLayout::renameSelectedItems()
{
    const QList<KsThumbItem*> items = currentActionItems();
    if (items.isEmpty())
        return;
    // An image and its open copies share a path; each file is renamed once.
    QStringList paths;
    for (const KsThumbItem* item : items) {
        if (!item->path().isEmpty() && !paths.contains(item->path()))
            paths << item->path();
    }
    RenamePlan plan;
    if (paths.isEmpty() || !planRenaming(items, paths, plan) || !confirmRenaming(plan))
        return;
    workQueue()->clear(true);
    applyRenaming(plan);
}

bool KsThumbLayout::planRenaming(const QList<KsThumbItem*>& items, const QStringList& paths, RenamePlan& plan)
{
    KsRenameDialog dialog(contextId());
    QString templateText = dialog.run(this, paths);
    for (;;) {
        if (templateText.isEmpty() || !closeOpenImages(this, items, true))
            return false;
        plan = RenamePlan();
        QString invalid;
        try {
            if (!buildRenamePlan(templateText, paths, plan, invalid)) {
                KsMessageBox::showError(this, tr("The name '%1' is invalid").arg(invalid.toHtmlEscaped()), tr("Error"));
                templateText = dialog.run(this, paths);
                continue;
            }
        } catch (const KsEx& e) {
            KsMessageBox::showError(this, e, tr("Error"));
            return false;
        }
        if (plan.collisions.isEmpty())
            return true;
        KsListBox box(this);
        box.setTitle(tr("Renaming collisions"));
        box.setMinimumWidth(ksScaled(450));
        box.setMessage(tr("The following renamings are not unique.  Please refine the naming template."));
        box.setItems(plan.collisions);
        if (!box.showItems(this, tr("Refine"), tr("Cancel")))
            return false;
        templateText = dialog.run(this, paths);
    }
}

bool KsThumbLayout::buildRenamePlan(const QString& templateText, const QStringList& paths, RenamePlan& plan,
                                    QString& invalid) const
{
    // The sequence counts in the context only until the files are renamed.
    KsFileTemplate context(contextId());
    context.saveSequence();
    QSet<QString> entered;
    for (const QString& path : paths) {
        // A file already renamed as another image's companion follows
        // that image only.
        if (entered.contains(path))
            continue;
        QString newBase;
        try {
            newBase = context.expand(templateText, path);
        } catch (...) {
            context.restoreSequence();
            throw;
        }
        if (!KsRenameDialog::isValidBaseName(newBase) || newBase.isEmpty()) {
            invalid = newBase;
            context.restoreSequence();
            return false;
        }
        const int image = plan.oldFiles.size();
        for (const QString& file : companionFiles(path)) {
            if (entered.contains(file))
                continue;
            entered.insert(file);
            QString target;
            if (file.endsWith(QLatin1String(".preview"), Qt::CaseInsensitive))
                target = KsBrowserCache::subfolderPreviewPathAfterRename(path, newBase);
            else if (file.endsWith(QLatin1String(".shadow_xmp"), Qt::CaseInsensitive))
                target = shadowXmpPathForRename(path, newBase);
            else
                target = ksReplaceBaseName(file, newBase);
            plan.oldFiles << file;
            plan.newFiles << target;
            plan.imageEntry << image;
        }
        plan.renamings << renamingLine(path, plan.newFiles.at(image));
    }
    plan.nextSequence = context.sequence();
    context.restoreSequence();
    findCollisions(plan);
    return true;
}

// Two files with one target, images first (the latest first), then the
// companions; and the targets that hold a file outside the run. A file
// that keeps its name counts as an overwrite and stays as it is.
void KsThumbLayout::findCollisions(RenamePlan& plan)
{
    QMultiHash<QString, int> owners;
    QStringList order;
    QSet<FileId> runFiles;
    for (int i = 0; i < plan.oldFiles.size(); ++i) {
        if (!owners.contains(plan.newFiles.at(i)))
            order << plan.newFiles.at(i);
        owners.insert(plan.newFiles.at(i), i);
        FileId id;
        if (fileId(plan.oldFiles.at(i), id))
            runFiles.insert(id);
    }
    for (const bool images : {true, false}) {
        for (const QString& target : order) {
            const QList<int> entries = owners.values(target);
            if (entries.size() < 2)
                continue;
            const bool imageTarget = plan.imageEntry.at(entries.first()) == entries.first();
            if (imageTarget != images)
                continue;
            for (int entry : entries)
                plan.collisions << renamingLine(plan.oldFiles.at(entry), target);
        }
    }
    for (int i = 0; i < plan.oldFiles.size(); ++i) {
        const QString& target = plan.newFiles.at(i);
        FileId id;
        if (KsFileOperations::isSubfolderFile(target) || !fileId(target, id))
            continue;
        if (target == plan.oldFiles.at(i) || !runFiles.contains(id))
            plan.overwrites << target;
    }
}

bool KsThumbLayout::confirmRenaming(const RenamePlan& plan)
{
    KsListBox box(this);
    box.setTitle(tr("Confirm renamings"));
    box.setMinimumWidth(ksScaled(450));
    box.setMessage(tr("The following images will be RENAMED.  This operation cannot be undone. "));
    box.setItems(plan.renamings);
    if (!box.showItems(this, tr("Rename"), tr("Cancel")))
        return false;
    return plan.overwrites.isEmpty()
        || confirmFiles(this, plan.overwrites, tr("Confirm overwrite"),
                        tr("The following files already exist and will be OVERWRITTEN:"));
}

void KsThumbLayout::applyRenaming(const RenamePlan& plan)
{
    const QSet<QString> confirmed(plan.overwrites.begin(), plan.overwrites.end());
    QList<int> moving;
    QStringList temporaries;
    // First phase: every file that changes its name moves aside. A failure
    // puts back what moved and renames nothing.
    for (int i = 0; i < plan.oldFiles.size(); ++i) {
        const QString& from = plan.oldFiles.at(i);
        if (from == plan.newFiles.at(i))
            continue;
        QString temporary;
        try {
            temporary = temporaryName(from);
        } catch (const KsEx&) {
            temporary.clear();
        }
        if (temporary.isEmpty() || !renameOver(from, temporary)) {
            if (!temporary.isEmpty())
                QFile::remove(temporary);
            for (int k = moving.size() - 1; k >= 0; --k)
                renameNew(temporaries.at(k), plan.oldFiles.at(moving.at(k)));
            KsMessageBox::showError(this, tr("Unabled to rename file '%1' to '%2'")
                                              .arg(from.toHtmlEscaped(), plan.newFiles.at(i).toHtmlEscaped()),
                                    tr("Error"));
            return;
        }
        moving << i;
        temporaries << temporary;
    }
    // Second phase: each file takes its target, replacing only what the
    // user confirmed (and the program's own subfolder files).
    QStringList renamedOld;
    QStringList renamedNew;
    for (int k = 0; k < moving.size(); ++k) {
        const QString& from = plan.oldFiles.at(moving.at(k));
        const QString& to = plan.newFiles.at(moving.at(k));
        const bool replace = confirmed.contains(to) || KsFileOperations::isSubfolderFile(to);
        if (replace ? renameOver(temporaries.at(k), to) : renameNew(temporaries.at(k), to)) {
            renamedOld << from;
            renamedNew << to;
            continue;
        }
        const QString kept = renameNew(temporaries.at(k), from) ? from : temporaries.at(k);
        KsMessageBox::showError(this, tr("Unabled to rename file '%1' to '%2'").arg(kept.toHtmlEscaped(), to.toHtmlEscaped()),
                                tr("Error"));
    }
    KsFileTemplate(contextId()).setSequence(plan.nextSequence);
    if (renamedOld.isEmpty())
        return;
    if (KsBrowserCache* cache = KsBrowserCache::instance())
        cache->invalidateFiles(renamedOld);
    KsBrowserManager::instance()->notifyFilesRenamed(renamedOld, renamedNew);
}
