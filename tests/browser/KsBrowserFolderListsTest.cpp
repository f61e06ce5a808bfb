/*
 * Checks the history and the favourites of the folder browser: their order, limits and duplicates,
 * how they are loaded and stored, and how they follow folder changes. The manager announces a
 * change, both list managers take it up through the event loop, and they write their lists to
 * QSettings. A test therefore has to turn the event loop after a notification before it looks at a
 * list. The managers are single instances, so stored lists are written first and then loaded with
 * reloadForTests.
 */
#include "BrowserFoldersFixture.h"

#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserHistoryMgr.h"
#include "browser/KsBrowserManager.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>

namespace {

void writeArray(const QString& array, const QStringList& paths)
{
    QSettings settings;
    settings.beginWriteArray(array, paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("path", paths[i]);
    }
    settings.endArray();
}

// Reads through a QSettings object of its own, so a test compares what a manager stored and not
// just what it holds in memory.
QStringList readArray(const QString& array)
{
    QSettings settings;
    QStringList paths;
    const int n = settings.beginReadArray(array);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        paths << settings.value("path").toString();
    }
    settings.endArray();
    return paths;
}

} // namespace

using KsBrowserFolderListsTest = BrowserFoldersFixture;

TEST_F(KsBrowserFolderListsTest, TheHistoryKeepsTheFortyNewestFoldersShown)
{
    KsBrowserManager* m = KsBrowserManager::instance();
    QStringList shown;
    for (int i = 0; i < 41; ++i) {
        // Newest first, like the history. The loop is turned for every folder so that each one is
        // recorded before the next becomes current.
        shown.prepend(makeFolder(QString("f%1").arg(i)));
        m->setCurrentFolder(shown.first());
        turnEventLoop();
    }
    // Of 41 folders the oldest, f0, is the one that has to fall out.
    shown.removeLast();
    EXPECT_EQ(KsBrowserHistoryMgr::instance()->folders(), shown);
    EXPECT_EQ(readArray("browser/history"), shown);

    QSignalSpy changed(KsBrowserHistoryMgr::instance(), &KsBrowserHistoryMgr::changed);
    // Index 5 is f35. Showing it again moves it to the front, so the list stays at 40 without a
    // second entry.
    m->setCurrentFolder(shown[5]);
    turnEventLoop();
    const QStringList now = KsBrowserHistoryMgr::instance()->folders();
    EXPECT_EQ(now.size(), 40);
    EXPECT_EQ(now.first(), shown[5]);
    EXPECT_EQ(now.count(shown[5]), 1);
    EXPECT_EQ(changed.count(), 1);

    const QString created = makeFolder("brand new");
    m->notifyFolderCreated(created);
    turnEventLoop();
    EXPECT_EQ(KsBrowserHistoryMgr::instance()->folders().first(), created);
}

TEST_F(KsBrowserFolderListsTest, FavouritesAddOnceAndRemoveExactly)
{
    KsBrowserFavoritesMgr* favourites = KsBrowserFavoritesMgr::instance();
    QSignalSpy changed(favourites, &KsBrowserFavoritesMgr::changed);
    favourites->addFolder(m_root + "/Photos");
    // Differs from the first only in case and a trailing slash, so it counts as the same folder:
    // nothing is added and no signal is sent.
    favourites->addFolder(m_root + "/photos/");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(favourites->folders(), QStringList({m_root + "/Photos"}));

    // Removing compares case exactly, unlike adding, so /photos leaves /Photos in the list. The
    // signal is sent all the same.
    favourites->removeFolder(m_root + "/photos");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(favourites->folders().size(), 1);
    favourites->removeFolder(m_root + "/Photos");
    EXPECT_TRUE(favourites->folders().isEmpty());
    EXPECT_TRUE(readArray("browser/favorites").isEmpty());
}

TEST_F(KsBrowserFolderListsTest, LoadingDropsMissingHistoryFoldersButKeepsMissingFavourites)
{
    const QString kept = makeFolder("kept");
    const QString gone = m_root + "/gone";
    // Both arrays hold a missing folder and an empty path. The empty one is dropped from both
    // lists; the missing one stays a favourite, and the remaining order is kept.
    writeArray("browser/history", {kept, gone, ""});
    writeArray("browser/favorites", {gone, "", kept});
    KsBrowserHistoryMgr::instance()->reloadForTests();
    KsBrowserFavoritesMgr::instance()->reloadForTests();
    EXPECT_EQ(KsBrowserHistoryMgr::instance()->folders(), QStringList({kept}));
    EXPECT_EQ(KsBrowserFavoritesMgr::instance()->folders(), QStringList({gone, kept}));
}

TEST_F(KsBrowserFolderListsTest, BothListsFollowRenamesAndRemovalsQuietly)
{
    const QString a = makeFolder("A"), ax = makeFolder("A/x"), ab = makeFolder("AB");
    writeArray("browser/history", {ax, ab, a});
    writeArray("browser/favorites", {a, ab, ax});
    KsBrowserHistoryMgr* history = KsBrowserHistoryMgr::instance();
    KsBrowserFavoritesMgr* favourites = KsBrowserFavoritesMgr::instance();
    history->reloadForTests();
    favourites->reloadForTests();
    QSignalSpy historyChanged(history, &KsBrowserHistoryMgr::changed);
    QSignalSpy favouritesChanged(favourites, &KsBrowserFavoritesMgr::changed);

    const QString b = m_root + "/B";
    // Only the notification is sent; nothing moves on disk. A/x lies below A and becomes B/x, but
    // AB merely begins with the same letter and must stay, so a bare prefix comparison would be
    // wrong.
    KsBrowserManager::instance()->notifyFolderRenamed(a, b);
    EXPECT_EQ(history->folders(), QStringList({ax, ab, a})); // queued: not yet
    turnEventLoop();
    EXPECT_EQ(history->folders(), QStringList({b + "/x", ab, b}));
    EXPECT_EQ(favourites->folders(), QStringList({b, ab, b + "/x"}));
    EXPECT_EQ(readArray("browser/favorites"), favourites->folders());

    // Takes B and B/x out of both lists.
    KsBrowserManager::instance()->notifyFolderRemoved(b);
    turnEventLoop();
    EXPECT_EQ(history->folders(), QStringList({ab}));
    EXPECT_EQ(favourites->folders(), QStringList({ab}));
    EXPECT_EQ(readArray("browser/history"), QStringList({ab}));

    // Renames and removals rewrite the lists without sending changed.
    EXPECT_EQ(historyChanged.count(), 0);
    EXPECT_EQ(favouritesChanged.count(), 0);

    // A root is never dropped from the favourites; the history loses all,
    // and then records the folder the browser moved to.
    KsBrowserManager::instance()->setCurrentFolder(ab);
    turnEventLoop();
    KsBrowserManager::instance()->notifyFolderRemoved("/");
    turnEventLoop();
    EXPECT_EQ(history->folders(), QStringList({KsBrowserManager::defaultFolder()}));
    EXPECT_EQ(favourites->folders(), QStringList({ab}));
    // Just the favourites are checked again, since the history has meanwhile recorded new folders,
    // which does send changed.
    EXPECT_EQ(favouritesChanged.count(), 0);
}
