/*
 * Drives the adjustment page of the edit browser from end to end: a click on a filter's name opens
 * its panel, and a button, a key, a failure or a change of image ends it. The tests load a JPEG
 * into the active pane through show(), reach rows of the tree by name, and then read the image,
 * the raster, the viewport and the module lock to see what the adjustment left behind. Clicks are
 * imitated by emitting the tree's signal, so the browser has reacted when the call returns, while
 * parameter changes are followed by a run of the event loop. Image state is read under a
 * KsReadLocker kept to a short scope, so that it is free again before the next step that may
 * change the image.
 */
#include "EditorFixture.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "app/KsToolBar.h"
#include "editor/KsCropParamControl.h"
#include "editor/KsCropTool.h"
#include "editor/KsEditBrowser.h"
#include "editor/KsEditorModule.h"
#include "editor/KsFilterPanel.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/viewport/KsViewport.h"
#include "numerics/KsXMP.h"
#include "params/KsCropParam.h"
#include "params/KsFloatParam.h"
#include "processing/stages/KsCropRaster.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsTitleBar.h"
#include "widgets/KsTreeWidget.h"

#include <QBoxLayout>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

namespace {

// The adjustment tree in a main window with the editor module, which the
// adjustment locks, and a viewer grid whose active pane shows the image.
class FilterAdjustmentTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        application = std::make_unique<KsApplication>();
        window = std::make_unique<KsMainWindow>();
        // A bare pointer: the module is handed to the window, and the fixture only borrows it for
        // the lock checks and never deletes it itself.
        module = new KsEditorModule;
        window->addModule(module);
        application->addMainWindow(window.get());
        grid = std::make_unique<KsViewerGrid>();
        grid->resize(320, 240);
        grid->show();
        browser = std::make_unique<KsEditBrowser>();
        browser->setViewerGrid(grid.get());
        // Delivers what creating and showing the widgets has queued, so a test starts from a
        // settled state.
        processEvents();
    }
    // Takes things apart in the reverse of the order in SetUp(), because the browser was given the
    // grid's address and the application the window's.
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early, possibly with a panel still open, so the
        // adjustment is ended while its viewer and image are still there.
        if (browser->filterPanel())
            browser->finishFilterAdjustment(true);
        grid->activeViewer()->setImage(KsImageRef());
        browser.reset();
        grid.reset();
        application->removeMainWindow(window.get());
        window.reset();
        application.reset();
        EditorFixture::TearDown();
    }

    // Events are run before returning, so that callers can go straight to the tree. The reference
    // may be null when the file did not open, which is why most callers assert on it.
    KsImageRef show(const QString& file)
    {
        const KsImageRef image = openImage(file);
        grid->activeViewer()->setImage(image);
        processEvents();
        return image;
    }
    KsViewport* viewport() const { return grid->activeViewer()->viewport(); }
    QTreeWidgetItem* item(const char* name) const { return browser->findItem(QLatin1String(name)); }
    // Column 0 is the name, where a click opens the adjustment; column 1 carries the check box.
    void clickName(const char* name) { emit browser->tree()->itemClicked(item(name), 0); }
    void clickBox(const char* name, Qt::CheckState state)
    {
        // Qt changes the check state before it emits itemClicked, so the state is set first and
        // the slot finds the new one. The row is used unchecked, so the name has to exist in the
        // tree.
        item(name)->setCheckState(1, state);
        emit browser->tree()->itemClicked(item(name), 1);
    }
    // Both halves are needed: a panel exists, and the stacked page on show is no longer the tree.
    bool adjusting() const { return browser->filterPanel() && !browser->isTreePageShown(); }
    // A key press as the application delivers it, to the widget.
    bool pressKey(QWidget* target, int key)
    {
        // The event starts out accepted. A filter that consumes the key leaves it so, while a
        // plain widget ignores a key it does not handle, which turns the result to false.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    KsFloatParam* whiteParam() const
    {
        // Goes through adjustedRaster(), so it is meant for use while an adjustment is open. The
        // cast is unchecked: set 0 of the stage must have a float parameter called White, as the
        // tone curve has.
        return static_cast<KsFloatParam*>(browser->adjustedRaster()->paramSet(0)->findParam(QStringLiteral("White")));
    }
    void setWhite(float value)
    {
        whiteParam()->setValue(value, nullptr);
        processEvents();
    }
    // Turns the settings of all groups into bytes, so that two states can be compared as a whole.
    // It takes the read lock itself; callers need not hold one.
    static QByteArray settingsXmp(const KsImageRef& image)
    {
        KsXMP packet;
        KsReadLocker locker(image->lock());
        image->writeSettings(kXmpNsSv, packet, KsSettingsGroups::all(), locker);
        return packet.serialize(false);
    }

    // Declared in the order they are built. C++ destroys members in reverse, which agrees with the
    // order in TearDown().
    std::unique_ptr<KsApplication> application;
    std::unique_ptr<KsMainWindow> window;
    KsEditorModule* module = nullptr;
    std::unique_ptr<KsViewerGrid> grid;
    std::unique_ptr<KsEditBrowser> browser;
};

} // namespace

// Runs the open and close cycle four times on one image, once for each way of ending it. Every
// pass needs the box unchecked at its start, so a pass that kept the filter switches it off again
// at its end.
TEST_F(FilterAdjustmentTest, NameClickOpensAndEndsKeepOrDropTheFilter)
{
    const KsImageRef image = show(jpegFile(QStringLiteral("open.jpg")));
    ASSERT_TRUE(image);
    struct Case
    {
        const char* how;
        bool keeps;
    };
    const Case cases[] = {{"cancel", false}, {"Escape", false}, {"done", true}, {"Return", true}};
    for (const Case& c : cases) {
        const std::string how = c.how;
        ASSERT_EQ(item("BlackAndWhite")->checkState(1), Qt::Unchecked) << how;
        // Cleared on every pass, since unchecking the box at the end of an earlier one may have
        // set it. What the flag says later then comes from this adjustment alone.
        image->setModified(false);
        QSignalSpy begun(browser.get(), &KsEditBrowser::beginFilterAdjustment);
        QSignalSpy ended(browser.get(), &KsEditBrowser::endFilterAdjustment);
        clickName("BlackAndWhite");
        ASSERT_TRUE(adjusting()) << how;
        EXPECT_EQ(begun.count(), 1);
        EXPECT_EQ(item("BlackAndWhite")->checkState(1), Qt::Checked);
        EXPECT_EQ(browser->filterTitle()->title(), QStringLiteral("Black and white"));
        // Index 1 is the second place in the page's layout, so the panel is inserted there and not
        // simply appended.
        EXPECT_EQ(browser->filterPage()->boxLayout()->indexOf(browser->filterPanel()), 1);
        EXPECT_TRUE(module->isLocked());
        EXPECT_TRUE(window->toolBar()->isLocked());
        EXPECT_FALSE(viewport()->isSuspended());
        EXPECT_EQ(browser->filterDoneButton()->text(), QStringLiteral("Apply"));
        EXPECT_TRUE(browser->filterBeforeAfterButton()->isEnabled());
        {
            // The scope gives the lock back before a button is pressed. Ending the adjustment
            // changes the image on this same thread, and a write lock taken there would wait for a
            // reader that cannot let go.
            KsReadLocker locker(image->lock());
            EXPECT_EQ(image->activeRaster(), browser->adjustedRaster()) << how;
            EXPECT_TRUE(browser->adjustedRaster()->isEditing());
        }
        KsRaster* raster = browser->adjustedRaster();
        if (how == "cancel")
            browser->filterCancelButton()->click();
        else if (how == "done")
            browser->filterDoneButton()->click();
        else
            EXPECT_TRUE(pressKey(browser->filterPanel(), how == "Escape" ? Qt::Key_Escape : Qt::Key_Return));
        EXPECT_FALSE(browser->filterPanel()) << how;
        EXPECT_TRUE(browser->isTreePageShown());
        EXPECT_EQ(ended.count(), 1);
        EXPECT_FALSE(module->isLocked());
        EXPECT_FALSE(window->toolBar()->isLocked());
        EXPECT_FALSE(raster->isEditing());
        // The box was unchecked before the click on the name, and opening the page checked it.
        // Dropping the filter therefore has to uncheck it again, and only keeping it may count as
        // a change to the image.
        EXPECT_EQ(item("BlackAndWhite")->checkState(1), c.keeps ? Qt::Checked : Qt::Unchecked) << how;
        EXPECT_EQ(image->isModified(), c.keeps) << how;
        processEvents();
        if (c.keeps)
            clickBox("BlackAndWhite", Qt::Unchecked);
    }
    // Afterwards the application's keys are the tree's again.
    QWidget other;
    EXPECT_FALSE(pressKey(&other, Qt::Key_Delete));
}

// Follows one value, White, through a chain of steps that build on each other. The single apply at
// 0.5 is the point that revert, before/after and cancel return to: 1.0 and 1.25 are reverted to
// 0.5, 0.75 gives way to 0.5 while the button is held, and 1.5 is cancelled back to 0.5. Only the
// reset goes past it, to the default.
TEST_F(FilterAdjustmentTest, ApplyRevertCancelAndBeforeAfter)
{
    ASSERT_TRUE(show(jpegFile(QStringLiteral("tone.jpg"))));
    // With the stage active beforehand, cancelling has to leave it checked. In the black and white
    // test the opening click itself switched the filter on, so there cancelling unchecks it.
    if (item("ToneCurve")->checkState(1) != Qt::Checked)
        clickBox("ToneCurve", Qt::Checked);
    clickName("ToneCurve");
    ASSERT_TRUE(adjusting());
    // What opening the page queued (the stage's settings reaching its
    // parameters) arrives before the user's first change.
    processEvents();
    EXPECT_EQ(browser->filterSubtitle()->text(), QStringLiteral("f/?  ? sec  +0.0  ISO?"));
    EXPECT_EQ(browser->filterHelpPage(), QStringLiteral("editor/exposure_and_tone.htm"));
    // The curve has not been edited yet, so this value also serves as the stage's default when the
    // reset is checked further down.
    const float start = whiteParam()->value();

    // Apply, change, revert: back to the applied value; the Delete key
    // reverts as well.
    setWhite(0.5f);
    browser->filterApplyButton()->click();
    setWhite(1.0f);
    // The signals of this button are emitted by hand so that press and double click can be tried
    // apart; a real double click would bring a press, and with it a revert, first.
    emit browser->filterRevertButton()->pressed();
    EXPECT_FLOAT_EQ(whiteParam()->value(), 0.5f);
    setWhite(1.25f);
    EXPECT_TRUE(pressKey(browser->filterPanel(), Qt::Key_Delete));
    EXPECT_FLOAT_EQ(whiteParam()->value(), 0.5f);

    // Before/after: the applied state while held, the edited one after.
    setWhite(0.75f);
    emit browser->filterBeforeAfterButton()->pressed();
    EXPECT_FLOAT_EQ(whiteParam()->value(), 0.5f);
    emit browser->filterBeforeAfterButton()->released();
    // The edited value comes back without being set again, so it has to be put aside while the
    // applied one is shown.
    EXPECT_FLOAT_EQ(whiteParam()->value(), 0.75f);

    // Reset: the stage's default.
    emit browser->filterRevertButton()->doubleClicked();
    EXPECT_FLOAT_EQ(whiteParam()->value(), start);

    // Cancel after an apply restores the applied state, not the start.
    setWhite(1.5f);
    // Fetched while the page is open, because whiteParam() depends on the adjusted raster, which
    // the cancel below gives up.
    KsFloatParam* white = whiteParam();
    browser->filterCancelButton()->click();
    processEvents();
    EXPECT_FLOAT_EQ(white->value(), 0.5f);
    EXPECT_EQ(item("ToneCurve")->checkState(1), Qt::Checked) << "it was active before";

    // A new adjustment holds the state at its start behind before/after.
    clickName("ToneCurve");
    ASSERT_TRUE(adjusting());
    setWhite(0.9f);
    emit browser->filterBeforeAfterButton()->pressed();
    EXPECT_FLOAT_EQ(whiteParam()->value(), 0.5f);
    emit browser->filterBeforeAfterButton()->released();
    EXPECT_FLOAT_EQ(whiteParam()->value(), 0.9f);
    browser->filterDoneButton()->click();
    EXPECT_FLOAT_EQ(white->value(), 0.9f);
}

// A modal box shown over an open adjustment must receive its own keys; otherwise an Escape meant
// for the box would cancel the adjustment behind it.
TEST_F(FilterAdjustmentTest, KeysOfModalBoxesAndTextFieldsAreLeftAlone)
{
    ASSERT_TRUE(show(jpegFile(QStringLiteral("keys.jpg"))));
    clickName("ToneCurve");
    ASSERT_TRUE(adjusting());
    QDialog box;
    box.setModal(true);
    box.show();
    // The filter's answer only means something once Qt regards the box as the active modal widget,
    // so this is a precondition and not a result.
    ASSERT_EQ(QApplication::activeModalWidget(), &box);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The filter is called directly, with the box as the receiver. False lets the event travel on
    // to the box.
    EXPECT_FALSE(browser->eventFilter(&box, &escape));
    box.hide();
    EXPECT_TRUE(adjusting());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The same key now ends the adjustment, which shows that it was the modal box that held it
    // back.
    EXPECT_TRUE(pressKey(browser->filterPanel(), Qt::Key_Escape));
    EXPECT_FALSE(adjusting());
}

// A change of image in the middle of an adjustment asks the user first. Yes keeps the filter on
// the old image and Cancel drops it, but in both cases the new image becomes active.
TEST_F(FilterAdjustmentTest, AnotherImageSettlesTheAdjustmentFirst)
{
    const KsImageRef a = show(jpegFile(QStringLiteral("a.jpg")));
    const KsImageRef b = openImage(jpegFile(QStringLiteral("b.jpg")));
    ASSERT_TRUE(a && b);
    for (const bool apply : {true, false}) {
        manager()->setActiveImage(a);
        ASSERT_EQ(browser->activeImage(), a);
        // The first pass applies the filter to this image, so the second has to take it off to
        // start from the same state.
        if (item("BlackAndWhite")->checkState(1) == Qt::Checked)
            clickBox("BlackAndWhite", Qt::Unchecked);
        a->setModified(false);
        clickName("BlackAndWhite");
        ASSERT_TRUE(adjusting());
        QStringList asked;
        bool stillOnA = false;
        // The answer is asked for inside setActiveImage(b), the one moment when it can be seen
        // that the old image is still active and its panel open. The findings go into locals and
        // are checked once the call is back.
        KsDialog::setModalAnswer([&](QDialog* dialog) {
            auto* box = qobject_cast<KsMessageBox*>(dialog);
            // A dialog of another class records an empty string, so the text check below fails
            // instead of a null pointer being used.
            asked << (box ? box->message() : QString());
            stillOnA = browser->activeImage() == a && adjusting();
            return apply ? int(KsDialog::Yes) : int(KsDialog::Cancel);
        });
        // Raised around the switch alone, so that a box coming from any other step is not covered
        // by it.
        expectBoxes = true;
        manager()->setActiveImage(b);
        expectBoxes = false;
        // The lambda holds references to locals of this pass, so it is taken out before they go
        // out of scope.
        KsDialog::setModalAnswer(nullptr);
        ASSERT_EQ(asked.size(), 1) << apply;
        EXPECT_TRUE(asked[0].contains(QStringLiteral("Another image is being activated.  Do you want to apply "
                                                      "ajustments for 'Black and white' to the current image")));
        EXPECT_TRUE(stillOnA);
        EXPECT_FALSE(browser->filterPanel());
        EXPECT_EQ(browser->activeImage(), b);
        EXPECT_FALSE(module->isLocked());
        EXPECT_EQ(a->isModified(), apply);
        KsReadLocker locker(a->lock());
        // A dropped filter leaves no raster in the layer at all, not just one that is switched
        // off.
        EXPECT_EQ(bool(a->activeLayer()->findRaster(QStringLiteral("KsBWRaster"))), apply) << apply;
    }
}

// Adjusts the same crop twice. The cancelled pass comes first because the second compares the
// parameter with its starting value again while the corner is being dragged, which works only if
// cancelling left it untouched.
TEST_F(FilterAdjustmentTest, CropZoomsToFitAndCancelKeepsEverything)
{
    const KsImageRef image = show(jpegFile(QStringLiteral("crop.jpg"), 400, 300));
    ASSERT_TRUE(image);
    clickBox("Crop", Qt::Checked);
    image->setModified(false);
    processEvents();
    // The lambda limits the read lock to the lookup, so that the clicks further down run without
    // it.
    auto* crop = static_cast<KsCropRaster*>([&] {
        KsReadLocker locker(image->lock());
        return image->activeLayer()->findRaster(QStringLiteral("KsCropRaster"));
    }());
    ASSERT_NE(crop, nullptr);
    auto* param = static_cast<KsCropParam*>(crop->paramSet(2)->findParam(QStringLiteral("Crop")));
    ASSERT_NE(param, nullptr);
    const KsRect paramBefore = param->cropRect();
    // The baseline covers all settings, so a cancel that disturbed something other than the crop
    // would show as well.
    const QByteArray xmpBefore = settingsXmp(image);

    // A zoom above the fit and an origin away from zero make both the automatic zoom to fit and
    // its undoing visible.
    viewport()->setZoom(2.0f);
    viewport()->setOrigin(KsPoint(60, 40));
    // Read back instead of repeating the constants, so the later comparison holds even if the
    // viewport adjusts what it is given.
    const float zoom = viewport()->zoom();
    const KsPoint origin = viewport()->origin();
    ASSERT_GT(zoom, viewport()->fitZoom());

    for (const bool cancel : {true, false}) {
        clickName("Crop");
        ASSERT_TRUE(adjusting());
        EXPECT_FALSE(browser->filterBeforeAfterButton()->isEnabled());
        EXPECT_LE(viewport()->zoom(), viewport()->fitZoom());
        // The crop tool started without a click.
        auto* tool = qobject_cast<KsCropTool*>(grid->activeViewer()->activeTool());
        ASSERT_NE(tool, nullptr);
        auto* control = browser->filterPanel()->findChild<KsCropParamControl*>();
        ASSERT_NE(control, nullptr);
        // While editing, the picture lies on a larger canvas, 100 pixels in from the left and the
        // top. The 400 by 300 image then covers (100, 100) to (500, 400) in the tool's
        // coordinates.
        EXPECT_EQ(control->originalOffset(), KsPoint(100, 100)) << "the editing canvas";

        // A drag of the top-left corner: the parameter waits.
        const QPoint corner = [&] {
            const KsPoint p = viewport()->mapFromImage(tool->handle(0), crop);
            return QPoint(p.x, p.y);
        }();
        // The pointer is moved onto the handle before the press, as a real mouse would be.
        tool->mouseMove(corner);
        tool->mousePress(corner);
        tool->mouseMove(corner + QPoint(20, 15));
        tool->mouseRelease(corner + QPoint(20, 15));
        processEvents();
        const KsRect dragged = tool->cropRect();
        // An unchanged rectangle would let the rest pass without testing anything: these numbers
        // are the whole image on the canvas.
        ASSERT_NE(dragged, KsRect(100, 100, 500, 400));
        EXPECT_EQ(param->cropRect(), paramBefore);

        // Removed first, so that finding the key after the page has closed shows that this pass
        // wrote it.
        QSettings().remove(QStringLiteral("editor/crop_limiting"));
        if (cancel)
            browser->filterCancelButton()->click();
        else
            browser->filterDoneButton()->click();
        processEvents(50);
        EXPECT_FALSE(adjusting());
        EXPECT_FLOAT_EQ(viewport()->zoom(), zoom);
        EXPECT_EQ(viewport()->origin(), origin);
        EXPECT_TRUE(QSettings().contains(QStringLiteral("editor/crop_limiting")));
        EXPECT_FALSE(crop->isEditing());
        {
            KsReadLocker locker(image->lock());
            ASSERT_GT(crop->levelCount(), 0);
            if (cancel) {
                EXPECT_EQ(crop->levelWidth(0), 400);
                EXPECT_EQ(crop->levelHeight(0), 300);
            }
        }
        if (cancel) {
            EXPECT_EQ(param->cropRect(), paramBefore);
            EXPECT_EQ(settingsXmp(image), xmpBefore);
            EXPECT_FALSE(image->isModified());
        } else {
            // The tool counts from the canvas and the parameter from the image, so 100 comes off
            // every edge. A corner dragged to (130, 120) is stored as (30, 20), and the untouched
            // right and bottom edges go from 500 and 400 to 400 and 300.
            const KsRect kept = KsRect(dragged.left - 100, dragged.top - 100, dragged.right - 100, dragged.bottom - 100);
            EXPECT_EQ(param->cropRect(), kept);
            EXPECT_NE(settingsXmp(image), xmpBefore);
            // Taken after settingsXmp(), which uses a read lock of its own.
            KsReadLocker locker(image->lock());
            EXPECT_EQ(crop->levelWidth(0), kept.width());
            EXPECT_EQ(crop->levelHeight(0), kept.height());
        }
    }
}

// A parameter the panel cannot show: the failure is reported and nothing
// stays locked, suspended or in its editing form.
TEST_F(FilterAdjustmentTest, FailingPanelUnwindsTheAdjustment)
{
    const KsImageRef image = show(jpegFile(QStringLiteral("fail.jpg"), 400, 300));
    ASSERT_TRUE(image);
    clickBox("Crop", Qt::Checked);
    KsRaster* crop = nullptr;
    KsRaster* active = nullptr;
    {
        KsReadLocker locker(image->lock());
        crop = image->activeLayer()->findRaster(QStringLiteral("KsCropRaster"));
        // Remembered because opening an adjustment makes its raster the active one, and the
        // unwinding has to put this one back.
        active = image->activeRaster();
    }
    ASSERT_NE(crop, nullptr);
    // A parameter set nested in another is a type the panel has no row for, so building the panel
    // throws.
    crop->paramSet(2)->addParam(new KsParamSet);
    expectBoxes = true;
    clickName("Crop");
    expectBoxes = false;
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("KsFilterPanel:  Unknown param type")));
    EXPECT_FALSE(browser->filterPanel());
    EXPECT_TRUE(browser->isTreePageShown());
    EXPECT_FALSE(module->isLocked());
    EXPECT_FALSE(viewport()->isSuspended());
    EXPECT_FALSE(crop->isEditing());
    // The crop tool normally starts along with the page, so a failed opening must not leave it in
    // the viewer.
    EXPECT_EQ(grid->activeViewer()->activeTool(), nullptr);
    KsReadLocker locker(image->lock());
    EXPECT_EQ(image->activeRaster(), active);
    EXPECT_EQ(crop->levelWidth(0), 400) << "no editing margins";
}
