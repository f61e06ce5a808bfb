#include "pixel/KsCFAPattern.h"

#include <gtest/gtest.h>

namespace {

TEST(KsCFAPatternTest, LookupRepeatsAndWraps)
{
    KsCFAPattern p;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p.entries[i], -1);
    const int32_t rggb[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    for (int i = 0; i < 8; ++i)
        p.entries[i] = rggb[i];
    const struct
    {
        int row, column, plane;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {6, 5, 1}, {-1, -1, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(p.planeAt(c.row, c.column), c.plane) << c.row << "," << c.column;
}

TEST(KsCFAPatternTest, SettingWritesEveryRepeatingRow)
{
    KsCFAPattern p;
    p.height = 2;
    p.setPlaneAt(1, 0, 2);
    EXPECT_EQ(p.planeAt(1, 0), 2);
    EXPECT_EQ(p.planeAt(3, 0), 2);
    EXPECT_EQ(p.planeAt(0, 0), -1);
    EXPECT_EQ(p.planeAt(1, 1), -1);
}

} // namespace
