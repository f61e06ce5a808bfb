/*
 * Checks that a layout takes over its descriptor's fields and that isBayerQuad accepts only proper
 * two-by-two patterns.
 */
#include "pixel/KsRawInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(KsRawInfoTest, LayoutCopiesTheDescriptor)
{
    KsRawInfo info;
    info.setType(1);
    info.planes = 3;
    const int32_t parity[4] = {1, 1, 0, 0};
    const int32_t column[4] = {1, 0, 1, 0};
    for (int c = 0; c < 4; ++c) {
        info.rowParity[c] = parity[c];
        // The descriptor has four column entries per colour, and the layout takes the first of
        // each four.
        info.columns[4 * c] = column[c];
    }
    const KsRawLayout layout = ksRawLayout(info);
    EXPECT_EQ(layout.kind, 1);
    EXPECT_EQ(layout.planeCount, 3);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(layout.rowParity[c], parity[c]);
        EXPECT_EQ(layout.column[c], column[c]);
    }
}

TEST(KsRawInfoTest, BayerQuadNeedsFourDistinctSites)
{
    // A colour's site is its row parity and column. The accepted patterns use four different
    // sites, with the second colour on the even row and the third on the odd one. The rejected
    // case with greens on the wrong rows also has four different sites, so distinctness alone
    // isn't enough.
    const struct
    {
        int32_t kind, planes;
        int32_t parity[4], column[4];
        bool quad;
    } cases[] = {
        {0, 4, {0, 0, 1, 1}, {0, 1, 0, 1}, true},   // RGGB
        {0, 4, {1, 0, 1, 0}, {1, 1, 0, 0}, true},   // BGGR
        {0, 4, {0, 0, 1, 1}, {1, 0, 1, 0}, true},   // GRBG
        {0, 4, {0, 1, 0, 1}, {0, 0, 1, 1}, false},  // greens on the wrong rows
        {1, 4, {0, 0, 1, 1}, {0, 1, 0, 1}, false},  // four-colour kind
        {0, 3, {0, 0, 1, 1}, {0, 1, 0, 1}, false},  // three planes
        {0, 4, {0, 0, 1, 1}, {0, 0, 0, 1}, false},  // two colours on one site
        {0, 4, {0, 2, 1, 1}, {0, 1, 0, 1}, false},  // parity out of range
    };
    for (const auto& c : cases) {
        KsRawLayout layout;
        layout.kind = c.kind;
        layout.planeCount = c.planes;
        for (int i = 0; i < 4; ++i) {
            layout.rowParity[i] = c.parity[i];
            layout.column[i] = c.column[i];
        }
        EXPECT_EQ(layout.isBayerQuad(), c.quad) << c.kind << " " << c.planes;
    }
}

} // namespace
