/*
 * Tests the editor module inside a shown main window: its labels, the lock, the switch back to the
 * browser, the profiler dialog and running adjustments. The basic fixture builds the window, and a
 * derived one registers it with an application so that the adjustment list can lock the module. A
 * filter panel or the profiler dialog sets the lock, which then holds back closing, saving and
 * leaving until the work ends. Much of this arrives through queued calls, so the tests process
 * events before they check. A fake profiler records what the module hands to it.
 */
#include "EditorFixture.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "app/KsToolBar.h"
#include "editor/KsCropTool.h"
#include "editor/KsEditBrowser.h"
#include "editor/KsEditorModule.h"
#include "editor/KsHistogramTool.h"
#include "editor/KsProcessingDefaultsPage.h"
#include "editor/KsProfilerServices.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "params/KsCropParam.h"
#include "processing/stages/KsCropRaster.h"
#include "widgets/KsAction.h"
#include "widgets/KsDialog.h"
#include "widgets/KsFlyoutPanel.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSmallDialog.h"
#include "widgets/KsToolStack.h"
#include "widgets/KsTray.h"
#include "widgets/KsTreeWidget.h"

#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

// A profiler that records its calls; its dialog starts at (40, 50).
class FakeProfiler : public KsProfilerServices
{
public:
    // Counts the calls, so that a test can tell a kept dialog from a new one. The dialog has no
    // parent, and the fake keeps no pointer to it.
    QDialog* createProfilerDialog() override
    {
        ++created;
        auto* dialog = new QDialog;
        dialog->resize(300, 200);
        dialog->move(40, 50);
        return dialog;
    }
    void profileSensor(QDialog* dialog, KsEditorModule* module, const KsImageRef& image, KsRaster* raster,
                       KsRasterViewer* shownIn) override
    {
        // Both profiling calls end in the same record, so runs counts them together.
        record(dialog, module, image, raster, shownIn);
    }
    void profileIlluminant(QDialog* dialog, KsEditorModule* module, const KsImageRef& image, KsRaster* raster,
                           KsRasterViewer* shownIn) override
    {
        record(dialog, module, image, raster, shownIn);
    }
    void manageProfiles(QWidget*) override {}
    bool selectCameraProfile(QWidget*, const KsImageRef&, const KsCameraProfile::Info&, KsCameraProfile&) override
    {
        return false;
    }
    void showNoiseProfile(QWidget*, const KsNoiseProfile*) override {}

    // Lock and position are read during the call, because they describe the module at the moment
    // the profiler starts; by the time the test looks, either may have changed.
    void record(QDialog* dialog, KsEditorModule* module, const KsImageRef& image, KsRaster* raster,
                KsRasterViewer* shownIn)
    {
        ++runs;
        lockedDuringRun = module->isLocked();
        positionDuringRun = dialog->pos();
        ranOn = image;
        source = raster;
        viewer = shownIn;
    }

    int created = 0;
    int runs = 0;
    bool lockedDuringRun = false;
    QPoint positionDuringRun;
    KsImageRef ranOn;
    KsRaster* source = nullptr;
    KsRasterViewer* viewer = nullptr;
};

class KsEditorModuleTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first; the window and its module are built on top of it.
        EditorFixture::SetUp();
        module = new KsEditorModule;
        // Fills in browser as well, which the tests use as the module to switch to.
        window = showEditorWindow(module, browser);
    }
    void TearDown() override
    {
        // A test's profiler is a local object that is gone by now, so its pointer is taken out
        // before anything else runs. Images are closed while the window still exists, and the base
        // fixture goes last.
        KsProfilerServices::install(nullptr);
        closeAllImages();
        window.reset();
        EditorFixture::TearDown();
    }

    KsImageRef openShown(const QString& name = QStringLiteral("module.jpg"))
    {
        const KsImageRef image = openImage(sharedJpeg(name, 1600, 1200));
        // Opened with a default preset other than Neutral, it counts as
        // modified; the tests start from saved settings.
        image->setModified(false);
        // Lets the viewer, the labels and the actions catch up with the new image before the test
        // looks at them.
        processEvents();
        return image;
    }

    std::unique_ptr<KsMainWindow> window;
    KsAppModule* browser = nullptr;
    KsEditorModule* module = nullptr;
};

// The window registered with an application, so that the adjustment list
// finds the module and locks it as in the program; closing the last image
// would always return to the browser.
class KsEditorModuleAdjustingTest : public KsEditorModuleTest
{
protected:
    void SetUp() override
    {
        KsEditorModuleTest::SetUp();
        // Must come after the base SetUp, since it registers the window created there.
        application = std::make_unique<KsApplication>();
        application->addMainWindow(window.get());
        QSettings().setValue(QStringLiteral("editor/browser_switch_policy"), 0);
    }
    // Cancels an open filter panel or defaults page first, because a test that failed halfway may
    // leave one behind with the editor locked. The window is taken out of the application before
    // the base destroys it, and the application goes last.
    void TearDown() override
    {
        KsEditBrowser* list = module->editBrowser();
        if (list->filterPanel())
            list->filterCancelButton()->click();
        if (!list->isTreePageShown())
            list->defaultsForm()->cancelButton()->click();
        processEvents();
        application->removeMainWindow(window.get());
        KsEditorModuleTest::TearDown();
        application.reset();
    }

    // Opens the filter of the active image for adjustment.
    void adjust(const char* filter)
    {
        KsEditBrowser* list = module->editBrowser();
        QTreeWidgetItem* row = list->findItem(QLatin1String(filter));
        ASSERT_TRUE(row) << filter;
        // Emits the tree's signal in place of a mouse click; column 0 opens the filter's panel.
        emit list->tree()->itemClicked(row, 0);
        ASSERT_TRUE(list->filterPanel()) << filter;
        // Opening a panel locks the editor, and the tests below build on that. The assertion ends
        // only this helper, not the test that called it.
        ASSERT_TRUE(module->isLocked());
    }
    // More module ticks than auto-hiding waits for.
    void tickPast()
    {
        // Calls the module's tick directly, so no real time has to pass.
        for (int i = 0; i < 8; ++i)
            module->tick();
    }

    std::unique_ptr<KsApplication> application;
};

} // namespace

TEST_F(KsEditorModuleTest, LabelsShowTheActiveImagesZoomAndName)
{
    // Without an image the zoom label still shows a neutral value and is not empty.
    EXPECT_EQ(QStringLiteral("100%"), module->zoomLabel()->text());
    EXPECT_EQ(QStringLiteral("[No image]"), module->infoLabel()->text());
    EXPECT_EQ(QStringLiteral("left_tool_stack"), module->leftToolStack()->objectName());
    EXPECT_EQ(module->viewerGrid(), module->centralWidget());
    // The histogram above the adjustment list, which watches the grid.
    ASSERT_EQ(2, module->leftToolStack()->panelCount());
    EXPECT_EQ(module->histogramTool(), module->leftToolStack()->panel(0));
    EXPECT_EQ(module->editBrowser(), module->leftToolStack()->panel(1));
    EXPECT_EQ(module->viewerGrid(), module->editBrowser()->viewerGrid());
    EXPECT_EQ(0, module->leftToolStack()->panelIndex(0));
    EXPECT_EQ(1, module->leftToolStack()->panelIndex(1));

    const KsImageRef image = openShown();
    KsRasterViewer* viewer = module->viewerGrid()->activeViewer();
    ASSERT_EQ(image, viewer->image());
    EXPECT_EQ(image->metadataRecord().output.formatLabel(), module->infoLabel()->text());
    // The percentage has three significant digits: 0.125 gives 12.5%, 0.08 gives 8.00% and 1.5
    // gives 150%.
    const struct
    {
        float zoom;
        const char* text;
    } cases[] = {{0.125f, "12.5%"}, {0.08f, "8.00%"}, {1.5f, "150%"}};
    for (const auto& c : cases) {
        viewer->setZoomAndOrigin(c.zoom, KsPoint());
        EXPECT_EQ(QString::fromLatin1(c.text), module->zoomLabel()->text()) << c.zoom;
    }
    image->setModified(true);
    // The asterisk for unsaved changes appears only after the queued update has run.
    processEvents();
    EXPECT_TRUE(module->infoLabel()->text().startsWith(QLatin1Char('*')));
}

TEST_F(KsEditorModuleTest, SwitchPolicyTable)
{
    struct Case
    {
        QVariant stored;
        int policy;
        // plain means that neither flag is passed. The other two columns each set one flag of
        // policyAllowsSwitch; the table has no row with both.
        bool plain, folderStrip, tray;
    };
    // Policy 0 allows every switch, 1 refuses it with the folder strip, 2 refuses it with the tray
    // and 3 refuses it in all three columns. A missing setting counts as 2, but a stored value
    // that is unknown, such as 7, -1 or a text, counts as 0.
    const Case cases[] = {
        {QVariant(), 2, true, true, false},  {0, 0, true, true, true},       {1, 1, true, false, true},
        {2, 2, true, true, false},           {3, 3, false, false, false},    {7, 0, true, true, true},
        {-1, 0, true, true, true},           {QStringLiteral("x"), 0, true, true, true},
    };
    for (const Case& c : cases) {
        // An invalid variant stands for a setting that was never stored, so the key is removed
        // rather than written.
        if (c.stored.isValid())
            QSettings().setValue(QStringLiteral("editor/browser_switch_policy"), c.stored);
        else
            QSettings().remove(QStringLiteral("editor/browser_switch_policy"));
        const int policy = KsEditorModule::browserSwitchPolicy();
        EXPECT_EQ(c.policy, policy) << c.stored.toString().toStdString();
        EXPECT_EQ(c.plain, KsEditorModule::policyAllowsSwitch(policy, false, false)) << policy;
        EXPECT_EQ(c.folderStrip, KsEditorModule::policyAllowsSwitch(policy, true, false)) << policy;
        EXPECT_EQ(c.tray, KsEditorModule::policyAllowsSwitch(policy, false, true)) << policy;
    }
}

TEST_F(KsEditorModuleTest, QuittingKeepsTheEditorAndACancelledQuitAllowsTheSwitchAgain)
{
    // Under policy 0 closing the last image would go to the browser, so staying in the editor
    // below must come from quitting.
    QSettings().setValue(QStringLiteral("editor/browser_switch_policy"), 0);
    openShown(QStringLiteral("quit1.jpg"));
    // Closes the unmodified image without asking and blocks the switch from then on.
    EXPECT_TRUE(module->canClose());
    processEvents();
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(module, window->activeModule()) << "no switch while quitting";
    EXPECT_FALSE(module->allowsBrowserSwitch());

    const KsImageRef image = openShown(QStringLiteral("quit2.jpg"));
    EXPECT_TRUE(module->allowsBrowserSwitch()) << "every finished open allows it again";
    image->setModified(true);
    expectBoxes = true;
    KsSmallDialog::setModalAnswer([this](QDialog*) {
        boxes << QStringLiteral("asked");
        return int(KsDialog::Cancel);
    });
    // Cancel keeps the image and lifts the block again, since the program goes on running.
    EXPECT_FALSE(module->canClose());
    EXPECT_EQ(QStringList{QStringLiteral("asked")}, boxes);
    EXPECT_TRUE(module->allowsBrowserSwitch());
    image->setModified(false);
    // Removed directly, with no question; the switch to the browser follows when events are
    // processed.
    manager()->removeImage(image);
    processEvents();
    EXPECT_EQ(browser, window->activeModule()) << "the last image closed: policy 0 switches";
}

TEST_F(KsEditorModuleTest, LockingDisablesTheSurroundingsButNotTheLeftStack)
{
    auto* bottom = new KsFlyoutPanel(Qt::BottomEdge);
    module->setBottomPanel(bottom);
    openShown();
    KsRasterViewer* viewer = module->viewerGrid()->activeViewer();
    module->setLocked(true);
    EXPECT_TRUE(module->isLocked());
    EXPECT_FALSE(bottom->isEnabled());
    // The left stack holds the adjustment list, which must stay usable under the lock; only its
    // pin is disabled.
    EXPECT_TRUE(module->leftToolStack()->isEnabled());
    EXPECT_FALSE(module->leftToolStack()->isPinEnabled());
    EXPECT_TRUE(window->toolBar()->isLocked());
    EXPECT_TRUE(window->toolBar()->isEnabled()) << "its tool panes stay usable";
    EXPECT_TRUE(viewer->isLocked());
    // Rotating left is an action of the viewer's own, so it shows that the lock reaches past the
    // module's menus.
    EXPECT_FALSE(viewer->rotateLeftAction()->isEnabled()) << "the header follows the lock";
    module->setLocked(false);
    EXPECT_TRUE(bottom->isEnabled());
    EXPECT_TRUE(module->leftToolStack()->isPinEnabled());
    EXPECT_FALSE(window->toolBar()->isLocked());
    EXPECT_TRUE(viewer->rotateLeftAction()->isEnabled());
}

TEST_F(KsEditorModuleTest, TheEditorCannotBeLeftDuringAToolDrag)
{
    // A tool that always claims a pressed button, as during a drag; no mouse events are needed.
    class Dragging : public KsEditorTool
    {
    public:
        Dragging() : KsEditorTool(Qt::CrossCursor) {}
        bool isPressed() const override { return true; }
    } tool;
    openShown();
    EXPECT_TRUE(module->canLeave());
    module->viewerGrid()->activeViewer()->setTool(&tool);
    EXPECT_FALSE(module->canLeave());
    // selectModule reports the refusal, so the caller can tell that the editor stayed.
    EXPECT_FALSE(window->selectModule(browser));
    // Takes the tool off the viewer before the local object goes out of scope, and ends the
    // simulated drag.
    module->viewerGrid()->activeViewer()->setTool(nullptr);
    EXPECT_TRUE(module->canLeave());
}

TEST_F(KsEditorModuleTest, ProfilerDialogKeepsItsPlaceAndReopensWhereItWas)
{
    // The slot is called by name; the assertion only says that it exists and ran, not that it did
    // anything.
    ASSERT_TRUE(QMetaObject::invokeMethod(module, "imageProfileSensor"));
    EXPECT_FALSE(module->profilerDialog()) << "no profiler installed";
    FakeProfiler profiler;
    KsProfilerServices::install(&profiler);
    ASSERT_TRUE(QMetaObject::invokeMethod(module, "imageProfileSensor"));
    // With a profiler but without an image the command does nothing.
    EXPECT_EQ(0, profiler.runs) << "no image";

    const KsImageRef image = openShown();
    ASSERT_TRUE(QMetaObject::invokeMethod(module, "imageProfileSensor"));
    ASSERT_EQ(1, profiler.runs);
    EXPECT_EQ(QPoint(40, 50), profiler.positionDuringRun) << "first run: where it was made";
    EXPECT_TRUE(profiler.lockedDuringRun);
    EXPECT_EQ(image, profiler.ranOn);
    EXPECT_EQ(baseRaster(image), profiler.source);
    EXPECT_EQ(module->viewerGrid()->activeViewer(), profiler.viewer);
    QDialog* dialog = module->profilerDialog();
    ASSERT_TRUE(dialog);
    dialog->move(120, 90);
    // Closing the dialog stores its position, here (120, 90), and unlocks the editor.
    dialog->done(0);
    EXPECT_FALSE(module->isLocked());

    // Moved after it was closed, so this position must not count: the next run has to start at
    // (120, 90) and not at (10, 10).
    dialog->move(10, 10);
    ASSERT_TRUE(QMetaObject::invokeMethod(module, "imageProfileIllum"));
    EXPECT_EQ(2, profiler.runs);
    EXPECT_EQ(1, profiler.created) << "the dialog is kept";
    EXPECT_EQ(QPoint(120, 90), profiler.positionDuringRun);
    dialog->done(0);

    // A position off every screen is fitted back onto the screen.
    QSettings().setValue(QStringLiteral("editor/profiler_dlg/pos"), QPoint(-6000, -6000));
    ASSERT_TRUE(QMetaObject::invokeMethod(module, "imageProfileSensor"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the top left corner is checked; the test does not ask for the whole dialog to fit.
    EXPECT_TRUE(screen.contains(dialog->frameGeometry().topLeft())) << dialog->pos().x();
    dialog->done(0);
}

// An unpinned left stack stays out through an adjustment wherever the
// pointer goes, also as Done or Cancel ends it with the pointer over the
// image, and hides as usual afterwards.
TEST_F(KsEditorModuleAdjustingTest, AnAdjustmentHoldsTheUnpinnedLeftStackOut)
{
    openShown();
    KsToolStack* stack = module->leftToolStack();
    // Without animation the stack is shown or hidden at once, and the checks need not wait for a
    // transition.
    stack->setAnimated(false);
    stack->setPinned(false);
    KsEditBrowser* list = module->editBrowser();
    // 500 beyond the module's lower right corner, so the pointer is outside the editor whatever
    // the window's size.
    const QPoint outside = module->mapToGlobal(QPoint(module->width() + 500, module->height() + 500));
    KsViewerGrid* grid = module->viewerGrid();
    const QPoint overImage = grid->mapToGlobal(grid->rect().center());
    for (KsPushButton* end : {list->filterDoneButton(), list->filterCancelButton()}) {
        const std::string how = end->text().toStdString();
        // The round before ended with the stack hidden, so it is brought out again first.
        stack->activate();
        ASSERT_TRUE(stack->isVisible()) << how;
        adjust("BlackAndWhite");
        QCursor::setPos(outside);
        tickPast();
        EXPECT_TRUE(stack->isVisible()) << how << ": the pointer left the editor during the adjustment";
        // Placed before the click, so that the pointer is already over the image when the
        // adjustment ends.
        QCursor::setPos(overImage);
        end->click();
        processEvents();
        ASSERT_FALSE(list->filterPanel()) << how;
        // Hiding waits for the pointer to leave the editor; being over the image is not enough,
        // even after many ticks.
        tickPast();
        EXPECT_TRUE(stack->isVisible()) << how << ": the pointer is over the image";
        QCursor::setPos(outside);
        tickPast();
        EXPECT_FALSE(stack->isVisible()) << how << ": auto-hiding is back";
    }
}

// No return to the browser while the adjustment list shows a page other
// than its tree: not when the last image closes under the defaults page,
// not on the grid's request to go back during an adjustment.
TEST_F(KsEditorModuleAdjustingTest, TheBrowserWaitsForTheAdjustmentListsTree)
{
    KsEditBrowser* list = module->editBrowser();
    const KsImageRef first = openShown(QStringLiteral("back1.jpg"));
    list->defaultsButton()->click();
    ASSERT_FALSE(list->isTreePageShown());
    // The close itself succeeds under the defaults page; only the switch that policy 0 would bring
    // is held back.
    ASSERT_TRUE(manager()->requestCloseImage(first, nullptr));
    processEvents();
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(module, window->activeModule()) << "the defaults page is open";
    list->defaultsForm()->cancelButton()->click();
    ASSERT_TRUE(list->isTreePageShown());

    // With the tree shown the switch follows the policy; an unknown value
    // means always, also with the tray pinned.
    QSettings().setValue(QStringLiteral("editor/browser_switch_policy"), 7);
    ASSERT_TRUE(module->tray()->isPinned());
    ASSERT_TRUE(manager()->requestCloseImage(openShown(QStringLiteral("back2.jpg")), nullptr));
    processEvents();
    EXPECT_EQ(browser, window->activeModule());
    // The switch has left the editor, so it is selected again for the last part.
    window->selectModule(module);

    openShown(QStringLiteral("back3.jpg"));
    adjust("BlackAndWhite");
    // The grid's signal is emitted directly. During an adjustment it must neither close the image
    // nor switch.
    emit module->viewerGrid()->goBackRequested();
    processEvents();
    EXPECT_EQ(1, manager()->imageCount()) << "a filter panel is open";
    EXPECT_EQ(module, window->activeModule());
    list->filterCancelButton()->click();
    processEvents();
    // The same request, now with the tree shown again, closes the image and goes to the browser.
    emit module->viewerGrid()->goBackRequested();
    processEvents();
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(browser, window->activeModule());
}

// Rotate 90 CCW and the flips stay usable while a crop is being adjusted:
// they turn the view only, so the crop dragged before them is what Apply
// keeps and what Cancel drops.
TEST_F(KsEditorModuleAdjustingTest, TurningTheViewDuringACropKeepsTheCropEdits)
{
    const KsImageRef image = openImage(jpegFile(QStringLiteral("turn.jpg"), 400, 300));
    ASSERT_TRUE(image);
    processEvents();
    KsEditBrowser* list = module->editBrowser();
    QTreeWidgetItem* row = list->findItem(QStringLiteral("Crop"));
    ASSERT_TRUE(row);
    // Ticking the box in column 1 and reporting the click there puts the filter on the image; a
    // click in column 0 opens its panel later.
    row->setCheckState(1, Qt::Checked);
    emit list->tree()->itemClicked(row, 1);
    processEvents();
    // The lambda runs at once and holds the read lock only for the lookup, so nothing below works
    // under the lock by accident.
    auto* crop = static_cast<KsCropRaster*>([&] {
        KsReadLocker locker(image->lock());
        return image->activeLayer()->findRaster(QStringLiteral("KsCropRaster"));
    }());
    ASSERT_TRUE(crop);
    auto* param = static_cast<KsCropParam*>(crop->paramSet(2)->findParam(QStringLiteral("Crop")));
    ASSERT_TRUE(param);
    // Both rounds compare with this rectangle. Cancel therefore runs first: it leaves the
    // parameter alone, whereas Done would change what the second round starts from.
    const KsRect before = param->cropRect();
    KsRasterViewer* viewer = module->viewerGrid()->activeViewer();
    KsViewport* viewport = viewer->viewport();

    for (KsPushButton* end : {list->filterCancelButton(), list->filterDoneButton()}) {
        const std::string how = end->text().toStdString();
        adjust("Crop");
        auto* tool = qobject_cast<KsCropTool*>(viewer->activeTool());
        ASSERT_TRUE(tool) << how;
        // The handle is given in the crop's coordinates and the mouse events need the viewport's.
        const KsPoint at = viewport->mapFromImage(tool->handle(0), crop);
        const QPoint corner(at.x, at.y);
        // The tool sees the pointer arrive before the press, as with a real mouse; the drag then
        // moves the corner by (20, 15).
        tool->mouseMove(corner);
        tool->mousePress(corner);
        tool->mouseMove(corner + QPoint(20, 15));
        tool->mouseRelease(corner + QPoint(20, 15));
        processEvents();
        // Taken before the view is turned, as the value that the three actions must not change.
        const KsRect dragged = tool->cropRect();
        for (const char* name : {"rotate270_action", "flip_h_action", "flip_v_action"}) {
            auto* action = module->findChild<QAction*>(QLatin1String(name));
            ASSERT_TRUE(action && action->isEnabled()) << how << ": " << name;
            action->trigger();
            processEvents();
        }
        EXPECT_EQ(dragged, tool->cropRect()) << how;
        EXPECT_EQ(before, param->cropRect()) << how << ": the parameter waits for Apply";
        // The tool's rectangle lies 100 further right and down than the parameter's. A left edge
        // of 120 in the tool becomes 20 in the parameter, and width and height stay the same.
        const KsRect expected = end == list->filterDoneButton()
            ? KsRect(dragged.left - 100, dragged.top - 100, dragged.right - 100, dragged.bottom - 100)
            : before;
        end->click();
        // The panel goes and the crop arrives through queued calls.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                processEvents();
                // Waits for both effects, since the panel may close before the new crop has
                // arrived.
                return !list->filterPanel() && param->cropRect() == expected;
            },
            10000))
            << how;
        ASSERT_FALSE(list->filterPanel()) << how;
        // Checked again after the wait, so that a timeout also prints the two rectangles.
        EXPECT_EQ(expected, param->cropRect()) << how;
        // The raster's levels are read under the image's lock. The largest level must have exactly
        // the crop's size, which shows that the edit reached the pixels and not just the
        // parameter.
        KsReadLocker locker(image->lock());
        ASSERT_GT(crop->levelCount(), 0);
        EXPECT_EQ(expected.width(), crop->levelWidth(0)) << how;
        EXPECT_EQ(expected.height(), crop->levelHeight(0)) << how;
    }
}

// The profiler closing during an adjustment started while it was open
// leaves the editor locked: unlocked, Close could save the image before
// the adjustment's edits are applied and then drop them.
TEST_F(KsEditorModuleAdjustingTest, TheProfilerLeavesARunningAdjustmentLocked)
{
    FakeProfiler profiler;
    KsProfilerServices::install(&profiler);
    openShown();
    ASSERT_TRUE(QMetaObject::invokeMethod(module, "imageProfileSensor"));
    ASSERT_EQ(1, profiler.runs);
    ASSERT_TRUE(module->isLocked());
    // Started with the profiler dialog still open, so two things now depend on the one lock.
    adjust("BlackAndWhite");
    module->profilerDialog()->done(0);
    EXPECT_TRUE(module->isLocked()) << "the filter panel is open";
    // Actions and shortcuts share no class with an enabled getter, but both have a property of
    // that name, so one loop covers them.
    for (const char* name : {"close_action", "close_shortcut", "save_xmp_shortcut"})
        EXPECT_FALSE(module->findChild<QObject*>(QLatin1String(name))->property("enabled").toBool()) << name;
    // Keeping the lock must not skip the rest of the closing: the dialog's position is stored all
    // the same.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("editor/profiler_dlg/pos")));
    module->editBrowser()->filterDoneButton()->click();
    processEvents();
    // Only the end of the adjustment releases the lock, after its queued work has run.
    EXPECT_FALSE(module->isLocked());
}
