/*
 * Exercises the folder tree's context menu from the press to the result on disk, in the trees and
 * in the managers' signals. The fixture builds a home, a trash and a mounted card inside the
 * temporary folder and answers the dialogs from m_names and m_yes, so a test sets those first and
 * then calls run(). That selects the source, opens the menu on the destination, triggers the entry
 * and lets the events settle. Afterwards a test compares the boxes, the files and a second tree
 * that had no part in the command.
 */
#include "FileOpsSupport.h"

#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserHistoryMgr.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsFolderTree.h"
#include "browser/KsIngestDialog.h"
#include "browser/KsVolumeWatcher.h"
#include "core/KsDriveEject.h"
#include "core/KsPathUtils.h"
#include "io/KsFolderTree.h"
#include "widgets/KsInputBox.h"
#include "widgets/KsMenu.h"
#include "widgets/KsStatusDlg.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <string>

// Lists compared as one text, for readable failures.
std::string joined(const QStringList& texts)
{
    return texts.join(" | ").toStdString();
}

namespace {

// In the order of the menu, without its separators. enabledEntries() walks this list, so results
// are compared in this order whatever order an expectation was put together in.
const QStringList kEntries = {"Add to Favorites",          "Remove from Favorites",     "Eject drive",
                              "New subfolder...",          "Rename folder...",          "Move selected folder here",
                              "Copy selected folder here", "Move to trash",             "Move selected images here",
                              "Copy selected images here"};

// What an input box asked and offered.
struct Prompt
{
    QString label;
    QString offered;
};

// A home with the standard folders, a trash and a mounted card inside the
// temporary folder, a folder view over the image folder, and a person who
// answers the input boxes from a list (cancelling when it runs out) and
// the questions with the answer the test sets.
class KsFolderTreeCommandsTest : public FileOpsFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, as the paths below are built inside its temporary folder.
        FileOpsFixture::SetUp();
        // The canonical path, so that a link in the way to the temporary folder cannot make the
        // tree's paths differ from the expected ones.
        m_root = ksNativePath(QDir(m_temp.path()).canonicalPath());
        // Saved in the same order in which TearDown puts them back by index; the two lists of
        // names have to match.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            m_saved << qgetenv(name);
        // The environment has to point into the temporary folder before the managers reload and
        // the trees are made. Otherwise the tests would work on the real home, and the trash test
        // on the real trash.
        qputenv("HOME", m_root.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_root + "/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_root + "/data").toLocal8Bit());
        for (const char* folder : {"Desktop", "Pictures", "Documents", "data"})
            makeFolder(folder);
        m_card = makeFolder("media/card");
        // Two mounts, the root and the card, in the format of the system's mount table. The
        // function set next reads m_mounts at each call, so the list can still change after it is
        // installed.
        m_mounts << "/dev/sda1 / ext4 rw 0 0" << "/dev/sdb1 " + m_card + " vfat rw 0 0";
        KsVolumeWatcher::setMountTableForTests([this] { return m_mounts; });
        KsFolderTree::setVolumeLabelsForTests([](const QString&) { return QString(); });
        KsBrowserFavoritesMgr::instance()->reloadForTests();
        KsBrowserHistoryMgr::instance()->reloadForTests();
        m_answer = [this](const ShownBox& box, QDialog* dialog) { return answer(box, dialog); };
    }
    void TearDown() override
    {
        // The trees are destroyed before the functions they call are reset, and the events they
        // leave behind are handled while the folders still exist.
        m_trees.clear();
        settleEvents();
        KsFolderTree::setRecycleBinTestForTests({});
        KsFolderTree::setVolumeLabelsForTests({});
        KsVolumeWatcher::setMountTableForTests({});
        ksSetEjectBackend(KsEjectBackend());
        ksSetDirRenameFunction(nullptr);
        // One test makes this folder read-only. The write permission has to be back before the
        // temporary folder is cleared, or its contents could not be removed.
        QFile::setPermissions(m_root + "/Pictures", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Leads the shared manager away from a folder that is about to disappear.
        KsBrowserManager::instance()->setCurrentFolder(QDir::rootPath());
        settleEvents();
        const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
        for (int i = 0; i < 3; ++i)
            qputenv(names[i], m_saved.at(i));
        FileOpsFixture::TearDown();
        // Reloaded once more after the environment is restored, so the shared managers do not keep
        // folders of the temporary home.
        KsBrowserFavoritesMgr::instance()->reloadForTests();
        KsBrowserHistoryMgr::instance()->reloadForTests();
    }

    // Returns true to accept a dialog and false to cancel it. Input boxes and the ingest dialog
    // are told by their type, confirmations by their title; other boxes, the errors among them,
    // are simply accepted.
    bool answer(const ShownBox& box, QDialog* dialog)
    {
        if (auto* input = qobject_cast<KsInputBox*>(dialog)) {
            m_prompts << Prompt{input->label()->text(), input->lineEdit()->text()};
            // Running out of names cancels the box. That also ends a command that keeps asking
            // after a refused name, so a test controls the number of prompts by the length of its
            // list.
            if (m_names.isEmpty())
                return false;
            input->lineEdit()->setText(m_names.takeFirst());
            return true;
        }
        if (auto* ingest = qobject_cast<KsIngestDialog*>(dialog)) {
            // The root and the files go into one flat list. The dialog is then cancelled, so
            // nothing is really ingested.
            m_ingested << ingest->sourceRoot() << ingest->selectedFiles();
            return false;
        }
        if (box.title.contains("Confirmation"))
            return m_yes;
        return true;
    }

    QString makeFolder(const QString& relative) const
    {
        const QString path = m_root + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return ksNativePath(path);
    }

    // A shown tree in the mode, its top level loaded.
    KsFolderTree& makeTree(int mode = 0)
    {
        // The vector holds pointers, so a reference returned earlier stays valid when a further
        // tree is added and the vector grows.
        m_trees.push_back(std::make_unique<KsFolderTree>());
        KsFolderTree& tree = *m_trees.back();
        tree.setMode(mode);
        tree.resize(400, 700);
        tree.show();
        tree.ensureRootsLoaded();
        settleEvents();
        return tree;
    }

    static QTreeWidgetItem* itemOf(const KsFolderTree& tree, const QString& path)
    {
        // Null when the tree has not loaded the path or no longer has it, so the result can be
        // tested like a bool. A folder that exists on disk is not found until its parent has been
        // opened.
        return tree.itemsForPath(path).value(0);
    }

    // Opens the menu over the item (empty space for null) and closes it
    // again; the tree keeps the items it opened on.
    static void openMenu(KsFolderTree& tree, QTreeWidgetItem* item)
    {
        // Near the lower left corner, where no row is expected in a tree 700 pixels high. The
        // assertion below fails if the rows do reach that far down.
        QPoint point(5, tree.viewport()->height() - 3);
        if (item) {
            // The scrolling has to come first, since the rectangle of an item depends on the
            // scroll position.
            tree.scrollToItem(item);
            point = tree.visualItemRect(item).center();
        }
        ASSERT_EQ(tree.itemAt(point), item);
        tree.showContextMenu(point);
        tree.contextMenu()->hide();
    }

    static QStringList enabledEntries(const KsFolderTree& tree)
    {
        QStringList enabled;
        for (const QString& text : kEntries)
            if (tree.contextAction(text)->isEnabled())
                enabled << text;
        return enabled;
    }

    // Selects the source, opens the menu on the destination and runs the
    // entry.
    void run(KsFolderTree& tree, const QString& current, const QString& item, const QString& entry)
    {
        // Both paths are selected once so that both rows exist before the menu opens. The source
        // is remembered as an item and made current again at the end, because the command takes
        // the selected folder as its source and the folder under the menu as its destination.
        tree.selectPath(item);
        settleEvents();
        QTreeWidgetItem* source = nullptr;
        if (!current.isEmpty()) {
            tree.selectPath(current);
            settleEvents();
            source = tree.currentItem();
            ASSERT_EQ(KsFolderTree::itemPath(source), current);
            tree.selectPath(item);
            settleEvents();
        }
        // The selected item: a folder may also be shown at the top level.
        QTreeWidgetItem* target = tree.currentItem();
        ASSERT_EQ(KsFolderTree::itemPath(target), item);
        if (source)
            tree.setCurrentItem(source);
        openMenu(tree, target);
        tree.contextAction(entry)->trigger();
        settleEvents();
    }

    // For a target already at hand, such as a drive at the top level. The current item is left as
    // it is.
    void run(KsFolderTree& tree, QTreeWidgetItem* target, const QString& entry)
    {
        openMenu(tree, target);
        tree.contextAction(entry)->trigger();
        settleEvents();
    }

    // In the order the boxes were shown, so a test can match a series of refusals with the names
    // that caused them.
    QStringList errors() const
    {
        QStringList texts;
        for (const ShownBox& box : m_boxes)
            if (box.title.contains("Error"))
                texts << box.message;
        return texts;
    }

    QString m_root, m_card;
    QList<QByteArray> m_saved;
    QStringList m_mounts;
    std::vector<std::unique_ptr<KsFolderTree>> m_trees;
    QStringList m_names;
    QList<Prompt> m_prompts;
    QStringList m_ingested;
    bool m_yes = true;
};

// Cancels the shown status dialog once its run over the files has begun.
void cancelWhenCopying(int files)
{
    // The command does not return while its status dialog is open, so the cancel has to come from
    // a timer that fires as the dialog handles events. It must be started before the command.
    auto* timer = new QTimer(qApp);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, files] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* status = qobject_cast<KsStatusDlg*>(widget);
            // A visible dialog is not enough: its range has to equal the number of files, which
            // marks the copying itself. Cancelling earlier would not test what becomes of a
            // half-made copy.
            if (status && status->isVisible() && status->progressBar()->maximum() == files) {
                status->cancelButtonClicked();
                // Stops after the first cancel, so a test that runs two commands has to call this
                // function before each of them.
                timer->stop();
                timer->deleteLater();
            }
        }
    });
    timer->start();
}

} // namespace

TEST_F(KsFolderTreeCommandsTest, TheMenuHoldsTenEntriesAndPopsUpLeftAndAboveThePress)
{
    KsFolderTree& tree = makeTree();
    QStringList texts;
    for (QAction* action : tree.contextMenu()->actions())
        texts << (action->isSeparator() ? QString("|") : action->text());
    QStringList expected = kEntries;
    // Inserted from the back, so the earlier positions still count in kEntries. The bars end up
    // before the image entries, before "New subfolder..." and before "Eject drive".
    expected.insert(8, "|");
    expected.insert(3, "|");
    expected.insert(2, "|");
    EXPECT_EQ(texts, expected);

    QTreeWidgetItem* pictures = tree.findTopLevelItem(m_root + "/Pictures");
    ASSERT_TRUE(pictures);
    const QPoint press = tree.visualItemRect(pictures).center();
    QTest::mouseClick(tree.viewport(), Qt::RightButton, Qt::NoModifier, press);
    EXPECT_TRUE(tree.contextMenu()->isVisible());
    // The menu opens 12 pixels left of and above the press: one at 100, 200 on the screen puts its
    // corner at 88, 188.
    EXPECT_EQ(tree.contextMenu()->pos(), tree.viewport()->mapToGlobal(press) - QPoint(12, 12));
    EXPECT_EQ(tree.menuItem(), pictures);
    tree.contextMenu()->hide();
}

TEST_F(KsFolderTreeCommandsTest, EntriesAreEnabledByTheItemsTheViewAndTheGuardedFolders)
{
    const QString a = makeFolder("Pictures/A"), b = makeFolder("Pictures/B");
    const QString image = makeJpeg("one.jpg", 8, 8);
    openView(m_images);
    KsFolderTree& tree = makeTree();
    tree.setThumbLayout(m_view.get());
    openMenu(tree, nullptr);
    EXPECT_EQ(joined(enabledEntries(tree)), joined(QStringList()));

    // Selecting a path loads the rows down to it. All three are visited first, because itemOf()
    // finds loaded rows alone, and then A is made the current folder.
    tree.selectPath(a);
    tree.selectPath(b);
    tree.selectPath(m_images);
    settleEvents();
    tree.setCurrentItem(itemOf(tree, a));

    const QStringList folder = {"Add to Favorites", "New subfolder...", "Rename folder...", "Move to trash"};
    const QStringList here = {"Move selected folder here", "Copy selected folder here"};
    // Puts a mixed set of entries into menu order, so that groups can simply be added up in the
    // expectations.
    auto inMenuOrder = [](const QStringList& texts) {
        QStringList ordered;
        for (const QString& text : kEntries)
            if (texts.contains(text))
                ordered << text;
        return ordered;
    };
    openMenu(tree, itemOf(tree, a)); // the selected folder itself
    EXPECT_EQ(joined(enabledEntries(tree)), joined(folder));
    openMenu(tree, itemOf(tree, b)); // no images selected
    EXPECT_EQ(joined(enabledEntries(tree)), joined(inMenuOrder(folder + here)));

    // With an image selected the two image entries join in for folder B. They stay off for the
    // folder the view shows, because the images are already there.
    select({image});
    openMenu(tree, itemOf(tree, b));
    EXPECT_EQ(joined(enabledEntries(tree)), joined(inMenuOrder(folder + here + QStringList({"Move selected images here", "Copy selected images here"}))));
    openMenu(tree, itemOf(tree, m_images)); // the folder the view shows
    EXPECT_EQ(joined(enabledEntries(tree)), joined(inMenuOrder(folder + here)));

    // A selected drive is never moved or copied; drives are ejected, not
    // renamed or trashed, and "/" and the home are guarded.
    tree.setCurrentItem(tree.findTopLevelItem(m_card));
    // The menu opens on an ordinary folder, so it is the drive as the selected source that rules
    // out both entries.
    openMenu(tree, itemOf(tree, b));
    EXPECT_FALSE(tree.contextAction("Move selected folder here")->isEnabled());
    EXPECT_FALSE(tree.contextAction("Copy selected folder here")->isEnabled());
    openMenu(tree, tree.findTopLevelItem(m_card));
    EXPECT_TRUE(tree.contextAction("Eject drive")->isEnabled());
    EXPECT_FALSE(tree.contextAction("Rename folder...")->isEnabled());
    EXPECT_FALSE(tree.contextAction("Move to trash")->isEnabled());
    // The root is a mount point like the card, yet it must not be offered for ejecting; neither it
    // nor the home may go to the trash.
    for (const QString& guarded : {QString("/"), m_root}) {
        openMenu(tree, tree.findTopLevelItem(guarded));
        EXPECT_FALSE(tree.contextAction("Eject drive")->isEnabled()) << guarded.toStdString();
        EXPECT_FALSE(tree.contextAction("Move to trash")->isEnabled()) << guarded.toStdString();
    }
    EXPECT_FALSE(tree.contextAction("Remove from Favorites")->isEnabled());

    // Added before the tree is made, so that the tree in mode 1, which shows the favourites, has
    // it at its top level.
    KsBrowserFavoritesMgr::instance()->addFolder(a);
    KsFolderTree& favourites = makeTree(1);
    openMenu(favourites, favourites.findTopLevelItem(a));
    EXPECT_TRUE(favourites.contextAction("Remove from Favorites")->isEnabled());
    favourites.contextAction("Remove from Favorites")->trigger();
    settleEvents();
    EXPECT_TRUE(KsBrowserFavoritesMgr::instance()->folders().isEmpty());
    EXPECT_FALSE(favourites.findTopLevelItem(a));
    run(tree, QString(), b, "Add to Favorites");
    EXPECT_EQ(KsBrowserFavoritesMgr::instance()->folders(), QStringList({b}));
}

TEST_F(KsFolderTreeCommandsTest, NewFolderNamesAreCheckedAndAskedAgain)
{
    const QString parent = makeFolder("Pictures/P");
    makeFolder("Pictures/P/Old");
    KsFolderTree& tree = makeTree();
    KsFolderTree& other = makeTree();
    // The second tree has to have the parent loaded; it is later expected to show the new folder
    // without a command of its own.
    other.selectPath(parent);
    QSignalSpy created(KsBrowserManager::instance(), &KsBrowserManager::folderCreated);
    // One name per prompt: the first four are refused with an error each and the fifth is
    // accepted, which makes five prompts and four errors.
    m_names = QStringList({"a/b", "..", "back\\slash", "Old", "Fresh"});
    run(tree, QString(), parent, "New subfolder...");
    ASSERT_EQ(m_prompts.size(), 5);
    for (const Prompt& prompt : m_prompts) {
        // A refused name is not offered again; each prompt starts from the same suggestion.
        EXPECT_EQ(prompt.offered, "NewFolder");
        EXPECT_EQ(prompt.label, "Enter a name for the new subfolder of 'P':");
    }
    EXPECT_EQ(joined(errors()), joined(QStringList({"<p>The name 'a/b' is invalid</p>", "<p>The name '..' is invalid</p>",
                                     "<p>The name 'back\\slash' is invalid</p>",
                                     "<p>The folder 'Old' already exists.  Please choose another name.</p>"})));
    const QString fresh = parent + "/Fresh";
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_TRUE(itemOf(tree, fresh));
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created.at(0).at(0).toString(), fresh);
    EXPECT_TRUE(itemOf(other, fresh));

    // A cancel creates nothing.
    m_prompts.clear();
    // No names are left, so the first prompt is cancelled: one prompt, no further signal, and the
    // folder still holds Fresh and Old.
    run(tree, QString(), parent, "New subfolder...");
    EXPECT_EQ(m_prompts.size(), 1);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"Fresh", "Old"}));
}

TEST_F(KsFolderTreeCommandsTest, RenamingRefusesBadAndTakenNamesAndRepathsTheTrees)
{
    const QString x = makeFolder("Pictures/X");
    makeFolder("Pictures/X/Sub");
    makeFolder("Pictures/Taken");
    KsFolderTree& tree = makeTree();
    KsFolderTree& other = makeTree();
    // Opens the second tree below X, so that a rename has to change the paths of children as well
    // as that of the folder itself.
    other.selectPath(x + "/Sub");
    QSignalSpy renamed(KsBrowserManager::instance(), &KsBrowserManager::folderRenamed);

    // The folder's own name counts as taken, just like that of its sibling. Each run gets a single
    // name, so any further prompt would be cancelled.
    m_names = QStringList({"X"});
    run(tree, QString(), x, "Rename folder...");
    m_names = QStringList({"Taken"});
    run(tree, QString(), x, "Rename folder...");
    EXPECT_EQ(joined(errors()), joined(QStringList({"<p>The folder 'X' already exists</p>", "<p>The folder 'Taken' already exists</p>"})));
    EXPECT_EQ(renamed.count(), 0);

    m_boxes.clear();
    m_prompts.clear();
    // The invalid name leads to a second prompt, which offers the current name X again and not the
    // refused text.
    m_names = QStringList({"..", "Y"});
    run(tree, QString(), x, "Rename folder...");
    ASSERT_EQ(m_prompts.size(), 2);
    EXPECT_EQ(m_prompts.at(1).offered, "X");
    EXPECT_EQ(m_prompts.at(1).label, "Enter new name for folder 'X':");
    EXPECT_EQ(joined(errors()), joined(QStringList({"<p>The name '..' is invalid</p>"})));
    const QString y = m_root + "/Pictures/Y";
    EXPECT_TRUE(QFileInfo(y + "/Sub").isDir());
    ASSERT_EQ(renamed.count(), 1);
    // The signal carries the old path first and the new one second; listeners need both to replace
    // the one by the other.
    EXPECT_EQ(renamed.at(0), QList<QVariant>({x, y}));
    QTreeWidgetItem* item = itemOf(tree, y);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(0), "Y");
    // The child has moved along from X/Sub to Y/Sub in a tree that took no part in the rename, and
    // no row is left under the old path.
    EXPECT_TRUE(itemOf(other, y + "/Sub"));
    EXPECT_TRUE(other.itemsForPath(x).isEmpty());
}

TEST_F(KsFolderTreeCommandsTest, FolderMovesAndCopiesThatCannotBeRefusedWithTheirNames)
{
    const QString a = makeFolder("Pictures/A"), b = makeFolder("Pictures/A/B");
    KsFolderTree& tree = makeTree();
    // Loads the rows of A and of B below it, which the cases use in both directions.
    tree.selectPath(b);
    settleEvents();
    struct Case
    {
        QString current, item, entry, error;
    };
    // B lies inside A. Putting A into B would place a folder inside itself, for a move and for a
    // copy alike, and moving B into A would change nothing; the three are refused with different
    // texts.
    const QList<Case> cases = {
        {a, b, "Move selected folder here", "Cannot move folder:  folder 'B' is a subfolder of 'A'"},
        {b, a, "Move selected folder here", "Folder 'B' is already a subfolder of 'A'"},
        {a, b, "Copy selected folder here", "Cannot copy folder:  folder 'B' is a subfolder of 'A'"},
    };
    for (const Case& c : cases) {
        m_boxes.clear();
        run(tree, c.current, c.item, c.entry);
        EXPECT_EQ(joined(errors()), joined(QStringList("<p>" + c.error + "</p>"))) << c.entry.toStdString();
    }
    // Copying B into its own parent asks for another name.
    m_boxes.clear();
    // The single name is the taken one. It is refused, the second prompt finds the list empty and
    // is cancelled, and A still holds nothing but B.
    m_names = QStringList({"B"});
    run(tree, b, a, "Copy selected folder here");
    ASSERT_EQ(m_prompts.size(), 2);
    EXPECT_EQ(m_prompts.at(0).offered, "B");
    EXPECT_EQ(m_prompts.at(0).label, "A copy of folder 'B' will be created under folder 'A'.  Enter a name for the copy:");
    EXPECT_EQ(joined(errors()), joined(QStringList({"<p>The folder 'B' already exists.  Please choose another name.</p>"})));
    EXPECT_EQ(QDir(a).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"B"}));

    // Without a menu item or a current item.
    m_boxes.clear();
    // Collapsing the tree frees room at the bottom, where openMenu() presses when it is to hit no
    // item.
    tree.collapseAll();
    tree.setCurrentItem(nullptr);
    openMenu(tree, nullptr);
    // Called by name, since the menu entries themselves are disabled without an item. The order
    // matters, because the errors below are compared in the order of these seven calls: three lack
    // a destination, two a folder, one an item and one a drive.
    for (const char* slot : {"moveFolder", "copyFolder", "moveImages", "newFolder", "renameFolder", "trashFolder",
                             "ejectDrive"})
        QMetaObject::invokeMethod(&tree, slot);
    tree.selectPath(a);
    settleEvents();
    QTreeWidgetItem* item = tree.currentItem();
    tree.setCurrentItem(nullptr);
    openMenu(tree, item);
    // Now there is a destination but no current item, so the eighth error asks for the source
    // instead.
    QMetaObject::invokeMethod(&tree, "moveFolder");
    EXPECT_EQ(joined(errors()), joined(QStringList({"<p>You must specify a destination folder</p>",
                                     "<p>You must specify a destination folder</p>",
                                     "<p>You must specify a destination folder</p>", "<p>No folder selected</p>",
                                     "<p>No folder selected</p>", "<p>Cannot move to trash: No item selected</p>",
                                     "<p>Cannot eject:  No drive selected.</p>",
                                     "<p>You must select a source folder</p>"})));
}

TEST_F(KsFolderTreeCommandsTest, AMoveAndACopyCompleteAndEveryTreeFollows)
{
    const QString a = makeFolder("Pictures/A"), b = makeFolder("Pictures/A/B"), c = makeFolder("Pictures/C");
    write(b + "/x.jpg", "x");
    KsFolderTree& tree = makeTree();
    KsFolderTree& other = makeTree();
    // Opens both the old and the new parent in the second tree, so that the disappearance and the
    // arrival can both be seen there.
    other.selectPath(b);
    other.selectPath(c);
    settleEvents();
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::folderRemoved);
    QSignalSpy created(KsBrowserManager::instance(), &KsBrowserManager::folderCreated);

    // Answered with no first: the question must state the full destination, and the folder must
    // still be in place afterwards. The same command then runs again with yes.
    m_yes = false;
    run(tree, b, c, "Move selected folder here");
    ASSERT_EQ(boxesWith("will be moved").size(), 1);
    EXPECT_EQ(boxesWith("will be moved").at(0).message,
              "<p>Folder 'B' and its contents will be moved to '" + c + "/B'. Proceed?</p>");
    EXPECT_TRUE(QFileInfo(b).isDir());

    m_yes = true;
    run(tree, b, c, "Move selected folder here");
    const QString moved = c + "/B";
    EXPECT_EQ(contents(moved + "/x.jpg"), "x");
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(itemOf(tree, moved));
    EXPECT_FALSE(itemOf(tree, b));
    // A move is announced as one removal and one creation. The copy further down adds a creation
    // and leaves the removals at one.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(created.count(), 1);
    EXPECT_FALSE(itemOf(other, b));
    EXPECT_TRUE(itemOf(other, moved));

    m_names = QStringList({"B2"});
    // The copy starts from the place the folder was moved to, so it also shows that the tree's new
    // row is usable as a source.
    run(tree, moved, a, "Copy selected folder here");
    EXPECT_EQ(contents(a + "/B2/x.jpg"), "x");
    EXPECT_EQ(contents(moved + "/x.jpg"), "x");
    EXPECT_TRUE(itemOf(tree, a + "/B2"));
    ASSERT_EQ(created.count(), 2);
    EXPECT_EQ(created.at(1).at(0).toString(), a + "/B2");
    EXPECT_TRUE(itemOf(other, a + "/B2"));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(errors().isEmpty()) << joined(errors());
}

// A cancel in the status dialog keeps the source whole and leaves no half
// copy, for a copy and for a move across file systems (a copy, then the
// source's removal).
TEST_F(KsFolderTreeCommandsTest, ACancelledCopyOrMoveKeepsTheSourceAndLeavesNoHalfCopy)
{
    const QString source = makeFolder("Pictures/S"), dest = makeFolder("Pictures/D");
    // The number of files is what cancelWhenCopying() looks for as the range of the progress bar,
    // so 37 has to be the same in both places.
    for (int i = 0; i < 37; ++i)
        write(source + QString("/f%1.txt").arg(i), "data");
    KsFolderTree& tree = makeTree();
    tree.selectPath(dest);
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::folderRemoved);
    QSignalSpy created(KsBrowserManager::instance(), &KsBrowserManager::folderCreated);
    // Makes a rename of the folder fail, as it would across file systems. Within the temporary
    // folder the move would otherwise be a plain rename, with no copying to cancel. TearDown puts
    // the normal function back.
    ksSetDirRenameFunction([](const QString&, const QString&) { return false; });
    for (const QString entry : {"Copy selected folder here", "Move selected folder here"}) {
        // Set anew for each command, so neither depends on whether the one before used up the
        // name.
        m_names = QStringList({"S"});
        cancelWhenCopying(37);
        run(tree, source, dest, entry);
        // All 37 files must still be there. For the move this means that the source is not removed
        // until the copy is complete.
        EXPECT_EQ(QDir(source).entryList(QDir::Files).size(), 37) << entry.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dest + "/S")) << entry.toStdString();
        EXPECT_TRUE(itemOf(tree, source));
        EXPECT_FALSE(itemOf(tree, dest + "/S"));
    }
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(created.count(), 0);
    // A cancel is the person's own choice and must not be reported as a failure.
    EXPECT_TRUE(errors().isEmpty()) << joined(errors());
}

TEST_F(KsFolderTreeCommandsTest, TrashingRemovesTheFolderFromTreesHistoryAndFavourites)
{
    const QString doomed = makeFolder("Pictures/Doomed");
    write(doomed + "/x.jpg", "x");
    // Favourite and history entry are made first, so the trash command has something to clear in
    // both and the favourites tree starts with the folder in it.
    KsBrowserFavoritesMgr::instance()->addFolder(doomed);
    KsBrowserHistoryMgr::instance()->recordFolder(doomed);
    KsFolderTree& tree = makeTree();
    KsFolderTree& favourites = makeTree(1);
    ASSERT_TRUE(favourites.findTopLevelItem(doomed));
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::folderRemoved);

    m_yes = false;
    run(tree, QString(), doomed, "Move to trash");
    EXPECT_EQ(boxesWith("to the trash?").value(0).message,
              "<p>Move folder 'Doomed' and its contents to the trash?</p>");
    EXPECT_TRUE(QFileInfo(doomed).isDir());
    m_yes = true;
    run(tree, QString(), doomed, "Move to trash");
    EXPECT_FALSE(QFileInfo::exists(doomed));
    // The trash lies under the data folder that XDG_DATA_HOME names, and the folder arrives there
    // with its contents.
    EXPECT_EQ(contents(m_root + "/data/Trash/files/Doomed/x.jpg"), "x");
    EXPECT_FALSE(itemOf(tree, doomed));
    // The menu was opened on the row that is now deleted, so the tree has to forget it; a kept
    // pointer would refer to a destroyed item.
    EXPECT_FALSE(tree.menuItem());
    EXPECT_FALSE(favourites.findTopLevelItem(doomed));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(KsBrowserFavoritesMgr::instance()->folders().contains(doomed));
    EXPECT_FALSE(KsBrowserHistoryMgr::instance()->folders().contains(doomed));
    EXPECT_TRUE(errors().isEmpty()) << joined(errors());
}

TEST_F(KsFolderTreeCommandsTest, WithoutATrashTheFolderIsDeletedOnlyAfterYes)
{
    const QString folder = makeFolder("Pictures/NoTrash");
    write(folder + "/x.jpg", "x");
    // Declares that no drive has a trash, whatever the path; TearDown removes the test again.
    KsFolderTree::setRecycleBinTestForTests([](const QString&) { return false; });
    KsFolderTree& tree = makeTree();
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::folderRemoved);
    m_yes = false;
    run(tree, QString(), folder, "Move to trash");
    // This question has to say that the deletion is permanent, as it replaces the usual one about
    // the trash. After a no, the file, the row and the silence of the manager are all checked.
    EXPECT_EQ(boxesWith("does not appear").value(0).message,
              "<p>The drive containing folder 'NoTrash' does not appear to support a trash can or recycle bin.  "
              "The folder and its contents will be deleted permanently.  Proceed?</p>");
    EXPECT_EQ(contents(folder + "/x.jpg"), "x");
    EXPECT_TRUE(itemOf(tree, folder));
    EXPECT_EQ(removed.count(), 0);

    m_yes = true;
    run(tree, QString(), folder, "Move to trash");
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Deleted outright: the folder must not turn up in the trash that the fixture does provide.
    EXPECT_FALSE(QFileInfo::exists(m_root + "/data/Trash/files/NoTrash"));
    EXPECT_FALSE(itemOf(tree, folder));
    EXPECT_EQ(removed.count(), 1);
}

// The trash refuses (its folder cannot be made; a read-only parent stops
// the move too, except for the superuser): the folder stays, in the tree
// too, and nothing is announced.
TEST_F(KsFolderTreeCommandsTest, ATrashThatRefusesKeepsTheItemAndAnnouncesNothing)
{
    const QString folder = makeFolder("Pictures/Kept");
    // A plain file sits where the trash folder belongs, so the folder cannot be created.
    write(m_root + "/data/Trash", "not a folder");
    KsFolderTree& tree = makeTree();
    // The row is loaded before the permissions change, so the later check finds it because it was
    // kept and not because it was read anew.
    tree.selectPath(folder);
    settleEvents();
    // Reading and entering the folder stay allowed, so the tree can still list it, while taking an
    // entry out needs the write permission.
    QFile::setPermissions(m_root + "/Pictures", QFile::ReadOwner | QFile::ExeOwner);
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::folderRemoved);
    run(tree, QString(), folder, "Move to trash");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(itemOf(tree, folder));
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(joined(errors()), joined(QStringList({"<p>The folder 'Kept' could not be moved to the trash</p>"})));
}

TEST_F(KsFolderTreeCommandsTest, EjectAnnouncesTheRemovalOrShowsTheBackendsError)
{
    KsBrowserFavoritesMgr::instance()->addFolder(m_card);
    KsFolderTree& tree = makeTree();
    KsFolderTree& favourites = makeTree(1);
    QTreeWidgetItem* favourite = favourites.findTopLevelItem(m_card);
    ASSERT_TRUE(favourite);
    // The card is a favourite here and still counts as a drive, because the mount table lists it.
    EXPECT_TRUE(favourites.isDriveItem(favourite));
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::folderRemoved);

    KsEjectBackend refusing;
    refusing.driveType = [](const QString&) { return KsOsDriveType::Fixed; };
    // A pause that returns at once, so the failing eject does not hold up the test.
    refusing.pause = [](int) {};
    ksSetEjectBackend(refusing);
    run(tree, tree.findTopLevelItem(m_card), "Eject drive");
    EXPECT_EQ(joined(errors()), joined(QStringList({"<p>Exception during eject: Eject failed: Could not open volume</p>"})));
    // A failed eject announces nothing, and the card stays in the tree. The same spy goes on
    // counting, so the one removal seen later belongs to the second attempt.
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(tree.findTopLevelItem(m_card));

    KsEjectBackend ejecting;
    ejecting.driveType = [](const QString&) { return KsOsDriveType::Removable; };
    // An ejected volume's folder is gone, as after a real eject: a listing
    // of it that comes back late finds nothing to enable again.
    ejecting.requestEject = [this](const QString&, QString*) {
        QDir(m_card).removeRecursively();
        return KsOsEjectResult::Done;
    };
    ksSetEjectBackend(ejecting);
    run(tree, tree.findTopLevelItem(m_card), "Eject drive");
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toString(), m_card);
    EXPECT_FALSE(tree.findTopLevelItem(m_card));
    // The two trees differ on purpose: the folder tree drops the card, while the favourites keep
    // its row but disable it.
    ASSERT_TRUE(favourites.findTopLevelItem(m_card));
    EXPECT_FALSE(favourites.findTopLevelItem(m_card)->flags() & Qt::ItemIsEnabled);

    // A folder is no drive.
    m_boxes.clear();
    const QString plain = makeFolder("Pictures/plain");
    tree.selectPath(plain);
    openMenu(tree, itemOf(tree, plain));
    // Called directly, so that the check inside the command is reached with an ordinary folder
    // under the menu. Its message gives the full path, unlike those that name just the folder.
    QMetaObject::invokeMethod(&tree, "ejectDrive");
    EXPECT_EQ(joined(errors()), joined(QStringList("<p>Cannot eject '" + plain + "'; it is not a drive</p>")));
}

TEST_F(KsFolderTreeCommandsTest, SelectedImagesGoIntoTheFolderAndIngestOpensOnIt)
{
    const QString dest = makeFolder("Pictures/Into");
    const QString one = makeJpeg("one.jpg", 8, 8), two = makeJpeg("two.jpg", 8, 8);
    openView(m_images);
    KsFolderTree& tree = makeTree();
    // Links the tree to the view, from whose selection the image commands take their files.
    tree.setThumbLayout(m_view.get());
    tree.selectPath(dest);
    select({one});
    run(tree, QString(), dest, "Copy selected images here");
    EXPECT_TRUE(QFileInfo::exists(dest + "/one.jpg"));
    EXPECT_TRUE(QFileInfo::exists(one));
    // The copied file stays in the view, so the selection is changed to the second image; the move
    // must take that one alone from its folder.
    select({two});
    run(tree, QString(), dest, "Move selected images here");
    EXPECT_TRUE(QFileInfo::exists(dest + "/two.jpg"));
    EXPECT_FALSE(QFileInfo::exists(two));

    QMetaObject::invokeMethod(&tree, "ingest");
    // The ingest dialog opens on the folder of the last menu. The list would also hold the
    // dialog's selected files, so a single entry means that none were preselected.
    EXPECT_EQ(m_ingested, QStringList({dest}));
}
