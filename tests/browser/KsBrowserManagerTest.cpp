/*
 * Checks the browser manager's bookkeeping and the volume watcher's comparisons through spies on
 * their signals. The manager tests drive the shared instance with setters, loadSettings or notify
 * calls, then compare the signals sent, the getters and the values stored in QSettings. Because
 * the instance is shared between tests, those that depend on a starting value set it before they
 * begin to record. The watcher test supplies its own mount table and asks for a new comparison
 * with each onDeviceChange call.
 */
#include "BrowserFoldersFixture.h"

#include "app/KsApplication.h"
#include "browser/KsBrowserHistoryMgr.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsVolumeWatcher.h"
#include "core/KsPathUtils.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>

namespace {

// Records the names of the manager's signals in the order they come.
struct SignalOrder
{
    // Holds the short labels given to record, not the Qt signal names: currentFolderChanged
    // appears as "folder".
    QStringList names;

    explicit SignalOrder(KsBrowserManager* m)
    {
        // The inner lambda takes no parameters, so it fits signals with different arguments; Qt
        // lets a receiver ignore them. It captures this, so the connections must not outlive the
        // recorder.
        auto record = [this](const char* name) { return [this, name] { names << QString::fromLatin1(name); }; };
        QObject::connect(m, &KsBrowserManager::sortOrderChanged, m, record("sortOrder"));
        QObject::connect(m, &KsBrowserManager::showRawPlusJPEGChanged, m, record("rawPlusJpeg"));
        QObject::connect(m, &KsBrowserManager::showSidecarsChanged, m, record("sidecars"));
        QObject::connect(m, &KsBrowserManager::showIndicatorsChanged, m, record("indicators"));
        QObject::connect(m, &KsBrowserManager::showFileNamesChanged, m, record("fileNames"));
        QObject::connect(m, &KsBrowserManager::showFileExtensionsChanged, m, record("fileExtensions"));
        QObject::connect(m, &KsBrowserManager::showFramesChanged, m, record("frames"));
        QObject::connect(m, &KsBrowserManager::showUnsupportedImagesChanged, m, record("unsupported"));
        QObject::connect(m, &KsBrowserManager::currentFolderChanged, m, record("folder"));
    }
    // Cuts the connections in which the manager is both sender and receiver, as it is in those
    // made above. Without this, a later signal would write to a destroyed list. The call cannot
    // tell recorders apart, so two must not be alive at once: the first to go would silence the
    // other.
    ~SignalOrder() { KsBrowserManager::instance()->disconnect(KsBrowserManager::instance()); }
};

} // namespace

using KsBrowserManagerTest = BrowserFoldersFixture;

TEST_F(KsBrowserManagerTest, TheSameFolderIsNotAnnouncedAgainUnlessAnImageIsNamed)
{
    KsBrowserManager* m = KsBrowserManager::instance();
    const QString folder = makeFolder("shots");
    // The trailing slash is dropped on the way in, which is why the later call without it counts
    // as the same folder.
    m->setCurrentFolder(folder + "/");
    EXPECT_EQ(m->currentFolder(), folder);
    // With the stored key removed, its absence after the repeated call shows that nothing was
    // written.
    QSettings().remove("browser/current_folder");

    QSignalSpy changed(m, &KsBrowserManager::currentFolderChanged);
    m->setCurrentFolder(folder);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QSettings().contains("browser/current_folder"));

    // Naming an image gets through although the folder is unchanged: the signal carries both
    // folder and image path, and the folder is stored again.
    m->syncWithImage(folder + "/IMG_1.CR2");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), folder);
    EXPECT_EQ(changed[0][1].toString(), folder + "/IMG_1.CR2");
    EXPECT_EQ(QSettings().value("browser/current_folder").toString(), folder);
}

TEST_F(KsBrowserManagerTest, SortingByRatingShowsTheIndicators)
{
    KsBrowserManager* m = KsBrowserManager::instance();
    // Name order with indicators off is the starting point, so that choosing rating changes both
    // values. If rating were already in force, the setter would stay silent.
    m->setSortOrder(KsSortByName);
    m->setShowIndicators(false);
    {
        SignalOrder order(m);
        m->setSortOrder(KsSortByRating);
        EXPECT_EQ(order.names, QStringList({"sortOrder", "indicators"}));
    }
    // The sort order is stored as a number; rating is 2.
    EXPECT_EQ(QSettings().value("browser/sort_order").toInt(), 2);
    EXPECT_TRUE(QSettings().value("browser/show_indicators").toBool());
    EXPECT_TRUE(m->showIndicators());

    // Indicators can be turned off while rating order is in force. Leaving rating for oldest first
    // does not turn them on again, and the second identical call adds nothing, so a single entry
    // is recorded.
    m->setShowIndicators(false);
    SignalOrder order(m);
    m->setSortOrder(KsSortOldestFirst);
    m->setSortOrder(KsSortOldestFirst);
    EXPECT_EQ(order.names, QStringList({"sortOrder"}));
    EXPECT_FALSE(m->showIndicators());
}

TEST_F(KsBrowserManagerTest, FlagSettersStoreAndAnnounceOnlyChanges)
{
    KsBrowserManager* m = KsBrowserManager::instance();
    struct Flag
    {
        // Member pointers let one loop put all the flags through the same check; each row ties a
        // setter to its getter, signal and settings key.
        void (KsBrowserManager::*set)(bool);
        bool (KsBrowserManager::*get)() const;
        void (KsBrowserManager::*changed)(bool);
        const char* key;
    };
    const Flag flags[] = {
        {&KsBrowserManager::setShowRawPlusJPEG, &KsBrowserManager::showRawPlusJPEG,
         &KsBrowserManager::showRawPlusJPEGChanged, "browser/show_raw_plus_jpeg"},
        {&KsBrowserManager::setShowSidecars, &KsBrowserManager::showSidecars, &KsBrowserManager::showSidecarsChanged,
         "browser/show_sidecars"},
        {&KsBrowserManager::setShowFileNames, &KsBrowserManager::showFileNames,
         &KsBrowserManager::showFileNamesChanged, "browser/show_file_names"},
        {&KsBrowserManager::setShowFileExtensions, &KsBrowserManager::showFileExtensions,
         &KsBrowserManager::showFileExtensionsChanged, "browser/show_file_extensions"},
        {&KsBrowserManager::setShowIndicators, &KsBrowserManager::showIndicators,
         &KsBrowserManager::showIndicatorsChanged, "browser/show_indicators"},
        {&KsBrowserManager::setShowFrames, &KsBrowserManager::showFrames, &KsBrowserManager::showFramesChanged,
         "browser/show_frames"},
        {&KsBrowserManager::setShowUnsupportedImages, &KsBrowserManager::showUnsupportedImages,
         &KsBrowserManager::showUnsupportedImagesChanged, "browser/show_unsupported_images"},
    };
    for (const Flag& flag : flags) {
        // Taking the opposite of the present value makes the first call a real change whatever
        // earlier tests left behind. The second call repeats the value and must add no signal.
        const bool next = !(m->*flag.get)();
        QSignalSpy spy(m, flag.changed);
        (m->*flag.set)(next);
        (m->*flag.set)(next);
        ASSERT_EQ(spy.count(), 1) << flag.key;
        EXPECT_EQ(spy[0][0].toBool(), next) << flag.key;
        EXPECT_EQ(QSettings().value(flag.key).toBool(), next) << flag.key;
    }
}

TEST_F(KsBrowserManagerTest, LoadingAnnouncesEveryOptionInOrderThenTheStartFolder)
{
    // The stored 3 is read back as KsSortByColor below.
    QSettings().setValue("browser/sort_order", 3);
    QSettings().setValue("browser/show_frames", true);
    KsBrowserManager* m = KsBrowserManager::instance();
    QSignalSpy sorts(m, &KsBrowserManager::sortOrderChanged);
    SignalOrder order(m);
    m->loadSettings();
    // The eight option signals come before the folder, so a listener that reacts to the folder has
    // already been told the options.
    EXPECT_EQ(order.names, QStringList({"sortOrder", "rawPlusJpeg", "sidecars", "indicators", "fileNames",
                                        "fileExtensions", "frames", "unsupported", "folder"}));
    ASSERT_EQ(sorts.count(), 1);
    EXPECT_EQ(sorts[0][0].value<KsSortOrder>(), KsSortByColor);
    EXPECT_TRUE(m->showFrames());
    EXPECT_TRUE(m->showFileNames());
    EXPECT_FALSE(m->showSidecars());
    EXPECT_EQ(m->currentFolder(), KsBrowserManager::defaultFolder());
}

TEST_F(KsBrowserManagerTest, TheStartFolderIsTheLastOneOnlyWhenAskedForAndStillThere)
{
    const QString last = makeFolder("last");
    const QString gone = m_root + "/gone";
    struct Case
    {
        int start;
        bool plugin;
        QString history;
        bool startsInLast;
    };
    // Only the first row meets all conditions: start value 1, no plugin launch, folder present.
    // Each other row breaks one of them.
    const Case cases[] = {
        {1, false, last, true}, {0, false, last, false}, {1, true, last, false}, {1, false, gone, false}};
    for (const Case& c : cases) {
        // The folder exists while the history is reloaded and is deleted before loadSettings, so
        // the last row covers a folder that vanishes in between.
        QDir().mkpath(gone);
        QSettings settings;
        settings.setValue("browser/browser_start", c.start);
        settings.beginWriteArray("browser/history", 1);
        settings.setArrayIndex(0);
        settings.setValue("path", c.history);
        settings.endArray();
        settings.sync();
        KsBrowserHistoryMgr::instance()->reloadForTests();
        QDir(gone).removeRecursively();
        KsApplication::setPluginLaunch(c.plugin);
        KsBrowserManager::instance()->loadSettings();
        EXPECT_EQ(KsBrowserManager::instance()->currentFolder(),
                  c.startsInLast ? c.history : KsBrowserManager::defaultFolder())
            << c.start << c.plugin << c.history.toStdString();
        turnEventLoop();
    }
}

TEST_F(KsBrowserManagerTest, TheCurrentFolderFollowsRenamesAndRemovals)
{
    KsBrowserManager* m = KsBrowserManager::instance();
    // AB begins with the same letter as A but does not lie inside it, which would expose a plain
    // string prefix comparison.
    const QString a = makeFolder("A"), x = makeFolder("A/x"), ab = makeFolder("AB");
    const QString b = m_root + "/B";

    m->setCurrentFolder(x);
    QSignalSpy renamed(m, &KsBrowserManager::folderRenamed);
    // Just the notice is sent and nothing is renamed on disk, so A/x can be chosen again below.
    // The part under the renamed folder is kept: A/x becomes B/x.
    m->notifyFolderRenamed(a, b);
    EXPECT_EQ(m->currentFolder(), b + "/x");
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][1].toString(), b);

    m->setCurrentFolder(ab);
    m->notifyFolderRenamed(a, b);
    EXPECT_EQ(m->currentFolder(), ab);

    m->setCurrentFolder(x);
    QSignalSpy removed(m, &KsBrowserManager::folderRemoved);
    // When a folder above the current one goes, the current folder becomes the parent of the
    // removed one: with A removed, A/x falls back to the root.
    m->notifyFolderRemoved(a);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(m->currentFolder(), m_root);
    // The current folder is now the parent of AB, not inside it, so this removal leaves it alone.
    m->notifyFolderRemoved(ab);
    EXPECT_EQ(m->currentFolder(), m_root);
}

TEST_F(KsBrowserManagerTest, FileAndFolderNoticesAreRelayed)
{
    KsBrowserManager* m = KsBrowserManager::instance();
    QSignalSpy created(m, &KsBrowserManager::folderCreated);
    QSignalSpy added(m, &KsBrowserManager::filesAdded);
    QSignalSpy renamed(m, &KsBrowserManager::filesRenamed);
    QSignalSpy removed(m, &KsBrowserManager::filesRemoved);
    // Doubled and trailing slashes are cleaned before the signal is sent.
    m->notifyFolderCreated(m_root + "//new/");
    m->notifyFilesAdded({"/a/1.jpg"});
    // Old files are given as full paths and new ones as bare names; the names are relayed as they
    // are.
    m->notifyFilesRenamed({"/a/1.jpg", "/a/2.jpg"}, {"x.jpg", "y.jpg"});
    m->notifyFilesRemoved({"/a/3.jpg"});
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created[0][0].toString(), ksNativePath(m_root + "/new"));
    EXPECT_EQ(added.count(), 1);
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][1].toStringList(), QStringList({"x.jpg", "y.jpg"}));
    EXPECT_EQ(removed.count(), 1);
}

TEST(KsVolumeWatcher, AnnouncesVolumesThatCameOrWentButNotNewOptions)
{
    QStringList table = {"/dev/sda1 / ext4 rw,relatime 0 0", "proc /proc proc rw 0 0",
                         "/dev/sda2 /home ext4 rw 0 0", "tmpfs /run tmpfs rw 0 0"};
    // The lambda refers to the local table, so each later edit is seen at the next onDeviceChange.
    KsVolumeWatcher::setMountTableForTests([&] { return table; });
    KsVolumeWatcher* watcher = KsVolumeWatcher::instance();
    // Makes this table the baseline before the spy exists, so that switching to it is not counted
    // as a change.
    watcher->onDeviceChange();
    // A volume is described by device, mount point and file system. Mount options are left out,
    // which is why the ro,noatime edit below goes unannounced, and the proc and tmpfs rows are
    // skipped.
    EXPECT_EQ(KsVolumeWatcher::mountedVolumes(), QStringList({"/dev/sda1 / ext4", "/dev/sda2 /home ext4"}));
    QSignalSpy changed(watcher, &KsVolumeWatcher::volumesChanged);

    table[0] = "/dev/sda1 / ext4 ro,noatime 0 0";
    table << "sysfs /sys sysfs rw 0 0";
    watcher->onDeviceChange();
    EXPECT_EQ(changed.count(), 0);

    table << "/dev/sdb1 /media/card vfat rw 0 0";
    // The second call finds the same table, so the added card is announced once.
    watcher->onDeviceChange();
    watcher->onDeviceChange();
    EXPECT_EQ(changed.count(), 1);
    // Index 2 is /dev/sda2 on /home; a volume that goes is announced like one that comes.
    table.removeAt(2);
    watcher->onDeviceChange();
    EXPECT_EQ(changed.count(), 2);

    // Drops the lambda before the table it refers to goes out of scope.
    KsVolumeWatcher::setMountTableForTests({});
    EXPECT_FALSE(KsVolumeWatcher::mountedVolumes().isEmpty());
}
