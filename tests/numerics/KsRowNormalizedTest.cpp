#include "numerics/KsRowNormalized.h"

#include <gtest/gtest.h>

TEST(KsRowNormalizedTest, RowsSumToOneInACopy)
{
    // A row with a negative element, one summing to zero (kept as it is,
    // not divided by 0) and an ordinary one.
    const float values[9] = {2, -1, 3, 1, -1, 0, 0.5f, 0.25f, 0.25f};
    const KsMatrix m(values, 3, 3);
    const KsMatrix n = rowNormalized(m);
    const float expected[9] = {0.5f, -0.25f, 0.75f, 1, -1, 0, 0.5f, 0.25f, 0.25f};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(n.data()[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(m, KsMatrix(values, 3, 3));
}
