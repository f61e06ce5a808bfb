/*
 * Builds small node trees and checks how they are laid out as nested boxes: sizes, metrics per
 * depth, child order, hit testing, partial updates and node lifetime. Each test sets a root, hangs
 * nodes below it with add() and calls layout(), then compares boxes with values worked out from
 * the style that the tree hands back. Later edits go through updateLayout(), which may keep the
 * metrics of the last full layout or replace them. Nodes are created against the fixture's tree,
 * but they join the hierarchy only when set as root or inserted under a parent.
 */
#include "numerics/KsTreeLayout.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cmath>

namespace {

using Node = KsTreeLayout::Node;

// Fonts need the GUI application (offscreen in the tests).
void ensureGuiApp()
{
    // Static because QGuiApplication keeps using argc and argv for as long as it exists, well
    // after this function returns.
    static int argc = 1;
    static char name[] = "test_numerics";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object at a time, so only the first call creates it. It then lives
    // until the process ends and serves the later tests.
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
}

// Googletest builds a new fixture object for every test, so each one starts with an empty tree.
class KsTreeLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureGuiApp(); }

    // Returns the new node so that a test can hang further nodes below it. The name is what
    // tree.node() looks up; the text is the label.
    Node* add(Node* parent, const QString& name, const QString& text)
    {
        Node* n = new Node(&tree, name);
        n->setText(text);
        parent->insertChild(n);
        return n;
    }

    // Every child's box lies inside its parent's, below the label, and
    // no two siblings overlap.
    void expectNested(const Node* n)
    {
        // A child's rect() is relative to its parent's corner, so the parent's box is taken at the
        // origin with only its size.
        const QRectF inner(0, 0, n->rect().width(), n->rect().height());
        for (int i = 0; i < n->childCount(); ++i) {
            const QRectF c = n->child(i)->rect();
            // The outer box is grown by 1e-6 here and the sibling shrunk by as much below, so tiny
            // rounding differences fail neither check.
            EXPECT_TRUE(inner.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(c)) << n->child(i)->name().toStdString();
            // Starting at i + 1 compares each pair of siblings once.
            for (int j = i + 1; j < n->childCount(); ++j)
                EXPECT_FALSE(c.intersects(n->child(j)->rect().adjusted(1e-6, 1e-6, -1e-6, -1e-6)));
            expectNested(n->child(i));
        }
    }

    KsTreeLayout tree;
};

} // namespace

TEST_F(KsTreeLayoutTest, SingleRootIsALeafBox)
{
    tree.setRoot(new Node(&tree, QStringLiteral("root")));
    // The result counts the levels below the root: 0 for a lone root, 3 for the chain in the next
    // test.
    EXPECT_EQ(tree.layout(KsTreeLayout::Style()), 0);
    const KsTreeLayout::Style& s = tree.style();
    ASSERT_EQ(s.fontSizes.size(), 2);
    ASSERT_EQ(s.gaps.size(), 1);
    // Index 64 is therefore the last entry, the one that the long-label test reads.
    ASSERT_EQ(s.textWidths.size(), 65);
    const float f = s.fontSizes[0];
    // A leaf is 128 / 16 = 8 font sizes wide and one high, so a font size of 10 would give a box
    // of 80 by 10.
    EXPECT_DOUBLE_EQ(tree.root()->rect().width(), f * 128.0 / 16.0);
    EXPECT_DOUBLE_EQ(tree.root()->rect().height(), f);
    // A point outside the root's box gives null; inside it, with no child to descend to, the root
    // itself is the answer.
    EXPECT_EQ(tree.nodeAt(QPointF(-1, -1)), nullptr);
    EXPECT_EQ(tree.nodeAt(QPointF(1, 1)), tree.root());
}

TEST_F(KsTreeLayoutTest, MetricsShrinkWithDepth)
{
    Node* root = new Node(&tree, QStringLiteral("r"));
    tree.setRoot(root);
    Node* a = add(root, QStringLiteral("a"), QStringLiteral("a"));
    Node* b = add(a, QStringLiteral("b"), QStringLiteral("b"));
    add(b, QStringLiteral("c"), QStringLiteral("c"));
    EXPECT_EQ(tree.layout(KsTreeLayout::Style()), 3);
    const KsTreeLayout::Style& s = tree.style();
    ASSERT_EQ(s.fontSizes.size(), 4);
    ASSERT_EQ(s.gaps.size(), 4);
    // The root and its children share one font size; shrinking starts at the level after them.
    EXPECT_FLOAT_EQ(s.fontSizes[0], s.fontSizes[1]);
    // The font ratio reaches the smallest font size at the deepest level.
    const float h = s.fontSizes[0];
    // The divisor is the cube root of h / 10, squared: two steps of shrinking over three levels,
    // as level 1 keeps the root's size. With h = 80 it is 4, which gives 20.
    EXPECT_NEAR(s.fontSizes[3], h / std::pow(h / 10.0f, 2.0f / 3.0f), 1e-3);
    // The expected value cancels to 4 whatever the root's gap is.
    EXPECT_NEAR(s.gaps[3], s.gaps[0] / (s.gaps[0] / 4.0f), 1e-4) << "the deepest gap is the minimum gap";
    // Four times and not three: entry 0 already holds one step of width.
    EXPECT_FLOAT_EQ(s.textWidths[3], 4 * s.textWidths[0]);
}

TEST_F(KsTreeLayoutTest, ChildrenSortIgnoringCaseAndNest)
{
    Node* root = new Node(&tree, QStringLiteral("root"));
    root->setText(QStringLiteral("Root"));
    tree.setRoot(root);
    add(root, QStringLiteral("b"), QStringLiteral("b"));
    add(root, QStringLiteral("A"), QStringLiteral("A"));
    Node* c = add(root, QStringLiteral("c"), QStringLiteral("c group"));
    for (int i = 0; i < 12; ++i)
        add(c, QStringLiteral("leaf%1").arg(i), QStringLiteral("leaf %1").arg(i));
    tree.layout(KsTreeLayout::Style());
    // The nodes went in as b, A, c. layout() reorders the child list itself, so an index taken
    // before it may name another node afterwards.
    EXPECT_EQ(root->child(0)->text(), QStringLiteral("A"));
    EXPECT_EQ(root->child(1)->text(), QStringLiteral("b"));
    // The count includes the node itself: the root, its 3 children and 12 leaves.
    EXPECT_EQ(root->nodeCount(), 16);
    EXPECT_EQ(root->levels(), 2);
    expectNested(root);

    Node* leaf = tree.node(QStringLiteral("leaf5"));
    ASSERT_NE(leaf, nullptr);
    // nodeAt() takes tree coordinates, so the hit test needs absoluteRect(); rect() would be
    // relative to the group.
    const QRectF abs = leaf->absoluteRect();
    EXPECT_EQ(tree.nodeAt(abs.center()), leaf);
    EXPECT_EQ(leaf->mapFromTree(leaf->mapToTree(QPointF(2, 3))), QPointF(2, 3));
    EXPECT_TRUE(root->isAncestorOf(leaf));
    EXPECT_FALSE(leaf->isAncestorOf(root));
}

TEST_F(KsTreeLayoutTest, LongLabelMeasuredAsSixtyFourCharacters)
{
    KsTreeLayout::Style style;
    style.leafWidth = 100000; // let the text width decide the label
    Node* root = new Node(&tree, QStringLiteral("root"));
    tree.setRoot(root);
    // A hundred characters run past the end of the width table, so the last entry has to stand in.
    Node* group = add(root, QStringLiteral("g"), QString(100, QLatin1Char('x')));
    add(group, QStringLiteral("leaf"), QStringLiteral("l"));
    tree.layout(style);
    const KsTreeLayout::Style& s = tree.style();
    const float f = s.fontSizes[1];
    EXPECT_GE(group->rect().width(), f * s.textWidths[64] - 1e-3);
    // Confirms the setup: the capped text width is below the leaf box's width, so leafWidth is not
    // what limits the label.
    EXPECT_LT(f * s.textWidths[64], f * s.leafWidth / s.leafHeight);
}

TEST_F(KsTreeLayoutTest, UpdateRecomputesOnlyTheChangedChain)
{
    Node* root = new Node(&tree, QStringLiteral("root"));
    tree.setRoot(root);
    Node* a = add(root, QStringLiteral("a"), QStringLiteral("a"));
    Node* b = add(root, QStringLiteral("b"), QStringLiteral("b"));
    Node* a1 = add(a, QStringLiteral("a1"), QStringLiteral("a1"));
    Node* b1 = add(b, QStringLiteral("b1"), QStringLiteral("b1"));
    tree.layout(KsTreeLayout::Style());
    a1->setText(QStringLiteral("a1 renamed"));
    // A changed text marks the node and its ancestors up to the root, while the sibling branch
    // under b keeps its boxes.
    EXPECT_FALSE(a1->isLaidOut());
    EXPECT_FALSE(a->isLaidOut());
    EXPECT_FALSE(root->isLaidOut());
    EXPECT_TRUE(b->isLaidOut());
    EXPECT_TRUE(b1->isLaidOut());
    tree.updateLayout();
    EXPECT_TRUE(root->isLaidOut());
    EXPECT_NEAR(tree.fullSize().height(), tree.height(), 1e-3) << "a leaf's text does not change its box";

    // A small change keeps the full layout's metrics; a large one redoes it.
    const QSizeF full = tree.fullSize();
    add(a, QStringLiteral("a2"), QStringLiteral("a2"));
    tree.updateLayout();
    // The ratio falls as the tree grows: 100 before and 125 now would give 0.8. The assertion
    // makes sure that this addition counts as small, without which the next check would mean
    // nothing.
    const double ratio = full.height() / tree.height();
    ASSERT_GE(ratio, 0.7);
    EXPECT_EQ(tree.fullSize(), full);
    for (int i = 0; i < 60; ++i)
        add(b, QStringLiteral("many%1").arg(i), QStringLiteral("m%1").arg(i));
    tree.updateLayout();
    EXPECT_NE(tree.fullSize(), full);
    EXPECT_NEAR(tree.fullSize().height(), tree.height(), 1e-3);

    // A deeper tree forces a full layout with new metrics.
    add(b1, QStringLiteral("b2"), QStringLiteral("b2"));
    // Root, b, b1 and b2 now make three levels instead of two, so a font size is needed for a
    // fourth depth.
    tree.updateLayout();
    EXPECT_EQ(tree.fullLevels(), 3);
    EXPECT_EQ(tree.style().fontSizes.size(), 4);
}

TEST_F(KsTreeLayoutTest, DeletingNodesKeepsTheTreeConsistent)
{
    Node* root = new Node(&tree, QStringLiteral("root"));
    tree.setRoot(root);
    Node* a = add(root, QStringLiteral("a"), QStringLiteral("a"));
    add(a, QStringLiteral("a1"), QStringLiteral("a1"));
    Node* b = add(root, QStringLiteral("b"), QStringLiteral("b"));
    EXPECT_EQ(root->nodeCount(), 4);
    // Deleting a node takes it out of its parent and destroys its subtree. The count drops from 4
    // to 2, and a1 can no longer be looked up.
    delete a;
    EXPECT_EQ(root->nodeCount(), 2);
    EXPECT_EQ(root->levels(), 1);
    EXPECT_EQ(tree.node(QStringLiteral("a1")), nullptr);

    // A removed child belongs to the caller and outlives its old parent.
    root->removeChild(b);
    EXPECT_EQ(b->parent(), nullptr);
    // Already detached, b is not destroyed with the tree, so the delete below is its only one.
    tree.clear();
    delete b;
    EXPECT_EQ(tree.root(), nullptr);
}
