/*
 * Checks a viewport raster by comparing what it computes with expectations built independently,
 * pixel by pixel, from a synthetic source whose values encode position and level. The expected
 * value goes through the stages in the order they apply: orient the position, look up the pattern,
 * apply the display transform, then either blend over the checkerboard or round to the half floats
 * of a tile. Small fixtures own the image and its rasters; orientation changes take the image's
 * write lock, computations and mapping its read lock. The kernel path and display profile are
 * shared by the whole process, so tests that change them hold a guard that resets them. Later
 * parts cover signals, including delivery to another thread, and how a turn reaches the image's
 * metadata tag.
 */
#include "raster/RasterTestStages.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsMeta_tiff.h"
#include "image/document/KsImage.h"
#include "image/viewport/KsViewportRaster.h"
#include "pixel/KsPixelConverters.h"
#include "pixel/KsPixelSpans.h"
#include "pixel/KsRowKernels.h"
#include "color/KsColorManager.h"
#include "color/KsColorProfile.h"
#include "raster/KsImageCore.h"
#include "raster/KsRasterPrefetchRequestBody.h"
#include "support/ExceptionMessage.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

namespace {

// Integers below 256 (exact in half floats) that tell every position of a
// 256 x 256 block and the level apart.
KsPixel patternPixel(int x, int y, int level, float alpha = 256.0f)
{
    // Example: (300, 2) at level 1 gives r = 44, g = 2 and b = (2100 + 26 + 31) & 255 = 109. All
    // three channels repeat after 256 pixels in x or y, so a shift by exactly 256 goes unnoticed,
    // while any smaller one shows in r or g. Only b depends on the level.
    return KsPixel(float(x & 255), float(y & 255), float((x * 7 + y * 13 + level * 31) & 255), alpha);
}

// A source whose pixels are a function of position and level.
class PatternSource : public KsRaster
{
public:
    PatternSource(KsImageCore* image, KsReadLocker& lock, int width, int height, float alpha = 256.0f)
        : KsRaster(image, lock)
        , m_alpha(alpha)
    {
        init(lock);
        setDimensions(width, height, lock);
    }

    KsPixel pixel(int x, int y, int level) const { return patternPixel(x, y, level, m_alpha); }

    // Fills the destination from the formula alone, without looking at the dimensions or setting a
    // quality. The destination's origin is the top left corner of the rectangle, so its pixel (0,
    // 0) holds level position (rect.left, rect.top).
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        (void)status;
        (void)lock;
        // pixelAt takes the row first and the column second, the reverse of pixel(x, y, level).
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                *destination->pixelAt(y, x) = pixel(rect.left + x, rect.top + y, level);
    }

private:
    // Alpha runs from 0 to 256, where 256 is opaque; a lower value brings the checkerboard into
    // the result.
    float m_alpha;
};

// The source pixel that the viewport pixel (u, v) shows, for a source of
// w x h at the level, written out from the meaning of each code.
KsPoint sourcePixelOf(int code, int u, int v, int w, int h)
{
    // Codes 1 to 3 are quarter turns clockwise, 4 mirrors left to right, 5 top to bottom, 6 swaps
    // x and y, and 7 swaps them across the other diagonal. The size is the source's, not the
    // view's, which matters for 1, 3, 6 and 7 where the axes trade places. Example: code 1 with h
    // = 4000 shows source pixel (0, 3999) at view pixel (0, 0), the bottom left corner moved to
    // the top left.
    switch (code) {
    case 1: return KsPoint(v, h - 1 - u);
    case 2: return KsPoint(w - 1 - u, h - 1 - v);
    case 3: return KsPoint(w - 1 - v, u);
    case 4: return KsPoint(w - 1 - u, v);
    case 5: return KsPoint(u, h - 1 - v);
    case 6: return KsPoint(v, u);
    case 7: return KsPoint(w - 1 - v, h - 1 - u);
    // Code 0 lands here, and so would any code outside 1 to 7; this reference does not reject bad
    // codes.
    default: return KsPoint(u, v);
    }
}

// Reads the manager's transform at the time of the call, so a profile set just before already
// counts. Many comparisons use tolerance 0 and so rest on this giving exactly the floats that the
// raster gets.
KsPixel throughDisplay(const KsPixel& pixel)
{
    alignas(32) KsPixel in[1] = {pixel};
    alignas(32) KsPixel out[1];
    KsColorManager::instance()->displayTransform().transformViaTable(in, out, 1);
    return out[0];
}

// The value after a round trip through the half floats of a tile.
KsPixel asStored(const KsPixel& pixel)
{
    // Four channels are converted, starting at r, which relies on r, g, b and a lying next to each
    // other as floats. Half floats have 11 significant bits, so between 128 and 256 they step by
    // 0.125: 200.06 comes back as 200.0. Expectations for pixels read from tiles need this
    // rounding; those for a direct computation must not have it.
    alignas(16) uint16_t half[8];
    alignas(16) KsPixel back;
    ksPixelConverters.px_convert32To16(&pixel.r, half, 4);
    ksPixelConverters.px_convert16To32(half, &back.r, 4);
    return back;
}

::testing::AssertionResult near(const KsPixel& got, const KsPixel& want, float tolerance)
{
    // The largest difference over the four channels decides, alpha included.
    const float d = std::max(std::max(std::fabs(got.r - want.r), std::fabs(got.g - want.g)),
                             std::max(std::fabs(got.b - want.b), std::fabs(got.a - want.a)));
    // The bound is inclusive, so a tolerance of 0 asks for equal values instead of failing every
    // time.
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                         << ") instead of (" << want.r << ", " << want.g << ", " << want.b << ", "
                                         << want.a << ")";
}

// The scalar formula of the checkerboard, for the expectations.
KsPixel overChecker(const KsPixel& p, int x, int y)
{
    // Brings alpha from its 0 to 256 scale to a weight: 128 gives 0.5.
    const float a = p.a / 256.0f;
    // Written as a negation so that a NaN alpha, for which every comparison is false, also returns
    // the pixel unchanged, just like an opaque one.
    if (!(a < 1.0f))
        return p;
    // Bit 2 flips every four pixels, so the squares are 4 x 4 and dark where that bit agrees in x
    // and y. At (3, 4), 3 ^ 4 = 7 has the bit set: light. At (4, 4) the result is 0: dark.
    const KsPixel c = ((x ^ y) & 4) == 0 ? KsViewportRaster::kDarkChecker : KsViewportRaster::kLightChecker;
    return KsPixel((1 - a) * c.r + a * p.r, (1 - a) * c.g + a * p.g, (1 - a) * c.b + a * p.b, p.a);
}

// A source under a viewport raster, on an image of the raster layer.
struct Chain
{
    // Both rasters are made and joined under one write lock, which is released when the
    // constructor ends, so tests can take their own locks straight away.
    Chain(int width, int height, float alpha = 256.0f) : image(new KsImageCore)
    {
        KsWriteLocker locker(image->lock());
        source = new PatternSource(image.get(), locker, width, height, alpha);
        viewport = new KsViewportRaster(image.get(), locker);
        viewport->setSource(source.get(), locker);
    }

    // Takes the write lock itself, so call it with no locker of the same image in scope; the tests
    // open their read lockers only after it.
    void orient(int code)
    {
        KsWriteLocker locker(image->lock());
        viewport->setOrientation(code, locker);
    }

    // The raster's own computation of a rectangle.
    KsRefPtr<KsChunkyData> compute(int level, const KsRect& rect)
    {
        // Calls the computation directly, past the tile cache, so the result holds full floats
        // without the rounding of stored tiles.
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        // No expected pixel is -1 in every channel, so a pixel that the raster fails to write
        // shows up as a mismatch.
        out->fill(KsPixel(-1.0f, -1.0f, -1.0f, -1.0f));
        KsReadLocker locker(image->lock());
        KsCalcStatus status;
        viewport->calcRectContentsImpl(level, rect, out, status, locker);
        return out;
    }

    // Declared first and therefore destroyed last, after the references to the two rasters that
    // were built on it.
    KsRefPtr<KsImageCore> image;
    KsRefPtr<PatternSource> source;
    KsRefPtr<KsViewportRaster> viewport;
};

// Puts the display profile back to the manager's start-up sRGB.
struct DisplayProfileGuard
{
    // A destructor also runs when a failed ASSERT returns early from the test, so later tests do
    // not inherit the changed profile.
    ~DisplayProfileGuard() { KsColorManager::instance()->setDisplayProfile(KsColorProfile::sRGB()); }
};

// The path goes back to the best one available, not to whatever was set before the guard was made.
struct KernelPathGuard
{
    ~KernelPathGuard() { ksSetKernelPath(ksBestKernelPath()); }
};

} // namespace

// --- Orientation and mapping ----------------------------------------------------------

TEST(KsViewportRaster, QuarterTurnOfALargeSource)
{
    Chain chain(6000, 4000);
    chain.orient(1);
    EXPECT_EQ(chain.viewport->levelWidth(0), 4000);
    EXPECT_EQ(chain.viewport->levelHeight(0), 6000);
    KsReadLocker locker(chain.image->lock());
    // Points are continuous coordinates measured from the edges, not pixel indices. With code 1,
    // view x = 4000 - y and view y = x, so source (0, 0) lands on the right edge at 4000 rather
    // than on 3999, and (5999, 3999) lands on (1, 5999).
    const KsPointF a = chain.viewport->mapPointFromSource(KsPointF(0, 0), locker);
    const KsPointF b = chain.viewport->mapPointFromSource(KsPointF(5999, 3999), locker);
    EXPECT_EQ(a.x, 4000.0f);
    EXPECT_EQ(a.y, 0.0f);
    EXPECT_EQ(b.x, 1.0f);
    EXPECT_EQ(b.y, 5999.0f);
}

// For every code: the size, B undoing A for points, and whole levels 0 to
// 3 of an odd-sized source (whose translations truncate when halved)
// mapping exactly onto each other.
TEST(KsViewportRaster, EveryCodeMapsPointsAndLevelsBothWays)
{
    Chain chain(1101, 701);
    for (int code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        chain.orient(code);
        // These four codes exchange x and y, so the view's width is the source's height.
        const bool swapped = code == 1 || code == 3 || code == 6 || code == 7;
        EXPECT_EQ(chain.viewport->levelWidth(0), swapped ? 701 : 1101);
        EXPECT_EQ(chain.viewport->levelCount(), chain.source->levelCount());
        KsReadLocker locker(chain.image->lock());
        // Whole numbers, halves and quarters of this size are exact in a float, which is why the
        // round trip can be compared without a tolerance.
        for (const KsPointF& p : {KsPointF(0, 0), KsPointF(17.5f, 3.25f), KsPointF(1100, 700)}) {
            const KsPointF there = chain.viewport->mapPointFromSource(p, locker);
            const KsPointF back = chain.viewport->mapPointToSource(there, locker);
            EXPECT_EQ(back.x, p.x);
            EXPECT_EQ(back.y, p.y);
        }
        for (int level = 0; level < 4; ++level) {
            const KsRect view(0, 0, chain.viewport->levelWidth(level), chain.viewport->levelHeight(level));
            const KsRect source(0, 0, chain.source->levelWidth(level), chain.source->levelHeight(level));
            EXPECT_EQ(chain.viewport->mapRectToSource(view, level), source) << level;
            EXPECT_EQ(chain.viewport->mapRectFromSource(source, level), view) << level;
            // Fits inside level 3 for every code, and is neither square nor centred, so exchanged
            // axes or edges would show.
            const KsRect part(3, 5, 40, 21);
            EXPECT_EQ(chain.viewport->mapRectFromSource(chain.viewport->mapRectToSource(part, level), level), part);
        }
    }
}

TEST(KsViewportRaster, RectanglesAtALevelTruncateTheHalvedTranslations)
{
    // Code 2 on 1101 x 701: at level 1 the translations are 550 and 350,
    // at level 2 275 and 175.
    Chain chain(1101, 701);
    chain.orient(2);
    // The far edges trade places: x from 0 to 10 becomes 550 - 10 to 550 - 0, and y from 0 to 4
    // becomes 350 - 4 to 350 - 0.
    EXPECT_EQ(chain.viewport->mapRectToSource(KsRect(0, 0, 10, 4), 1), KsRect(540, 346, 550, 350));
    EXPECT_EQ(chain.viewport->mapRectToSource(KsRect(5, 1, 10, 4), 2), KsRect(265, 171, 270, 174));
    chain.orient(1);
    // With code 1 only the source height enters: 701 / 8 truncates to 87, so view x from 0 to 10
    // becomes source y from 77 to 87, and view y becomes source x unchanged.
    EXPECT_EQ(chain.viewport->mapRectToSource(KsRect(0, 0, 10, 4), 3), KsRect(0, 77, 4, 87));
    // This call runs from the source to the view, at full size: source y from 0 to 4 becomes view
    // x from 701 - 4 to 701, and source x from 0 to 10 becomes view y.
    EXPECT_EQ(chain.viewport->sourceRect(chain.source.get(), KsRect(0, 0, 10, 4)), KsRect(697, 0, 701, 10));
    // For a raster that is not the source, here the viewport itself, the answer is an empty
    // rectangle.
    EXPECT_EQ(chain.viewport->sourceRect(chain.viewport.get(), KsRect(0, 0, 10, 4)), KsRect(0, 0, 0, 0));

    KsReadLocker locker(chain.image->lock());
    KsPrefetchList list;
    // Exactly one request is expected, at the same level and already turned to source coordinates:
    // view x from 0 to 256 becomes source y from 350 - 256 = 94 to 350.
    chain.viewport->requestSourceTiles(1, KsRect(0, 0, 256, 256), 3, list, locker);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].raster.get(), chain.source.get());
    EXPECT_EQ(list[0].level, 1);
    EXPECT_EQ(list[0].rect, KsRect(0, 350 - 256, 256, 350));
}

// Every code at every level equals the source oriented by the reference
// above and passed through the display transform, pixel for pixel.
TEST(KsViewportRaster, ComputedLevelsAreTheSourceOriented)
{
    Chain chain(1101, 701);
    for (int code = 0; code < 8; ++code) {
        chain.orient(code);
        for (int level = 0; level < 4; ++level) {
            const int vw = chain.viewport->levelWidth(level);
            const int vh = chain.viewport->levelHeight(level);
            const int sw = chain.source->levelWidth(level);
            const int sh = chain.source->levelHeight(level);
            const KsRefPtr<KsChunkyData> out = chain.compute(level, KsRect(0, 0, vw, vh));
            // Stops after three mismatches for each code and level, since one wrong translation
            // would otherwise report hundreds of thousands of pixels.
            int wrong = 0;
            for (int v = 0; v < vh && wrong < 3; ++v)
                for (int u = 0; u < vw && wrong < 3; ++u) {
                    const KsPoint s = sourcePixelOf(code, u, v, sw, sh);
                    const auto same = near(*out->pixelAt(v, u), throughDisplay(patternPixel(s.x, s.y, level)), 0);
                    if (!same) {
                        ++wrong;
                        ADD_FAILURE() << "code " << code << " level " << level << " at " << u << ", " << v << ": "
                                      << same.message();
                    }
                }
        }
    }
}

// The same through the tile machinery: tiles computed, stored as half
// floats and copied out.
TEST(KsViewportRaster, TilesThroughTheCacheAreTheSourceOriented)
{
    Chain chain(1101, 701);
    // Both codes exchange the axes, one as a turn and one as a mirrored form.
    for (int code : {3, 7}) {
        chain.orient(code);
        const int level = 1;
        KsRectContents contents;
        contents.level = level;
        contents.rect = KsRect(0, 0, chain.viewport->levelWidth(level), chain.viewport->levelHeight(level));
        KsReadLocker locker(chain.image->lock());
        KsCalcStatus status;
        const KsRefPtr<KsChunkyData> out = chain.viewport->calcChunky(contents, status, locker);
        EXPECT_EQ(status.quality, 3);
        const int sw = chain.source->levelWidth(level);
        const int sh = chain.source->levelHeight(level);
        // Steps of 7 and 5 share no factor with 256, so the samples do not keep hitting the same
        // pattern values.
        for (int v = 0; v < contents.rect.height(); v += 7)
            for (int u = 0; u < contents.rect.width(); u += 5) {
                const KsPoint s = sourcePixelOf(code, u, v, sw, sh);
                ASSERT_TRUE(near(*out->pixelAt(v, u), asStored(throughDisplay(patternPixel(s.x, s.y, level))), 0))
                    << code << " at " << u << ", " << v;
            }
    }
}

// The 1:1 view's copy straight out of resident tiles gives the words of
// the ordinary copy converted to 8 bits (alpha 255), on both kernel paths;
// it refuses what it cannot copy that way, and reports the tiles' quality.
TEST(KsViewportRaster, ResidentTilesCopyAsTheWordsOfTheOrdinaryCopy)
{
    KernelPathGuard guard;
    // The pixels are translucent, so the ordinary conversion does not give alpha 255 and the
    // forced alpha byte is really put to the test.
    Chain chain(700, 600, 192.0f);
    const KsRect rect(100, 50, 600, 580); // across four tiles
    std::vector<uint32_t> words(size_t(rect.width()) * size_t(rect.height()) + 1, 0u);
    // The row pitch stays that of the large rectangle even when a smaller one is asked for, so the
    // one buffer serves every call.
    const auto copy = [&](int level, const KsRect& r, int required, KsCalcStatus& status) {
        status.requiredQuality = required;
        KsReadLocker locker(chain.image->lock());
        return chain.viewport->copyResidentRgb32(level, r, words.data(), rect.width(), status, locker);
    };
    KsCalcStatus status;
    EXPECT_FALSE(copy(0, rect, 0, status)) << "nothing computed yet";

    KsRectContents contents;
    contents.rect = rect;
    KsRefPtr<KsChunkyData> pixels;
    {
        // Computing through the cache does two jobs: it leaves the tiles resident for the copy
        // under test, and it returns the ordinary copy to compare with.
        KsReadLocker locker(chain.image->lock());
        KsCalcStatus computing;
        pixels = chain.viewport->calcChunky(contents, computing, locker);
    }
    // The tiles are not computed again for the second path; only the conversion to 8 bits changes.
    for (KsKernelPath path : {KsKernelPath::Scalar, ksBestKernelPath()}) {
        ksSetKernelPath(path);
        std::vector<uint32_t> expected(size_t(rect.width()));
        KsCalcStatus copied;
        copied.quality = 3;
        ASSERT_TRUE(copy(0, rect, 3, copied));
        EXPECT_EQ(copied.quality, 3);
        for (int y = 0; y < rect.height(); ++y) {
            // The expected row is converted on the same kernel path as the copy, so the words can
            // be compared for equality.
            ksPixelsToArgb32(pixels->pixelAt(y, 0), expected.data(), rect.width());
            for (int x = 0; x < rect.width(); ++x)
                ASSERT_EQ(words[size_t(y) * size_t(rect.width()) + size_t(x)], expected[size_t(x)] | 0xff000000u)
                    << "at " << x << ", " << y;
        }
    }
    KsCalcStatus refused;
    // The level is 700 wide, so 701 is too far by a single column.
    EXPECT_FALSE(copy(0, KsRect(650, 0, 701, 10), 0, refused)) << "past the right edge";
    EXPECT_FALSE(copy(0, KsRect(-1, 0, 10, 10), 0, refused)) << "left of the level";
    // Levels count from 0, so the level count itself is the first one that does not exist.
    EXPECT_FALSE(copy(chain.viewport->levelCount(), KsRect(0, 0, 1, 1), 0, refused)) << "beyond the pyramid";
    EXPECT_FALSE(copy(1, KsRect(0, 0, 10, 10), 0, refused)) << "a level not computed";
    {
        KsReadLocker locker(chain.image->lock());
        chain.viewport->invalidate(locker);
    }
    EXPECT_FALSE(copy(0, rect, 0, refused)) << "stale tiles";
    // Delivers the events posted to this thread while the chain still exists.
    QCoreApplication::sendPostedEvents();
}

// The pool computes tiles while the orientation changes under the write
// lock (run under ThreadSanitizer); afterwards the tiles show the last code.
TEST(KsViewportRaster, OrientationChangesWhileThePoolComputesTiles)
{
    Chain chain(1101, 701);
    KsWorkPool pool;
    pool.setThreadCount(3, false);
    KsWorkQueue queue(QStringLiteral("ViewportStress"));
    pool.addQueue(&queue);
    KsViewportRaster* viewport = chain.viewport.get();
    for (int round = 0; round < 24; ++round) {
        {
            KsReadLocker locker(chain.image->lock());
            // The number of tiles down and across follows the orientation, so the loops run with
            // the read lock held and the grid cannot change under them.
            for (int level = 0; level < 2; ++level)
                for (int r = 0; r < viewport->tilesDown(level); ++r)
                    for (int c = 0; c < viewport->tilesAcross(level); ++c) {
                        KsRefPtr<KsRasterPrefetchRequestBody> request = KsRasterPrefetchRequestBody::create();
                        request->setTile(viewport, level, r, c, 3, locker);
                        queue.submit(KsWorkRequestBase(request.get()));
                    }
        }
        // Gives the workers time to begin, so that the write lock below is likely to be asked for
        // while tiles are being computed.
        QThread::usleep(500);
        // 3 and 8 share no factor, so every eight rounds go through all eight codes, and the 24
        // rounds do so three times.
        chain.orient((round * 3) % 8);
        QCoreApplication::processEvents();
    }
    // The pool's threads empty the queue, so the wait has to come before the pool is stopped.
    queue.waitForIdle();
    pool.stop();
    QCoreApplication::sendPostedEvents();

    const int code = viewport->orientation();
    // The last round is 23, and 69 % 8 = 5. The round before left code 2, which gives the same
    // view size, so a leftover tile would fit the grid and only its pixel values could give it
    // away.
    EXPECT_EQ(code, (23 * 3) % 8);
    KsRectContents contents;
    contents.level = 1;
    contents.rect = KsRect(0, 0, viewport->levelWidth(1), viewport->levelHeight(1));
    KsReadLocker locker(chain.image->lock());
    KsCalcStatus status;
    const KsRefPtr<KsChunkyData> out = viewport->calcChunky(contents, status, locker);
    const int sw = chain.source->levelWidth(1);
    const int sh = chain.source->levelHeight(1);
    for (int v = 0; v < contents.rect.height(); v += 9)
        for (int u = 0; u < contents.rect.width(); u += 11) {
            const KsPoint s = sourcePixelOf(code, u, v, sw, sh);
            ASSERT_TRUE(near(*out->pixelAt(v, u), asStored(throughDisplay(patternPixel(s.x, s.y, 1))), 0))
                << u << ", " << v;
        }
}

// --- Computing rectangles --------------------------------------------------------------

TEST(KsViewportRaster, WithoutASourceEveryPixelIsClearWhite)
{
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsRefPtr<KsViewportRaster> viewport;
    {
        KsWriteLocker locker(image->lock());
        viewport = new KsViewportRaster(image.get(), locker);
    }
    const KsRect rect(10, 20, 30, 25);
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
    // Differs from the expected result in every channel, so each pixel must really be written.
    out->fill(KsPixel(1, 2, 3, 4));
    KsReadLocker locker(image->lock());
    KsCalcStatus status;
    viewport->calcRectContentsImpl(0, rect, out, status, locker);
    // No checkerboard is drawn here: a pixel of alpha 0 blended over it would come out as 128 or
    // 256, not 255.
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            ASSERT_TRUE(near(*out->pixelAt(y, x), KsPixel(255, 255, 255, 0), 0)) << x << ", " << y;
}

// A rectangle reaching past the source is completed with the grey filler
// before the display transform, for a plain and for a turned view.
TEST(KsViewportRaster, PastTheSourceIsGreyBeforeTheDisplayTransform)
{
    Chain chain(40, 30);
    const KsPixel fill = throughDisplay(KsPixel(128, 128, 128, 256));
    for (int code : {0, 3}) {
        chain.orient(code);
        // Crosses both the right and the bottom edge of the view for either code: the view is 40 x
        // 30 for code 0 and 30 x 40 for code 3.
        const KsRect rect(16, 20, 48, 56);
        const KsRefPtr<KsChunkyData> out = chain.compute(0, rect);
        int outside = 0;
        for (int j = 0; j < rect.height(); ++j)
            for (int i = 0; i < rect.width(); ++i) {
                // The reference also works past the edges and then gives a position outside the
                // source: for code 3, view y = 45 gives source x = 40 - 1 - 45 = -6.
                const KsPoint s = sourcePixelOf(code, rect.left + i, rect.top + j, 40, 30);
                const bool inside = s.x >= 0 && s.x < 40 && s.y >= 0 && s.y < 30;
                outside += inside ? 0 : 1;
                const KsPixel want = inside ? throughDisplay(patternPixel(s.x, s.y, 0)) : fill;
                ASSERT_TRUE(near(*out->pixelAt(j, i), want, 0)) << code << " at " << i << ", " << j;
            }
        // Guards the test itself: without any outside pixel the filler would not have been
        // checked.
        EXPECT_GT(outside, 0);
    }
}

// A new display profile takes effect at the next computation.
TEST(KsViewportRaster, UsesTheDisplayProfileOfTheMoment)
{
    DisplayProfileGuard guard;
    Chain chain(300, 200);
    chain.orient(6);
    const KsRect rect(0, 0, 64, 48);
    const KsRefPtr<KsChunkyData> before = chain.compute(0, rect);
    KsColorManager::instance()->setDisplayProfile(KsColorProfile::proPhotoRGB());
    // Nothing is invalidated in between. The direct computation does not read stored tiles, so
    // only the transform in force can make the difference.
    const KsRefPtr<KsChunkyData> after = chain.compute(0, rect);
    float change = 0;
    for (int v = 0; v < rect.height(); ++v)
        for (int u = 0; u < rect.width(); ++u) {
            const KsPoint s = sourcePixelOf(6, u, v, 300, 200);
            ASSERT_TRUE(near(*after->pixelAt(v, u), throughDisplay(patternPixel(s.x, s.y, 0)), 1e-3f));
            change = std::max(change, std::fabs(after->pixelAt(v, u)->r - before->pixelAt(v, u)->r));
        }
    // The expectation above uses the new profile too, so it would also hold if setting the profile
    // had no effect; this shows that the colours did move.
    EXPECT_GT(change, 1.0f);
}

// The squares lie in the view's own coordinates, whatever the code: the
// view's (0, 0) is dark, (4, 0) light.
TEST(KsViewportRaster, TranslucentPixelsShowTheCheckerboardOfTheView)
{
    Chain chain(64, 48, 128.0f);
    for (int code : {0, 1, 7}) {
        chain.orient(code);
        // Four squares across and three down, so both shades occur in each direction.
        const KsRect rect(0, 0, 16, 12);
        const KsRefPtr<KsChunkyData> out = chain.compute(0, rect);
        const int sw = 64, sh = 48;
        for (int v = 0; v < rect.height(); ++v)
            for (int u = 0; u < rect.width(); ++u) {
                const KsPoint s = sourcePixelOf(code, u, v, sw, sh);
                // The display transform comes before the blend, so the squares keep their own
                // colours. They are placed by view position (u, v), not by source position s.
                const KsPixel want = overChecker(throughDisplay(patternPixel(s.x, s.y, 0, 128.0f)), u, v);
                ASSERT_TRUE(near(*out->pixelAt(v, u), want, 1e-4f)) << code << " at " << u << ", " << v;
            }
    }
}

// --- The checkerboard ------------------------------------------------------------------

TEST(KsViewportRasterChecker, BlendsColourOverTheSquaresAndKeepsAlpha)
{
    struct Case
    {
        int x, y;
        KsPixel in;
        KsPixel want;
    };
    // The numbers are exact in floats, which allows a tolerance of 0. With alpha 64 over the dark
    // 128, red is 0.75 * 128 + 0.25 * 40 = 106; with alpha 128 over the light 256 it is 128 + 20 =
    // 148. The last row shows that values out of range are not clamped.
    const Case cases[] = {
        // Half the dark square plus half the pixel.
        {0, 0, {40, 80, 120, 128}, {84, 104, 124, 128}},
        {4, 0, {40, 80, 120, 128}, {148, 168, 188, 128}},
        {4, 4, {40, 80, 120, 128}, {84, 104, 124, 128}},
        {3, 4, {40, 80, 120, 128}, {148, 168, 188, 128}},
        {0, 0, {40, 80, 120, 0}, {128, 128, 128, 0}},
        {8, 0, {40, 80, 120, 64}, {106, 116, 126, 64}},
        // Opaque, or beyond opaque: as it was.
        {0, 0, {40, 80, 120, 256}, {40, 80, 120, 256}},
        {4, 0, {-5, 300, 120, 300}, {-5, 300, 120, 300}},
    };
    KernelPathGuard guard;
    for (KsKernelPath path : {KsKernelPath::Scalar, KsKernelPath::Sse2}) {
        ksSetKernelPath(path);
        for (const Case& c : cases) {
            // Works on a copy, because the blend overwrites the pixels it is given and the cases
            // serve both paths.
            KsPixel p = c.in;
            KsViewportRaster::composeOverChecker(&p, 1, c.x, c.y);
            EXPECT_TRUE(near(p, c.want, 0)) << int(path) << " at " << c.x << ", " << c.y;
        }
    }
}

TEST(KsViewportRasterChecker, VectorAndScalarFormsAgree)
{
    // A fixed seed gives the same rows in every run, so a failure can be repeated.
    std::mt19937 random(59);
    std::uniform_real_distribution<float> channel(-20.0f, 300.0f);
    std::uniform_int_distribution<int> pick(0, 5);
    // Alphas around the decision between blending and leaving alone: clear, opaque, just below
    // opaque, beyond it, and not a number.
    const float special[] = {0.0f, 256.0f, 255.99f, 300.0f, std::nanf("")};
    KernelPathGuard guard;
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 40, so empty rows and every remainder of a vector loop occur.
        const int count = round % 41;
        // Moves the first blended pixel within the buffer. The pixels before it are compared as
        // well, so a form that writes ahead of its start would differ.
        const int offset = int(random() % 3);
        // Positions start at -20. In two's complement the squares continue evenly past zero: at y
        // = 0, x from -4 to -1 is light and from -8 to -5 dark.
        const int x = int(random() % 64) - 20;
        const int y = int(random() % 64) - 20;
        std::vector<KsPixel> row(size_t(count + offset));
        for (KsPixel& p : row) {
            // Kinds 0 to 4 pick a special alpha and 5 draws a random one, so most pixels lie on an
            // edge case.
            const int kind = pick(random);
            const float a = kind < 5 ? special[kind] : std::uniform_real_distribution<float>(0.0f, 256.0f)(random);
            p = KsPixel(channel(random), channel(random), channel(random), a);
        }
        // The two results are later compared as bytes, because a NaN does not equal itself as a
        // float; even the bits of a NaN have to agree.
        std::vector<KsPixel> scalar = row;
        std::vector<KsPixel> vector = row;
        ksSetKernelPath(KsKernelPath::Scalar);
        KsViewportRaster::composeOverChecker(scalar.data() + offset, count, x, y);
        ksSetKernelPath(KsKernelPath::Sse2);
        KsViewportRaster::composeOverChecker(vector.data() + offset, count, x, y);
        // An empty row has no data to compare (memcmp must not see null).
        ASSERT_TRUE(row.empty() || std::memcmp(scalar.data(), vector.data(), row.size() * sizeof(KsPixel)) == 0)
            << "count " << count << " at " << x << ", " << y;
    }
}

// --- Signals ---------------------------------------------------------------------------

TEST(KsViewportRaster, ReportsInvalidationAndOrientationChanges)
{
    Chain chain(300, 200);
    QList<QList<KsRect>> reports;
    int dimensions = 0;
    int orientations = 0;
    // Declared after the chain and the counters and so destroyed first, which ends the connections
    // before the variables that the lambdas write to are gone.
    QObject receiver;
    // The cast picks one overload of the signal. The receiver lives on the emitting thread, so the
    // slots run as direct calls and the results can be read without an event loop.
    QObject::connect(chain.viewport.get(),
                     static_cast<void (KsViewportRaster::*)(QList<KsRect>)>(&KsViewportRaster::regionsInvalidated),
                     &receiver, [&](QList<KsRect> rects) { reports.append(rects); });
    QObject::connect(chain.viewport.get(), &KsViewportRaster::dimensionsChanged, &receiver, [&] { ++dimensions; });
    QObject::connect(chain.viewport.get(), &KsViewportRaster::orientationChanged, &receiver, [&] { ++orientations; });
    {
        KsReadLocker locker(chain.image->lock());
        chain.viewport->invalidate(locker);
    }
    ASSERT_FALSE(reports.isEmpty());
    for (const QList<KsRect>& rects : reports)
        EXPECT_EQ(rects, QList<KsRect>{KsRect(0, 0, 300, 200)});
    EXPECT_EQ(dimensions, 0);
    EXPECT_EQ(orientations, 0);

    reports.clear();
    chain.orient(3);
    EXPECT_EQ(dimensions, 1);
    EXPECT_EQ(orientations, 1);
    ASSERT_FALSE(reports.isEmpty());
    // Only the last report is checked, since it must already have the turned size; earlier ones
    // may come from the steps of the change.
    EXPECT_EQ(reports.last(), QList<KsRect>{KsRect(0, 0, 200, 300)});
}

TEST(KsViewportRaster, AReceiverOnAnotherThreadGetsTheSignalsQueued)
{
#if defined(__SANITIZE_THREAD__)
    // Qt's event queue hands the arguments over under locks of its own
    // uninstrumented library, which the thread sanitizer cannot see.
    GTEST_SKIP() << "queued delivery between threads is left out under the thread sanitizer";
#endif
    Chain chain(300, 200);
    QThread thread;
    thread.start();
    QObject receiver;
    // Queued slots run on the thread that the receiver belongs to, here in the event loop that the
    // started QThread runs by default.
    receiver.moveToThread(&thread);
    std::mutex mutex;
    std::condition_variable arrived;
    QList<KsRect> last;
    int dimensions = 0;
    int orientations = 0;
    bool elsewhere = true;
    // The mutex protects everything that both threads touch: the counters, the last rectangles and
    // the flag. The flag stays true only if every single call came on the other thread.
    auto note = [&](const std::function<void()>& what) {
        std::lock_guard<std::mutex> guard(mutex);
        elsewhere = elsewhere && QThread::currentThread() == &thread;
        what();
        arrived.notify_all();
    };
    QObject::connect(chain.viewport.get(),
                     static_cast<void (KsViewportRaster::*)(QList<KsRect>)>(&KsViewportRaster::regionsInvalidated),
                     &receiver, [&](QList<KsRect> rects) { note([&] { last = rects; }); }, Qt::QueuedConnection);
    QObject::connect(chain.viewport.get(), &KsViewportRaster::dimensionsChanged, &receiver,
                     [&] { note([&] { ++dimensions; }); }, Qt::QueuedConnection);
    QObject::connect(chain.viewport.get(), &KsViewportRaster::orientationChanged, &receiver,
                     [&] { note([&] { ++orientations; }); }, Qt::QueuedConnection);
    chain.orient(1);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for the orientation signal and then reads the rest at once, which relies on that
        // signal being emitted last: queued calls from one thread to one receiver arrive in order.
        // The predicate covers a signal that came before the wait, and the time limit turns a lost
        // one into a failure instead of a hang.
        EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return orientations == 1; }));
        EXPECT_EQ(dimensions, 1);
        EXPECT_EQ(last, QList<KsRect>{KsRect(0, 0, 200, 300)});
        EXPECT_TRUE(elsewhere);
    }
    // Cuts the connections first, then ends the thread and waits for it, so no slot can still be
    // using the local variables when they are destroyed.
    QObject::disconnect(chain.viewport.get(), nullptr, &receiver, nullptr);
    thread.quit();
    thread.wait();
}

// --- The image's orientation -------------------------------------------------------------

namespace {

struct ImageOverSource
{
    ImageOverSource() : image(new KsImage)
    {
        KsWriteLocker locker(image->lock());
        source = new PatternSource(image.get(), locker, 60, 40);
        image->setBaseRaster(source.get(), locker);
        // Connected after the base raster is set, so the counters leave out signals from the
        // setup. The lambdas hold this, so the fixture must stay where it was built and not be
        // copied or moved.
        QObject::connect(image.get(), &KsImage::statusChanged, [this](KsImageRef) { ++statusChanges; });
        QObject::connect(image.get(), &KsImage::contentsChanged, [this](KsImageRef) { ++contentsChanges; });
    }

    // Combines the operation with the present orientation instead of replacing it, so two calls
    // with 1 give a half turn.
    void transform(int operation)
    {
        KsWriteLocker locker(image->lock());
        image->viewportRaster()->transformOrientation(operation, locker);
    }

    KsItem<KsMeta_tiff::OrientationEnum>& item() { return image->metadataRecord().tiff.Orientation; }

    KsRefPtr<KsImage> image;
    KsRefPtr<PatternSource> source;
    int statusChanges = 0;
    int contentsChanges = 0;
};

} // namespace

TEST(KsViewportRaster, FourQuarterTurnsComeBackAndMarkTheImageModified)
{
    ImageOverSource fixture;
    KsViewportRaster* viewport = fixture.image->viewportRaster();
    const int codes[] = {1, 2, 3, 0};
    // The TIFF values that belong to the codes above: 6 for a quarter turn clockwise, 3 for a half
    // turn, 8 for three quarters and 1 for upright.
    const int tiff[] = {6, 3, 8, 1};
    for (int turn = 0; turn < 4; ++turn) {
        fixture.transform(1);
        EXPECT_EQ(viewport->orientation(), codes[turn]);
        EXPECT_EQ(viewport->levelWidth(0), turn % 2 == 0 ? 40 : 60);
        EXPECT_TRUE(fixture.item().isSet());
        EXPECT_EQ(int(fixture.item().value), tiff[turn]);
        EXPECT_EQ(fixture.item().priority(), 1);
        // Still holds after the fourth turn, although the orientation is then back where it began.
        EXPECT_TRUE(fixture.image->isModified());
        EXPECT_EQ(fixture.contentsChanges, turn + 1);
    }
    // The contents change with each turn, but the status only once, when the first turn marks the
    // image as modified.
    EXPECT_EQ(fixture.statusChanges, 1);
}

TEST(KsViewportRaster, AnOrientationOfABetterSourceIsKept)
{
    ImageOverSource fixture;
    // Priority 2 ranks above the 1 that a turn writes with, so the view is mirrored below while
    // the tag keeps its 8.
    fixture.item().set(KsMeta_tiff::OrientationEnum(8), 2);
    fixture.transform(4);
    EXPECT_EQ(fixture.image->viewportRaster()->orientation(), 4);
    EXPECT_EQ(int(fixture.item().value), 8);
    EXPECT_EQ(fixture.item().priority(), 2);

    // One of priority 1 or below follows.
    fixture.item().setPriority(0);
    // The second mirroring undoes the first, so the code returns to 0; this time the tag follows,
    // with value 1, and its priority rises from 0 to 1.
    fixture.transform(4);
    EXPECT_EQ(fixture.image->viewportRaster()->orientation(), 0);
    EXPECT_EQ(int(fixture.item().value), 1);
    EXPECT_EQ(fixture.item().priority(), 1);
}

TEST(KsViewportRaster, CodesOutsideTheEightAreRefused)
{
    ImageOverSource fixture;
    KsViewportRaster* viewport = fixture.image->viewportRaster();
    // Starts from a code other than 0, so that a refused call which reset the orientation would be
    // noticed.
    fixture.transform(2);
    const int contents = fixture.contentsChanges;
    int orientations = 0;
    QObject::connect(viewport, &KsViewportRaster::orientationChanged, [&] { ++orientations; });
    // The first value past the end, one below zero and one far outside.
    for (int code : {8, -1, 1000}) {
        KsWriteLocker locker(fixture.image->lock());
        // Both ways in are tried, setting a code and combining with one, and each has to name the
        // refused code in its message.
        const QString set = messageOf([&] { viewport->setOrientation(code, locker); });
        const QString turn = messageOf([&] { viewport->transformOrientation(code, locker); });
        EXPECT_TRUE(set.contains(QStringLiteral("orientation code %1").arg(code))) << set.toStdString();
        EXPECT_TRUE(turn.contains(QStringLiteral("orientation code %1").arg(code))) << turn.toStdString();
    }
    // Neither the view nor the tag has moved: 3 is the TIFF value for code 2, written by the valid
    // half turn at the start.
    EXPECT_EQ(viewport->orientation(), 2);
    EXPECT_EQ(int(fixture.item().value), 3);
    EXPECT_EQ(orientations, 0);
    EXPECT_EQ(fixture.contentsChanges, contents);
}
