/*
 * Checks how a grid of image panes and the image manager keep in step: which panes a layout shows,
 * which image each one holds, which pane is active and what view it has. Tests open images, change
 * the layout or emit the signals a pane would send, then compare the grid's panes with the
 * manager's order. Some effects arrive through the event loop, so events are processed before such
 * results are read. Panes trade positions during use, so a test that follows one widget keeps its
 * pointer, while pane(i) means whatever stands at position i now.
 */
#include "EditorFixture.h"

#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/viewport/KsViewport.h"
#include "widgets/KsAction.h"
#include "widgets/KsIconButton.h"

#include <QLayout>
#include <QSignalSpy>

#include <memory>

namespace {

// A tool that reports pressed on request, as a tool does during a drag.
class DraggingTool : public KsEditorTool
{
public:
    DraggingTool() : KsEditorTool(Qt::CrossCursor) {}
    bool isPressed() const override { return dragging; }
    // Starts as true, so the tool blocks from the moment it is set; the test clears it to end the
    // drag.
    bool dragging = true;
};

class KsViewerGridTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        grid = std::make_unique<KsViewerGrid>();
        grid->resize(1200, 800);
        grid->show();
        processEvents();
    }
    void TearDown() override
    {
        // Goes first, in reverse of SetUp(), so that no pane outlives what the base fixture has
        // set up.
        grid.reset();
        EditorFixture::TearDown();
    }

    // Opens n images of 1200 x 900, each its own file.
    QList<KsImageRef> openImages(int n)
    {
        QList<KsImageRef> images;
        for (int i = 0; i < n; ++i)
            images << openImage(sharedJpeg(QStringLiteral("grid%1.jpg").arg(i), 1200, 900));
        processEvents();
        return images;
    }

    KsRasterViewer* pane(int i) const { return grid->viewers().at(i); }
    // A snapshot of the manager's order, which later swaps and removals do not change. Tests
    // compare with this rather than with the order in which they opened the files.
    QList<KsImageRef> openOrder() const
    {
        QList<KsImageRef> order;
        for (int i = 0; i < manager()->imageCount(); ++i)
            order << manager()->image(i);
        return order;
    }

    std::unique_ptr<KsViewerGrid> grid;
};

} // namespace

TEST_F(KsViewerGridTest, LayoutsAreClampedAndAlwaysRebuilt)
{
    QSignalSpy changed(grid.get(), &KsViewerGrid::layoutChanged);
    struct Case
    {
        int rows, columns, wantRows, wantColumns;
    };
    // Too large a value is cut to 4, but a value below 1 in either place gives the single layout:
    // {0, 3} becomes 1 x 1, not 1 x 3.
    const Case cases[] = {{5, 4, 4, 4}, {0, 3, 1, 1}, {4, 4, 4, 4}, {2, 3, 2, 3}, {3, -1, 1, 1}};
    for (const Case& c : cases) {
        grid->setLayout(c.rows, c.columns);
        EXPECT_EQ(c.wantRows, grid->rows()) << c.rows << "x" << c.columns;
        EXPECT_EQ(c.wantColumns, grid->columns()) << c.rows << "x" << c.columns;
        // The grid keeps all its viewers in every layout and hides those beyond the pane count, so
        // pane(i) is valid even for a hidden one.
        for (int i = 0; i < KsViewerGrid::kViewerCount; ++i)
            EXPECT_EQ(i < grid->paneCount(), !pane(i)->isHidden()) << i;
    }
    EXPECT_EQ(5, changed.count());
    // The last call, {3, -1}, ended as 1 x 1, which does not count as split, so 2 x 3 from the
    // call before is still remembered.
    EXPECT_EQ(2, grid->splitRows()) << "the last split layout";
    EXPECT_EQ(3, grid->splitColumns());

    // The same layout again still refills the panes.
    const QList<KsImageRef> images = openImages(2);
    grid->setLayout(1, 2);
    pane(1)->setImage(KsImageRef());
    grid->setLayout(1, 2);
    // Five calls in the table and two here: the signal comes once for each call, even when the
    // size stays the same.
    EXPECT_EQ(7, changed.count());
    EXPECT_TRUE(pane(1)->image());
}

TEST_F(KsViewerGridTest, SynchronisationIsOffInTheSingleLayoutAndComesBack)
{
    openImages(2);
    grid->setLayout(1, 2);
    grid->toggleSync();
    ASSERT_TRUE(grid->isSynchronized());
    EXPECT_TRUE(grid->activeViewer()->syncButton()->isChecked()) << "the header follows the grid";
    EXPECT_FALSE(grid->activeViewer()->layoutButton()->isChecked());
    // Created after toggleSync(), so it counts only the two changes that the layout causes.
    QSignalSpy sync(grid.get(), &KsViewerGrid::synchronizationChanged);
    grid->setLayout(1, 1);
    EXPECT_FALSE(grid->isSynchronized());
    ASSERT_EQ(1, sync.count());
    EXPECT_FALSE(sync.at(0).at(0).toBool());
    // Goes back to the remembered 1 x 2 layout, and the synchronisation that the single layout had
    // suspended returns with it.
    grid->toggleLayout();
    EXPECT_EQ(2, grid->paneCount());
    EXPECT_TRUE(grid->isSynchronized());
    ASSERT_EQ(2, sync.count());
    EXPECT_TRUE(sync.at(1).at(0).toBool());

    // Synchronised panes follow the active pane's view.
    pane(0)->setZoomAndOrigin(1.0f, KsPoint(100, 50));
    EXPECT_FLOAT_EQ(1.0f, pane(1)->viewport()->zoom());
    EXPECT_EQ(pane(0)->viewport()->origin(), pane(1)->viewport()->origin());
}

TEST_F(KsViewerGridTest, PanesShowTheOpenImagesInOrder)
{
    const QList<KsImageRef> images = openImages(3);
    grid->setLayout(2, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(openOrder().at(i), pane(i)->image()) << i;
    EXPECT_FALSE(pane(3)->image()) << "three images, four panes";
    EXPECT_EQ(manager()->activeImage(), grid->activeViewer()->image());
    EXPECT_TRUE(grid->activeViewer()->isActive());
}

TEST_F(KsViewerGridTest, SelectingALateImageInTheSingleLayoutBringsItForward)
{
    const QList<KsImageRef> images = openImages(6);
    grid->setLayout(1, 1);
    grid->activeViewer()->setImage(KsImageRef());
    // The slot is looked up by name at run time, so renaming it fails this assertion and not the
    // build.
    ASSERT_TRUE(QMetaObject::invokeMethod(grid->activeViewer(), "selectImage", Q_ARG(KsImageRef, images[0])));
    ASSERT_EQ(0, manager()->indexOfImage(images[0]));
    const KsImageRef sixth = openOrder().at(5);
    ASSERT_TRUE(QMetaObject::invokeMethod(grid->activeViewer(), "selectImage", Q_ARG(KsImageRef, sixth)));
    EXPECT_EQ(sixth, grid->activeViewer()->image());
    EXPECT_EQ(sixth, manager()->activeImage());
    EXPECT_EQ(0, manager()->indexOfImage(sixth));
    // A swap puts the old first image at 5; moving the sixth to the front and shifting the others
    // would have put it at 1.
    EXPECT_EQ(5, manager()->indexOfImage(images[0])) << "the two traded places";
}

TEST_F(KsViewerGridTest, AClosedImagesPaneTakesTheFirstImageNoPaneShows)
{
    const QList<KsImageRef> images = openImages(3);
    grid->setLayout(1, 2);
    // Taken before the removal, because the manager's indices move up once an image is gone.
    const QList<KsImageRef> order = openOrder();
    ASSERT_EQ(order[1], pane(1)->image());
    manager()->removeImage(order[1]);
    processEvents();
    EXPECT_EQ(order[2], pane(1)->image());
    EXPECT_EQ(order[0], pane(0)->image());

    // With nothing left to show, the active pane passes its activity on.
    QMetaObject::invokeMethod(grid.get(), "activateViewer", Q_ARG(KsRasterViewer*, pane(1)));
    // Only order[0] is left and pane 0 already shows it, so pane 1 has nothing to take and stays
    // empty.
    manager()->removeImage(order[2]);
    processEvents();
    EXPECT_FALSE(pane(1)->image());
    EXPECT_EQ(pane(0), grid->activeViewer());
    EXPECT_EQ(order[0], manager()->activeImage());
}

TEST_F(KsViewerGridTest, LeavingASplitLayoutKeepsEachImagesView)
{
    openImages(3);
    grid->setLayout(2, 2);
    const QList<KsImageRef> order = openOrder();
    pane(0)->setZoomAndOrigin(1.0f, KsPoint(120, 80));
    pane(1)->setZoomAndOrigin(0.5f, KsPoint(30, 10));
    // Read back from the viewport, so that the later comparison uses the origin in effect and not
    // the one asked for.
    const KsPoint origin0 = pane(0)->viewport()->origin();
    const KsPoint origin1 = pane(1)->viewport()->origin();
    grid->setLayout(1, 1);
    // A small image opened meanwhile has no saved view.
    const KsImageRef small = openImage(jpegFile(QStringLiteral("small.jpg"), 64, 48));
    processEvents();
    grid->setLayout(2, 2);
    // Panes are recognised by their image and not by position, since the newly opened image may
    // have changed the order.
    for (int i = 0; i < grid->paneCount(); ++i) {
        const KsRasterViewer* viewer = pane(i);
        const KsViewport* view = viewer->viewport();
        if (viewer->image() == order[0]) {
            EXPECT_FLOAT_EQ(1.0f, view->zoom());
            EXPECT_EQ(origin0, view->origin());
        } else if (viewer->image() == order[1]) {
            EXPECT_FLOAT_EQ(0.5f, view->zoom());
            EXPECT_EQ(origin1, view->origin());
        } else if (viewer->image() == small) {
            // Filling the pane would enlarge 64 x 48 pixels several times, so the limit of 1
            // decides here.
            EXPECT_FLOAT_EQ(1.0f, view->zoom()) << "fitted, but never above 1:1";
        }
    }
    // Without this the loop would also pass if no pane showed the small image.
    EXPECT_TRUE(std::any_of(grid->viewers().begin(), grid->viewers().begin() + 4,
                            [&](const KsRasterViewer* v) { return v->image() == small; }));
}

TEST_F(KsViewerGridTest, APaneDroppedOnAnotherTradesPlacesWithIt)
{
    openImages(2);
    grid->setLayout(1, 2);
    KsRasterViewer* first = pane(0);
    KsRasterViewer* second = pane(1);
    const QList<KsImageRef> order = openOrder();
    emit first->dragRequested(first, first);
    EXPECT_EQ(first, pane(0)) << "a pane dropped on itself";
    // The first argument is the pane dropped on, the second the one dragged. The manager's images
    // trade places along with the panes, so both orders still agree.
    emit first->dragRequested(first, second);
    EXPECT_EQ(second, pane(0));
    EXPECT_EQ(first, pane(1));
    EXPECT_EQ(order[1], manager()->image(0));
    EXPECT_EQ(order[0], manager()->image(1));
    processEvents();
    EXPECT_LT(second->geometry().x(), first->geometry().x()) << "the panes moved on screen";
}

TEST_F(KsViewerGridTest, NoPaneIsActivatedDuringAToolDrag)
{
    openImages(2);
    grid->setLayout(1, 2);
    KsRasterViewer* active = grid->activeViewer();
    // Which pane is active after opening is not assumed.
    KsRasterViewer* other = active == pane(0) ? pane(1) : pane(0);
    DraggingTool tool;
    active->setTool(&tool);
    // The pressed tool of the active pane makes the grid ignore the request; the same signal works
    // below once the drag is over.
    emit other->activateRequested(other);
    processEvents();
    EXPECT_EQ(active, grid->activeViewer());
    tool.dragging = false;
    emit other->activateRequested(other);
    processEvents();
    EXPECT_EQ(other, grid->activeViewer());
    EXPECT_FALSE(active->isActive());
    EXPECT_EQ(other->image(), manager()->activeImage());
    EXPECT_FALSE(active->activeTool()) << "the pane left inactive drops its tool";
}

TEST_F(KsViewerGridTest, ColumnsStayEqualAfterAResize)
{
    openImages(3);
    grid->setLayout(1, 3);
    grid->resize(1001, 700);
    processEvents(50);
    const int spacing = grid->layout()->spacing();
    // The division rounds down: with a spacing of 2, 997 / 3 gives 332 and one pixel is left over.
    // The maximum width keeps that pixel from making one pane wider.
    const int column = (1001 - 2 * spacing) / 3;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(column, pane(i)->maximumWidth()) << i;
        EXPECT_EQ(pane(0)->width(), pane(i)->width()) << i;
    }
}
