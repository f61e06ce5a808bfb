/*
 * Checks the folder browser's list of recent folders, its answer to a folder that has vanished,
 * and its choice of the page to open with. History, favourites and the current folder live in
 * shared manager instances, so the tests fill those first and then look at the browser's widgets.
 * A change in a manager is followed by a turn of the event loop before the widgets are read.
 * Dialogs are answered through a function that has to be taken out again before the locals it
 * refers to go away.
 */
#include "BrowserFoldersFixture.h"

#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserHistoryMgr.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsFolderBrowser.h"
#include "browser/KsFolderTree.h"
#include "widgets/KsDialog.h"
#include "widgets/KsPushButton.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QStackedWidget>

#include <algorithm>

using KsFolderBrowserTest = BrowserFoldersFixture;

namespace {

QStringList listTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

TEST_F(KsFolderBrowserTest, TheRecentPageShowsTenThenAllSorted)
{
    KsFolderBrowser browser(Qt::Vertical);
    browser.recentButton()->click();
    // An empty history gives an empty list, without even the separator line.
    EXPECT_EQ(browser.recentList()->count(), 0);

    QStringList folders;
    // Odd numbers give x1, x3 and so on, even ones Y0, Y2 and so on. The mixed case tells the sort
    // orders apart: ignoring case the x folders come first, while a plain comparison would put the
    // capital Y before them.
    for (int i = 0; i < 11; ++i)
        folders << makeFolder(QString(i % 2 ? "x%1" : "Y%1").arg(i));
    // Ten folders are recorded and the eleventh is held back, since ten still fit the short list
    // and need no second part.
    for (int i = 0; i < 10; ++i)
        KsBrowserHistoryMgr::instance()->recordFolder(folders[i]);
    turnEventLoop();
    QStringList newest = folders.mid(0, 10);
    std::reverse(newest.begin(), newest.end());
    EXPECT_EQ(listTexts(browser.recentList()), newest);

    // Recorded while another page is shown: rebuilt all the same.
    browser.foldersButton()->click();
    KsBrowserHistoryMgr::instance()->recordFolder(folders[10]);
    turnEventLoop();
    const QStringList shown = listTexts(browser.recentList());
    // 22 rows are the ten newest at 0 to 9, the separator at 10 and all eleven folders, sorted,
    // from 11 on.
    ASSERT_EQ(shown.size(), 22);
    EXPECT_EQ(shown[0], folders[10]);
    EXPECT_EQ(shown[10], "---------------");
    // The separator is a list item like the folders, so it has to be disabled to keep it from
    // being picked as one.
    EXPECT_FALSE(browser.recentList()->item(10)->flags() & Qt::ItemIsEnabled);
    QStringList sorted = folders;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(shown.mid(11), sorted);
}

TEST_F(KsFolderBrowserTest, ARecentFolderThatIsGoneShowsAnErrorAndChangesNothing)
{
    const QString gone = makeFolder("trip/Lost Day");
    KsBrowserHistoryMgr::instance()->recordFolder(gone);
    const QString current = makeFolder("here");
    KsBrowserManager::instance()->setCurrentFolder(current);
    turnEventLoop();
    KsFolderBrowser browser(Qt::Horizontal);
    browser.recentButton()->click();
    // One folder was recorded by hand; the second entry comes from making a folder the current
    // one.
    ASSERT_EQ(browser.recentList()->count(), 2);
    // Removed after the list was filled, so the entry is still there to be clicked.
    QDir(gone).removeRecursively();
    QString shown;
    KsDialog::setModalAnswer([&](QDialog* dialog) {
        for (QLabel* label : dialog->findChildren<QLabel*>())
            shown += label->text();
        return int(KsDialog::Yes);
    });
    QListWidgetItem* item = browser.recentList()->findItems(gone, Qt::MatchExactly).value(0);
    ASSERT_TRUE(item);
    // Emits the signal a click would cause, so no position inside the list is needed.
    QMetaObject::invokeMethod(browser.recentList(), "itemClicked", Q_ARG(QListWidgetItem*, item));
    KsDialog::setModalAnswer(nullptr);
    EXPECT_TRUE(shown.contains("The folder 'Lost Day' is offline or has been deleted")) << shown.toStdString();
    // The message names the folder by its last part and must not spell out the path.
    EXPECT_FALSE(shown.contains(m_root));
    EXPECT_EQ(KsBrowserManager::instance()->currentFolder(), current);
}

TEST_F(KsFolderBrowserTest, TheDefaultPageFollowsWhereTheCurrentFolderIs)
{
    const QString favourite = makeFolder("fav");
    const QString elsewhere = makeFolder("elsewhere");
    struct Case
    {
        QString current;
        bool haveFavourite;
        const char* page;
    };
    // A path that exists nowhere opens the favourites if there are any, otherwise the folders. An
    // existing folder decides by whether it is a favourite.
    const Case cases[] = {{favourite, true, "Favorites"}, {elsewhere, true, "Folders"},
                          {"/no/such/place", true, "Favorites"}, {"/no/such/place", false, "Folders"}};
    for (const Case& c : cases) {
        // The stored list has to go before the reload, or the manager would read back the
        // favourite of the previous case.
        QSettings().remove("browser/favorites");
        KsBrowserFavoritesMgr::instance()->reloadForTests();
        if (c.haveFavourite)
            KsBrowserFavoritesMgr::instance()->addFolder(favourite);
        turnEventLoop();
        KsFolderBrowser browser(Qt::Vertical);
        // Both trees are offered the path before the page is picked, so the choice can rest on
        // which of them holds it.
        browser.folderTree()->selectPath(c.current, false);
        browser.favoritesTree()->selectPath(c.current, false);
        QMetaObject::invokeMethod(&browser, "pickDefaultPage");
        const bool onFavourites = browser.pages()->currentWidget() == browser.favoritesTree();
        EXPECT_EQ(onFavourites, QString(c.page) == "Favorites") << c.current.toStdString() << c.haveFavourite;
        EXPECT_EQ(browser.favoritesButton()->isChecked(), onFavourites);
        turnEventLoop();
    }
}
