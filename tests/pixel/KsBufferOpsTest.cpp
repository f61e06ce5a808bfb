/*
 * Checks the operations that copy, turn, convert, sample and fill chunky and planar float buffers.
 * The source images and grids hold values computed from a pixel's own coordinates, so a sample
 * fetched from the wrong place shows up as a wrong number. The orientation tests compare whole
 * pixels through marker and samePixel; the others look at chosen samples or at the error thrown.
 * The expected numbers are small integers or halves, which floats hold exactly, so equality needs
 * no tolerance.
 */
#include "pixel/KsBufferOps.h"

#include "core/KsEx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Red and green carry the column and the row, so at these sizes two positions cannot give equal
// pixels. Blue is 302 at column 2, row 3.
KsPixel marker(int x, int y) { return KsPixel(float(x), float(y), float(100 * y + x), 256.0f); }

KsRefPtr<KsChunkyData> image(int w, int h)
{
    KsRefPtr<KsChunkyData> c = KsChunkyData::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *c->pixelAt(y, x) = marker(x, y);
    return c;
}

bool samePixel(const KsPixel& a, const KsPixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

using Orient = void (*)(const KsChunkyRef&, const KsRect&, KsChunkyRef&);
using Source = std::function<KsPoint(int X, int Y, int W, int H)>;

} // namespace

// Each orientation against the reference position its source pixel comes
// from, on an asymmetric 5 x 3 rectangle taken at (2, 1) of a larger image.
TEST(KsBufferOps, EightOrientationCopies)
{
    struct Case
    {
        const char* name;
        Orient f;
        bool quarter;
        // Runs backwards: it takes a destination position (X, Y) and gives the position inside the
        // source rectangle that belongs there. W and H are the sides of the source rectangle, also
        // for the quarter turns.
        Source source;
    } cases[] = {
        {"copy",
         [](const KsChunkyRef& s, const KsRect& r, KsChunkyRef& d) { ksCopyChunkyRect(s, r, d, KsPoint()); }, false,
         [](int X, int Y, int, int) { return KsPoint(X, Y); }},
        {"cw", ksRotateChunkyCw, true, [](int X, int Y, int, int H) { return KsPoint(Y, H - 1 - X); }},
        {"180", ksRotateChunky180, false, [](int X, int Y, int W, int H) { return KsPoint(W - 1 - X, H - 1 - Y); }},
        {"ccw", ksRotateChunkyCcw, true, [](int X, int Y, int W, int) { return KsPoint(W - 1 - Y, X); }},
        {"flipH", ksFlipChunkyH, false, [](int X, int Y, int W, int) { return KsPoint(W - 1 - X, Y); }},
        {"flipV", ksFlipChunkyV, false, [](int X, int Y, int, int H) { return KsPoint(X, H - 1 - Y); }},
        {"transpose", ksTransposeChunky, true, [](int X, int Y, int, int) { return KsPoint(Y, X); }},
        {"transverse", ksTransverseChunky, true,
         [](int X, int Y, int W, int H) { return KsPoint(W - 1 - Y, H - 1 - X); }},
    };
    const KsRect rect(2, 1, 7, 4);
    const int w = rect.width(), h = rect.height();
    const KsRefPtr<KsChunkyData> src = image(9, 6);
    for (const Case& c : cases) {
        KsRefPtr<KsChunkyData> dst = KsChunkyData::create(c.quarter ? h : w, c.quarter ? w : h);
        c.f(src, rect, dst);
        for (int Y = 0; Y < dst->height; ++Y)
            for (int X = 0; X < dst->width; ++X) {
                // For cw, destination (0, 0) gives source (0, 3 - 1 - 0) = (0, 2), which is (2, 3)
                // in the image: the rectangle's bottom left corner.
                const KsPoint s = c.source(X, Y, w, h);
                EXPECT_TRUE(samePixel(*dst->pixelAt(Y, X), marker(rect.left + s.x, rect.top + s.y)))
                    << c.name << " at " << X << "," << Y;
            }
    }
    // A 3 x 2 image turned clockwise puts the source's top left at the top right.
    KsRefPtr<KsChunkyData> small = image(3, 2), turned = KsChunkyData::create(2, 3);
    ksRotateChunkyCw(small, KsRect(0, 0, 3, 2), turned);
    EXPECT_TRUE(samePixel(*turned->pixelAt(0, 1), marker(0, 0)));
}

TEST(KsBufferOps, FlipsAndHalfTurnInPlace)
{
    // Height 1 has no pair of rows to swap, 4 pairs up fully, and 5 leaves a middle row that a
    // half turn still has to reverse within itself.
    for (int h : {1, 4, 5})
        for (Orient f : {ksFlipChunkyV, ksRotateChunky180, ksFlipChunkyH}) {
            KsRefPtr<KsChunkyData> c = image(3, h);
            f(c, KsRect(0, 0, 3, h), c);
            const bool mirrorX = f != ksFlipChunkyV, mirrorY = f != ksFlipChunkyH;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_TRUE(samePixel(*c->pixelAt(y, x), marker(mirrorX ? 2 - x : x, mirrorY ? h - 1 - y : y)))
                        << h << " " << x << "," << y;
        }
}

TEST(KsBufferOps, LayoutConversions)
{
    KsRefPtr<KsPlanarData> three = KsPlanarData::create(3, 5, 2), five = KsPlanarData::create(5, 5, 2);
    three->fill(7.0f);
    for (int p = 0; p < 5; ++p)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                five->row(p, y)[x] = float(p);
    KsRefPtr<KsChunkyData> c = KsChunkyData::create(5, 2);
    ksPlanarToChunky(three, c);
    EXPECT_EQ(c->pixelAt(1, 4)->a, 256.0f);
    ksPlanarToChunky(five, c);
    EXPECT_TRUE(samePixel(*c->pixelAt(1, 3), KsPixel(0, 1, 2, 3)));
    KsRefPtr<KsPlanarData> back = KsPlanarData::create(4, 5, 2);
    ksChunkyToPlanar(c, back);
    EXPECT_EQ(back->row(3, 1)[4], 3.0f);
    // Raw planes 1 and 2 are averaged into green, (1 + 2) / 2 = 1.5, plane 3 becomes blue and
    // alpha is set to 256.
    ksRawPlanesToChunky(five, c);
    EXPECT_TRUE(samePixel(*c->pixelAt(0, 0), KsPixel(0, 1.5f, 3, 256)));
}

TEST(KsBufferOps, PhasesAndSubsampling)
{
    // Ten samples split into four phases need runs of ceil(10 / 4) = 3, hence the width of 12.
    // Phases 2 and 3 have two samples each, and the -1 filled in beforehand shows that their last
    // cell is not written.
    KsRefPtr<KsPlanarData> row = KsPlanarData::createSinglePlane(10, 1), split = KsPlanarData::createSinglePlane(12, 1);
    for (int x = 0; x < 10; ++x)
        row->row(0, 0)[x] = float(x);
    split->fill(-1.0f);
    ksSplitPhases4(row, split, 0, 0);
    const float expected[12] = {0, 4, 8, 1, 5, 9, 2, 6, -1, 3, 7, -1};
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(split->row(0, 0)[x], expected[x]) << x;
    KsRefPtr<KsPlanarData> merged = KsPlanarData::createSinglePlane(10, 1);
    ksMergePhases4(split, 0, 0, merged);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(merged->row(0, 0)[x], float(x));

    KsRefPtr<KsPlanarData> grid = KsPlanarData::createSinglePlane(7, 5), half = KsPlanarData::createSinglePlane(4, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            grid->row(0, y)[x] = float(10 * y + x);
    // Halving takes even rows and columns: output row 2, column 3 is grid row 4, column 6, or 46.
    // The quincunx form gives 13 at row 1, column 1, which is grid row 1, column 3, where plain
    // halving would give 22.
    ksSubsampleHalf(grid, half);
    EXPECT_EQ(half->row(0, 2)[3], 46.0f);
    ksSubsampleQuincunx(grid, half);
    EXPECT_EQ(half->row(0, 1)[1], 13.0f);
}

TEST(KsBufferOps, FillsCopiesAndChecks)
{
    KsRefPtr<KsChunkyData> c = KsChunkyData::create(3, 2);
    // The buffer's own fill also reaches the padding, so column 3 of this 3-wide image holds 1
    // before ksFillChunky runs, which must stop at the width.
    c->fill(KsPixel(1, 1, 1, 1));
    ksFillChunky(c, KsPixel(2, 2, 2, 2));
    EXPECT_EQ(c->pixelAt(1, 3)->r, 1.0f); // the row tail stays
    EXPECT_EQ(c->pixelAt(1, 2)->r, 2.0f);

    KsRefPtr<KsPlanarData> p = KsPlanarData::create(2, 8, 8);
    ksFillPlanar(p, 5.0f);
    EXPECT_TRUE(ksIsConstantPlaneRect(p, 1, KsRect(0, 0, 8, 8), 5.0f));
    float middle = 0;
    EXPECT_TRUE(ksIsFlatRect(p, KsRect(1, 1, 4, 4), 0.0f, middle));
    EXPECT_EQ(middle, 5.0f);
    p->row(0, 3)[7] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(ksConstantPlaneValue(p, 0, KsRect(0, 0, 8, 8), middle));
    try {
        ksCheckFinite(p, QStringLiteral("tile"));
        FAIL() << "no error";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nan or inf at row 3 col 7 in tile"));
    }
    // A NaN fails ordered comparisons, so a constancy test that only looks for too large a
    // difference would let it through.
    p->row(1, 0)[0] = std::nanf("");
    EXPECT_FALSE(ksIsConstantPlaneRect(p, 1, KsRect(0, 0, 1, 1), 5.0f));
    EXPECT_THROW(ksCheckFiniteAllPlanes(p, QStringLiteral("x")), KsEx);
    ksReplaceNaNBorder(p, 0.0f);
    EXPECT_EQ(p->row(1, 0)[0], 0.0f);

    KsRefPtr<KsPlanarData> emb = KsPlanarData::createSinglePlane(5, 4), src = KsPlanarData::createSinglePlane(2, 2);
    src->fill(9.0f);
    // The offset is row 1, then column 2, so the 2 x 2 source covers rows 1-2 and columns 2-3; the
    // cells around it take the border value.
    ksEmbedPlane(src, emb, 1, 2, -1.0f);
    EXPECT_EQ(emb->row(0, 1)[2], 9.0f);
    EXPECT_EQ(emb->row(0, 1)[4], -1.0f);
    EXPECT_EQ(emb->row(0, 0)[2], -1.0f);
}
