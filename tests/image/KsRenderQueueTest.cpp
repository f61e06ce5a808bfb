/*
 * Runs prefetch, pixmap and QImage requests on generated test images and checks the levels, tiles,
 * progress, results and errors that come out. Where a request runs, its body goes to a
 * RecordingQueue, which collects percentages, results and exception texts for comparison with
 * numbers worked out by hand. Pixels are checked against the same level computed in one piece by
 * wholeLevel, and for a QImage also against convertedLevel, which sends that level through the
 * colour transform. A recorder used for several runs keeps adding to its lists, so its counts are
 * running totals.
 */
#include "RenderTestImage.h"

#include "core/KsReadLocker.h"
#include "image/requests/KsTileToPixmapRequestBody.h"
#include "image/requests/KsTileToQImageRequestBody.h"
#include "pixel/KsImageUtils.h"
#include "pixel/KsPixelSpans.h"
#include "color/KsColorProfile.h"
#include "color/KsColorTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Registered during static initialisation, so it is known to GoogleTest before the tests run.
// GoogleTest takes ownership of the object; the pointer must not be deleted here.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);

// The level of the top raster computed in one piece, outside any request.
KsRefPtr<KsChunkyData> wholeLevel(KsRaster* raster, int level)
{
    // Held across the size queries and the calculation, which takes the locker as an argument.
    KsReadLocker locker(raster->imageLock());
    KsRectContents contents;
    contents.level = level;
    contents.rect = KsRect(0, 0, raster->levelWidth(level), raster->levelHeight(level));
    KsCalcStatus status;
    return raster->calcChunky(contents, status, locker);
}

// The level converted row by row through the transform, as 0xffRRGGBB.
QImage convertedLevel(KsRaster* raster, int level, const KsColorProfileRef& profile)
{
    // wholeLevel takes and releases the image lock itself, so the conversion below runs without
    // it.
    const KsRefPtr<KsChunkyData> pixels = wholeLevel(raster, level);
    const KsColorTransform transform = KsColorTransform::toProfileCached(profile);
    QImage image(pixels->width, pixels->height, QImage::Format_RGB32);
    // One row of packed 24-bit pixels, three bytes each, reused for each row: 300 pixels need 900
    // bytes.
    std::vector<uint8_t> rgb(size_t(pixels->width) * 3);
    for (int y = 0; y < pixels->height; ++y) {
        transform.transform(pixels->pixelAt(y, 0), rgb.data(), pixels->width);
        ksRgb24ToArgb32(rgb.data(), reinterpret_cast<uint32_t*>(image.scanLine(y)), pixels->width);
    }
    return image;
}

// Each level halves the one before, so 6000 wide gives 3000, 1500, 750 and 375. Size 512 takes
// level 3, as 750 reaches it and 375 would not; size 1920 takes level 1, as 1500 falls short.
TEST(KsImageRequests, LevelChoiceTakesTheSmallestLevelThatReachesTheSize)
{
    RenderTestImage shot(6000, 4000, false);
    KsRaster* raster = shot.source.get();
    ASSERT_EQ(750, raster->levelWidth(3));
    const struct
    {
        int size;
        int level;
    } cases[] = {
        {512, 3},                        // 750 x 500
        {1920, 1},                       // 3000 x 2000
        {1, raster->levelCount() - 1},   // the smallest level already reaches it
        {2500, 1},                       // the width reaches it, the height not
        {6001, 0},                       // beyond level 0
        {100000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.level, KsImageRequestBody::chooseLevel(*raster, c.size)) << "size " << c.size;
}

TEST(KsImageRequests, FamiliesHashesAndKinds)
{
    // The two declarators are initialised in order, so b is numbered directly after a. The checks
    // below rest on no other request being created in between.
    KsImagePrefetchRequest a, b;
    EXPECT_EQ(a->familyNumber() + 1, b->familyNumber());
    EXPECT_EQ(uint32_t(b->familyNumber()), b->hash());
    EXPECT_EQ(b->familyNumber(), b->tag());
    // Two prefetch requests are unequal even though neither has been given an image or a size yet.
    EXPECT_FALSE(a->equals(*a.body()));
    EXPECT_EQ(15, a->kind());
    KsImageToPixmapRequest pixmap;
    KsImageToQImageRequest qimage;
    EXPECT_EQ(13, pixmap->kind());
    EXPECT_EQ(13, qimage->kind());
    EXPECT_TRUE(qimage->applyOrientation());
    EXPECT_EQ(3, qimage->quality());

    // mix(x) = t ^ (t >> 6), t = 1025 x; h(x, y) = mix(y) + x.
    const auto mix = [](uint32_t x) {
        // Unsigned arithmetic wraps at 32 bits. For x = 7, t is 7175, t >> 6 is 112, and the two
        // combine to 7287.
        const uint32_t t = x * 1025u;
        return t ^ (t >> 6);
    };
    // The arguments are folded from last to first: 7 is mixed, 3 is added after the next mix, and
    // 12 is added last without a mix of its own.
    EXPECT_EQ(mix(mix(mix(7)) + 3) + 12, ksImageTileHash(12, 3, 7));

    // Capacity is the next power of two with a floor of 16: 17 goes up to 32 and 768 to 1024,
    // while 16 and 1024 are already exact and stay.
    for (const auto& [needed, capacity] : std::vector<std::pair<size_t, size_t>>{
             {0, 16}, {3, 16}, {16, 16}, {17, 32}, {768, 1024}, {1024, 1024}})
        EXPECT_EQ(capacity, KsTileToQImageRequestBody::scratchCapacity(needed)) << needed;
}

TEST(KsImageRequests, PrefetchReportsEveryTileAndASecondOneHasNothingToDo)
{
    RenderTestImage shot(1024, 768, false); // 4 x 3 tiles
    RecordingQueue rec;
    KsImagePrefetchRequest first;
    first->setImage(shot.image);
    // A size beyond level 0 selects level 0, so all 12 tiles of the full image are wanted.
    first->setSize(100000);
    ASSERT_EQ(KsImageRequestBody::Finished, rec.run(first.body()));
    // Sorted first, because the test makes no claim about the order in which progress arrives.
    // With 12 tiles the values are 100 * k / 12 rounded down: 8 for the first, 16 for the second,
    // 100 for the last.
    std::vector<int> sorted = rec.percents;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ((std::vector<int>{8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91, 100}), sorted);
    EXPECT_EQ(1, rec.results);
    EXPECT_TRUE(RenderTestImage::allTilesValid(shot.source.get(), 0));

    KsImagePrefetchRequest second;
    second->setImage(shot.image);
    second->setSize(100000);
    ASSERT_EQ(KsImageRequestBody::Finished, rec.run(second.body()));
    // The first run left all tiles valid. The request still finishes and reports a result, so
    // results rises to 2, while the 12 percentages recorded earlier gain no new entry.
    EXPECT_EQ(0, second->tileTotal());
    EXPECT_EQ(12u, rec.percents.size());
    EXPECT_EQ(2, rec.results);
}

TEST(KsImageRequests, PrefetchComputesTheWholeChainAndStopsAtAnUncachedRaster)
{
    // A new image for each pass, so the tiles made valid in the first pass cannot hide what the
    // second leaves out.
    for (const bool uncached : {false, true}) {
        RenderTestImage shot(600, 400);
        if (uncached)
            shot.mix->setUncached(1);
        RecordingQueue rec;
        KsImagePrefetchRequest rq;
        rq->setImage(shot.image);
        rq->setSize(600);
        ASSERT_EQ(KsImageRequestBody::Finished, rec.run(rq.body())) << uncached;
        EXPECT_EQ(0, rq->level());
        EXPECT_EQ(1, rec.results);
        if (uncached) {
            EXPECT_EQ(0, rq->tileTotal());
            // The source lies below the uncached raster, and its tiles must not have been computed
            // either.
            EXPECT_FALSE(RenderTestImage::allTilesValid(shot.source.get(), 0));
            continue;
        }
        // 600 x 400 needs 3 x 2 = 6 tiles of 256 pixels, and three rasters of the chain are each
        // computed in full.
        EXPECT_EQ(3 * 6, rq->tileTotal());
        for (KsRaster* raster : shot.rasters())
            EXPECT_TRUE(RenderTestImage::allTilesValid(raster, 0)) << raster->className().toStdString();
    }
}

TEST(KsImageRequests, PixmapBufferEqualsTheLevelComputedWhole)
{
    RenderTestImage shot(600, 400);
    RecordingQueue rec;
    KsImageToPixmapRequest rq;
    rq->setImage(shot.image);
    rq->setSize(300);
    EXPECT_TRUE(rq->result().isNull());
    ASSERT_EQ(KsImageRequestBody::Finished, rec.run(rq.body()));
    ASSERT_EQ(1, rq->level());
    EXPECT_EQ(1, rec.results);
    // Level 1 is 300 x 200: two tiles across, one down. Unlike a prefetch, only the top raster's
    // tiles are counted.
    EXPECT_EQ(2, rq->tileTotal());
    const KsRefPtr<KsChunkyData> result = rq->result();
    ASSERT_EQ(300, result->width);
    ASSERT_EQ(200, result->height);
    // Computed after the request has finished, as the reference for each pixel. Note that pixelAt
    // takes the row first.
    const KsRefPtr<KsChunkyData> whole = wholeLevel(shot.top(), 1);
    EXPECT_EQ(0, mismatches(result, KsRect(0, 0, 300, 200), [&](int x, int y) { return *whole->pixelAt(y, x); }));
}

TEST(KsImageRequests, QImageIsTheLevelThroughTheTransformTurnedOnRequest)
{
    RenderTestImage shot(600, 400);
    // TIFF orientation 6 asks for a quarter turn on display, so 300 x 200 becomes 200 x 300. The
    // expected image is built from the raster, unturned, and serves both passes.
    shot.image->metadataRecord().tiff.Orientation.set(KsMeta_tiff::OrientationEnum(6), 0);
    const KsColorProfileRef profile = KsColorProfile::adobeRGB();
    const QImage expected = convertedLevel(shot.top(), 1, profile);
    for (const bool turn : {false, true}) {
        RecordingQueue rec;
        KsImageToQImageRequest rq;
        rq->setImage(shot.image);
        rq->setSize(300);
        rq->setProfile(profile);
        rq->setApplyOrientation(turn);
        ASSERT_EQ(KsImageRequestBody::Finished, rec.run(rq.body())) << turn;
        EXPECT_EQ(1, rec.results);
        EXPECT_EQ(shot.image.get(), rq->image().get());
        const QImage got = rq->qImage();
        if (turn) {
            EXPECT_EQ(QSize(200, 300), got.size());
            EXPECT_TRUE(got == ksOrientQImage(expected, 1));
        } else {
            EXPECT_EQ(QSize(300, 200), got.size());
            EXPECT_TRUE(got == expected);
        }
    }
}

// The level is chosen first, then the image is halved while its longer side is at least twice the
// size. Size 50 starts from 150, which reaches 100, and stops at 75, which does not.
TEST(KsImageRequests, QImageHalvesOnlyWhileTheLongerSideIsTwiceTheSize)
{
    // Levels 600 x 400, 300 x 200, 150 x 100.
    RenderTestImage shot(600, 400);
    const struct
    {
        int size;
        QSize result;
    } cases[] = {
        {50, QSize(75, 50)},   // smallest level 150 wide, halved once
        {75, QSize(75, 50)},   // 150 is twice 75: halved
        {76, QSize(150, 100)}, // 150 is less than twice 76
        {300, QSize(300, 200)},
        {100000, QSize(600, 400)}, // beyond level 0: level 0 kept whole
    };
    RecordingQueue rec;
    for (const auto& c : cases) {
        KsImageToQImageRequest rq;
        rq->setImage(shot.image);
        rq->setSize(c.size);
        rq->setProfile(KsColorProfile::adobeRGB());
        ASSERT_EQ(KsImageRequestBody::Finished, rec.run(rq.body())) << c.size;
        EXPECT_EQ(c.result, rq->qImage().size()) << c.size;
    }
}

// Cancelled while a tile computes, or failing in a tile: the request ends
// cancelled, with no result and no progress after the end; a failure is
// reported with its message.
TEST(KsImageRequests, CancelledOrFailingRequestsEndWithoutAResult)
{
    for (const bool fail : {false, true}) {
        for (const bool pixmap : {false, true}) {
            SCOPED_TRACE(std::string(fail ? "failing " : "cancelled ") + (pixmap ? "pixmap" : "qimage"));
            // Each combination needs an image without valid tiles; with a tile already valid, the
            // source would not compute and the gate would not be reached.
            RenderTestImage shot(600, 400);
            RenderTestImage::Gate gate;
            gate.install(shot.source.get());
            // Set before the submit, so that the first tile computed already sees it.
            shot.source->failing = fail;
            RecordingQueue rec;
            KsRefPtr<KsImageRequestBody> body;
            if (pixmap)
                body = new KsImageToPixmapRequestBody;
            else
                body = new KsImageToQImageRequestBody;
            body->setImage(shot.image);
            body->setSize(600);
            rec.queue.submit(KsWorkRequestBase(body.get()));
            // Returns once a computation is held in the gate, which makes sure that the cancel
            // arrives while a tile is in progress and not before or after.
            gate.waitInside();
            if (!fail)
                rec.queue.cancel(KsWorkRequestBase(body.get()));
            gate.open();
            EXPECT_EQ(KsImageRequestBody::Cancelled, body->waitForFinished(30000));
            // The request may be finished while the queue still has work to wind up; waiting for
            // idle lets late progress or results show up in the checks.
            rec.queue.waitForIdle();
            std::lock_guard<std::mutex> l(rec.mutex);
            EXPECT_EQ(0, rec.results);
            EXPECT_TRUE(rec.percents.empty());
            if (fail) {
                ASSERT_FALSE(rec.exceptions.isEmpty());
                // More than one tile may fail, so only the first message is compared and the
                // number of messages is left open.
                EXPECT_EQ(QStringLiteral("TestSource: computation failed"), rec.exceptions.front());
            } else {
                EXPECT_TRUE(rec.exceptions.isEmpty());
            }
        }
    }
}

TEST(KsImageRequests, ARequestWithoutAnImageOrRasterFailsWithAMessage)
{
    // An image with no raster in it, as opposed to the first request below, which has no image at
    // all.
    const KsImageRef bare(new KsImage);
    RecordingQueue rec;
    KsImagePrefetchRequest none;
    EXPECT_EQ(KsImageRequestBody::Cancelled, rec.run(none.body()));
    KsImageToQImageRequest empty;
    empty->setImage(bare);
    empty->image()->metadataRecord().output.path = QStringLiteral("/photos/empty.dng");
    EXPECT_EQ(KsImageRequestBody::Cancelled, rec.run(empty.body()));
    ASSERT_EQ(2, rec.exceptions.size());
    // Without an image the message can name only the request's class; with one, it names the image
    // by its output path.
    EXPECT_TRUE(rec.exceptions[0].contains(QStringLiteral("KsImagePrefetchRequestBody"))) << rec.exceptions[0].toStdString();
    EXPECT_TRUE(rec.exceptions[1].contains(QStringLiteral("/photos/empty.dng"))) << rec.exceptions[1].toStdString();
    EXPECT_EQ(0, rec.results);
}

TEST(KsImageRequests, MetaTypesAreRegistered)
{
    // The queue is constructed before the registration is asked about, and stays alive for the
    // lookups by name.
    KsRenderQueue queue("Histogram");
    ASSERT_TRUE(KsRenderQueue::metaTypesRegistered());
    for (const char* name : {"KsImagePrefetchRequest", "KsImageToPixmapRequest", "KsImageToQImageRequest"}) {
        // QMetaType::type gives 0 for a name it does not know.
        const int id = QMetaType::type(name);
        ASSERT_NE(0, id) << name;
        // Default-constructs a request through the registered type. The result is an untyped
        // pointer, so it has to be destroyed through the same id.
        void* created = QMetaType::create(id);
        EXPECT_NE(nullptr, created);
        QMetaType::destroy(id, created);
    }
}

} // namespace
