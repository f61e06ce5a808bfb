/*
 * Sends synthetic mouse, wheel and key events to the viewer and checks how its pan tools and the
 * scroller band move the view. A tool is installed by a key, an action or a button press, mouse
 * moves then steer it, and a release removes it. The expected origins are image pixels, which
 * equal mouse pixels at zoom 1.0.
 */
#include "ViewerFixture.h"

#include "editor/KsEditorPanner.h"
#include "editor/KsEditorScroller.h"
#include "widgets/KsAction.h"

#include <QRubberBand>

namespace {

class KsEditorNavigationTest : public ViewerFixture
{
protected:
    // The 4000 x 3000 image at 100 %, scrolled into the middle.
    void showZoomed()
    {
        showLarge();
        // With 800 x 600 pixels visible at zoom 1.0 the origin can reach (3200, 2400), so (1000,
        // 800) leaves room to pan in each direction.
        viewer->setZoomAndOrigin(1.0f, KsPoint(1000, 800));
        processEvents();
        ASSERT_FLOAT_EQ(1.0f, view()->zoom());
    }
    void move(const QPoint& at)
    {
        mouse(QEvent::MouseMove, at);
    }
};

} // namespace

TEST_F(KsEditorNavigationTest, SpacePansWithoutAButtonAndTheClickPannerOnlyWithOne)
{
    showZoomed();
    putMouse(QPoint(400, 300));
    ASSERT_TRUE(press(Qt::Key_Space));
    ASSERT_EQ(viewer->spacePanner(), viewer->activeTool());
    // The mouse moves by (-50, -20), so the origin grows by the opposite amount: 1000 + 50 and 800
    // + 20.
    move(QPoint(350, 280));
    EXPECT_EQ(KsPoint(1050, 820), view()->origin()) << "the image follows the mouse";
    key(QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(viewer->activeTool());

    putMouse(QPoint(400, 300));
    viewer->setTool(viewer->clickPanner());
    move(QPoint(300, 300));
    EXPECT_EQ(KsPoint(1050, 820), view()->origin()) << "no button, no pan";
    viewer->setTool(nullptr);

    // A left drag in a pane without a tool pans through the click panner.
    mouse(QEvent::MouseButtonPress, QPoint(400, 300));
    EXPECT_EQ(viewer->clickPanner(), viewer->activeTool());
    // Dragging by (20, 30) takes the origin from (1050, 820) back to (1030, 790).
    move(QPoint(420, 330));
    mouse(QEvent::MouseButtonRelease, QPoint(420, 330));
    EXPECT_EQ(KsPoint(1030, 790), view()->origin());
    EXPECT_FALSE(viewer->activeTool());
}

TEST_F(KsEditorNavigationTest, ScrollActionClickWithoutAMoveReturnsToTheSavedView)
{
    showZoomed();
    // Read before the trigger, because the scroller changes the zoom as soon as it is installed.
    const KsPoint origin = view()->origin();
    viewer->scrollAction()->trigger();
    ASSERT_EQ(viewer->actionScroller(), viewer->activeTool());
    EXPECT_FLOAT_EQ(view()->fitZoom(), view()->zoom()) << "the navigator shows the whole image";
    const QRubberBand* band = viewer->actionScroller()->band();
    ASSERT_TRUE(band);
    EXPECT_TRUE(band->isVisible());
    const QPoint centre = display()->mapFromGlobal(QCursor::pos());
    EXPECT_LE((centre - band->geometry().center()).manhattanLength(), 2) << "the cursor is warped to the band";
    // Press and release share one point, so the origin must come back exactly and not be
    // recomputed from the rounded band position.
    mouse(QEvent::MouseButtonPress, centre);
    mouse(QEvent::MouseButtonRelease, centre);
    processEvents();
    EXPECT_FALSE(viewer->activeTool());
    EXPECT_FALSE(viewer->scrollAction()->isChecked());
    EXPECT_FLOAT_EQ(1.0f, view()->zoom());
    EXPECT_EQ(origin, view()->origin());
}

TEST_F(KsEditorNavigationTest, BandOverAWholeImageCannotMove)
{
    showLarge();
    putMouse(QPoint(400, 300));
    ASSERT_TRUE(press(Qt::Key_S));
    KsEditorScroller* scroller = viewer->keyScroller();
    ASSERT_EQ(scroller, viewer->activeTool());
    const QRect whole = scroller->band()->geometry();
    // A move of (200, 200) would shift a smaller band; here the band already covers the image and
    // the target stays at (0, 0).
    move(QPoint(600, 500));
    EXPECT_EQ(KsPoint(0, 0), scroller->targetOrigin());
    EXPECT_EQ(whole, scroller->band()->geometry());
    const KsRect image = view()->mapRectFromImage(KsRect(0, 0, 4000, 3000), view()->viewportRaster());
    EXPECT_LE(std::abs(whole.left() - image.left) + std::abs(whole.top() - image.top), 2);
    EXPECT_LE(std::abs(whole.right() - image.right) + std::abs(whole.bottom() - image.bottom), 2);
}

TEST_F(KsEditorNavigationTest, BandReachesTheFarEdge)
{
    showZoomed();
    ASSERT_TRUE(press(Qt::Key_S));
    KsEditorScroller* scroller = viewer->keyScroller();
    ASSERT_EQ(scroller, viewer->activeTool());
    const QPoint start = display()->mapFromGlobal(QCursor::pos());
    // The steps add up to (800, 600), the full pane size, so the band meets the far corner from
    // wherever the cursor started.
    for (int step = 1; step <= 20; ++step)
        move(start + QPoint(step * 40, step * 30));
    EXPECT_EQ(KsPoint(4000 - 800, 3000 - 600), scroller->targetOrigin()) << "content - visible";
    key(QEvent::KeyRelease, Qt::Key_S);
    EXPECT_FALSE(viewer->activeTool());
    EXPECT_FLOAT_EQ(1.0f, view()->zoom());
    EXPECT_EQ(KsPoint(view()->maxOriginX(), view()->maxOriginY()), view()->origin())
        << "the last column and row are on screen";
}

TEST_F(KsEditorNavigationTest, NoZoomWhileTheKeyScrollerIsInstalled)
{
    showZoomed();
    ASSERT_TRUE(press(Qt::Key_S));
    // This is the zoom the scroller has set, not the 1.0 from before the key press.
    const float zoom = view()->zoom();
    wheel(120);
    for (int code : {Qt::Key_Equal, Qt::Key_Minus, Qt::Key_0})
        press(code);
    EXPECT_FLOAT_EQ(zoom, view()->zoom());
    EXPECT_EQ(viewer->keyScroller(), viewer->activeTool());
    key(QEvent::KeyRelease, Qt::Key_S);
    EXPECT_FLOAT_EQ(1.0f, view()->zoom()) << "back at the saved zoom";
}
