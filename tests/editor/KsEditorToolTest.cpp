/*
 * Drives editor tools through a real viewer and checks what they report. A test hands a counting
 * tool to the viewer with setTool, sends mouse events to its display widget, and compares the
 * tool's points, in widget and in image coordinates, with the viewport's own mapping. Other tests
 * follow ownership and order: suspension under a temporary tool, deletion of a tool, destruction
 * of the viewer. Tools are usually locals, so they are detached with setTool(nullptr) before they
 * go out of scope, while the fixture owns the viewer.
 */
#include "EditorFixture.h"

#include "editor/KsEditorTool.h"
#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "widgets/KsCursorFactory.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Counts what the pane calls; after its destructor began, any call is a
// failure of the pane.
class CountingTool : public KsEditorTool
{
public:
    explicit CountingTool(QObject* parent = nullptr) : KsEditorTool(Qt::CrossCursor, parent) {}
    ~CountingTool() override { dying = true; }

    void activate(KsRasterViewer* viewer) override
    {
        EXPECT_FALSE(dying);
        ++activations;
        KsEditorTool::activate(viewer);
    }
    // Counts calls from the viewer and direct calls from a test alike, then lets the base class do
    // the real work.
    void deactivate() override
    {
        EXPECT_FALSE(dying);
        ++deactivations;
        KsEditorTool::deactivate();
    }
    void invalidate() override
    {
        ++invalidations;
        KsEditorTool::invalidate();
    }
    void refresh() override
    {
        ++refreshes;
        KsEditorTool::refresh();
    }

    bool dying = false;
    int activations = 0;
    int deactivations = 0;
    int invalidations = 0;
    int refreshes = 0;
};

// Gives each test a shown viewer with no image and no tool; a test sets both itself.
class KsEditorToolTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        viewer = std::make_unique<KsRasterViewer>();
        // The fixed size keeps the widget points used below valid: (400, 300) is the middle and
        // (799, 599) the last pixel.
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        // Lets the events caused by showing the widget arrive before a test sends its own.
        processEvents();
    }
    void TearDown() override
    {
        // The viewer goes while the base fixture is still set up. A test may have reset it
        // already; a second reset does nothing.
        viewer.reset();
        EditorFixture::TearDown();
    }

    // Sends a press, move or release of the left button to the display.
    void send(QEvent::Type type, const QPoint& at)
    {
        // Follows Qt's rule for the two button arguments: a move has no causing button but holds
        // the left one, and a release names the left button while none is held any more. Moves
        // sent here are therefore drags.
        QMouseEvent event(type, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so the event may live on the stack and the caller
        // can check the result at once.
        QCoreApplication::sendEvent(viewer->displayWidget(), &event);
    }

    std::unique_ptr<KsRasterViewer> viewer;
};

} // namespace

TEST_F(KsEditorToolTest, PointsStayUnsetUntilActivatedAndPressed)
{
    CountingTool tool;
    // The tool has no viewer yet, so the press and the move must leave both points at their unset
    // value (-1, -1).
    tool.mousePress(QPoint(5, 6));
    tool.mouseMove(QPoint(7, 8));
    EXPECT_FALSE(tool.isPressed());
    EXPECT_EQ(QPoint(-1, -1), tool.pressPoint());
    EXPECT_EQ(QPoint(-1, -1), tool.currentPoint());
    EXPECT_EQ(nullptr, tool.viewport());
    EXPECT_EQ(nullptr, tool.displayWidget());

    viewer->setImage(openImage(jpegFile(QStringLiteral("a.jpg"))));
    viewer->setTool(&tool);
    EXPECT_TRUE(tool.isActive());
    // Activation alone sets no point. The unset press point also reads as -1 in image coordinates
    // instead of being mapped as if it were a real position.
    EXPECT_EQ(QPoint(-1, -1), tool.pressPoint());
    EXPECT_EQ(-1.0f, tool.pressImagePointF().x);
    EXPECT_EQ(-1.0f, tool.pressImagePointF().y);
    EXPECT_EQ(-1, tool.pressImagePoint().x);

    send(QEvent::MouseButtonPress, QPoint(400, 300));
    EXPECT_TRUE(tool.isPressed());
    EXPECT_EQ(QPoint(400, 300), tool.pressPoint());
    send(QEvent::MouseMove, QPoint(410, 305));
    // A drag moves only the current point: after (400, 300) to (410, 305) the press point is still
    // (400, 300).
    EXPECT_EQ(QPoint(410, 305), tool.currentPoint());
    EXPECT_EQ(QPoint(400, 300), tool.pressPoint());
    send(QEvent::MouseButtonRelease, QPoint(410, 305));
    EXPECT_FALSE(tool.isPressed());
    viewer->setTool(nullptr);
}

// Through the test stage the source's coordinates are the shown ones plus
// (10, 20); the viewport raster's own are the shown ones; without a mapping
// raster the tool works at the bottom of the chain, the source.
TEST_F(KsEditorToolTest, ImagePointsFollowTheMappingRaster)
{
    const KsImageRef image = openImage(jpegFile(QStringLiteral("a.jpg"), 300, 200));
    addShiftStage(image);
    viewer->setImage(image);
    // At zoom 1 one widget pixel is one image pixel, which the exact round trip through
    // imageToWidget below relies on.
    ASSERT_EQ(1.0f, viewer->viewport()->zoom());
    const QPoint at(420, 310);
    // The expected points derive from the viewport's mapping, so the test assumes nothing about
    // where the image is placed. If the widget point showed pixel (170, 110), the source case
    // would expect (180, 130).
    const KsPoint shown = viewer->viewport()->mapToImage(KsPoint(at.x(), at.y()), image->viewportRaster());
    struct Case
    {
        const char* name;
        KsRaster* raster;
        KsPoint expected;
    };
    const Case cases[] = {
        {"source", baseRaster(image), KsPoint(shown.x + 10, shown.y + 20)},
        {"viewport raster", image->viewportRaster(), shown},
        {"none", nullptr, KsPoint(shown.x + 10, shown.y + 20)},
    };
    for (const Case& c : cases) {
        CountingTool tool;
        tool.setRaster(c.raster);
        viewer->setTool(&tool);
        send(QEvent::MouseButtonPress, at);
        EXPECT_EQ(c.expected, tool.pressImagePoint()) << c.name;
        EXPECT_EQ(float(c.expected.x), tool.pressImagePointF().x) << c.name;
        // No move was sent, so the press itself must set the current point too.
        EXPECT_EQ(c.expected, tool.currentImagePoint()) << c.name;
        EXPECT_EQ(at, tool.imageToWidget(tool.pressImagePoint())) << c.name;
        send(QEvent::MouseButtonRelease, at);
        // Detaches the tool before the loop body ends and destroys it.
        viewer->setTool(nullptr);
    }
}

TEST_F(KsEditorToolTest, DeactivationKeepsTheViewerUntilTheViewerGoes)
{
    viewer->setImage(openImage(jpegFile(QStringLiteral("a.jpg"))));
    CountingTool tool;
    viewer->setTool(&tool);
    viewer->setTool(nullptr);
    EXPECT_EQ(1, tool.deactivations);
    EXPECT_FALSE(tool.isActive());
    // An inactive tool still knows its last viewer; only the viewer's destruction clears the
    // pointer.
    EXPECT_EQ(viewer.get(), tool.viewer());
    EXPECT_EQ(viewer->viewport(), tool.viewport());

    viewer->setTool(&tool);
    // The viewer goes while the tool is active, and the tool must then hold null and not a
    // dangling pointer.
    viewer.reset();
    EXPECT_EQ(nullptr, tool.viewer());
    EXPECT_EQ(nullptr, tool.viewport());
    // Without a viewer a press is ignored, so no button counts as down.
    tool.mousePress(QPoint(3, 3));
    EXPECT_FALSE(tool.buttonDown());
}

TEST_F(KsEditorToolTest, DestroyedToolIsForgottenWithoutCallsIntoIt)
{
    viewer->setImage(openImage(jpegFile(QStringLiteral("a.jpg"))));
    auto* tool = new CountingTool;
    QSignalSpy ends(tool, &KsEditorTool::deactivated);
    viewer->setTool(tool);
    delete tool;
    // Deleting an active tool announces its end exactly once. The spy is a separate object, so its
    // count can be read after the tool is gone.
    EXPECT_EQ(1, ends.count());
    EXPECT_EQ(nullptr, viewer->activeTool());
    EXPECT_EQ(KsCursorFactory::arrow().shape(), viewer->displayWidget()->cursor().shape());

    // A suspended tool that goes is forgotten too: popping brings nothing back.
    auto* suspended = new CountingTool;
    CountingTool temporary;
    viewer->setTool(suspended);
    viewer->pushTemporaryTool(&temporary);
    // At this point the temporary tool is active and the deleted one is only remembered for the
    // later pop, so the viewer has to drop that pointer.
    delete suspended;
    EXPECT_EQ(nullptr, viewer->suspendedTool());
    viewer->popTemporaryTool();
    EXPECT_EQ(nullptr, viewer->activeTool());
}

TEST_F(KsEditorToolTest, SuspendedToolComesBackRefreshedNotReactivated)
{
    viewer->setImage(openImage(jpegFile(QStringLiteral("a.jpg"))));
    CountingTool tool;
    CountingTool temporary;
    viewer->setTool(&tool);
    viewer->pushTemporaryTool(&temporary);
    EXPECT_EQ(&temporary, viewer->activeTool());
    // Suspending marks the tool invalid but does not deactivate it, which is why the pop needs a
    // refresh and no second activation.
    EXPECT_TRUE(tool.isInvalid());
    EXPECT_EQ(0, tool.deactivations);
    viewer->popTemporaryTool();
    EXPECT_EQ(&tool, viewer->activeTool());
    EXPECT_EQ(1, tool.activations);
    EXPECT_EQ(1, tool.refreshes);
    EXPECT_FALSE(tool.isInvalid());
    EXPECT_EQ(1, temporary.deactivations);

    // The temporary tool that ends itself brings the suspended one back.
    viewer->pushTemporaryTool(&temporary);
    // Here the tool ends itself without a pop, and the viewer must react as if it had been popped.
    // The second return raises the refresh count from 1 to 2.
    temporary.deactivate();
    EXPECT_EQ(&tool, viewer->activeTool());
    EXPECT_EQ(2, tool.refreshes);
    viewer->setTool(nullptr);
}

TEST_F(KsEditorToolTest, CursorChangesReachTheDisplayWhileActive)
{
    CountingTool tool;
    QSignalSpy changes(&tool, &KsEditorTool::cursorChanged);
    viewer->setTool(&tool);
    EXPECT_EQ(Qt::CrossCursor, viewer->displayWidget()->cursor().shape());
    tool.setCursor(Qt::SizeAllCursor);
    EXPECT_EQ(1, changes.count());
    EXPECT_EQ(Qt::SizeAllCursor, viewer->displayWidget()->cursor().shape());
    viewer->setTool(nullptr);
    // The detached tool may still change its own cursor, but the display must not take it over.
    tool.setCursor(Qt::WaitCursor);
    EXPECT_NE(Qt::WaitCursor, viewer->displayWidget()->cursor().shape());
}

TEST_F(KsEditorToolTest, ClampKeepsPointsOnTheShownImage)
{
    const KsImageRef image = openImage(jpegFile(QStringLiteral("a.jpg"), 300, 200));
    viewer->setImage(image);
    CountingTool tool;
    // With the viewport raster, image coordinates are the shown ones, so (0, 0) is the top left
    // shown pixel.
    tool.setRaster(image->viewportRaster());
    viewer->setTool(&tool);
    const QPoint topLeft = tool.imageToWidget(KsPoint(0, 0));
    struct Case
    {
        QPoint in;
        QPoint out;
    };
    // Points outside go to the nearest edge pixel. A 300 by 200 image ends at offset (299, 199),
    // so with its corner at (250, 200) the point (799, 599) would become (549, 399). A point
    // inside stays as it is.
    const Case cases[] = {
        {QPoint(0, 0), topLeft},
        {QPoint(799, 599), topLeft + QPoint(299, 199)},
        {topLeft + QPoint(5, 7), topLeft + QPoint(5, 7)},
    };
    for (const Case& c : cases) {
        // The clamp changes its argument in place, so it works on a copy and the case keeps the
        // input for the failure text.
        QPoint point = c.in;
        tool.clampToVisibleImage(point);
        EXPECT_EQ(c.out, point) << c.in.x() << "," << c.in.y();
    }
    viewer->setTool(nullptr);
}

// Every kind of file the fixture writes opens through the manager and the
// bottom of its chain keeps the shown coordinates (no stage of these moves
// the picture).
TEST_F(KsEditorToolTest, BottomOfEachKindOfChainKeepsShownCoordinates)
{
    const QString files[] = {jpegFile(QStringLiteral("k.jpg")), tiffFile(QStringLiteral("k.tif")),
                             dngFile(QStringLiteral("k.dng"))};
    for (const QString& file : files) {
        const KsImageRef image = openImage(file);
        ASSERT_TRUE(image);
        viewer->setImage(image);
        // No raster is set, so the tool maps to the bottom of the chain, while the expected point
        // comes from the viewport raster at the top.
        CountingTool tool;
        viewer->setTool(&tool);
        const QPoint at(400, 300);
        send(QEvent::MouseButtonPress, at);
        EXPECT_EQ(viewer->viewport()->mapToImage(KsPoint(at.x(), at.y()), image->viewportRaster()),
                  tool.pressImagePoint())
            << file.toStdString();
        send(QEvent::MouseButtonRelease, at);
        viewer->setTool(nullptr);
    }
}
