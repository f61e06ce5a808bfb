/*
 * Checks invertMatrix through matrix products, covering a regular, a rank-one and a zero matrix.
 */
#include "numerics/KsMatrixInverse.h"

#include <gtest/gtest.h>

TEST(KsMatrixInverseTest, InverseOfRegularAndSingularMatrices)
{
    // The determinant is 2 * 12 + 1 = 25, well away from zero, so a true inverse exists and a * ai
    // must be the identity.
    const float regular[9] = {2, 1, 0, 0, 3, 1, 1, 0, 4};
    const KsMatrix a(regular, 3, 3);
    const KsMatrix ai = invertMatrix(a);
    const KsMatrix p = a * ai;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(p(i, j), i == j ? 1.0f : 0.0f, 1e-5f);
    EXPECT_EQ(a(0, 0), 2.0f); // the argument is unchanged

    // Rank one: the pseudo-inverse (a a+ a = a), no error.
    const float single[9] = {1, 2, 3, 2, 4, 6, 3, 6, 9};
    const KsMatrix s(single, 3, 3);
    const KsMatrix sps = s * invertMatrix(s) * s;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(sps(i, j), s(i, j), 1e-4f);
    // The pseudo-inverse of a zero matrix is zero.
    KsMatrix zero(3, 3);
    zero.setZero();
    EXPECT_TRUE(invertMatrix(zero).isZero());
}
