/*
 * Checks that extracting a plane fills just the destination's own width and height, taken from the
 * source's top left corner.
 */
#include "pixel/KsRawPlanes.h"

#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(KsRawPlanesTest, ExtractCopiesTheDestinationsShareOfOnePlane)
{
    KsRefPtr<KsPlanarData> src = makePlane(6, 5, [](int x, int y) { return float(x + 10 * y); }, 4);
    KsRefPtr<KsPlanarData> narrow = makePlane(4, 3, [](int, int) { return -1.0f; });
    // Index 4 is past the four visible columns, so copying the source's six would overwrite it.
    narrow->row(0, 0)[4] = -2.0f;  // the spare tail stays
    ksExtractPlane(src, ksRawPlaneB, narrow);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(at(narrow, x, y), at(src, x, y, 3));
    EXPECT_EQ(narrow->row(0, 0)[4], -2.0f);

    KsRefPtr<KsPlanarData> empty = KsPlanarData::create(1, 4, 0);
    ksExtractPlane(src, 0, empty);
}

} // namespace
