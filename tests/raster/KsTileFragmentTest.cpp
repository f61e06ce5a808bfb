/*
 * Checks how a pixel rectangle is cut into one fragment per 256 x 256 tile, and how the lists that
 * carry the fragments are recycled. A list belongs to the caller until it is released, after which
 * the next split may hand it out again.
 */
#include "numerics/KsRect.h"
#include "raster/KsTileFragment.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Frag = std::tuple<int, int, int, int, int, int, int, int, bool>;

// Copies the fragments into plain tuples before the list goes back to the pool, since it must not
// be read after that.
std::vector<Frag> split(const KsRect& request, int lastX, int lastY, KsRect& clipped)
{
    KsTileFrag_old::FragList* list = ksSplitIntoTiles(request, 256, 256, lastX, lastY, clipped);
    std::vector<Frag> result;
    for (const KsTileFragment& f : *list)
        result.emplace_back(f.xOffset, f.yOffset, f.tileRow, f.tileColumn, f.xStart, f.yStart, f.xEnd, f.yEnd, f.whole);
    ksReleaseFragList(list);
    return result;
}

} // namespace

TEST(KsTileFragment, RequestsSplitIntoTheirTileFragments)
{
    // Offsets are positions in the request, starts and ends are positions in the tile. In the
    // second case tile column 1 begins at 256 - 100 = 156 in the request and is used up to 300 -
    // 256 = 44. With 299 as the last pixel, a 44-wide edge fragment still counts as whole, and
    // fragments run down each column first.
    const struct {
        KsRect request;
        int last;
        std::vector<Frag> fragments;
        KsRect clipped;
    } cases[] = {
        {KsRect(0, 0, 512, 256), 999, {Frag(0, 0, 0, 0, 0, 0, 256, 256, true), Frag(256, 0, 0, 1, 0, 0, 256, 256, true)}, KsRect(0, 0, 512, 256)},
        {KsRect(100, 50, 300, 60), 999, {Frag(0, 0, 0, 0, 100, 50, 256, 60, false), Frag(156, 0, 0, 1, 0, 50, 44, 60, false)}, KsRect(100, 50, 300, 60)},
        {KsRect(0, 0, 300, 300),
         299,
         {Frag(0, 0, 0, 0, 0, 0, 256, 256, true), Frag(0, 256, 1, 0, 0, 0, 256, 44, true), Frag(256, 0, 0, 1, 0, 0, 44, 256, true),
          Frag(256, 256, 1, 1, 0, 0, 44, 44, true)},
         KsRect(0, 0, 300, 300)},
        {KsRect(-50, 10, 0, 20), 999, {}, KsRect(-50, 10, -50, 10)},
        {KsRect(-10, -10, 20, 20), 999, {Frag(10, 10, 0, 0, 0, 0, 20, 20, false)}, KsRect(0, 0, 20, 20)},
    };
    for (const auto& c : cases) {
        KsRect clipped;
        EXPECT_EQ(c.fragments, split(c.request, c.last, c.last, clipped));
        EXPECT_EQ(c.clipped.left, clipped.left);
        EXPECT_EQ(c.clipped.top, clipped.top);
        EXPECT_EQ(c.clipped.right, clipped.right);
        EXPECT_EQ(c.clipped.bottom, clipped.bottom);
    }
}

TEST(KsTileFragment, ListsAreReusedFromThePool)
{
    KsRect clipped;
    KsTileFrag_old::FragList* first = ksSplitIntoTiles(KsRect(0, 0, 512, 512), 256, 256, 999, 999, clipped);
    ksReleaseFragList(first);
    KsTileFrag_old::FragList* second = ksSplitIntoTiles(KsRect(0, 0, 10, 10), 256, 256, 999, 999, clipped);
    EXPECT_EQ(first, second);
    // The first split left four fragments in this list; one means that it was emptied for reuse.
    EXPECT_EQ(1u, second->size());
    ksReleaseFragList(second);
}
