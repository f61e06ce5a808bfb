/*
 * Tests a two-dimensional histogram on small grids whose cell values can be worked out by hand.
 * Points go in through add with a weight, and the results are read back by cell index, by
 * coordinates or as a sum. Most grids use cells of width 1, so a point at i + 0.5 falls in the
 * middle of cell i.
 */
#include "numerics/KsHistogram2D.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KsHistogram2D, CellsAtPointsAndEdges)
{
    KsHistogram2D h;
    EXPECT_EQ(h.sizeX(), 10);
    EXPECT_EQ(h.sizeY(), 10);
    h.add(0.25f, 0.75f);
    h.add(0.25f, 0.75f, 2.5f);
    EXPECT_FLOAT_EQ(h.cellAt(2, 7), 3.5f);
    EXPECT_FLOAT_EQ(h.cell(0.21f, 0.79f), 3.5f);
    EXPECT_TRUE(h.isSet(0.25f, 0.75f));
    EXPECT_FALSE(h.isSet(0.5f, 0.5f));
    // Each axis is clamped on its own: below the range or NaN goes to the first cell, above it to
    // the last.
    h.add(-3.0f, std::nanf(""));
    h.add(5.0f, INFINITY);
    EXPECT_FLOAT_EQ(h.cellAt(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(h.cellAt(9, 9), 1.0f);
    EXPECT_FLOAT_EQ(h.sum(), 5.5f);
    EXPECT_FLOAT_EQ(h.maxValue(), 3.5f);
    // Replaces the 3.5 rather than adding to it, so the sum falls from 5.5 to 2.5.
    h.setCell(0.25f, 0.75f, 0.5f);
    EXPECT_FLOAT_EQ(h.sum(), 2.5f);

    h.setSize(4, 2);
    h.setRange(-1.0f, 1.0f, 10.0f, 20.0f);
    EXPECT_FLOAT_EQ(h.sum(), 0.0f);
    // Cells are now 0.5 by 5, so the centre is -1 + 1.5 * 0.5 and 10 + 1.5 * 5.
    const KsPointF c = h.cellCentre(1, 1);
    EXPECT_FLOAT_EQ(c.x, -0.25f);
    EXPECT_FLOAT_EQ(c.y, 17.5f);
}

TEST(KsHistogram2D, LocalMaximum)
{
    KsHistogram2D h;
    h.setSize(3, 3);
    h.setRange(0.0f, 3.0f, 0.0f, 3.0f);
    h.add(1.5f, 1.5f, 4.0f);
    h.add(0.5f, 0.5f, 4.0f); // a tie still counts
    h.add(2.5f, 1.5f, 1.0f);
    EXPECT_TRUE(h.isLocalMaximum(1, 1));
    EXPECT_TRUE(h.isLocalMaximum(0, 0));
    EXPECT_FALSE(h.isLocalMaximum(2, 1));
    EXPECT_FALSE(h.isLocalMaximum(2, 2)); // zero cell
}

TEST(KsHistogram2D, SmoothAndPrune)
{
    KsHistogram2D h;
    h.setSize(5, 5);
    h.setRange(0.0f, 5.0f, 0.0f, 5.0f);
    h.add(2.5f, 2.5f, 9.0f);
    h.smooth(1);
    // A 3 x 3 box of 1 around the spike; the rest had empty windows.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_FLOAT_EQ(h.cellAt(i, j), (std::abs(i - 2) <= 1 && std::abs(j - 2) <= 1) ? 1.0f : 0.0f) << i << j;
    EXPECT_FLOAT_EQ(h.sum(), 9.0f);

    KsHistogram2D e; // mirrored edge: the corner sees its neighbour twice
    e.setSize(3, 1);
    e.setRange(0.0f, 3.0f, 0.0f, 1.0f);
    e.add(1.5f, 0.5f, 3.0f);
    e.smooth(1);
    // The window holds 3, 0, 3 after mirroring, and 6 / 3 = 2.
    EXPECT_FLOAT_EQ(e.cellAt(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(e.cellAt(1, 0), 1.0f);

    KsHistogram2D p;
    p.setSize(4, 1);
    p.setRange(0.0f, 4.0f, 0.0f, 1.0f);
    const float cells[] = {1.0f, 1.0f, 2.0f, 6.0f};
    for (int i = 0; i < 4; ++i)
        p.add(i + 0.5f, 0.5f, cells[i]);
    p.prune(0.25f); // may drop 2.5 of 10: both ones, not the two
    EXPECT_FLOAT_EQ(p.cellAt(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(p.cellAt(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(p.cellAt(2, 0), 2.0f);
    EXPECT_FLOAT_EQ(p.sum(), 8.0f);
    // The allowance is taken from the current sum, not from the 10 before the first prune.
    p.prune(0.1f); // 0.8 of 8: the two stays
    EXPECT_FLOAT_EQ(p.sum(), 8.0f);
}
