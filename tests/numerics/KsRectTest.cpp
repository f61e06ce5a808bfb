/*
 * Fixes the edge conventions of the integer and float rectangles: left and top belong to the
 * rectangle, right and bottom do not, and constructors swap reversed edges. Much of it concerns
 * where these rules meet rounding, negative factors, empty rectangles and QRect, whose corners are
 * inclusive. Integer results go through expectRect, which compares edge by edge and so also works
 * for reversed rectangles.
 */
#include "numerics/KsRect.h"
#include "numerics/KsRectF.h"

#include <gtest/gtest.h>

#include <QVariant>

static void expectRect(const KsRect& r, int l, int t, int ri, int b)
{
    EXPECT_EQ(l, r.left);
    EXPECT_EQ(t, r.top);
    EXPECT_EQ(ri, r.right);
    EXPECT_EQ(b, r.bottom);
}

TEST(KsRect, ConstructionNormalises)
{
    expectRect(KsRect(5, 7, 1, 2), 1, 2, 5, 7);
    const KsRect thin(1, 1, 1, 5);
    expectRect(thin, 1, 1, 1, 5);
    EXPECT_TRUE(thin.isEmpty());
    EXPECT_TRUE(KsRect().isEmpty());
    // A point pair without a tag is a position and a size. The width of -4 reaches left from 10 to
    // 6, and the edges are then put in order.
    expectRect(KsRect(KsPoint(10, 10), KsPoint(-4, 3)), 6, 10, 10, 13);
    // Inclusive corners in either order cover the same pixels.
    expectRect(KsRect(KsPoint(2, 3), KsPoint(5, 7), KsRect::InclusiveCorners), 2, 3, 6, 8);
    expectRect(KsRect(KsPoint(5, 7), KsPoint(2, 3), KsRect::InclusiveCorners), 2, 3, 6, 8);
    expectRect(KsRect(KsPoint(5, 3), KsPoint(2, 7), KsRect::InclusiveCorners), 2, 3, 6, 8);
}

TEST(KsRect, QRectConversion)
{
    // A QRect built from corners 0 and 9 covers ten pixels, so the exclusive right edge is 10, and
    // toQRect has to take the one off again.
    const KsRect r(QRect(QPoint(0, 0), QPoint(9, 9)));
    expectRect(r, 0, 0, 10, 10);
    EXPECT_EQ(QPoint(9, 9), r.toQRect().bottomRight());
    EXPECT_EQ(QRect(3, 4, 5, 6), KsRect(QRect(3, 4, 5, 6)).toQRect());
}

TEST(KsRect, QueriesAtTheEdges)
{
    const KsRect r(0, 0, 10, 10);
    EXPECT_TRUE(r.contains(0, 0));
    EXPECT_TRUE(r.contains(KsPoint(9, 9)));
    EXPECT_FALSE(r.contains(10, 5));
    EXPECT_FALSE(r.contains(5, 10));
    EXPECT_TRUE(r.contains(r));
    // Containment of a rectangle compares edges only, so an empty one sitting on the excluded
    // corner still counts as inside.
    EXPECT_TRUE(r.contains(KsRect(10, 10, 10, 10)));
    EXPECT_FALSE(r.contains(KsRect(5, 5, 11, 6)));
    EXPECT_TRUE(r.intersects(KsRect(9, 9, 20, 20)));
    EXPECT_FALSE(r.intersects(KsRect(10, 0, 20, 10)));
    EXPECT_EQ(KsPoint(2, 2), KsRect(0, 0, 5, 5).center());
    // The centre is rounded down, not towards zero: -2.5 becomes -3. This keeps it consistent on
    // both sides of the origin.
    EXPECT_EQ(KsPoint(-3, -3), KsRect(-5, -5, 0, 0).center());
    EXPECT_EQ(10, r.width());
}

TEST(KsRect, SetOperations)
{
    // Disjoint inputs give an empty rectangle at the larger left and top, with right and bottom
    // raised to meet them: min(10, 30) = 10 becomes 20.
    expectRect(KsRect::intersected(KsRect(0, 0, 10, 10), KsRect(20, 20, 30, 30)), 20, 20, 20, 20);
    expectRect(KsRect::intersected(KsRect(0, 0, 10, 10), KsRect(5, -5, 15, 5)), 5, 0, 10, 5);
    expectRect(KsRect::united(KsRect(0, 0, 10, 10), KsRect()), 0, 0, 10, 10);
    // An empty operand is ignored here; otherwise its position at the origin would stretch the
    // result to 0, 0, 4, 4.
    expectRect(KsRect::united(KsRect(), KsRect(2, 2, 4, 4)), 2, 2, 4, 4);
    expectRect(KsRect::united(KsRect(0, 0, 10, 10), KsRect(5, 5, 20, 8)), 0, 0, 20, 10);
    // A point counts as a whole pixel, so x = 12 moves the exclusive right edge to 13.
    expectRect(KsRect::united(KsRect(0, 0, 10, 10), KsPoint(12, 3)), 0, 0, 13, 10);
    KsRect empty;
    empty |= KsPoint(5, 5);  // an empty rectangle is not special-cased
    expectRect(empty, 0, 0, 6, 6);
}

TEST(KsRect, MovingAndScaling)
{
    KsRect r(1, 1, 3, 3);
    // The moved edges 1.5, 0.5, 3.5 and 2.5 lose their fractions, so the box stays put in x but
    // moves up by a full pixel.
    r.translate(0.5f, -0.5f);
    expectRect(r, 1, 0, 3, 2);
    expectRect(KsRect(1, 1, 3, 3) * 1.5f, 1, 1, 4, 4);
    // A negative factor reverses the edges, so they must be swapped again after scaling; the
    // division operators follow the same rule.
    expectRect(KsRect(0, 0, 10, 10) * -1, -10, -10, 0, 0);
    expectRect(-1 * KsRect(0, 0, 10, 10), -10, -10, 0, 0);
    expectRect(KsRect(0, 0, 10, 10) / -1, -10, -10, 0, 0);
    KsRect d(0, 0, 10, 10);
    d /= -1;
    expectRect(d, -10, -10, 0, 0);
    // Integer and float division both cut towards zero, -1.5 to -1 and 2.5 to 2, unlike center().
    expectRect(KsRect(-3, -3, 5, 5) / 2, -1, -1, 2, 2);
    expectRect(KsRect(-3, -3, 5, 5) / 2.0f, -1, -1, 2, 2);
    expectRect(KsRect(1, 2, 3, 4) * KsPoint(2, -1), 2, -4, 6, -2);
    expectRect(KsRect(4, 4, 8, 8) / KsPoint(2, 4), 2, 1, 4, 2);
    expectRect(KsRect(1, 2, 3, 4) * 0, 0, 0, 0, 0);
    expectRect(KsRect(0, 0, 2, 2) + KsPoint(1, 1), 1, 1, 3, 3);
    expectRect(KsPoint(1, 1) - KsRect(0, 0, 2, 2), -1, -1, 1, 1);
    KsRect m(1, 2, 4, 6);
    m.moveTo(KsPoint(-1, -1));
    expectRect(m, -1, -1, 2, 3);
    expectRect(KsRect(1, 2, 4, 6).movedTo(10, 10), 10, 10, 13, 14);
}

TEST(KsRect, MultiplesExpansionAndConstraints)
{
    // Left and top go down to a multiple and right and bottom go up, so the result covers the
    // original: -3 becomes -4, 5 becomes 8, and 8 stays.
    expectRect(KsRect(-3, 1, 5, 8).expandedToMultiple(4), -4, 0, 8, 8);
    KsRect e(2, 2, 4, 4);
    // Shrinking in place by more than half the size leaves the edges reversed, 4 and 2, while
    // expanded() returns them in order.
    e.expand(-2);
    expectRect(e, 4, 4, 2, 2);
    expectRect(KsRect(2, 2, 4, 4).expanded(-2), 2, 2, 4, 4);
    expectRect(KsRect(2, 2, 4, 4).expanded(1), 1, 1, 5, 5);
    const KsRect bounds(0, 0, 100, 100);
    // A rectangle that fits is moved with its size kept: 90 to 110 becomes 80 to 100. One wider
    // than the bounds, as in the next case, is cut to them.
    expectRect(KsRect(90, -5, 110, 20).constrainedTo(bounds), 80, 0, 100, 25);
    expectRect(KsRect(-10, 0, 200, 10).constrainedTo(bounds), 0, 0, 100, 10);
}

TEST(KsRect, RegisteredForQueuedSignals)
{
    // An unregistered name gives 0. Nothing in this test registers the types, so that must have
    // happened before it runs.
    EXPECT_NE(0, QMetaType::type("KsRect"));
    EXPECT_NE(0, QMetaType::type("QList<KsRect>"));
    const QVariant v = QVariant::fromValue(QList<KsRect>{KsRect(1, 2, 3, 4)});
    EXPECT_EQ(KsRect(1, 2, 3, 4), v.value<QList<KsRect>>().first());
}

TEST(KsRectF, ConversionAndOperations)
{
    // Halves round up and not away from zero: -0.5 becomes 0 while 0.5 becomes 1 and 2.5 becomes
    // 3.
    const KsRect r = KsRectF(0.5f, -0.5f, 2.5f, 1.49f).toRect();
    expectRect(r, 1, 0, 3, 1);
    const KsRectF f(4.0f, 3.0f, 1.0f, 2.0f);
    EXPECT_EQ(1.0f, f.x1);
    EXPECT_EQ(4.0f, f.x2);
    EXPECT_EQ(KsPointF(4.0f, 2.0f), f.topRight());
    EXPECT_EQ(KsPointF(1.0f, 3.0f), f.bottomLeft());
    EXPECT_EQ(KsRectF(1, 2, 4, 3), KsRectF(KsPointF(4, 3), KsPointF(1, 2), KsRectF::Corners));
    EXPECT_EQ(KsRectF(1, 2, 4, 3), KsRectF(KsPointF(4, 3), KsPointF(-3, -1)));
    EXPECT_FALSE(f.contains(KsPointF(4.0f, 2.5f)));
    EXPECT_TRUE(f.contains(KsPointF(1.0f, 2.0f)));
    EXPECT_EQ(KsRectF(-3, -1.5f, 0, 0), KsRectF(0, 0, 2, 1) * -1.5f);
    EXPECT_EQ(KsRectF(20, 20, 20, 20), KsRectF::intersected(KsRectF(0, 0, 10, 10), KsRectF(20, 20, 30, 30)));
    // The float version also extends the right edge by one past the point, from 11.5 to 12.5.
    EXPECT_EQ(KsRectF(0, 0, 12.5f, 10), KsRectF::united(KsRectF(0, 0, 10, 10), KsPointF(11.5f, 3)));
    EXPECT_EQ(KsRectF(2, 2, 4, 4), KsRectF::united(KsRectF(), KsRectF(2, 2, 4, 4)));
    EXPECT_TRUE(KsRectF(1, 1, 1, 5).isEmpty());
    EXPECT_EQ(KsRectF(0.5f, 1, 1.5f, 2), KsRectF(1, 2, 3, 4) / KsPointF(2, 2));
}
