// The browser module in a main window of the test application, over the
// real browser work pool, cache and image manager, with a stub editor
// module that records what it is asked to open.
#include "ThumbGridSupport.h"
#include "StubEditor.h"

#include "app/KsMainWindow.h"
#include "app/KsToolBar.h"
#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserHistoryMgr.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsBrowserModule.h"
#include "browser/KsFolderBrowser.h"
#include "browser/KsFolderTree.h"
#include "browser/KsSortSelector.h"
#include "browser/KsThumbItem.h"
#include "browser/KsThumbLayout.h"
#include "browser/KsThumbOptsBtn.h"
#include "core/KsDisplayScaling.h"
#include "core/KsPathUtils.h"
#include "image/manager/KsImageManager.h"
#include "raster/KsTileCache.h"
#include "widgets/KsAction.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsDialog.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsSlider.h"
#include "widgets/KsStyleManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTreeWidgetItem>
#include <QUrl>

#include <functional>

namespace {

// Shared ground for the module tests: a test calls makeWindow first, which fills m_window,
// m_browser and, on request, m_editor, and then acts through the module or the browser manager.
// The manager, favorites, history, settings and first-show state belong to the process rather than
// to a window, so SetUp and TearDown reset them around each test.
class KsBrowserModuleTest : public ThumbGridFixture
{
protected:
    void SetUp() override
    {
        ThumbGridFixture::SetUp();
        startPool();
        KsBrowserFavoritesMgr::instance()->reloadForTests();
        KsBrowserHistoryMgr::instance()->reloadForTests();
        // Whether a first show has happened is remembered for the whole process. Without the
        // reset, the test of the deferred folder would depend on which tests ran before it.
        KsBrowserModule::resetFirstShow();
        KsBrowserManager::instance()->setThumbSelection({});
        // Modal dialogs are answered with 0 instead of waiting for a user, and their titles are
        // kept so that a test can check that none came up.
        KsDialog::setModalAnswer([this](QDialog* dialog) {
            boxes << dialog->windowTitle();
            return 0;
        });
    }

    // Takes things down in dependency order: images, then the window, then the shared managers and
    // settings, and the base fixture last.
    void TearDown() override
    {
        KsImageManager* images = KsImageManager::instance();
        // Closing an image shortens the manager's list, so index 0 is the next one each time
        // round.
        while (images->imageCount() > 0)
            images->closeImage(images->image(0), false, nullptr);
        delete m_window;
        m_window = nullptr;
        // With the window gone, no view of this test is left to follow the change. The manager
        // outlives the test and would otherwise keep pointing at one of its folders.
        KsBrowserManager::instance()->setCurrentFolder(QDir::rootPath());
        KsBrowserManager::instance()->setThumbSelection({});
        settle();
        // The installed answer captures this fixture, so it has to go before the fixture does.
        KsDialog::setModalAnswer(nullptr);
        // Comes after setCurrentFolder, which stores the folder, and before the two reloads, so
        // that favorites and history are read from empty settings.
        QSettings().clear();
        KsBrowserFavoritesMgr::instance()->reloadForTests();
        KsBrowserHistoryMgr::instance()->reloadForTests();
        ThumbGridFixture::TearDown();
    }

    // A main window with the browser module and, when asked, the stub
    // editor; the browser is the active page.
    KsBrowserModule& makeWindow(bool withEditor, bool shown)
    {
        m_window = new KsMainWindow;
        m_app->addMainWindow(m_window);
        m_browser = new KsBrowserModule;
        m_window->addModule(m_browser);
        if (withEditor) {
            m_editor = new StubEditor;
            m_window->addModule(m_editor);
        }
        // The page is chosen before the window is shown, so the browser is the page that receives
        // the first show.
        m_window->selectModule(m_browser);
        // An unshown window is enough for tests of plain state, and it lets a test watch the first
        // show itself.
        if (shown) {
            m_window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        }
        settle();
        return *m_browser;
    }

    // Runs the event loop in slices of at most 5 ms until the condition holds. The condition is
    // tested before the clock, so one that is already true succeeds at once; after a timeout the
    // result is false and the caller has to assert it.
    static bool waitFor(const std::function<bool()>& condition, int ms = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Waits until the view shows this folder with nothing outstanding. The item count alone would
    // not do, since another folder may hold as many items. Paths are compared as strings, so the
    // folder must be spelled the way the view reports it.
    bool waitListed(const QString& folder, int count)
    {
        KsThumbLayout* view = m_browser->folderView();
        return waitFor([&] {
            return view->folderPath() == folder && !view->isListingPending() && !view->isLoadPending()
                && view->itemCount() == count;
        });
    }

    // Resolves symbolic links before converting, so that a temporary folder reached through a link
    // still compares equal. The path must exist, because canonicalPath gives an empty string
    // otherwise.
    QString native(const QString& path) const { return ksNativePath(QDir(path).canonicalPath()); }

    // The caller owns the result: Qt's drag and drop events keep just a pointer to the data, so it
    // has to outlive the event.
    static QMimeData* urlData(const QList<QUrl>& urls)
    {
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    }

    // A drag from outside the application entering the module.
    bool dragEnterAccepted(const QList<QUrl>& urls)
    {
        std::unique_ptr<QMimeData> data(urlData(urls));
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        // Starting as refused means that a true result comes from a handler that accepted the
        // drag.
        event.ignore();
        QCoreApplication::sendEvent(m_browser, &event);
        return event.isAccepted();
    }

    // A drop goes where the drag entering before it was accepted; a
    // refused drag drops nowhere.
    bool drop(const QList<QUrl>& urls)
    {
        // The result is not needed here: after a refused enter the drop below stays ignored, and
        // the function returns false.
        dragEnterAccepted(urls);
        std::unique_ptr<QMimeData> data(urlData(urls));
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QCoreApplication::sendEvent(m_browser, &event);
        return event.isAccepted();
    }

    // Null until makeWindow runs; TearDown deletes it.
    KsMainWindow* m_window = nullptr;
    KsBrowserModule* m_browser = nullptr;
    // Stays null unless makeWindow was asked for an editor.
    StubEditor* m_editor = nullptr;
    // Titles of the modal dialogs answered so far, in order.
    QStringList boxes;
};

} // namespace

TEST_F(KsBrowserModuleTest, IdentityPageAndToolRow)
{
    // Everything checked here exists once the module is built, so the window is never shown.
    KsBrowserModule& module = makeWindow(true, false);
    EXPECT_EQ(m_app->findModule("BrowserModuleID"), &module);
    EXPECT_EQ(module.title(), QStringLiteral("Browser"));
    EXPECT_EQ(module.name(), QStringLiteral("Browser"));
    EXPECT_EQ(module.buttonToolTip(), QStringLiteral("Activate browser"));
    EXPECT_EQ(module.order(), 1);
    EXPECT_TRUE(module.acceptDrops());
    EXPECT_EQ(m_window->toolBar()->moduleButtons().first()->text(), QStringLiteral("Browser"));

    // The folder browser beside the folder view in grid form.
    EXPECT_EQ(module.centralWidget(), module.splitter());
    EXPECT_EQ(module.splitter()->orientation(), Qt::Horizontal);
    ASSERT_EQ(module.splitter()->count(), 2);
    EXPECT_EQ(module.splitter()->widget(0), module.folderBrowser());
    EXPECT_EQ(module.splitter()->widget(1), module.folderView());
    EXPECT_EQ(module.folderView()->mode(), int(KsThumbLayoutBase::GridForm));
    // The view starts at size 3 while the slider further down starts at 1. The two meet once the
    // slider is moved or the screen changes.
    EXPECT_EQ(module.folderView()->thumbSizeIndex(), 3);
    EXPECT_EQ(module.folderBrowser()->folderTree()->parentWidget()->parentWidget(), module.folderBrowser());

    // Equal minimum and maximum heights fix the pane at 38 scaled pixels.
    EXPECT_EQ(module.toolPane()->maximumHeight(), ksScaled(38));
    EXPECT_EQ(module.toolPane()->minimumHeight(), ksScaled(38));
    EXPECT_EQ(module.toolRow()->maximumHeight(), ksScaled(36));
    // The row's widgets from left to right, between stretches.
    QLayout* row = module.toolRow()->layout();
    QList<QWidget*> order;
    // A stretch is a layout item without a widget, so it drops out here and the order of the
    // widgets alone is compared.
    for (int i = 0; i < row->count(); ++i) {
        if (QWidget* widget = row->itemAt(i)->widget())
            order << widget;
    }
    EXPECT_EQ(order, (QList<QWidget*>{module.sortSelector(), module.optionsButton(), module.thumbSizeSlider(),
                                      module.syncButton(), module.refreshButton()}));
    EXPECT_TRUE(row->itemAt(0)->spacerItem());
    EXPECT_TRUE(row->itemAt(row->count() - 1)->spacerItem());

    EXPECT_EQ(module.optionsButton()->text(), QStringLiteral("Options..."));
    EXPECT_EQ(module.syncButton()->text(), QStringLiteral("Sync"));
    EXPECT_EQ(module.syncButton()->toolTip(), QStringLiteral("Show active image in browser"));
    EXPECT_EQ(module.refreshButton()->toolTip(), QStringLiteral("Refresh layout"));
    EXPECT_TRUE(module.refreshButton()->imagePath().endsWith("reset.png"));
    for (QWidget* widget : {static_cast<QWidget*>(module.optionsButton()), static_cast<QWidget*>(module.syncButton()),
                            static_cast<QWidget*>(module.refreshButton())})
        EXPECT_EQ(widget->objectName(), QStringLiteral("small_btn"));
    const KsSlider* slider = module.thumbSizeSlider();
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 6);
    EXPECT_EQ(slider->pageStep(), 1);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(slider->toolTip(), QStringLiteral("Change thumbnail size"));

    EXPECT_EQ(module.busyIndicator()->parentWidget(), module.toolPane());
    // Level 0 has a fixed red, while level 1 takes the text colour of the current style.
    EXPECT_EQ(module.busyIndicator()->levelColor(0), QColor(240, 0, 0));
    EXPECT_EQ(module.busyIndicator()->levelColor(1), KsStyleManager::instance()->textColor());
    EXPECT_FALSE(module.ingestAction()->isEnabled());
    EXPECT_EQ(module.ingestAction()->text(), QStringLiteral("Ingest images..."));
}

TEST_F(KsBrowserModuleTest, ThumbnailSizeIsStoredAndRestoredWithinTheSliderRange)
{
    KsBrowserModule& module = makeWindow(false, false);
    // With no stored size, restoring leaves both defaults alone: slider 1, view 3.
    module.restoreSettings();
    EXPECT_EQ(module.thumbSizeSlider()->value(), 1);
    EXPECT_EQ(module.folderView()->thumbSizeIndex(), 3);

    // A screen change sizes the thumbnails by the slider.
    emit m_app->screenChanged(m_window, 0);
    EXPECT_EQ(module.folderView()->thumbSizeIndex(), 1);

    module.thumbSizeSlider()->setValue(5);
    EXPECT_EQ(module.folderView()->thumbSizeIndex(), 5);
    module.saveSettings();
    EXPECT_EQ(QSettings().value("BrowserModuleID/thumb_size").toInt(), 5);

    // Pairs of stored value and expected slider position. Numbers outside 0 to 6 are brought to
    // the nearer end, so 9 gives 6 and -3 gives 0; text that is no number gives the default 1.
    const std::pair<QVariant, int> stored[] = {{5, 5}, {9, 6}, {-3, 0}, {QString("large"), 1}, {0, 0}};
    for (const auto& c : stored) {
        QSettings().setValue("BrowserModuleID/thumb_size", c.first);
        // A new module for each value, so that slider and view start from 1 and 3 again. A stored
        // 9 then ends at 6 in both, while "large" leaves them at 1 and 3.
        KsBrowserModule other;
        other.restoreSettings();
        EXPECT_EQ(other.thumbSizeSlider()->value(), c.second) << c.first.toString().toStdString();
        // A restored 1 leaves the view at the size it was made with.
        EXPECT_EQ(other.folderView()->thumbSizeIndex(), c.second == 1 ? 3 : c.second);
    }
}

TEST_F(KsBrowserModuleTest, DropsOpenOnlyReadableLocalImagesInTheirOrder)
{
    makeWindow(true, false);
    const QString a = makeFile("a.jpg");
    const QString b = makeFile("b.tif");
    const QString text = makeFile("notes.txt");
    const QString folder = imagePath("Trip");
    QDir().mkpath(folder);
    // A folder with an image extension shows that the name alone does not make a path an image.
    const QString folderLikeImage = imagePath("Day.jpg");
    QDir().mkpath(folderLikeImage);
    const QUrl web("http://example.com/c.jpg");

    // At drag-enter, one readable local image is enough.
    const std::pair<QList<QUrl>, bool> enters[] = {
        {{QUrl::fromLocalFile(folder)}, false},
        {{QUrl::fromLocalFile(text)}, false},
        {{web}, false},
        {{QUrl::fromLocalFile(folderLikeImage)}, false},
        {{}, false},
        {{QUrl::fromLocalFile(text), QUrl::fromLocalFile(a)}, true},
    };
    // The message names the first URL of a failing row; the empty list has none, hence the
    // separate word for it.
    for (const auto& c : enters) {
        EXPECT_EQ(dragEnterAccepted(c.first), c.second)
            << (c.first.isEmpty() ? std::string("none") : c.first.first().toString().toStdString());
    }

    // The tif is listed before the jpg, so the expected order would differ from a list sorted by
    // name. Text file, web address and folder are passed over without refusing the rest.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(text), QUrl::fromLocalFile(b), web, QUrl::fromLocalFile(folder),
                      QUrl::fromLocalFile(a)}));
    // Both images arrive in a single request to the editor, not in one request each.
    ASSERT_EQ(m_editor->opened.size(), 1);
    EXPECT_EQ(m_editor->opened[0], (QStringList{b, a}));

    // Nothing readable: the drag was refused, nothing is opened.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(text), web}));
    EXPECT_EQ(m_editor->opened.size(), 1);
}

TEST_F(KsBrowserModuleTest, WithoutAnEditorADropDoesNothing)
{
    makeWindow(false, false);
    const QString a = makeFile("a.jpg");
    // Acceptance depends on the files, not on whether an editor is there to open them. The drop is
    // therefore taken, yet no image is opened and no dialog appears.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(a)}));
    settle();
    EXPECT_EQ(KsImageManager::instance()->imageCount(), 0);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(KsBrowserModuleTest, TheViewFollowsTheManagersOrderAndListingOptions)
{
    KsBrowserModule& module = makeWindow(false, false);
    KsBrowserManager* manager = KsBrowserManager::instance();
    // Setting name order first makes the next call a real change, because the manager does not
    // announce an order it already has.
    manager->setSortOrder(KsSortByName);
    settle();
    manager->setSortOrder(KsSortNewestFirst);
    settle();
    EXPECT_EQ(module.folderView()->sortOrder(), KsSortNewestFirst);
    EXPECT_EQ(module.sortSelector()->currentText(), QStringLiteral("Newest first"));

    // The manager is the program's own and keeps what earlier tests set:
    // the options start off, so that each step below changes them.
    manager->setShowSidecars(false);
    manager->setShowUnsupportedImages(false);
    manager->setShowRawPlusJPEG(false);
    settle();
    // On first, then off: since the options start off, each pass changes all three, and both
    // directions are covered.
    for (const bool state : {true, false}) {
        manager->setShowSidecars(state);
        manager->setShowUnsupportedImages(state);
        manager->setShowRawPlusJPEG(state);
        settle();
        EXPECT_EQ(module.folderView()->showsSidecars(), state);
        EXPECT_EQ(module.folderView()->showsUnsupportedImages(), state);
        EXPECT_EQ(module.folderView()->showsRawPlusJPEG(), state);
        EXPECT_EQ(module.optionsButton()->sidecarsAction()->isChecked(), state);
    }
    // Puts the order back to name for later tests, as the manager outlives this one.
    manager->setSortOrder(KsSortByName);
    settle();
}

TEST_F(KsBrowserModuleTest, TheOptionsMenuKeepsTheToolBarOutUntilItCloses)
{
    KsBrowserModule& module = makeWindow(false, true);
    KsToolBar* bar = m_window->toolBar();
    bar->setAnimated(false);
    // The bar is unpinned so that it is allowed to leave; the assertion below confirms this before
    // the menu comes into play.
    bar->setPinned(false);
    bar->activate();
    ASSERT_TRUE(bar->deactivationEnabled());

    QTest::mouseClick(module.optionsButton(), Qt::LeftButton);
    QMenu* menu = module.optionsButton()->popupMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_FALSE(bar->deactivationEnabled());
    // While the menu is open, even a direct request is refused: the call returns false and the bar
    // stays visible.
    EXPECT_FALSE(bar->deactivate(false));
    EXPECT_TRUE(bar->isVisible());

    menu->close();
    // Lets pending events run before checking that the bar may leave again.
    settle();
    EXPECT_TRUE(bar->deactivationEnabled());
    EXPECT_TRUE(bar->deactivate(false));
    bar->setPinned(true);
}

TEST_F(KsBrowserModuleTest, TheSelectionSurvivesSwitchingToTheEditorAndBack)
{
    QStringList files;
    // Numbers are padded to three digits, IMG_000 to IMG_039, so that name order equals index
    // order. Forty files are meant to overfill the view, and the wait on the scroll bar's maximum
    // below makes sure of it.
    for (int i = 0; i < 40; ++i)
        files << makeFile(QString("IMG_%1.JPG").arg(i, 3, 10, QLatin1Char('0')));
    KsBrowserModule& module = makeWindow(true, true);
    // Both spies are attached after makeWindow has shown the module, so the first show is not
    // counted. That leaves no loads and one sync, from the return to the browser.
    QSignalSpy loads(&module, &KsBrowserModule::requestLoadBrowser);
    QSignalSpy syncs(&module, &KsBrowserModule::requestSyncThumbSelection);
    KsBrowserManager::instance()->setCurrentFolder(m_images);
    ASSERT_TRUE(waitListed(m_images, 40));
    KsThumbLayout* view = module.folderView();
    ASSERT_TRUE(waitFor([&] { return view->verticalBar()->maximum() > 0; }));
    // Starts at the top, so that a scroll position above 0 at the end can come from the restored
    // selection.
    view->verticalBar()->setValue(0);
    settle();

    const QStringList chosen = {files[35], files[38]};
    view->selectPaths(chosen);
    ASSERT_EQ(view->selectedPaths(), chosen);
    // Leaving the page hides the module, and by then its selection has been handed to the manager,
    // where another module can read or replace it.
    m_window->selectModule(m_editor);
    settle();
    EXPECT_FALSE(module.isVisible());
    EXPECT_EQ(KsBrowserManager::instance()->thumbSelection(), chosen);

    // The editor changes the selection it hands back.
    view->deselectAll();
    KsBrowserManager::instance()->setThumbSelection({files[30], files[31]});
    m_window->selectModule(&module);
    settle();
    EXPECT_EQ(view->selectedPaths(), (QStringList{files[30], files[31]}));
    EXPECT_GT(view->verticalBar()->value(), 0);
    // The visible part of the content: scroll offsets give the corner and the canvas gives the
    // size, in the same coordinates as itemRect. Reaching into it is enough; the item need not be
    // wholly in view.
    const QRect shown(view->xOffset(), view->yOffset(), view->canvas()->width(), view->canvas()->height());
    EXPECT_TRUE(shown.intersects(view->itemRect(view->itemForPath(files[30])->index())));

    // Loading happened on the first show only; every show syncs.
    EXPECT_EQ(loads.count(), 0);
    EXPECT_EQ(syncs.count(), 1);
}

TEST_F(KsBrowserModuleTest, TheFirstShowInTheProcessLoadsTheDeferredFolder)
{
    for (int i = 0; i < 3; ++i)
        makeFile(QString("IMG_%1.JPG").arg(i));
    // The module stays hidden so that the spy can be attached before its first show.
    KsBrowserModule& module = makeWindow(false, false);
    QSignalSpy loads(&module, &KsBrowserModule::requestLoadBrowser);
    KsBrowserManager::instance()->setCurrentFolder(m_images);
    settle();
    // A hidden module merely notes the folder; the listing stays pending until the show.
    EXPECT_TRUE(module.folderView()->isLoadPending());

    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    ASSERT_TRUE(waitListed(m_images, 3));
    EXPECT_EQ(loads.count(), 1);

    // A second module shown later in the process does not ask again.
    m_window->hide();
    m_window->show();
    settle();
    // A module made without a main window; showing it must not make the first one ask again, so
    // loads stays at 1.
    KsBrowserModule second;
    second.show();
    settle();
    EXPECT_EQ(loads.count(), 1);
    QSignalSpy secondLoads(&second, &KsBrowserModule::requestLoadBrowser);
    second.hide();
    second.show();
    settle();
    EXPECT_EQ(secondLoads.count(), 0);
}

TEST_F(KsBrowserModuleTest, EndToEndTreeGridBusyIndicatorAndSync)
{
    // Real JPEGs are needed because this test waits for decoded thumbnails. Widths run from 240 to
    // 269, so no two images have the same size.
    const int kImages = 30;
    QStringList files;
    for (int i = 0; i < kImages; ++i)
        files << makeJpeg(QString("DSC_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), 240 + i, 160);
    const QString other = m_temp.path() + "/other";
    QDir().mkpath(other);
    const QString elsewhere = other + "/away.jpg";
    // A copy in a second folder gives the sync step an image that the listed folder does not
    // contain.
    QFile::copy(files[0], elsewhere);

    KsBrowserModule& module = makeWindow(true, true);
    KsThumbLayout* view = module.folderView();
    // The folder is used in canonical native form, since it is compared as a string with the path
    // in the tree.
    const QString folder = native(m_images);
    KsBrowserManager::instance()->setCurrentFolder(folder);

    // The fast clock drives the busy indicator while the thumbnails come.
    bool sawBusy = false;
    // Serves both as wait condition and as clock: each poll ticks once and notes whether the
    // indicator was busy. The note is kept because the busy state is over by the time the wait
    // ends.
    auto allPainted = [&] {
        m_app->fastTick();
        sawBusy = sawBusy || module.busyIndicator()->isBusy();
        if (view->itemCount() != kImages)
            return false;
        // An empty image rectangle means that the thumbnail has not arrived yet, so one such item
        // keeps the wait going.
        for (int i = 0; i < view->itemCount(); ++i) {
            if (view->itemAt(i)->imageRect().isEmpty())
                return false;
        }
        // Painted thumbnails alone are not enough: work still queued would keep the indicator busy
        // in the check below.
        return view->workQueue()->isIdle();
    };
    ASSERT_TRUE(waitFor(allPainted, 60000)) << view->itemCount();
    EXPECT_TRUE(sawBusy);
    // The indicator is driven by the tick, so it needs one more after the queue has run empty
    // before it can show idle.
    m_app->fastTick();
    EXPECT_FALSE(module.busyIndicator()->isBusy());

    QTreeWidgetItem* current = module.folderBrowser()->folderTree()->currentItem();
    // Stops here if the tree has no current item, because the next line reads its path.
    ASSERT_TRUE(current);
    EXPECT_EQ(KsFolderTree::itemPath(current), folder);

    // Sync with an image open in another folder.
    if (ksTileCache()->tileBytes() == 0)
        KsTileCache::configure(int64_t(192) << 20, 524288);
    const KsImageProxy proxy = KsImageProxy::forPath(native(elsewhere), 0);
    KsImageManager::instance()->openImage(proxy, nullptr);
    // A failure prints the titles of the dialogs that came up, which may tell why the image did
    // not open.
    ASSERT_TRUE(proxy.image()) << boxes.join("; ").toStdString();
    ASSERT_EQ(KsImageManager::instance()->activeImage(), proxy.image());
    // Sync starts from the active image: the manager moves to its folder, and tree and view
    // follow. The view goes from 30 items to the single copy, which becomes the active one at
    // index 0.
    QTest::mouseClick(module.syncButton(), Qt::LeftButton);
    ASSERT_TRUE(waitListed(native(other), 1));
    settle();
    EXPECT_EQ(KsFolderTree::itemPath(module.folderBrowser()->folderTree()->currentItem()), native(other));
    EXPECT_EQ(view->itemAt(0)->path(), native(elsewhere));
    EXPECT_EQ(view->activeIndex(), 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("; ").toStdString();
}
