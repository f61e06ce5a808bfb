/*
 * Checks the item views by what they report to their users, and the plot data by its numbers. The
 * tree test feeds synthetic mouse and leave events to the viewport and collects the hover signals
 * in a list, whose length and order are then compared step by step. The list and plot tests need
 * no shown window.
 */
#include "WidgetTestApp.h"

#include "widgets/KsListItemDelegate.h"
#include "widgets/KsListWidget.h"
#include "widgets/KsPlotData.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsTreeWidget.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(KsTreeWidget, SignalsEnteringAndLeavingRows)
{
    widgetTestApp();
    KsTreeWidget tree;
    tree.setColumnCount(2);
    auto* first = new QTreeWidgetItem(&tree, {QStringLiteral("a"), QStringLiteral("1")});
    auto* second = new QTreeWidgetItem(&tree, {QStringLiteral("b"), QStringLiteral("2")});
    tree.resize(200, 200);
    tree.show();
    // The row rectangles and mouse moves below need a laid out window, so the test stops here if
    // it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    struct Hover
    {
        QTreeWidgetItem* item;
        bool entered;
    };
    QList<Hover> hovered;
    QObject::connect(&tree, &KsTreeWidget::itemHovered,
                     [&](QTreeWidgetItem* item, int, bool entered) { hovered.append({item, entered}); });
    QWidget* viewport = tree.viewport();
    // visualItemRect() gives viewport coordinates, which is why the mouse events go to the
    // viewport and not to the tree.
    const QRect firstRow = tree.visualItemRect(first);
    const QRect secondRow = tree.visualItemRect(second);

    QTest::mouseMove(viewport, firstRow.center());
    QTest::mouseMove(viewport, firstRow.center() + QPoint(1, 0));
    ASSERT_EQ(1, hovered.count()) << "moving within the row says nothing";
    QTest::mouseMove(viewport, secondRow.center());
    // Three entries by now: first entered, first left, second entered. The leaving signal must
    // come before the entering one.
    ASSERT_EQ(3, hovered.count());
    EXPECT_EQ(first, hovered.at(0).item);
    EXPECT_TRUE(hovered.at(0).entered);
    EXPECT_EQ(first, hovered.at(1).item);
    EXPECT_FALSE(hovered.at(1).entered);
    EXPECT_EQ(second, hovered.at(2).item);
    EXPECT_TRUE(hovered.at(2).entered);
    // Sent by hand, since moving the pointer between rows never takes it out of the viewport.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    ASSERT_EQ(4, hovered.count());
    EXPECT_EQ(second, hovered.at(3).item);
    EXPECT_FALSE(hovered.at(3).entered);

    QTest::mouseMove(viewport, firstRow.center());
    // Deletes both items, so first, second and the pointers in hovered dangle from here on; only
    // the number of entries may be checked. The fifth entry is the move onto the first row just
    // before.
    tree.clear();
    QApplication::sendEvent(viewport, &leave);
    EXPECT_EQ(5, hovered.count()) << "a removed row is forgotten without a signal";

    EXPECT_NE(nullptr, qobject_cast<KsScrollBar*>(tree.verticalScrollBar()));
    EXPECT_NE(nullptr, qobject_cast<KsListItemDelegate*>(tree.itemDelegate()));
    EXPECT_TRUE(tree.drawsBranches());
    tree.setDrawBranches(false);
    EXPECT_FALSE(tree.drawsBranches());
}

TEST(KsListWidget, SingleSelectionWithoutFocusAndItemData)
{
    widgetTestApp();
    KsListWidget list;
    EXPECT_EQ(QAbstractItemView::SingleSelection, list.selectionMode());
    EXPECT_EQ(Qt::NoFocus, list.focusPolicy());
    list.addItem(QStringLiteral("plain"));
    QListWidgetItem* item = list.addItem(QStringLiteral("with data"), 42);
    EXPECT_EQ(2, list.count());
    EXPECT_EQ(42, item->data(Qt::UserRole).toInt());
    EXPECT_GE(list.itemDelegate()->sizeHint(QStyleOptionViewItem(), list.model()->index(0, 0)).height(),
              KsListItemDelegate::rowHeight());
    list.clear();
    EXPECT_EQ(0, list.count());
}

TEST(KsPlotData, SeriesOverTwoFloatLists)
{
    KsPlotData data;
    EXPECT_EQ(0u, data.size());
    EXPECT_FALSE(data.boundingRect().isValid());
    for (float x : {1.0f, 3.0f, 2.0f})
        data.appendX(x);
    for (float y : {-1.0f, 5.0f})
        data.appendY(y);
    // Three x values and two y values make two points; the unpaired x waits until its y arrives.
    EXPECT_EQ(2u, data.size()) << "as many points as the shorter list";
    data.appendY(0.5f);
    ASSERT_EQ(3u, data.size());
    // Values pair up by position, in the order appended and unsorted: (1, -1), (3, 5), (2, 0.5).
    EXPECT_EQ(QPointF(3.0, 5.0), data.sample(1));
    EXPECT_EQ(2.0, data.x(2));
    EXPECT_EQ(0.5, data.y(2));
    // The corners are the smallest and largest values of each axis, x from 1 to 3 and y from -1 to
    // 5.
    EXPECT_EQ(QRectF(QPointF(1.0, -1.0), QPointF(3.0, 5.0)), data.boundingRect());

    // copy() hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<KsPlotData> copy(data.copy());
    data.appendX(10.0f);
    data.appendY(10.0f);
    EXPECT_EQ(3u, copy->size()) << "the copy keeps its own values";
    EXPECT_EQ(QRectF(QPointF(1.0, -1.0), QPointF(3.0, 5.0)), copy->boundingRect());
}
