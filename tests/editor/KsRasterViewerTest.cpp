/*
 * Drives a raster viewer through keys, mouse, wheel and actions, and checks the zoom and origin of
 * its view, the active tool and the back buffer. Most tests call showLarge() for a 4000 x 3000
 * image on an 800 x 600 display, set a known zoom and origin, send input through the fixture's
 * helpers and read the view again. Tools form a small stack: a temporary one, such as the panner
 * on Space, takes over while the tool set before is suspended, and hands back when it ends. A tool
 * that counts as pressed blocks zoom steps.
 */
#include "ViewerFixture.h"

#include "app/KsApplication.h"
#include "editor/KsEditorPanner.h"
#include "editor/KsEditorScroller.h"
#include "pixel/KsImageUtils.h"
#include "widgets/KsAction.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsStyleManager.h"

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// The zoom at which the large image fits the 800 x 600 display less 5 pixels in each direction.
// The width gives 0.19875 and the height 0.19833, so the height decides.
const float kLargeFit = std::min(795.0f / 4000.0f, 595.0f / 3000.0f);

// Adds nothing to the shared fixture; it gives the tests here a suite name of their own.
class KsRasterViewerTest : public ViewerFixture
{
};

} // namespace

TEST_F(KsRasterViewerTest, BindingZoomsToFitAndBarsShowOnlyWhenTheContentIsLarger)
{
    showLarge();
    EXPECT_FLOAT_EQ(kLargeFit, view()->zoom());
    // At the fit zoom the whole picture is visible and there is nothing to scroll.
    EXPECT_TRUE(viewer->horizontalScrollBar()->isHidden());
    EXPECT_TRUE(viewer->verticalScrollBar()->isHidden());

    viewer->zoomActual();
    processEvents();
    EXPECT_FLOAT_EQ(1.0f, view()->zoom());
    ASSERT_FALSE(viewer->horizontalScrollBar()->isHidden());
    // A bar runs from 0 to the content size less the view size: 3200 across and 2400 down at 100
    // %.
    EXPECT_EQ(4000 - 800, viewer->horizontalScrollBar()->maximum());
    EXPECT_EQ(3000 - 600, viewer->verticalScrollBar()->maximum());
    EXPECT_EQ(800, viewer->horizontalScrollBar()->pageStep());

    // Moving a bar scrolls the view.
    viewer->horizontalScrollBar()->setValue(1234);
    EXPECT_EQ(1234, view()->origin().x);
}

// "=" and "-" take the next entry of the zoom table, or the fit zoom when
// that lies between the two.
TEST_F(KsRasterViewerTest, ZoomKeysStepThroughTheTableWithTheFitRuleAtBothEnds)
{
    showLarge();
    struct Case
    {
        float from;
        int key;
        float expected;
    };
    // The fit zoom of about 0.198 lies between the entries 0.16667 and 0.25, so stepping up from
    // 0.16667 stops at the fit first and reaches 0.25 with the next key; stepping down does the
    // same in reverse. 16 is the upper end and stays. Z and X step like "=" and "-", 0 goes to 100
    // % and 9 to the fit.
    const Case cases[] = {
        {kLargeFit, Qt::Key_Equal, 0.25f},  {0.25f, Qt::Key_Minus, kLargeFit}, {0.16667f, Qt::Key_Equal, kLargeFit},
        {kLargeFit, Qt::Key_Minus, 0.16667f}, {1.0f, Qt::Key_Z, 1.5f},         {1.0f, Qt::Key_X, 0.75f},
        {3.0f, Qt::Key_0, 1.0f},            {3.0f, Qt::Key_9, kLargeFit},       {16.0f, Qt::Key_Equal, 16.0f},
    };
    for (const Case& c : cases) {
        // Set on the view itself, so that each case starts from its own zoom and not from the
        // result of the one before.
        view()->setZoom(c.from);
        EXPECT_TRUE(press(c.key));
        EXPECT_NEAR(c.expected, view()->zoom(), 1e-5) << c.from << " key " << c.key;
    }
}

TEST_F(KsRasterViewerTest, ArrowKeysScrollByZoomOrByPartsOfTheView)
{
    showLarge();
    struct Case
    {
        float zoom;
        Qt::KeyboardModifiers modifiers;
        int stepX;
        int stepY;
    };
    // With Control the step is the zoom in pixels but at least 1: 3 at 3.0, and 1 at 0.5. With
    // Shift it is a quarter of the 800 x 600 view, 200 and 150; without a modifier it is three
    // quarters, 600 and 450.
    const Case cases[] = {
        {3.0f, Qt::ControlModifier, 3, 3},
        {0.5f, Qt::ControlModifier, 1, 1},
        {1.0f, Qt::ShiftModifier, 200, 150},
        {1.0f, Qt::NoModifier, 600, 450},
    };
    for (const Case& c : cases) {
        // This origin leaves room for the steps at all four settings. The tightest is zoom 0.5,
        // where the content is 2000 x 1500 and the origin can reach (1200, 900). A clamped step
        // would not come back to the start.
        viewer->setZoomAndOrigin(c.zoom, KsPoint(1000, 700));
        const KsPoint start = view()->origin();
        EXPECT_TRUE(press(Qt::Key_Right, c.modifiers));
        EXPECT_TRUE(press(Qt::Key_Down, c.modifiers));
        EXPECT_EQ(KsPoint(start.x + c.stepX, start.y + c.stepY), view()->origin()) << c.zoom;
        EXPECT_TRUE(press(Qt::Key_Left, c.modifiers));
        EXPECT_TRUE(press(Qt::Key_Up, c.modifiers));
        EXPECT_EQ(start, view()->origin()) << c.zoom;
    }
}

TEST_F(KsRasterViewerTest, ClickTogglesBetweenFitAndTheRememberedZoom)
{
    showLarge();
    const QPoint centre(400, 300);
    putMouse(centre);
    mouse(QEvent::MouseButtonPress, centre);
    mouse(QEvent::MouseButtonRelease, centre);
    // A click at the fit zoom goes to 100 %, and the release leaves no tool active.
    EXPECT_FLOAT_EQ(1.0f, view()->zoom());
    EXPECT_EQ(nullptr, viewer->activeTool());

    // Press, move away and back, release where it started: still a click.
    mouse(QEvent::MouseButtonPress, centre);
    mouse(QEvent::MouseMove, centre + QPoint(30, 10));
    mouse(QEvent::MouseMove, centre);
    mouse(QEvent::MouseButtonRelease, centre);
    EXPECT_FLOAT_EQ(kLargeFit, view()->zoom());

    // A drag that ends elsewhere only pans.
    viewer->setZoomAndOrigin(1.0f, KsPoint(1000, 1000));
    mouse(QEvent::MouseButtonPress, centre);
    mouse(QEvent::MouseMove, centre + QPoint(-40, -25));
    mouse(QEvent::MouseButtonRelease, centre + QPoint(-40, -25));
    EXPECT_FLOAT_EQ(1.0f, view()->zoom());
    // The picture follows the pointer, so a drag of (-40, -25) moves the origin by (+40, +25).
    EXPECT_EQ(KsPoint(1040, 1025), view()->origin());
}

TEST_F(KsRasterViewerTest, ClickOnAViewThatFitsAtOneHundredPercentGoesToTwoHundred)
{
    // 795 x 595 is exactly the room the fit allows, so the fit zoom is 1 and a toggle between fit
    // and 100 % would change nothing. The click goes to 200 % instead, and that becomes the
    // remembered zoom.
    viewer->setImage(openImage(jpegFile(QStringLiteral("fits.jpg"), 795, 595)));
    processEvents();
    ASSERT_FLOAT_EQ(1.0f, view()->fitZoom());
    const QPoint at(400, 300);
    putMouse(at);
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    EXPECT_FLOAT_EQ(2.0f, view()->zoom());
    EXPECT_FLOAT_EQ(2.0f, viewer->rememberedZoom());
}

TEST_F(KsRasterViewerTest, BackBufferFollowsTheDisplayAndShrinksWhenHidden)
{
    const KsImageRef image = showLarge();
    // The buffer is measured in device pixels, hence the scale factor.
    EXPECT_EQ(QSize(800, 600) * viewer->deviceScale(), viewer->backBuffer()->size());
    display()->setFixedSize(640, 480);
    processEvents();
    EXPECT_EQ(QSize(640, 480) * viewer->deviceScale(), viewer->backBuffer()->size());
    viewer->hide();
    // A hidden viewer keeps just a tiny buffer.
    EXPECT_EQ(QSize(16, 16), viewer->backBuffer()->size());
    viewer->show();
    // A paint that finds the small buffer draws nothing and repaints all.
    ASSERT_EQ(QSize(16, 16), viewer->backBuffer()->size());
    // Sent directly, so that the buffer can be checked right after the paint handler returns and
    // before queued events run.
    QPaintEvent paint(QRect(0, 0, 640, 480));
    QCoreApplication::sendEvent(display(), &paint);
    EXPECT_EQ(QSize(640, 480) * viewer->deviceScale(), viewer->backBuffer()->size());
    processEvents();
    EXPECT_EQ(QSize(640, 480) * viewer->deviceScale(), viewer->backBuffer()->size());

    // Closing the shown image leaves the background colour and no title.
    manager()->removeImage(image);
    processEvents();
    EXPECT_FALSE(viewer->image());
    const QRgb background = KsStyleManager::instance()->viewportBackgroundColor().rgb();
    const QImage* buffer = viewer->backBuffer();
    // Two opposite corners and the middle of the 640 x 480 area. Alpha is forced to opaque on both
    // sides, so the colours alone are compared.
    for (const QPoint& p : {QPoint(0, 0), QPoint(320, 240), QPoint(639, 479)})
        EXPECT_EQ(background | 0xff000000u, buffer->pixel(p) | 0xff000000u);
    EXPECT_EQ(QStringLiteral("[No image]"), viewer->header()->title());
}

// A scroll shifts the back buffer and redraws only the uncovered strips:
// after every step the buffer must hold what a redraw of the whole view
// paints. The steps cover both directions of each axis, runs long enough to
// carry the buffer to the end of its store, and jumps beyond the view.
TEST_F(KsRasterViewerTest, ScrolledBufferEqualsAFullRedrawPixelForPixel)
{
    showLarge();
    const QRect whole(QPoint(0, 0), display()->size());
    // Tiles that finish post their updates, and a paint may queue more:
    // the view is settled once it stays idle across a round of events.
    auto settle = [&] {
        // The bound ends the loop even if the view turns busy again in every round.
        for (int round = 0; round < 200; ++round) {
            view()->waitForIdle();
            QTest::qWait(2);
            if (!view()->isBusy())
                return;
        }
    };
    struct Step
    {
        int dx;
        int dy;
    };
    // Offsets from the current origin, not positions. At zoom 1 the walk stays inside the 3200 x
    // 2400 scroll range: the jump of (2000, 1500) goes from (762, 451) to (2762, 1951), further
    // than the view is wide or high, so nothing in the buffer can be kept.
    const Step steps[] = {{64, 64}, {-64, -64}, {64, 0},    {0, 64},     {0, 64},     {0, 64},   {0, 64},
                          {0, 64},  {-3, 1},    {1, -130},  {0, -130},   {0, -130},   {130, 0},  {-250, 0},
                          {700, 0}, {0, 500},   {-900, 20}, {20, -1000}, {2000, 1500}, {-7, -9}, {64, 64}};
    for (float zoom : {1.0f, 0.5f}) {
        viewer->setZoomAndOrigin(zoom, KsPoint(1000, 1000));
        processEvents();
        settle();
        for (const Step& step : steps) {
            const KsPoint from = view()->origin();
            viewer->scrollTo(KsPoint(from.x + step.dx, from.y + step.dy));
            settle();
            // Copied before the full redraw, which paints into the same back buffer.
            const QImage scrolled = viewer->backBuffer()->copy();
            view()->paintRect(whole, 0);
            settle();
            // An assertion, so the first step that differs ends the test and the message names it.
            ASSERT_EQ(viewer->backBuffer()->copy(), scrolled)
                << "zoom " << zoom << ", step (" << step.dx << ", " << step.dy << ") to (" << view()->origin().x
                << ", " << view()->origin().y << ")";
        }
    }
}

TEST_F(KsRasterViewerTest, WheelZoomsOnlyInAnActivePaneWithoutModifiers)
{
    showLarge();
    PressedTool tool;
    viewer->setTool(&tool);

    // One notch up goes from the fit to the next entry, 0.25, and one notch down comes back.
    EXPECT_TRUE(wheel(120));
    EXPECT_NEAR(0.25f, view()->zoom(), 1e-5);
    EXPECT_TRUE(wheel(-120));
    EXPECT_FLOAT_EQ(kLargeFit, view()->zoom());

    EXPECT_FALSE(wheel(120, Qt::ControlModifier));
    // With Control the event goes to the tool and not to the zoom. A list of just one delta also
    // shows that the two zooming notches above did not reach the tool.
    EXPECT_EQ(QList<int>{120}, tool.wheelDeltas);
    EXPECT_FLOAT_EQ(kLargeFit, view()->zoom());

    // A pressed tool is in the middle of a drag, and a zoom would move the picture under it.
    tool.pressed = true;
    EXPECT_FALSE(wheel(120));
    tool.pressed = false;

    viewer->setActive(false);
    EXPECT_FALSE(wheel(120));
    EXPECT_FLOAT_EQ(kLargeFit, view()->zoom());
    viewer->setActive(true);

    KsApplication::setMouseZoom(false);
    EXPECT_FALSE(wheel(120));
    EXPECT_FLOAT_EQ(kLargeFit, view()->zoom());
    // The switch belongs to the application and not to this viewer, so it is set back for the
    // tests that follow.
    KsApplication::setMouseZoom(true);
    // The tool is a local while the viewer belongs to the fixture, so it has to be taken out
    // before it is destroyed.
    viewer->setTool(nullptr);
}

TEST_F(KsRasterViewerTest, ZoomStepsAreRefusedWhileTheToolIsPressedButFitIsNot)
{
    showLarge();
    PressedTool tool;
    viewer->setTool(&tool);
    viewer->setZoomAndOrigin(1.0f, KsPoint(0, 0));
    tool.pressed = true;
    // All three keys would change the zoom if they were accepted: up, down and, for 0, the step to
    // 100 %. The last cannot show at a zoom of 1, but the first two can.
    for (int code : {int(Qt::Key_Equal), int(Qt::Key_Minus), int(Qt::Key_0)})
        press(code);
    viewer->zoomIn();
    viewer->zoomOut();
    EXPECT_FLOAT_EQ(1.0f, view()->zoom());
    // The fit is not a step, so it goes through even with the tool pressed.
    press(Qt::Key_9);
    EXPECT_FLOAT_EQ(kLargeFit, view()->zoom());
    viewer->setTool(nullptr);
}

TEST_F(KsRasterViewerTest, SpacePansWithoutAButtonAndGivesTheToolBack)
{
    showLarge();
    PressedTool tool;
    viewer->setTool(&tool);
    viewer->setZoomAndOrigin(1.0f, KsPoint(1000, 1000));
    const QPoint at(400, 300);
    putMouse(at);
    EXPECT_TRUE(press(Qt::Key_Space));
    // The tool set before is kept as the suspended one and returns when the key is released.
    EXPECT_EQ(viewer->spacePanner(), viewer->activeTool());
    EXPECT_EQ(&tool, viewer->suspendedTool());
    mouse(QEvent::MouseMove, at + QPoint(-50, -20));
    // No button is down: while Space is held, moving the pointer by (-50, -20) is enough to pan by
    // (+50, +20).
    EXPECT_EQ(KsPoint(1050, 1020), view()->origin());
    // While it runs, zoom steps are refused: the panner counts as pressed.
    press(Qt::Key_Equal);
    EXPECT_FLOAT_EQ(1.0f, view()->zoom());
    // Auto-repeats are not consumed and change nothing.
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, true));
    EXPECT_TRUE(key(QEvent::KeyRelease, Qt::Key_Space));
    EXPECT_EQ(&tool, viewer->activeTool());
    EXPECT_EQ(nullptr, viewer->suspendedTool());
    viewer->setTool(nullptr);
}

TEST_F(KsRasterViewerTest, SKeyScrollerOnlyWhenNoToolIsSuspended)
{
    showLarge();
    viewer->setZoomAndOrigin(1.0f, KsPoint(0, 0));
    PressedTool tool;
    viewer->setTool(&tool);
    // An auto-repeat and a press with Shift are both left unconsumed, and the tool stays.
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, true));
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_S, Qt::ShiftModifier));
    EXPECT_EQ(&tool, viewer->activeTool());
    EXPECT_TRUE(press(Qt::Key_S));
    EXPECT_EQ(viewer->keyScroller(), viewer->activeTool());
    // The navigator shows the whole image meanwhile.
    EXPECT_FLOAT_EQ(kLargeFit, view()->zoom());
    press(Qt::Key_Space);
    EXPECT_EQ(viewer->spacePanner(), viewer->activeTool());
    key(QEvent::KeyRelease, Qt::Key_Space);
    // A second S while a tool is suspended does nothing.
    viewer->pushTemporaryTool(viewer->spacePanner());
    // The key is consumed all the same, but the panner stays active.
    EXPECT_TRUE(press(Qt::Key_S));
    EXPECT_EQ(viewer->spacePanner(), viewer->activeTool());
    viewer->popTemporaryTool();
    viewer->setTool(nullptr);
}

TEST_F(KsRasterViewerTest, ScrollActionRunsTheNavigatorUntilTheButtonIsReleased)
{
    showLarge();
    viewer->setZoomAndOrigin(1.0f, KsPoint(1000, 800));
    processEvents();
    ASSERT_TRUE(viewer->scrollAction()->isEnabled());
    viewer->scrollAction()->trigger();
    EXPECT_EQ(viewer->actionScroller(), viewer->activeTool());
    EXPECT_TRUE(viewer->scrollAction()->isChecked());
    EXPECT_FLOAT_EQ(kLargeFit, view()->zoom());
    // Clicking at the navigator's own current point leaves the position unchanged, so the view
    // must return to the zoom and origin it had before the action.
    const QPoint at = viewer->activeTool()->currentPoint();
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    EXPECT_EQ(nullptr, viewer->activeTool());
    EXPECT_FALSE(viewer->scrollAction()->isChecked());
    EXPECT_FLOAT_EQ(1.0f, view()->zoom());
    EXPECT_EQ(KsPoint(1000, 800), view()->origin());
}

TEST_F(KsRasterViewerTest, RotationsComposeTheOrientationAndModifyTheImage)
{
    const KsImageRef image = showLarge();
    // Cleared first, so that the flag checked below can come only from the two operations.
    image->setModified(false);
    viewer->rotate90();
    viewer->flipH();
    // Composed in the order of the calls, the quarter turn first and the flip second.
    EXPECT_EQ(ksComposeOrientation(ksComposeOrientation(0, 1), 4), image->viewportRaster()->orientation());
    EXPECT_TRUE(image->isModified());
    processEvents();
    EXPECT_TRUE(viewer->header()->title().startsWith(QLatin1Char('*')));
    // A quarter turn makes the picture 3000 wide.
    EXPECT_EQ(3000, image->viewportRaster()->levelWidth(0));
}

// With no image the calls below have to return quietly, the wheel stays unconsumed, and the
// actions that need an image are disabled.
TEST_F(KsRasterViewerTest, OperationsWithoutAnImageDoNothing)
{
    viewer->zoomIn();
    viewer->zoomFit();
    viewer->rotate90();
    viewer->copySettingsAction()->trigger();
    viewer->pasteSettingsAction()->trigger();
    press(Qt::Key_Right);
    EXPECT_FALSE(wheel(120));
    mouse(QEvent::MouseButtonPress, QPoint(10, 10));
    mouse(QEvent::MouseButtonRelease, QPoint(10, 10));
    EXPECT_EQ(QStringLiteral("[No image]"), viewer->header()->title());
    EXPECT_FALSE(viewer->zoomInAction()->isEnabled());
    EXPECT_FALSE(viewer->metadataAction()->isEnabled());
    // The metadata dialog opens (answered at once) with an empty record.
    expectBoxes = true;
    viewer->showMetadata();
    EXPECT_EQ(1, boxes.size());
}
