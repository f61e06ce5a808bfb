/*
 * Runs KsFolderTree against real folders in a temporary home, with a mount table and volume labels
 * supplied by the fixture, and checks labels, icons, selection and rebuilds. Folder states arrive
 * from background listings and manager changes arrive through the event loop, so the tests turn
 * the loop or wait in settleListed before they look at such results. The tree, the favourites, the
 * manager and the volume watcher share singletons, so a step on one object is often checked on
 * another. Where a test needs an exact answer or removal, it calls the tree's method by name
 * through the meta-object system.
 */
#include "BrowserFoldersFixture.h"

#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsFolderCache.h"
#include "browser/KsFolderTree.h"
#include "browser/KsVolumeWatcher.h"
#include "core/KsPathUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Holds every listing of the folder cache's threads until released (or
// cancelled); listings on the GUI thread pass at once. Destroyed after the
// trees of the test: it releases the threads and waits for them.
struct HeldBackgroundListings
{
    // Guards open, which the listing threads read while the destructor sets it.
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;

    HeldBackgroundListings()
    {
        // The lister captures this, so it has to be uninstalled before the object's members go
        // away.
        KsFolderCache::setListerForTests([this](const QString& folder, const std::function<bool()>& cancelled) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                std::unique_lock<std::mutex> lock(mutex);
                // The wait is timed because a cancellation does not notify the condition variable;
                // cancelled is polled again about every 2 ms. It may be an empty function, hence
                // the test before the call.
                while (!open && !(cancelled && cancelled()))
                    released.wait_for(lock, std::chrono::milliseconds(2));
            }
            // The lock ended with the block above, so released threads list their folders without
            // queueing on the mutex.
            return ksListDirectory(folder, true, true, cancelled);
        });
    }
    ~HeldBackgroundListings()
    {
        {
            // The inner scope drops the mutex before destroyInstance: a waiting thread must take
            // it again to leave wait_for, so holding it while joining the threads would hang.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
            released.notify_all();
        }
        // Comes before the lister is reset, since threads still finishing use this object's mutex
        // through the lambda.
        KsFolderCache::destroyInstance();
        KsFolderCache::setListerForTests({});
    }
};

// A home with the standard folders inside the temporary folder.
class KsFolderTreeTest : public BrowserFoldersFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because the paths below are built from m_root.
        BrowserFoldersFixture::SetUp();
        m_home = qgetenv("HOME");
        m_config = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", m_root.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_root + "/config").toLocal8Bit());
        for (const char* folder : {"Desktop", "Pictures", "Documents"})
            makeFolder(folder);
        // Reads m_mounts at each call, so a test can add or remove a line later and the next read
        // of the table sees it.
        KsVolumeWatcher::setMountTableForTests([this] { return m_mounts; });
        // A path ending in "card" gets the label CARD; other volumes have an empty label, which
        // covers the unlabelled case.
        KsFolderTree::setVolumeLabelsForTests([](const QString& path) {
            return path.endsWith("card") ? QString("CARD") : QString();
        });
    }
    void TearDown() override
    {
        // The mount table hook captures the fixture, so it is removed while the fixture still
        // exists.
        KsVolumeWatcher::setMountTableForTests({});
        KsFolderTree::setVolumeLabelsForTests({});
        qputenv("HOME", m_home);
        qputenv("XDG_CONFIG_HOME", m_config);
        BrowserFoldersFixture::TearDown();
    }
    static QStringList texts(const QTreeWidgetItem* parent)
    {
        // Takes the direct children in display order, so comparing the result with a list checks
        // sorting as well as content.
        QStringList names;
        for (int i = 0; i < parent->childCount(); ++i)
            names << parent->child(i)->text(0);
        return names;
    }
    // Leaves an empty file behind; the temporary QFile closes it at the end of the statement.
    static void touch(const QString& path) { QFile(path).open(QIODevice::WriteOnly); }
    // Turns the event loop until the background listings have marked every
    // item, for at most ten seconds (a loaded machine lists slowly).
    static bool settleListed(const QList<QTreeWidgetItem*>& items)
    {
        // An item still in the NotListed state is waiting for its answer. An empty list of items
        // counts as settled at once.
        auto listed = [&] {
            for (const QTreeWidgetItem* item : items)
                if (item->data(0, KsFolderTree::StateRole).toInt() == int(KsFolderTree::NotListed))
                    return false;
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        while (!listed() && clock.elapsed() < 10000) {
            turnEventLoop();
            QThread::msleep(2);
        }
        // Asked once more after the loop, so an answer that came in during the last turn still
        // counts despite the time limit.
        return listed();
    }
    static int hueOf(const QIcon& icon)
    {
        const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        // Takes the first fully opaque pixel in row order, which avoids blended edge pixels. A
        // grey pixel gives -1 from hsvHue, so -2 stays distinct for an icon without an opaque
        // pixel.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    return QColor(image.pixel(x, y)).hsvHue();
        return -2;
    }

    QByteArray m_home, m_config;
    // Each line has the layout of a Linux mount table: device, mount point, file system, options
    // and two numbers. The root is mounted from the start.
    QStringList m_mounts = {"/dev/sda1 / ext4 rw 0 0"};
};

} // namespace

TEST_F(KsFolderTreeTest, TopLevelLabelsHiddenNamesAndSorting)
{
    const QString card = makeFolder("media/card"), stick = makeFolder("media/stick");
    m_mounts << "/dev/sdb1 " + card + " vfat rw 0 0" << "/dev/sdc1 " + stick + " exfat rw 0 0";
    // Made before the tree, whose background listing of the pictures
    // folder could otherwise run before them.
    const QString top = makeFolder("Pictures/top");
    // Seven folders, of which four are expected below: the dot folder, "_Sorvane" and
    // "$Recycle.bin" are hidden, while "$RECYCLE.BIN" stays because the match is case sensitive.
    // The names need a case-sensitive file system, as two pairs differ only in case.
    for (const char* name : {".git", "_Sorvane", "$Recycle.bin", "$RECYCLE.BIN", "b", "A", "a"})
        makeFolder(QString("Pictures/top/") + name);
    KsFolderTree tree;
    tree.ensureRootsLoaded();
    QStringList labels = texts(tree.invisibleRootItem());
    EXPECT_TRUE(labels.contains(QStandardPaths::displayName(QStandardPaths::PicturesLocation)));
    EXPECT_TRUE(labels.contains(ksFileName(m_root))); // the home, by its last component
    // A labelled volume shows its path, two spaces and the label; the stick below has no label and
    // shows the bare path.
    EXPECT_TRUE(labels.contains(card + "  CARD"));
    EXPECT_TRUE(labels.contains(stick));
    ASSERT_TRUE(tree.findTopLevelItem(card));
    EXPECT_EQ(tree.findTopLevelItem(card)->data(0, KsFolderTree::KindRole).toInt(), int(KsFolderTree::DriveKind));
    EXPECT_TRUE(tree.isDriveItem(tree.findTopLevelItem("/")));

    tree.selectPath(top);
    ASSERT_TRUE(tree.currentItem());
    tree.currentItem()->setExpanded(true);
    // Letter case does not separate the names: "a" comes before "b" although "b" was created
    // first, and "A" precedes "a".
    EXPECT_EQ(texts(tree.currentItem()), QStringList({"$RECYCLE.BIN", "A", "a", "b"}));
}

TEST_F(KsFolderTreeTest, FoldersAreTintedByWhetherTheyHoldImages)
{
    const QString with = makeFolder("Pictures/with"), without = makeFolder("Pictures/without");
    touch(with + "/x.jpg");
    touch(without + "/notes.txt");
    KsFolderTree tree;
    tree.selectPath(m_root + "/Pictures");
    QTreeWidgetItem* pictures = tree.currentItem();
    ASSERT_TRUE(pictures);
    // Expanding creates the child items; the loop is not turned before the NotListed check below,
    // so their answers cannot have been delivered through it.
    pictures->setExpanded(true);
    const QList<QTreeWidgetItem*> withItems = tree.itemsForPath(with);
    ASSERT_EQ(withItems.size(), 1);
    // Not listed yet: the plain folder, until the background listing is back.
    EXPECT_EQ(withItems[0]->data(0, KsFolderTree::StateRole).toInt(), int(KsFolderTree::NotListed));
    QTreeWidgetItem* withoutItem = tree.itemsForPath(without).value(0);
    ASSERT_TRUE(withoutItem);
    ASSERT_TRUE(settleListed({withItems[0], withoutItem}));
    EXPECT_EQ(withItems[0]->data(0, KsFolderTree::StateRole).toInt(), int(KsFolderTree::HasImages));
    // Hue 120 is green for a folder with images and 200 a light blue for one without; the
    // tolerance is two degrees.
    EXPECT_NEAR(hueOf(withItems[0]->icon(0)), 120, 2);
    EXPECT_NEAR(hueOf(withoutItem->icon(0)), 200, 2);
    // An unlisted folder keeps the hue of the plain picture, and a drive keeps its own even when
    // it holds images.
    EXPECT_EQ(hueOf(KsFolderTree::itemIcon(KsFolderTree::FolderKind, KsFolderTree::NotListed)),
              hueOf(QIcon(":/images/folder2.png")));
    EXPECT_EQ(hueOf(KsFolderTree::itemIcon(KsFolderTree::DriveKind, KsFolderTree::HasImages)),
              hueOf(QIcon(":/images/drive.png")));
}

TEST_F(KsFolderTreeTest, AListingReachesEveryItemOfTheAskingTreeOnly)
{
    const QString parent = makeFolder("fav"), child = makeFolder("fav/inner");
    KsBrowserFavoritesMgr::instance()->addFolder(parent);
    KsBrowserFavoritesMgr::instance()->addFolder(child);
    KsFolderTree asking, other;
    asking.setMode(1);
    other.setMode(1);
    asking.ensureRootsLoaded();
    other.ensureRootsLoaded();
    // The background listings of the favourites come back first, so that
    // none of them lands on the answer given below.
    ASSERT_TRUE(settleListed(asking.itemsForPath(parent) + asking.itemsForPath(child) + other.itemsForPath(parent)
                             + other.itemsForPath(child)));
    asking.findTopLevelItem(parent)->setExpanded(true);
    // One item is the favourite itself at the top level, the other the same folder under its
    // expanded parent.
    ASSERT_EQ(asking.itemsForPath(child).size(), 2);
    const QList<KsFileInfo> subfolders = {{child + "/new", true}};
    // The objects live in the calling thread, so the call is direct and its effect can be checked
    // at once. The pointer names the tree that asked: both trees get the same answer, and the
    // second must drop it.
    QMetaObject::invokeMethod(&asking, "finishAsyncItemUpdate", Q_ARG(QString, child), Q_ARG(void*, &asking),
                              Q_ARG(QList<KsFileInfo>, subfolders), Q_ARG(bool, true));
    QMetaObject::invokeMethod(&other, "finishAsyncItemUpdate", Q_ARG(QString, child), Q_ARG(void*, &asking),
                              Q_ARG(QList<KsFileInfo>, subfolders), Q_ARG(bool, true));
    for (QTreeWidgetItem* item : asking.itemsForPath(child)) {
        EXPECT_EQ(texts(item), QStringList({"new"}));
        EXPECT_EQ(item->data(0, KsFolderTree::StateRole).toInt(), int(KsFolderTree::HasImages));
    }
    EXPECT_TRUE(other.itemsForPath(child + "/new").isEmpty());
}

TEST_F(KsFolderTreeTest, SelectingAPathExpandsTheWayAndFollowsTheManager)
{
    const QString deep = makeFolder("Pictures/A/B/C");
    KsFolderTree tree;
    QSignalSpy empty(&tree, &KsFolderTree::haveEmptyPath);
    tree.selectPath(deep);
    ASSERT_TRUE(tree.currentItem());
    EXPECT_EQ(KsFolderTree::itemPath(tree.currentItem()), deep);
    for (const char* folder : {"Pictures", "Pictures/A", "Pictures/A/B"})
        EXPECT_TRUE(tree.itemsForPath(m_root + "/" + folder).value(0)->isExpanded()) << folder;
    // Selecting in the tree also sets the manager's current folder.
    EXPECT_EQ(KsBrowserManager::instance()->currentFolder(), deep);

    QTreeWidgetItem* current = tree.currentItem();
    tree.selectPath(deep);
    EXPECT_EQ(tree.currentItem(), current);
    EXPECT_EQ(empty.count(), 0);

    // The manager's change reaches the tree queued.
    const QString a = m_root + "/Pictures/A";
    KsBrowserManager::instance()->setCurrentFolder(a);
    turnEventLoop();
    EXPECT_EQ(KsFolderTree::itemPath(tree.currentItem()), a);

    // Two changes before the tree catches up: the older one, selected on
    // its way through, must not take the manager back.
    const QString b = m_root + "/Pictures/A/B";
    QSignalSpy changes(KsBrowserManager::instance(), &KsBrowserManager::currentFolderChanged);
    KsBrowserManager::instance()->setCurrentFolder(deep);
    KsBrowserManager::instance()->setCurrentFolder(b);
    for (int i = 0; i < 5; ++i)
        turnEventLoop();
    // Two changes were made here, so a third would mean the tree had written the older folder
    // back. The five turns above give such an echo time to appear.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(KsBrowserManager::instance()->currentFolder(), b);
    EXPECT_EQ(KsFolderTree::itemPath(tree.currentItem()), b);

    // A path that cannot be found clears the current item and emits haveEmptyPath once.
    tree.selectPath("/no/such/root/here");
    EXPECT_FALSE(tree.currentItem());
    EXPECT_EQ(empty.count(), 1);
}

// The current item's background listing has not come back yet: a folder
// inside it is still found, from a listing made on the spot.
TEST_F(KsFolderTreeTest, APathInsideTheCurrentItemIsFoundBeforeItsListingReturns)
{
    const QString inner = makeFolder("Pictures/Holiday");
    // Declared before the tree, so it is destroyed after it.
    HeldBackgroundListings held;
    KsFolderTree tree;
    tree.selectPath(m_root + "/Pictures");
    ASSERT_TRUE(tree.currentItem());
    // No children yet shows that the background answer is being held, so the next selection cannot
    // rely on it.
    ASSERT_EQ(tree.currentItem()->childCount(), 0);
    QSignalSpy empty(&tree, &KsFolderTree::haveEmptyPath);
    tree.selectPath(inner);
    ASSERT_TRUE(tree.currentItem());
    EXPECT_EQ(KsFolderTree::itemPath(tree.currentItem()), inner);
    EXPECT_EQ(empty.count(), 0);
}

TEST_F(KsFolderTreeTest, RenamesKeepTheSelectionAndRemovalsGreyFavouriteVolumes)
{
    const QString x = makeFolder("Pictures/X"), sub = makeFolder("Pictures/X/Sub");
    KsFolderTree tree;
    tree.selectPath(sub);
    ASSERT_TRUE(tree.currentItem());
    QTreeWidgetItem* current = tree.currentItem();
    const QString y = m_root + "/Pictures/Y";
    // The folder is renamed on disk before the manager is told, so a listing made in response
    // finds the new name.
    ASSERT_TRUE(QDir().rename(x, y));
    KsBrowserManager::instance()->notifyFolderRenamed(x, y);
    turnEventLoop();
    // The same item pointer stays current: the path is rewritten in place, from X/Sub to Y/Sub,
    // and the item is not rebuilt.
    EXPECT_EQ(tree.currentItem(), current);
    EXPECT_EQ(KsFolderTree::itemPath(current), y + "/Sub");
    EXPECT_EQ(tree.itemsForPath(y).value(0)->text(0), "Y");
    EXPECT_TRUE(tree.itemsForPath(sub).isEmpty());
    // The manager moved its own current folder; the tree did not move it.
    EXPECT_EQ(KsBrowserManager::instance()->currentFolder(), y + "/Sub");

    const QString folder = makeFolder("favourite");
    KsBrowserFavoritesMgr::instance()->addFolder("/");
    KsBrowserFavoritesMgr::instance()->addFolder(folder);
    KsFolderTree favourites;
    favourites.setMode(1);
    favourites.ensureRootsLoaded();
    ASSERT_TRUE(favourites.findTopLevelItem("/"));
    QMetaObject::invokeMethod(&favourites, "removePath", Q_ARG(QString, QString("/")));
    QMetaObject::invokeMethod(&favourites, "removePath", Q_ARG(QString, folder));
    ASSERT_TRUE(favourites.findTopLevelItem("/"));
    // A removed favourite that is a volume stays in the list but disabled, while an ordinary
    // folder's item is taken out.
    EXPECT_FALSE(favourites.findTopLevelItem("/")->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(favourites.findTopLevelItem(folder));
}

TEST_F(KsFolderTreeTest, AVolumeThatComesOrGoesRebuildsTheTopLevelKeepingTheSelection)
{
    const QString deep = makeFolder("Documents/keep");
    // The folder exists throughout; its line in the mount table alone decides whether it appears
    // as a volume.
    const QString card = makeFolder("media/card");
    KsFolderTree tree;
    tree.selectPath(deep);
    ASSERT_TRUE(tree.currentItem());
    EXPECT_FALSE(tree.findTopLevelItem(card));
    m_mounts << "/dev/sdb1 " + card + " vfat rw 0 0";
    KsVolumeWatcher::instance()->onDeviceChange();
    turnEventLoop();
    EXPECT_TRUE(tree.findTopLevelItem(card));
    // Takes off the card's line, which was appended last, and leaves the root mounted.
    m_mounts.removeLast();
    KsVolumeWatcher::instance()->onDeviceChange();
    turnEventLoop();
    EXPECT_FALSE(tree.findTopLevelItem(card));
    ASSERT_TRUE(tree.currentItem());
    // Compared by path on a freshly fetched item, since a rebuild need not keep the old item
    // pointers.
    EXPECT_EQ(KsFolderTree::itemPath(tree.currentItem()), deep);
}
