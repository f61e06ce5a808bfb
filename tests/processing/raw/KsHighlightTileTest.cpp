#include "processing/raw/HighlightTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const KsPixel kBackground(150, 100, 50, 256);
const KsPixel kClipped(230, 150, 100, 256);

KsHighlightRecovery& prepared(KsHighlightRecovery& s, const KsChunkyRef& reference, int scale = 1)
{
    s.setClipLevels(200, 200, 200);
    s.setGains(KsPixel(1, 1, 1, 256));
    s.setReference(reference, scale);
    return s;
}

float brightness(const KsPixel& p) { return 0.3f * p.r + 0.4f * p.g + 0.3f * p.b; }

KsPixel scaledTo(const KsPixel& ref, const KsPixel& own)
{
    const float v = brightness(own) / brightness(ref);
    return KsPixel(ref.r * v, ref.g * v, ref.b * v, 0);
}

void expectColour(const KsPixel& p, const KsPixel& e, float tol, const char* what)
{
    EXPECT_NEAR(p.r, e.r, tol) << what;
    EXPECT_NEAR(p.g, e.g, tol) << what;
    EXPECT_NEAR(p.b, e.b, tol) << what;
}

const int kOrigin[2] = {0, 0};

TEST(KsHighlightTileTest, UnclippedTilesAndMissingReferencesAreCopied)
{
    const KsChunkyRef reference = chunkyOf(4, 4, [](int, int) { return KsPixel(60, 40, 20, 256); });
    for (bool withReference : {true, false}) {
        KsHighlightRecovery s;
        prepared(s, withReference ? reference : KsChunkyRef());
        KsChunkyRef tile = chunkyOf(8, 6, [withReference](int x, int y) {
            return x == 3 && y == 2 ? KsPixel(200, 200, 200, 256.7f) : (withReference ? kBackground : kClipped);
        });
        KsChunkyRef out;
        s.recoverTile(tile, 0, kOrigin, false, out);
        ASSERT_TRUE(out);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const KsPixel a = *out->pixelAt(y, x), b = *tile->pixelAt(y, x);
                EXPECT_EQ(a.r, b.r);
                EXPECT_EQ(a.a, b.a);
            }
    }
    // A fourth component above the limit alone passes the quick test and
    // marks nothing.
    KsHighlightRecovery s;
    prepared(s, reference);
    KsChunkyRef tile = chunkyOf(6, 6, [](int x, int) { return KsPixel(150, 100, 50, x == 2 ? 1e6f + 64 : 256.0f); });
    KsChunkyRef out;
    s.recoverTile(tile, 0, kOrigin, false, out);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(out->pixelAt(3, x)->r, 150.0f);
        EXPECT_EQ(out->pixelAt(3, x)->a, 256.0f);
    }
}

TEST(KsHighlightTileTest, IsolatedClippedPixelAndItsWindow)
{
    const KsPixel ref(60, 50, 10, 256);
    KsHighlightRecovery s;
    prepared(s, chunkyOf(3, 3, [&](int, int) { return ref; }));
    // The background has the reference's colour, so rebuilt ring pixels
    // keep theirs.
    const KsPixel around(120, 100, 20, 256);
    KsChunkyRef tile = chunkyOf(13, 13, [&](int x, int y) { return x == 6 && y == 6 ? kClipped : around; });
    KsChunkyRef out;
    s.recoverTile(tile, 0, kOrigin, false, out);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x) {
            const int dx = std::abs(x - 6), dy = std::abs(y - 6);
            const KsPixel p = *out->pixelAt(y, x);
            if (dx == 0 && dy == 0)
                EXPECT_EQ(p.a, 257.0f);
            else if (dx <= 2 && dy <= 2 && dx + dy < 4)
                EXPECT_EQ(p.a, 256.5f) << x << "," << y;
            else
                EXPECT_EQ(p.a, 256.0f) << x << "," << y;
            if (std::max(dx, dy) > 3)
                expectColour(p, around, 0.0f, "beyond the seams");
        }
    // The centre: the reference colour at its own brightness, then the
    // seam smoothing, which keeps the reference's chroma here.
    const KsPixel c = *out->pixelAt(6, 6);
    EXPECT_NEAR(c.r / c.g, ref.r / ref.g, 0.02f);
    EXPECT_NEAR(c.b / c.g, ref.b / ref.g, 0.02f);
}

TEST(KsHighlightTileTest, SeamsAreSmoothedOnlyNextToAChangeAndNeverAtTheBorder)
{
    const KsPixel ref(90, 40, 30, 256);
    KsHighlightRecovery s;
    prepared(s, chunkyOf(2, 2, [&](int, int) { return ref; }));
    // Columns 0 to 3 clipped in red: after the dilations the red set
    // reaches column 5 (column 4 in the outermost rows, which do not
    // spread), the seam lies between columns 5 and 6.
    KsChunkyRef tile = chunkyOf(12, 9, [](int x, int) { return x <= 3 ? kClipped : kBackground; });
    KsChunkyRef out;
    s.recoverTile(tile, 0, kOrigin, false, out);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const KsPixel p = *out->pixelAt(y, x);
            const KsPixel own = *tile->pixelAt(y, x);
            const bool edgeRow = y == 0 || y == 8;
            const int reach = edgeRow ? 4 : 5;
            const KsPixel rebuilt = x <= reach ? scaledTo(ref, own) : own;
            const bool border = edgeRow || x == 0 || x == 11;
            if (border || x <= 3 || x >= 8)
                expectColour(p, rebuilt, 1e-3f, "away from the seam");
            EXPECT_EQ(p.a, x <= 3 ? 257.0f : x <= reach ? 256.5f : 256.0f) << x << "," << y;
            EXPECT_GE(p.r, 0.0f);
            EXPECT_GE(p.g, 0.0f);
            EXPECT_GE(p.b, 0.0f);
        }
    // Next to the seam the colours move towards each other.
    const KsPixel a = *out->pixelAt(4, 5), b = *out->pixelAt(4, 6);
    EXPECT_LT(std::fabs(a.r / a.g - b.r / b.g),
              std::fabs(scaledTo(ref, kBackground).r / scaledTo(ref, kBackground).g - 1.5f));
    // out may be the tile.
    KsChunkyRef same = tile;
    s.recoverTile(same, 0, kOrigin, false, same);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            ASSERT_EQ(same->pixelAt(y, x)->r, out->pixelAt(y, x)->r);
            ASSERT_EQ(same->pixelAt(y, x)->a, out->pixelAt(y, x)->a);
        }
}

TEST(KsHighlightTileTest, SeamsOfStrongChromaGiveNoNegativeLight)
{
    // Saturated magenta: clipped in columns 0 to 4, just below the clip in
    // the two columns the dilations reach, dark beyond. The dark seam pixel
    // next to the bright ones has a smoothed green below zero before it is
    // cubed.
    KsHighlightRecovery s;
    prepared(s, chunkyOf(2, 2, [](int, int) { return KsPixel(250, 1e-6f, 250, 256); }));
    KsChunkyRef tile = chunkyOf(12, 9, [](int x, int) {
        return x <= 4 ? KsPixel(255, 1e-6f, 255, 256)
                      : x <= 6 ? KsPixel(199, 1e-6f, 199, 256) : KsPixel(40, 1e-6f, 40, 256);
    });
    KsChunkyRef out;
    s.recoverTile(tile, 0, kOrigin, false, out);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const KsPixel p = *out->pixelAt(y, x);
            ASSERT_GE(p.r, 0.0f) << x << "," << y;
            ASSERT_GE(p.g, 0.0f) << x << "," << y;
            ASSERT_GE(p.b, 0.0f) << x << "," << y;
        }
}

TEST(KsHighlightTileTest, ReferencePositionsStayInsideTheReference)
{
    // A 2 x 2 reference of four colours; tiles at level 3 whose positions
    // lie far right of and below the reference take its last pixel.
    const KsPixel colours[4] = {{60, 30, 30, 256}, {30, 60, 30, 256}, {30, 30, 60, 256}, {70, 50, 20, 256}};
    const KsChunkyRef reference = chunkyOf(2, 2, [&](int x, int y) { return colours[y * 2 + x]; });
    KsHighlightRecovery s;
    prepared(s, reference, 1);
    KsChunkyRef tile = chunkyOf(7, 7, [](int, int) { return kClipped; });
    const int origin[2] = {40, 40};
    KsChunkyRef out;
    s.recoverTile(tile, 3, origin, false, out);
    EXPECT_EQ(s.tileLevel, 3);
    EXPECT_EQ(s.tileOriginX, 40);
    const KsPixel p = *out->pixelAt(3, 3);
    expectColour(p, scaledTo(colours[3], kClipped), 1e-2f, "last reference pixel");
    // Gains: applied to the working copy and taken back at the end.
    KsHighlightRecovery g;
    prepared(g, reference, 1);
    g.setGains(KsPixel(2, 1, 1.5f, 256));
    KsChunkyRef lowTile = chunkyOf(7, 7, [](int, int) { return KsPixel(210, 150, 50, 256); });
    KsChunkyRef gained;
    g.recoverTile(lowTile, 3, origin, true, gained);
    EXPECT_EQ(gained->pixelAt(3, 3)->a, 257.0f);
    const KsPixel q = *gained->pixelAt(3, 3);
    EXPECT_NEAR((q.r * 2) / (q.g * 1), 2.0f * 70 / 50, 0.05f);
}

TEST(KsHighlightTileTest, TinyTilesAndReferences)
{
    for (auto [rw, rh] : {std::pair{1, 1}, {1, 5}, {4, 1}})
        for (int w = 1; w <= 6; ++w)
            for (int h : {1, 2, 6}) {
                const KsChunkyRef reference = chunkyOf(rw, rh, [](int x, int y) {
                    return KsPixel(50.0f + x, 40.0f + y, 30, 256);
                });
                KsHighlightRecovery s;
                prepared(s, reference, 2);
                KsChunkyRef tile = chunkyOf(w, h, [](int x, int y) {
                    return (x + y) % 2 ? kClipped : kBackground;
                });
                const int origin[2] = {w, 3 * h};
                KsChunkyRef out;
                s.recoverTile(tile, 1, origin, true, out);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const KsPixel p = *out->pixelAt(y, x);
                        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
                        ASSERT_GE(p.a, 256.0f);
                    }
            }
}

// The planar check of the clip levels: strictly above the gained level of
// the sample's own colour, in every plane and column (the vector steps
// and their tails alike); NaN is never above, infinity always.
TEST(KsHighlightTileTest, PlanesAboveTheGainedClipLevels)
{
    KsHighlightRecovery s;
    s.setClipLevels(200, 100, 150);
    s.setGains(KsPixel(1, 2, 1, 256));  // gained levels 200, 200, 150
    const float level[3] = {200.0f, 200.0f, 150.0f};
    for (const int w : {1, 3, 4, 5, 9})
        for (const int h : {1, 2}) {
            KsRefPtr<KsPlanarData> rgb = KsPlanarData::create(3, w, h);
            for (int p = 0; p < 3; ++p)
                std::fill(rgb->row(p, 0), rgb->row(p, 0) + rgb->rowStride * h, level[p]);
            EXPECT_FALSE(s.anyAboveGainedClip(*rgb)) << w << " " << h;
            for (int p = 0; p < 3; ++p)
                for (const int x : {0, w / 2, w - 1}) {
                    float& v = rgb->row(p, h - 1)[x];
                    const float cases[] = {std::nextafter(level[p], 1e9f), std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::quiet_NaN()};
                    for (int c = 0; c < 3; ++c) {
                        v = cases[c];
                        EXPECT_EQ(s.anyAboveGainedClip(*rgb), c < 2) << w << " " << h << " " << p << " " << x << " " << c;
                    }
                    v = level[p];
                }
        }
}

} // namespace
