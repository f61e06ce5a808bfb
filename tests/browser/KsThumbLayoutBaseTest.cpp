#include "ThumbGridSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsThumbItem.h"
#include "image/manager/KsImageManager.h"
#include "color/KsColorManager.h"
#include "widgets/KsScrollBar.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>

namespace {

class KsThumbLayoutBaseTest : public ThumbGridFixture
{
};


void wheel(KsThumbLayoutBase& grid, int delta)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&grid, &event);
}

QImage filled(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

KsCachedProperties validProperties()
{
    KsCachedProperties properties;
    properties.setValid(true);
    return properties;
}

} // namespace

TEST_F(KsThumbLayoutBaseTest, SizeIndexGivesTheCellSizes)
{
    struct Case
    {
        int index;
        int stored;
        int width;
        int height;
        bool small;
    };
    const Case cases[] = {{3, 3, 144, 168, false}, {0, 0, 52, 64, true},   {1, 1, 76, 92, true},
                          {-1, 3, 144, 168, false}, {9, 7, 144, 168, false}, {6, 6, 356, 392, false}};
    auto grid = makeGrid(KsThumbLayoutBase::GridForm, 1000, 700);
    for (const Case& c : cases) {
        grid->setThumbSize(c.index);
        EXPECT_EQ(grid->thumbSizeIndex(), c.stored) << c.index;
        EXPECT_EQ(grid->cellWidth(), c.width) << c.index;
        EXPECT_EQ(grid->cellHeight(), c.height) << c.index;
        EXPECT_EQ(grid->smallThumbnails(), c.small) << c.index;
    }
}

TEST_F(KsThumbLayoutBaseTest, GridCentresItsColumnsAndPadsTheRows)
{
    auto grid = makeGrid(KsThumbLayoutBase::GridForm, 1000, 700);
    // Empty: only the padding.
    EXPECT_EQ(grid->verticalBar()->minimum(), -8);
    EXPECT_EQ(grid->verticalBar()->maximum(), -8);
    EXPECT_EQ(grid->yOffset(), -8);
    EXPECT_EQ(grid->columns(), 6);
    EXPECT_EQ(grid->xOffset(), -68);
    EXPECT_TRUE(allOf(*grid, grid->backBuffer().rect(), viewportColor()));

    grid->addMulti(proxies(20));
    settle();
    // 4 rows of 168 fit a 700 view; 5 rows scroll, with 8 pixels after.
    EXPECT_EQ(grid->verticalBar()->maximum(), -8);
    grid->addMulti(proxies(10, "MORE_"));
    settle();
    EXPECT_EQ(grid->verticalBar()->maximum(), 5 * 168 - 700 + 8);
    const KsThumbItem* item = grid->itemAt(7);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->row(), 1);
    EXPECT_EQ(item->column(), 1);
    EXPECT_EQ(grid->itemRect(7), QRect(144 + 68, 168 + 8, 144, 168));
    // Hit rule: canvas point to index; the cross-over at each cell edge.
    EXPECT_EQ(grid->itemAtPoint(QPoint(68 + 144 + 1, 8 + 168 + 1)), item);
    EXPECT_EQ(grid->itemAtPoint(QPoint(68 + 143, 8 + 167)), grid->itemAt(0));
    EXPECT_EQ(grid->itemAtPoint(QPoint(68 + 6 * 144 + 1, 10)), nullptr);
    EXPECT_EQ(grid->indexAt(0, 6), -1);
    EXPECT_EQ(grid->indexAt(3, 1), 19);
    EXPECT_EQ(grid->itemAtPoint(QPoint(500, 8 + 5 * 168 + 1)), nullptr); // row 5, column 3: index 33

    // Narrower than one cell: one column, the cells reach past the view.
    setCanvasSize(*grid, 100, 700);
    EXPECT_EQ(grid->columns(), 1);
    EXPECT_EQ(grid->xOffset(), (144 - 100) / 2);
    EXPECT_EQ(grid->itemAt(1)->row(), 1);
}

TEST_F(KsThumbLayoutBaseTest, StripBarShowsZeroWhileThePaddingStays)
{
    auto grid = makeGrid(KsThumbLayoutBase::StripForm, 600, 200);
    grid->addMulti(proxies(30));
    settle();
    EXPECT_EQ(grid->rows(), 1);
    EXPECT_EQ(grid->xOffset(), -8);
    EXPECT_EQ(grid->horizontalBar()->minimum(), 0);
    EXPECT_EQ(grid->horizontalBar()->value(), 0);
    EXPECT_EQ(grid->horizontalBar()->maximum(), 30 * 144 - 600 + 8);
    EXPECT_EQ(grid->yOffset(), (168 - 200) / 2);
    EXPECT_EQ(grid->itemAt(2)->column(), 2);
    // A wheel step moves the bar, and the view leaves the padding.
    wheel(*grid, -120);
    EXPECT_EQ(grid->xOffset(), 72);
    wheel(*grid, 120);
    EXPECT_EQ(grid->xOffset(), 0);
}

TEST_F(KsThumbLayoutBaseTest, WheelAndPageSteps)
{
    auto grid = makeGrid(KsThumbLayoutBase::GridForm, 1000, 4 * 168);
    grid->addMulti(proxies(100));
    settle();
    EXPECT_EQ(grid->rows(), 4);
    EXPECT_EQ(grid->verticalBar()->pageStep(), 3 * 168);
    EXPECT_EQ(grid->verticalBar()->singleStep(), 84);
    wheel(*grid, -120);
    EXPECT_EQ(grid->yOffset(), -8 + 84);
    wheel(*grid, -120);
    EXPECT_EQ(grid->yOffset(), -8 + 168);
    wheel(*grid, 120);
    EXPECT_EQ(grid->yOffset(), -8 + 84);
    // Backwards at the top stays at the padding.
    wheel(*grid, 0);
    wheel(*grid, 120);
    EXPECT_EQ(grid->yOffset(), -8);
}

TEST_F(KsThumbLayoutBaseTest, SizeChangeKeepsTheMiddleItemInView)
{
    auto grid = makeGrid(KsThumbLayoutBase::GridForm, 1000, 700);
    grid->addMulti(proxies(300));
    settle();
    grid->verticalBar()->setValue(40 * 168);
    settle();
    for (int index : {6, 0, 3, 5}) {
        const KsThumbItem* middle = grid->itemAtPoint(QPoint(500, 350));
        ASSERT_TRUE(middle) << index;
        const QString path = middle->path();
        grid->setThumbSize(index);
        settle();
        EXPECT_TRUE(grid->isItemVisible(grid->itemForPath(path)->index())) << index;
    }
    grid->setThumbSize(3);
    settle();
    // scrollToThumb puts the item's corner in the middle; ensureThumbVisible
    // then leaves it, and scrolls to one out of view.
    const QString path = grid->itemAt(200)->path();
    grid->scrollToThumb(path);
    EXPECT_EQ(grid->yOffset(), grid->itemAt(200)->row() * grid->cellHeight() - 350);
    const int y = grid->yOffset();
    grid->ensureThumbVisible(path);
    EXPECT_EQ(grid->yOffset(), y);
    grid->ensureThumbVisible(grid->itemAt(3)->path());
    EXPECT_EQ(grid->yOffset(), -8);
}

TEST_F(KsThumbLayoutBaseTest, ItemListOperations)
{
    auto grid = makeGrid(KsThumbLayoutBase::GridForm, 1000, 700);
    const QList<KsImageProxy> list = proxies(4);
    grid->add(list[0]);
    grid->add(list[0]);
    grid->add(KsImageProxy());
    ASSERT_EQ(grid->itemCount(), 2);
    grid->remove(list[0]);
    EXPECT_EQ(grid->itemCount(), 1);
    grid->addAtFrontMulti({list[1], list[2]});
    grid->insert(1, list[3]);
    grid->insert(99, KsImageProxy());
    settle();
    QStringList paths;
    for (int i = 0; i < grid->itemCount(); ++i)
        paths << grid->itemAt(i)->path();
    EXPECT_EQ(paths, QStringList({list[2].filePath(), list[3].filePath(), list[1].filePath(), list[0].filePath()}));
    EXPECT_EQ(grid->itemForProxy(list[1]), grid->itemAt(2));
    EXPECT_EQ(grid->itemForPath(list[0].filePath()), grid->itemAt(3));
    EXPECT_EQ(grid->itemAt(4), nullptr);
    EXPECT_EQ(grid->itemAt(-1), nullptr);
    // Indexes outside the list do nothing.
    grid->requestThumb(-1, 0);
    grid->requestThumb(4, 0);
    grid->requestPreview(17);
    grid->paintItem(9, QImage(), true, 2, KsCachedProperties());
    grid->thumbnailReady(list[0].filePath(), 12, filled(10, 10, Qt::red), true, false, validProperties());
    settle();
    grid->removeMulti({list[1], list[2]});
    settle();
    EXPECT_EQ(grid->itemCount(), 2);
    grid->removeAll();
    EXPECT_EQ(grid->itemCount(), 0);
    EXPECT_TRUE(allOf(*grid, grid->backBuffer().rect(), viewportColor()));
}

// A result names the index it was asked for. After an insert at the front
// that index holds another file, whose cell must not show the result; a
// result for a cell scrolled out of view paints nothing either.
TEST_F(KsThumbLayoutBaseTest, LateResultsPaintNothing)
{
    auto grid = makeGrid(KsThumbLayoutBase::GridForm, 1000, 700);
    const QList<KsImageProxy> list = proxies(60);
    grid->addMulti(list.mid(0, 59));
    settle();
    const QRect image0 = QRect(grid->itemRect(0).topLeft() + QPoint(12 + 50, 24 + 50), QSize(20, 20));

    grid->addAtFront(list[59]);
    settle();
    const QImage before = grid->backBuffer().copy(grid->itemRect(0));
    ASSERT_EQ(grid->itemAt(1)->path(), list[0].filePath());
    grid->thumbnailReady(list[0].filePath(), 0, filled(120, 120, Qt::red), true, false, validProperties());
    EXPECT_FALSE(allOf(*grid, image0, Qt::red));
    EXPECT_EQ(grid->backBuffer().copy(grid->itemRect(0)), before);

    // The same result for the index that holds the file paints it.
    grid->thumbnailReady(list[0].filePath(), 1, filled(120, 120, Qt::red), true, false, validProperties());
    EXPECT_TRUE(allOf(*grid, image0.translated(144, 0), Qt::red));

    // Out of view: the buffer is not touched.
    grid->verticalBar()->setValue(grid->verticalBar()->maximum());
    settle();
    ASSERT_FALSE(grid->isItemVisible(1));
    const QImage scrolled = grid->backBuffer().copy();
    grid->thumbnailReady(list[0].filePath(), 1, filled(120, 120, Qt::blue), true, false, validProperties());
    EXPECT_EQ(grid->backBuffer(), scrolled);
}

TEST_F(KsThumbLayoutBaseTest, ScrollShiftsTheBufferAndPaintsTheBand)
{
    auto grid = makeGrid(KsThumbLayoutBase::GridForm, 1000, 700);
    const QList<KsImageProxy> list = proxies(60);
    grid->addMulti(list);
    settle();
    // Cell 6 (row 1) carries a red thumbnail.
    grid->thumbnailReady(list[6].filePath(), 6, filled(120, 120, Qt::red), true, false, validProperties());
    const QRect red = QRect(grid->itemRect(6).topLeft() + QPoint(30, 50), QSize(60, 60));
    ASSERT_TRUE(allOf(*grid, red, Qt::red));
    // The memory cache gives row 5's cells their picture in the band.
    const KsColorProfileRef profile = KsColorManager::instance()->displayProfile();
    for (int i = 24; i < 36; ++i)
        KsBrowserCache::instance()->insertImage(list[i].filePath(), profile, filled(120, 120, Qt::green));
    grid->verticalBar()->setValue(grid->yOffset() + 100);
    EXPECT_TRUE(allOf(*grid, red.translated(0, -100), Qt::red));
    settle();
    // Row 4 lies in the exposed band at the bottom.
    const QRect band = QRect(grid->itemRect(26).topLeft() + QPoint(30, 50), QSize(60, 20));
    ASSERT_GE(band.top(), 600);
    EXPECT_TRUE(allOf(*grid, band, Qt::green));
}

// Real files through the work pool: the grid asks, a worker answers from
// the files' pictures and each cell shows its own.
TEST_F(KsThumbLayoutBaseTest, ThumbnailsArriveFromThePool)
{
    startPool();
    auto grid = makeGrid(KsThumbLayoutBase::GridForm, 600, 400);
    QList<KsImageProxy> list;
    for (int i = 0; i < 4; ++i)
        list << KsImageProxy::forPath(makeJpeg(QString("P%1.JPG").arg(i), 240, 160), 0);
    grid->addMulti(list);
    const QColor fill(90, 120, 150);
    const auto showsPicture = [&] {
        QCoreApplication::processEvents();
        for (int i = 0; i < 4; ++i) {
            const QColor c = pixel(*grid, grid->itemRect(i).center().x(), grid->itemRect(i).center().y());
            if (std::abs(c.red() - fill.red()) > 12 || std::abs(c.blue() - fill.blue()) > 12)
                return false;
        }
        return true;
    };
    QElapsedTimer clock;
    clock.start();
    while (!showsPicture() && clock.elapsed() < 10000)
        QTest::qWait(10);
    EXPECT_TRUE(showsPicture());
}

TEST_F(KsThumbLayoutBaseTest, CanvasEventsReachTheItemUnderThePointer)
{
    auto grid = makeGrid(KsThumbLayoutBase::GridForm, 1000, 700);
    grid->addMulti(proxies(20));
    settle();
    for (int i = 0; i < 20; ++i)
        grid->thumbnailReady(grid->itemAt(i)->path(), i, filled(120, 120, Qt::blue), true, false, validProperties());
    QWidget* canvas = grid->canvas();
    // Cell 7 is row 1, column 1: its image starts at (68 + 144 + 12, 8 + 168 + 24).
    const QPoint image7(68 + 144 + 60, 8 + 168 + 80);
    // Moves are sent, not made with the cursor: a cursor already at the
    // point (where an earlier test left it) would make no move at all.
    moveTo(*grid, image7);
    EXPECT_EQ(grid->hoveredIndex(), 7);
    EXPECT_TRUE(grid->itemAt(7)->state() & KsThumbItem::Hovered);
    EXPECT_TRUE(grid->itemAt(7)->state() & KsThumbItem::OverImage);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, image7);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, image7);
    EXPECT_EQ(grid->calls, QStringList({"pressed 7", "released 7"}));
    EXPECT_TRUE(grid->itemAt(7)->isSelected());

    moveTo(*grid, image7 + QPoint(144, 0));
    EXPECT_EQ(grid->hoveredIndex(), 8);
    EXPECT_FALSE(grid->itemAt(7)->state() & KsThumbItem::Hovered);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas, &leave);
    EXPECT_FALSE(grid->itemAt(8)->state() & KsThumbItem::Hovered);

    // Past the last item, and while disabled, nothing is reached.
    grid->calls.clear();
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(68 + 3 * 144 + 60, 8 + 3 * 168 + 80));
    grid->setEnabled(false);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, image7);
    EXPECT_TRUE(grid->calls.isEmpty());
}

TEST_F(KsThumbLayoutBaseTest, ChangedPreviewsAndStripScrollsRepaintFromTheCaches)
{
    auto grid = makeGrid(KsThumbLayoutBase::StripForm, 600, 200);
    const QList<KsImageProxy> list = proxies(30);
    grid->addMulti(list);
    settle();
    const KsColorProfileRef profile = KsColorManager::instance()->displayProfile();
    const auto showsColour = [&](int index, const QColor& colour) {
        const QRect rect = grid->itemRect(index);
        return allOf(*grid, QRect(rect.topLeft() + QPoint(30, 50), QSize(60, 20)), colour);
    };
    // An open image's preview changed: the cells of its path paint again.
    KsBrowserCache::instance()->insertImage(list[2].filePath(), profile, filled(120, 120, Qt::green));
    KsBrowserCache::instance()->insertImage(list[3].filePath(), profile, filled(120, 120, Qt::green));
    emit KsImageManager::instance()->previewUpdated(list[2].filePath());
    settle();
    EXPECT_TRUE(showsColour(2, Qt::green));
    EXPECT_FALSE(showsColour(3, Qt::green));

    // A step to the right exposes a band at the right edge.
    for (int i = 4; i < 6; ++i)
        KsBrowserCache::instance()->insertImage(list[i].filePath(), profile, filled(120, 120, Qt::green));
    grid->horizontalBar()->setValue(72);
    settle();
    EXPECT_EQ(grid->xOffset(), 72);
    ASSERT_GE(grid->itemRect(4).left() + 30, 600 - 80);
    EXPECT_TRUE(showsColour(4, Qt::green));
    EXPECT_TRUE(showsColour(2, Qt::green));
}
