// The folder tree's context menu and the folder operations it offers.
#include "browser/KsFolderTree.h"

#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsIngestDialog.h"
#include "browser/KsThumbLayout.h"
#include "core/KsDriveEject.h"
#include "core/KsEx.h"
#include "core/KsOverrideCursor.h"
#include "core/KsPathUtils.h"
#include "core/KsRecycleBin.h"
#include "io/KsFolderTree.h"
#include "widgets/KsInputBox.h"
#include "widgets/KsMenu.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// The function-local static is built on first use, and returning a reference lets
// setRecycleBinTestForTests assign to the same object that hasRecycleBin reads.
KsFolderTree::RecycleBinTest& recycleBinTest()
{
    static KsFolderTree::RecycleBinTest test;
    return test;
}

bool hasRecycleBin(const QString& path)
{
    // The hook is checked for a target before it is called, because calling an empty std::function
    // throws std::bad_function_call.
    return recycleBinTest() ? recycleBinTest()(path) : ksHasRecycleBin(path);
}

// A folder's name as the boxes show it: they are rich text.
QString shownName(const QString& path)
{
    return ksFileName(path).toHtmlEscaped();
}

// Used for what is not cut down to a file name first: whole paths, typed names and exception
// messages. A typed name such as "R&D" goes into the box as "R&amp;D", so it shows as typed
// instead of being read as markup.
QString shownText(const QString& text)
{
    return text.toHtmlEscaped();
}

// Rejects names that would not mean exactly one new entry directly below a folder: "." and ".."
// lead to existing folders, and "a/b" would make QDir::mkpath create two levels. An empty name is
// not rejected here, since the callers take it as a cancel. Names such as ".hidden" pass.
bool isInvalidName(const QString& name)
{
    return name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
           || name.contains(QLatin1Char('\\'));
}

// The root folder and the user's home stay out of eject and trash.
bool isProtectedPath(const QString& path)
{
    // Both sides go through ksNativePath so that the same folder is compared in the same form. The
    // match is exact: folders below the home folder are not covered.
    const QString native = ksNativePath(path);
    return native == ksNativePath(QStringLiteral("/")) || native == ksNativePath(QDir::homePath());
}

// The wording depends on the same flag that later selects the way of removal, so the value passed
// here and the one passed to removeFolderFiles must agree.
QString trashQuestion(const QString& path, bool toTrash)
{
    if (toTrash)
        return KsFolderTree::tr("Move folder '%1' and its contents to the trash?").arg(shownName(path));
    return KsFolderTree::tr(
               "The drive containing folder '%1' does not appear to support a trash can or recycle bin.  ")
               .arg(shownName(path))
           + KsFolderTree::tr("The folder and its contents will be deleted permanently.  Proceed?");
}

bool confirmed(QWidget* parent, const QString& question)
{
    return KsMessageBox::confirm(parent, question, KsFolderTree::tr("Yes"), KsFolderTree::tr("No"));
}

// Joins without checking the name, so the name must come from ksFileName or have passed
// isInvalidName; otherwise the result could point outside the folder.
QString childPath(const QString& folder, const QString& name)
{
    return ksNativePath(folder + QLatin1Char('/') + name);
}

} // namespace

// The hook is shared by all trees of the process, so a test that sets it has to pass an empty
// function afterwards to bring ksHasRecycleBin back.
void KsFolderTree::setRecycleBinTestForTests(RecycleBinTest test)
{
    recycleBinTest() = std::move(test);
}

// --- The menu ----------------------------------------------------------------------------------

QAction* KsFolderTree::addMenuEntry(const QString& text, void (KsFolderTree::*slot)())
{
    QAction* action = m_contextMenu->addAction(text);
    connect(action, &QAction::triggered, this, slot);
    // Entries go into the list so that contextAction can find them. Separators are added to the
    // menu directly and never appear in it.
    m_menuActions << action;
    return action;
}

// The order of the calls is the order shown. A new entry also needs a line in enableMenuEntries,
// or it stays enabled whatever item the menu opened on.
void KsFolderTree::buildContextMenu()
{
    m_contextMenu = new KsMenu(this);
    addMenuEntry(tr("Add to Favorites"), &KsFolderTree::addToFavorites);
    addMenuEntry(tr("Remove from Favorites"), &KsFolderTree::removeFromFavorites);
    m_contextMenu->addSeparator();
    addMenuEntry(tr("Eject drive"), &KsFolderTree::ejectDrive);
    m_contextMenu->addSeparator();
    addMenuEntry(tr("New subfolder..."), &KsFolderTree::newFolder);
    addMenuEntry(tr("Rename folder..."), &KsFolderTree::renameFolder);
    addMenuEntry(tr("Move selected folder here"), &KsFolderTree::moveFolder);
    addMenuEntry(tr("Copy selected folder here"), &KsFolderTree::copyFolder);
    addMenuEntry(tr("Move to trash"), &KsFolderTree::trashFolder);
    m_contextMenu->addSeparator();
    addMenuEntry(tr("Move selected images here"), &KsFolderTree::moveImages);
    addMenuEntry(tr("Copy selected images here"), &KsFolderTree::copyImages);
}

// The translated text is the key, so callers pass tr() of the same source string that
// buildContextMenu used.
QAction* KsFolderTree::contextAction(const QString& text) const
{
    for (QAction* action : m_menuActions)
        if (action->text() == text)
            return action;
    return nullptr;
}

void KsFolderTree::showContextMenu(const QPoint& position)
{
    // itemAt gives null over blank space, and then every entry ends up disabled. Both items are
    // stored in members because the slots take no arguments and read them when an entry is chosen;
    // they must be set before enableMenuEntries uses them.
    m_menuItem = itemAt(position);
    m_menuCurrentItem = currentItem();
    enableMenuEntries();
    // The position belongs to the viewport, so the viewport does the mapping, not the tree widget.
    // The menu opens 12 pixels left of and above the point: a click at global (100, 80) puts it at
    // (88, 68).
    m_contextMenu->popup(viewport()->mapToGlobal(position) - QPoint(12, 12));
}

void KsFolderTree::enableMenuEntries()
{
    QTreeWidgetItem* item = m_menuItem;
    QTreeWidgetItem* current = m_menuCurrentItem;
    const QString path = itemPath(item);
    const bool drive = isDriveItem(item);
    // Only a coarse test: two different items, with a source that is not a drive. How the paths
    // relate is left to moveFolder and copyFolder. With "/a/b" current and the menu on "/a", the
    // move entry is enabled and moveFolder then refuses, since the folder is already there.
    const bool folderHere = item && current && item != current && !isDriveItem(current);
    // The order of the tests matters, as the view may be null. Images can be dropped only into a
    // folder other than the one the view shows.
    const bool imagesHere = item && m_thumbLayout && !m_thumbLayout->selectedPaths().isEmpty()
                            && m_thumbLayout->folderPath() != path;
    const bool guarded = item && isProtectedPath(path);
    // The result of contextAction is used without a null test here and below, so each text must
    // match one in buildContextMenu exactly.
    contextAction(tr("Add to Favorites"))->setEnabled(item);
    // In favourites mode only the top-level items are favourites; anything deeper is an ordinary
    // subfolder of one and cannot be removed from the list.
    contextAction(tr("Remove from Favorites"))->setEnabled(m_mode == 1 && item && !item->parent());
    contextAction(tr("Eject drive"))->setEnabled(drive && !guarded);
    contextAction(tr("New subfolder..."))->setEnabled(item && (item->flags() & Qt::ItemIsEnabled));
    contextAction(tr("Rename folder..."))->setEnabled(item && !drive);
    contextAction(tr("Move selected folder here"))->setEnabled(folderHere);
    contextAction(tr("Copy selected folder here"))->setEnabled(folderHere);
    contextAction(tr("Move to trash"))->setEnabled(item && !drive && !guarded);
    contextAction(tr("Move selected images here"))->setEnabled(imagesHere);
    contextAction(tr("Copy selected images here"))->setEnabled(imagesHere);
}

// The message is shown as rich text, so callers escape the names and paths they put into it.
void KsFolderTree::showFolderError(const QString& message)
{
    KsMessageBox::showError(this, message, KsMessageBox::tr("Error"));
}

// Rename, move and trash call this once the user has answered and before they touch the disk, so
// that no queued request of the view is left to run on paths about to vanish. Copying leaves the
// source where it is and does without it.
void KsFolderTree::clearViewQueue()
{
    if (m_thumbLayout)
        m_thumbLayout->workQueue()->clear(true);
}

// --- Favourites, ingest and eject --------------------------------------------------------------

void KsFolderTree::addToFavorites()
{
    if (m_menuItem)
        KsBrowserFavoritesMgr::instance()->addFolder(itemPath(m_menuItem));
}

// Works by path alone and leaves this tree's items untouched; the favourites manager gets the
// change.
void KsFolderTree::removeFromFavorites()
{
    if (m_menuItem)
        KsBrowserFavoritesMgr::instance()->removeFolder(itemPath(m_menuItem));
}

void KsFolderTree::ingest()
{
    if (!m_menuItem)
        return;
    KsIngestDialog dialog(this);
    dialog.run(this, itemPath(m_menuItem), QStringList());
}

// A drive here is a mounted volume at the tree's top level.
void KsFolderTree::ejectDrive()
{
    if (!m_menuItem) {
        showFolderError(tr("Cannot eject:  No drive selected."));
        return;
    }
    const QString path = itemPath(m_menuItem);
    if (!isDriveItem(m_menuItem)) {
        showFolderError(tr("Cannot eject '%1'; it is not a drive").arg(shownText(path)));
        return;
    }
    // Each way out releases the cursor by hand before a box opens or the change is announced, so
    // that the user does not meet the error box under the override cursor.
    KsOverrideCursor cursor;
    try {
        ksEjectDrive(path);
    } catch (const KsEx& error) {
        cursor.release();
        showFolderError(tr("Exception during eject: %1").arg(shownText(error.message())));
        return;
    } catch (...) {
        // Nothing may escape from a slot, since Qt does not support exceptions passing through its
        // event loop.
        cursor.release();
        showFolderError(tr("Exception during eject: Unspecified reason"));
        return;
    }
    cursor.release();
    // Reached only when ksEjectDrive returned without throwing. No item is removed here, so the
    // trees depend on this announcement.
    KsBrowserManager::instance()->notifyFolderRemoved(path);
}

// --- Names -------------------------------------------------------------------------------------

QString KsFolderTree::askFolderName(QWidget* parent, const QString& label, const QString& folder,
                                    const QString& initialName)
{
    // The order of the tests decides the message: ".." exists in every folder, so the validity
    // test has to come before the existence test. QDir::exists also finds plain files, so a file
    // of that name blocks it too. The name is known to be free only at the moment of the test.
    for (;;) {
        const QString name = KsInputBox::getText(parent, label, initialName, tr("OK"), tr("Cancel"));
        if (name.isEmpty())
            return QString();
        if (isInvalidName(name))
            KsMessageBox::showError(parent, tr("The name '%1' is invalid").arg(shownText(name)),
                                    KsMessageBox::tr("Error"));
        else if (QDir(folder).exists(name))
            KsMessageBox::showError(
                parent, tr("The folder '%1' already exists.  Please choose another name.").arg(shownText(name)),
                KsMessageBox::tr("Error"));
        else
            return name;
    }
}

// Unlike askFolderName this does not look for a clash. renameFolder does so afterwards and gives
// up with an error instead of asking again; an unchanged name ends there too, because the folder
// itself is found.
QString KsFolderTree::askNewName(const QString& oldName)
{
    const QString label = tr("Enter new name for folder '%1':").arg(oldName);
    for (;;) {
        const QString name = KsInputBox::getText(this, label, oldName, tr("OK"), tr("Cancel"));
        if (name.isEmpty() || !isInvalidName(name))
            return name;
        showFolderError(tr("The name '%1' is invalid").arg(shownText(name)));
    }
}

void KsFolderTree::newFolder()
{
    if (!m_menuItem) {
        showFolderError(tr("No folder selected"));
        return;
    }
    // The path is copied before the question opens, and nothing after the question uses the item.
    const QString parentPath = itemPath(m_menuItem);
    const QString name = askFolderName(
        this, tr("Enter a name for the new subfolder of '%1':").arg(ksFileName(parentPath)), parentPath,
        QStringLiteral("NewFolder"));
    if (name.isEmpty())
        return;
    // mkpath also succeeds when the folder already exists, so one that appeared since the name was
    // checked is not an error.
    if (!QDir(parentPath).mkpath(name)) {
        showFolderError(tr("Could not create folder '%1'.  Check permissions.").arg(shownText(name)));
        return;
    }
    const QString newPath = childPath(parentPath, name);
    showPath(newPath);
    KsBrowserManager::instance()->notifyFolderCreated(newPath);
}

void KsFolderTree::renameFolder()
{
    if (!m_menuItem) {
        showFolderError(tr("No folder selected"));
        return;
    }
    QTreeWidgetItem* item = m_menuItem;
    const QString oldPath = itemPath(item);
    const QString oldName = ksFileName(oldPath);
    const QString newName = askNewName(oldName);
    if (newName.isEmpty())
        return;
    clearViewQueue();
    // The QDir starts on the folder itself and cdUp turns it into the parent, so that the names
    // below are relative to it. For "/p/Old" it becomes "/p", and renaming "Old" to "New" gives
    // "/p/New".
    QDir parent(oldPath);
    if (!parent.cdUp()) {
        showFolderError(tr("Unable to locate parent folder"));
        return;
    }
    if (parent.exists(newName)) {
        showFolderError(tr("The folder '%1' already exists").arg(shownText(newName)));
        return;
    }
    if (!parent.rename(oldName, newName)) {
        showFolderError(
            tr("Unable to rename '%1' to '%2'.  Check permissions").arg(shownText(oldName), shownText(newName)));
        return;
    }
    const QString newPath = ksNativePath(parent.absoluteFilePath(newName));
    // The item may have gone while the question was open.
    if (m_menuItem == item) {
        // The path and the label are stored separately, so both have to be set, and only after the
        // rename on disk has succeeded.
        setItemPath(item, newPath);
        item->setText(0, newName);
    }
    KsBrowserManager::instance()->notifyFolderRenamed(oldPath, newPath);
}

// --- Moving and copying folders ----------------------------------------------------------------

bool KsFolderTree::haveSourceAndDestination()
{
    if (!m_menuItem) {
        showFolderError(tr("You must specify a destination folder"));
        return false;
    }
    if (!m_menuCurrentItem) {
        showFolderError(tr("You must select a source folder"));
        return false;
    }
    return true;
}

void KsFolderTree::moveFolder()
{
    if (!haveSourceAndDestination())
        return;
    const QString source = itemPath(m_menuCurrentItem);
    const QString dest = itemPath(m_menuItem);
    // Three cases are refused before anything is asked. With source "/a", destination "/a/b" lies
    // inside it and "/a" is the folder itself. With source "/a/b", destination "/a" is already its
    // parent, so the move would end where it began.
    if (ksIsInsideDir(source, dest)) {
        showFolderError(tr("Cannot move folder:  folder '%1' is a subfolder of '%2'")
                            .arg(shownName(dest), shownName(source)));
        return;
    }
    if (ksStringsEqual(source, dest)) {
        showFolderError(tr("Cannot move folder '%1' to itself").arg(shownName(source)));
        return;
    }
    if (ksStringsEqual(ksParentPath(source), dest)) {
        showFolderError(tr("Folder '%1' is already a subfolder of '%2'").arg(shownName(source), shownName(dest)));
        return;
    }
    // The folder keeps its name: moving "/a/b" to "/c" gives "/c/b". This full path, not the
    // chosen folder, is what runFolderMove takes as its destination.
    const QString newPath = childPath(dest, ksFileName(source));
    if (!confirmed(this, tr("Folder '%1' and its contents will be moved to '%2'. Proceed?")
                             .arg(shownName(source), shownText(newPath))))
        return;
    clearViewQueue();
    runFolderMove(source, newPath);
}

// A cancelled move leaves the source in place and removes its partial
// copy, so the trees follow what is on disk rather than what was asked.
void KsFolderTree::runFolderMove(const QString& source, const QString& dest)
{
    KsOverrideCursor cursor;
    try {
        // The dialog belongs to the try block, so it is gone before a handler shows its error box
        // or the trees change.
        auto status = std::make_unique<KsStatusDlg>(this);
        ksMoveDir(source, dest, status.get());
    } catch (const KsEx& error) {
        cursor.release();
        showFolderError(tr("Move failed: %1").arg(shownText(error.message())));
        return;
    } catch (...) {
        cursor.release();
        showFolderError(tr("Move failed: Unspecified reason"));
        return;
    }
    // The two facts are read separately, so each tree change rests on its own evidence. After a
    // finished move both are true; after a cancelled one that left only the source, both are false
    // and nothing is changed or announced.
    const bool sourceGone = !QFileInfo::exists(source);
    const bool destMade = QFileInfo(dest).isDir();
    if (sourceGone)
        removePath(source);
    if (destMade)
        showPath(dest);
    if (sourceGone)
        KsBrowserManager::instance()->notifyFolderRemoved(source);
    if (destMade)
        KsBrowserManager::instance()->notifyFolderCreated(dest);
}

void KsFolderTree::copyFolder()
{
    if (!haveSourceAndDestination())
        return;
    const QString source = itemPath(m_menuCurrentItem);
    const QString dest = itemPath(m_menuItem);
    // The same refusals as for a move, except that the source's own parent is allowed, because a
    // copy can stand beside its source under another name.
    if (ksIsInsideDir(source, dest)) {
        showFolderError(tr("Cannot copy folder:  folder '%1' is a subfolder of '%2'")
                            .arg(shownName(dest), shownName(source)));
        return;
    }
    if (ksStringsEqual(source, dest)) {
        showFolderError(tr("Cannot copy folder '%1' to itself").arg(shownName(source)));
        return;
    }
    // The offered name is the source's own. Copying "/a/b" into "/a" offers "b", which is taken,
    // so the user has to enter another. Cancelling this box is the way out, as no further question
    // follows.
    const QString name = askFolderName(
        this,
        tr("A copy of folder '%1' will be created under folder '%2'.  Enter a name for the copy:")
            .arg(ksFileName(source), ksFileName(dest)),
        dest, ksFileName(source));
    if (name.isEmpty())
        return;
    runFolderCopy(source, childPath(dest, name));
}

// A copy that fails or is cancelled is removed whole rather than left
// half made; only a folder the copy itself made is removed.
void KsFolderTree::runFolderCopy(const QString& source, const QString& dest)
{
    // Has to be read before the copy starts; afterwards a folder the copy made could not be told
    // from one that was there already.
    const bool existed = QFileInfo::exists(dest);
    auto discard = [&] {
        if (existed)
            return;
        try {
            ksRemoveDirTree(dest, nullptr);
        } catch (const KsEx&) {
            // What cannot be removed stays; the tree is left unchanged.
        }
    };
    KsOverrideCursor cursor;
    bool cancelled = false;
    QString failure;
    try {
        auto status = std::make_unique<KsStatusDlg>(this);
        ksCopyDir(source, dest, status.get());
        // A normal return does not mean a complete copy, so the dialog is asked, and it must be
        // asked before the block ends and destroys it.
        cancelled = status->isCancelled();
    } catch (const KsEx& error) {
        failure = tr("Copy failed: %1").arg(shownText(error.message()));
    } catch (...) {
        failure = tr("Copy failed: Unspecified reason");
    }
    // Cancelling is silent, while a failure is reported. The partial copy is removed first, still
    // under the override cursor, and the box opens only after the release.
    if (cancelled || !failure.isEmpty()) {
        discard();
        cursor.release();
        if (!failure.isEmpty())
            showFolderError(failure);
        return;
    }
    cursor.release();
    showPath(dest);
    KsBrowserManager::instance()->notifyFolderCreated(dest);
}

// --- Trash -------------------------------------------------------------------------------------

// Without a trash on the folder's volume the user agreed to delete it
// outright; the trash itself never deletes.
bool KsFolderTree::removeFolderFiles(const QString& path, bool toTrash)
{
    // The trash call reports its result itself. For the outright deletion the disk is checked
    // instead, so a folder that is still there counts as a failure. Exceptions from either are
    // left to trashFolder.
    if (toTrash)
        return ksMoveToTrash(path);
    ksDeleteFolder(path, nullptr);
    return !QFileInfo::exists(path);
}

void KsFolderTree::trashFolder()
{
    if (!m_menuItem) {
        showFolderError(tr("Cannot move to trash: No item selected"));
        return;
    }
    QTreeWidgetItem* item = m_menuItem;
    const QString path = itemPath(item);
    // Asked once and used for both the question and the removal, so that what happens is what the
    // user agreed to.
    const bool toTrash = hasRecycleBin(path);
    if (!confirmed(this, trashQuestion(path, toTrash)))
        return;
    clearViewQueue();
    KsOverrideCursor cursor;
    QString failure;
    try {
        // A false result and an exception both end up in the failure text, which leaves one place
        // below to release the cursor and show the box.
        if (!removeFolderFiles(path, toTrash))
            failure = tr("The folder '%1' could not be moved to the trash").arg(shownName(path));
    } catch (const KsEx& error) {
        failure = tr("Exception in move to trash: %1").arg(shownText(error.message()));
    } catch (...) {
        failure = tr("Exception in move to trash: Unspecified reason");
    }
    cursor.release();
    if (!failure.isEmpty()) {
        showFolderError(failure);
        return;
    }
    // The pointer is compared, not followed, since the item may have gone while the question was
    // open. After that only the copied path is used.
    if (m_menuItem == item)
        deleteItem(item);
    // Cleared before the announcement, so that nothing run by it finds a pointer to the deleted
    // item.
    m_menuItem = nullptr;
    KsBrowserManager::instance()->notifyFolderRemoved(path);
}

// --- Images ------------------------------------------------------------------------------------

void KsFolderTree::moveImages()
{
    if (!m_menuItem) {
        showFolderError(tr("You must specify a destination folder"));
        return;
    }
    const QString path = itemPath(m_menuItem);
    // An item without a path, or a tree without a view, makes this a silent no-op; only a missing
    // item is reported.
    if (m_thumbLayout && !path.isEmpty())
        m_thumbLayout->moveImages(path);
}

void KsFolderTree::copyImages()
{
    if (!m_menuItem) {
        showFolderError(tr("You must specify a destination folder"));
        return;
    }
    const QString path = itemPath(m_menuItem);
    // The false argument selects copying, so the selected images stay in their folder.
    if (m_thumbLayout && !path.isEmpty())
        m_thumbLayout->moveOrCopyImages(path, false);
}
