/*
 * Checks the pixels the crop stage delivers and the work it does to get them. Most tests edit the
 * settings of a CropStage, ask for tiles and compare them with the generated source pixels or with
 * a buffer fetched and processed here by the stage's own model. The source records the rectangles
 * it is asked for and the stage the levels it computes, so needless or missing requests show up as
 * well. The last two tests compute tiles on worker threads and check that parameters change only
 * once posted events are delivered on the test's thread.
 */
#include "CropStageFixture.h"

#include "params/KsBoolParam.h"
#include "params/KsFloatParam.h"
#include "params/KsModeParam.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>

using namespace croptest;

namespace {

// Sets each geometry term to a strong value with mixed signs, so that an error in one of them
// moves pixels visibly. The crop rectangle is left to the caller.
void strongGeometry(KsCropRaster::Settings& s)
{
    s.distortionMode = 1;
    s.fisheye = 0.3f;
    s.distortion1 = -0.6f;
    s.distortion2 = 0.4f;
    s.rotation = 30.0f;
    s.horizPerspective = 0.5f;
    s.vertPerspective = -0.5f;
}

// The worst channel difference of two tiles of the same size.
float maxDifference(const KsChunkyData& a, const KsChunkyData& b)
{
    float worst = 0.0f;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const KsPixel& p = *a.pixelAt(y, x);
            const KsPixel& q = *b.pixelAt(y, x);
            worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b),
                              std::fabs(p.a - q.a)});
        }
    return worst;
}

} // namespace

TEST(KsCropRasterTilesTest, CropAloneIsAnOffsetCopy)
{
    CropStage stage(300, 200, false, false);
    // With vignetting and geometry off, tile pixel (x, y) is source pixel (10 + 4 + x, 20 + 6 +
    // y): crop offset plus tile offset.
    stage.edit([](KsCropRaster::Settings& s) { s.cropRect = KsRect(10, 20, 110, 120); });
    const KsRect rect(4, 6, 36, 30);
    const KsRefPtr<KsChunkyData> out = stage.tile(0, rect);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            ASSERT_TRUE(samePixel(*out->pixelAt(y, x), gridPixel(0, 10 + rect.left + x, 20 + rect.top + y)))
                << x << "," << y;
    // The same at level 1 with the halved offset, and fill beyond the source.
    stage.edit([](KsCropRaster::Settings& s) { s.cropRect = KsRect(-10, 0, 100, 50); });
    // At level 1 the crop offset of -10 becomes -5, so column 0 lies at source column -5 and is
    // fill, while column 7 lies at 7 - 5 = 2.
    const KsRefPtr<KsChunkyData> edge = stage.tile(1, KsRect(0, 0, 8, 4));
    EXPECT_TRUE(isFill(*edge->pixelAt(0, 0)));
    EXPECT_TRUE(samePixel(*edge->pixelAt(1, 7), gridPixel(1, 2, 1)));
}

TEST(KsCropRasterTilesTest, VignettingAloneFetchesAMarginAndAppliesTheGain)
{
    CropStage stage(400, 300, true, false);
    stage.edit([](KsCropRaster::Settings& s) {
        s.vigMode = 2;
        s.vigCornerFalloff = 0.25f;
        s.cropRect = KsRect(0, 0, 400, 300);
    });
    // Empties the record, so the list taken after the tile holds only what this tile asked for.
    stage.source->takeRects();
    const KsRect rect(100, 80, 164, 144);
    const KsRefPtr<KsChunkyData> out = stage.tile(0, rect);
    const QList<KsRect> asked = stage.source->takeRects();
    ASSERT_EQ(asked.size(), 1);
    // The stage asks once, for the tile plus 3 pixels on each side: 70 x 70 pixels for a tile of
    // 64 x 64.
    EXPECT_EQ(asked[0], rect.expanded(3));

    KsRefPtr<KsChunkyData> expected = stage.fetch(0, rect.expanded(3));
    KsCalcStatus status;
    // The gain depends on the position in the image, so the origin passed here has to include the
    // margin; the comparison then skips these 3 pixels in both directions.
    stage.crop->vignettingModel().apply(*expected, KsPoint(rect.left - 3, rect.top - 3),
                                        KsRect(0, 0, expected->width, expected->height), 1.0f, status);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            ASSERT_TRUE(samePixel(*out->pixelAt(y, x), *expected->pixelAt(y + 3, x + 3))) << x << "," << y;
    // The corners are lifted.
    EXPECT_GT(out->pixelAt(0, 0)->r, gridPixel(0, rect.left, rect.top).r);

    // A tile reaching past the source: the fill pixel there, none unwritten.
    stage.edit([](KsCropRaster::Settings& s) { s.cropRect = KsRect(-40, 0, 400, 300); });
    // With the crop starting at -40, columns 0 to 39 lie left of the source and column 40 is its
    // first column.
    const KsRefPtr<KsChunkyData> edge = stage.tile(0, KsRect(0, 0, 64, 64));
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 40; ++x)
            ASSERT_TRUE(isFill(*edge->pixelAt(y, x))) << x << "," << y;
        ASSERT_GT(edge->pixelAt(y, 40)->a, 255.0f);
        ASSERT_FALSE(isFill(*edge->pixelAt(y, 40)));
    }
}

TEST(KsCropRasterTilesTest, TileThatMissesTheSourceIsFillWithoutAskingIt)
{
    CropStage stage(200, 150, false, true);
    stage.edit([](KsCropRaster::Settings& s) {
        s.distortionMode = 1;
        s.rotation = 10.0f;
    });
    {
        // Past the clipping that settings get: a stored rectangle far away.
        KsMutexLocker locker(stage.settings().mutex());
        stage.settings().cropRect = KsRect(5000, 5000, 5100, 5100);
    }
    stage.source->takeRects();
    const KsRefPtr<KsChunkyData> out = stage.tile(0, KsRect(0, 0, 40, 40));
    EXPECT_TRUE(stage.source->takeRects().isEmpty());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_TRUE(isFill(*out->pixelAt(y, x)));
}

TEST(KsCropRasterTilesTest, TileEqualsTheModelsWarpOfTheFetchedBuffer)
{
    CropStage stage(500, 400, false, true);
    stage.edit([](KsCropRaster::Settings& s) {
        strongGeometry(s);
        s.cropRect = KsRect(20, 10, 480, 390);
    });
    for (int level = 0; level < 2; ++level) {
        const KsRect rect(30, 40, 130, 120);
        const float s = float(1 << level);
        const KsRefPtr<KsChunkyData> out = stage.tile(level, rect);
        const KsDistortionModel model = stage.crop->distortionModel();
        const KsRect c = stage.crop->cropRect(level);
        const KsRect r0 = rect + KsPoint(c.left, c.top);
        // Repeats the stage's own steps in their order: shift by the crop offset, map to the
        // source, clip to the level's size, then widen by 3. The widening follows the clip, so the
        // buffer may reach 3 pixels past the image.
        KsRect r = model.mapRectToSource(r0, s);
        r &= KsRect(0, 0, 500 >> level, 400 >> level);
        r.expand(3);
        const KsRefPtr<KsChunkyData> buffer = stage.fetch(level, r);
        KsRefPtr<KsChunkyData> expected = KsChunkyData::create(rect.width(), rect.height());
        KsCalcStatus status;
        model.warp(*buffer, KsPoint(r.left, r.top), *expected, KsPoint(r0.left, r0.top), s, status);
        // Equality can be exact because both warps use a buffer with the same origin; another
        // origin may change the rounding of positions.
        EXPECT_EQ(maxDifference(*out, *expected), 0.0f) << level;
    }
}

TEST(KsCropRasterTilesTest, LevelAssembledFromTilesEqualsOneWarpOfTheSource)
{
    const int w = 600, h = 420;
    CropStage stage(w, h, false, true);
    stage.crop->setTileWidth(128);
    stage.crop->setTileHeight(128);
    stage.edit([](KsCropRaster::Settings& s) {
        strongGeometry(s);
        s.cropRect = KsRect(0, 0, 600, 420);
    });
    const KsDistortionModel model = stage.crop->distortionModel();
    // The margin of 3 around the whole source matches the widening of the tile buffers, so pixels
    // near the image border find the same neighbours in both ways of computing.
    const KsRefPtr<KsChunkyData> whole = stage.fetch(0, KsRect(-3, -3, w + 3, h + 3));
    KsRefPtr<KsChunkyData> expected = KsChunkyData::create(w, h);
    KsCalcStatus status;
    model.warp(*whole, KsPoint(-3, -3), *expected, KsPoint(0, 0), 1.0f, status);

    int seamFills = 0;
    float worst = 0.0f;
    // 600 x 420 gives 5 x 4 tiles; the last column is 88 pixels wide and the last row 36 high, so
    // cut tiles are covered too.
    for (int ty = 0; ty < h; ty += 128)
        for (int tx = 0; tx < w; tx += 128) {
            const KsRect rect(tx, ty, std::min(w, tx + 128), std::min(h, ty + 128));
            const KsRefPtr<KsChunkyData> out = stage.tile(0, rect);
            for (int y = 0; y < rect.height(); ++y)
                for (int x = 0; x < rect.width(); ++x) {
                    const KsPixel& p = *out->pixelAt(y, x);
                    const KsPixel& q = *expected->pixelAt(ty + y, tx + x);
                    // Counts pixels that are fill in one image only, which is what a tile buffer
                    // fetched too small would cause along the seams.
                    seamFills += isFill(p) != isFill(q) ? 1 : 0;
                    worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.a - q.a)});
                }
        }
    EXPECT_EQ(seamFills, 0);
    // Only the weight phase of a position may differ by rounding.
    EXPECT_LT(worst, 0.5f);
}

TEST(KsCropRasterTilesTest, ResampleComputesFromTheFinerLevel)
{
    CropStage stage(1024, 1024, false, true);
    stage.edit([](KsCropRaster::Settings& s) {
        s.distortionMode = 1;
        s.resample = true;
        s.rotation = 5.0f;
        s.cropRect = KsRect(0, 0, 1024, 1024);
    });
    KsCalcStatus full;
    full.requiredQuality = 3;
    // At quality 3 with resample on, the level 2 tile is halved from level 1, and that from level
    // 0, so all three levels appear in the record, the requested one first.
    stage.tile(2, KsRect(0, 0, 64, 64), full);
    {
        std::lock_guard<std::mutex> locker(stage.crop->mutex);
        const std::vector<int> levels = stage.crop->levels;
        ASSERT_GE(levels.size(), 3u);
        EXPECT_EQ(levels.front(), 2);
        EXPECT_NE(std::find(levels.begin(), levels.end(), 1), levels.end());
        EXPECT_NE(std::find(levels.begin(), levels.end(), 0), levels.end());
        // Cleared so that the next check sees the reduced run alone.
        stage.crop->levels.clear();
    }
    EXPECT_EQ(full.quality, 3);

    KsCalcStatus reduced;
    reduced.requiredQuality = 2;
    // Starts at 3 so that the drop to 2 can be seen: a tile computed directly at its own level has
    // to lower the reported quality.
    reduced.quality = 3;
    stage.tile(2, KsRect(0, 0, 64, 64), reduced);
    {
        std::lock_guard<std::mutex> locker(stage.crop->mutex);
        EXPECT_EQ(stage.crop->levels, std::vector<int>{2});
    }
    EXPECT_EQ(reduced.quality, 2);

    // A tile narrower than the halving filter's smallest side is halved
    // from a wider area: the same pixels as a wide tile's corner.
    KsCalcStatus narrow;
    const KsRefPtr<KsChunkyData> small = stage.tile(2, KsRect(0, 0, 3, 2), narrow);
    const KsRefPtr<KsChunkyData> wide = stage.tile(2, KsRect(0, 0, 64, 64), full);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_TRUE(samePixel(*small->pixelAt(y, x), *wide->pixelAt(y, x))) << x << "," << y;

    // The tiles asked for: the finer level of the stage itself at full
    // quality, the source otherwise.
    KsReadLocker lock(stage.image->lock());
    KsPrefetchList list;
    stage.crop->requestSourceTiles(2, KsRect(0, 0, 64, 64), 3, list, lock);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].raster.get(), stage.crop.get());
    EXPECT_EQ(list[0].level, 1);
    // 64 pixels at level 2 are 128 at level 1, and the halving filter needs 4 more on each side:
    // -4 to 132.
    EXPECT_EQ(list[0].rect, KsRect(-4, -4, 132, 132));
    list.clear();
    stage.crop->requestSourceTiles(2, KsRect(0, 0, 64, 64), 2, list, lock);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].raster.get(), stage.source.get());
}

TEST(KsCropRasterTilesTest, PointMappingsAreInverse)
{
    struct Case
    {
        float fisheye, first, second, rotation, h, v;
    };
    const std::vector<Case> cases = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},     {0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 0.6f, 0.5f, 0.0f, 0.0f, 0.0f},     {0.5f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 0.0f, -45.0f, 0.0f, 0.0f},   {0.0f, 0.0f, 0.0f, 20.0f, 0.6f, -0.4f},
        {0.3f, -0.6f, 0.4f, 30.0f, 0.5f, 0.5f},
    };
    CropStage stage(600, 400, false, true);
    for (const Case& c : cases) {
        stage.edit([&](KsCropRaster::Settings& s) {
            s.distortionMode = 1;
            s.fisheye = c.fisheye;
            s.distortion1 = c.first;
            s.distortion2 = c.second;
            s.rotation = c.rotation;
            s.horizPerspective = c.h;
            s.vertPerspective = c.v;
            s.cropRect = KsRect(30, 20, 560, 380);
        });
        KsReadLocker lock(stage.image->lock());
        float worst = 0.0f;
        // The crop rectangle is 530 x 360, so the grid runs over its whole area, both edges
        // included, in crop coordinates.
        for (int y = 0; y <= 360; y += 40)
            for (int x = 0; x <= 530; x += 53) {
                const KsPointF p{float(x), float(y)};
                const KsPointF src = stage.crop->mapPointToSource(p, lock);
                // Strong perspective puts some output points behind the horizon. They have no
                // source position and so no way back to compare.
                if (!std::isfinite(src.x))
                    continue;
                const KsPointF back = stage.crop->mapPointFromSource(src, lock);
                worst = std::max({worst, std::fabs(back.x - p.x), std::fabs(back.y - p.y)});
            }
        EXPECT_LT(worst, 0.5f) << c.first << " " << c.rotation;
    }
    // Without the geometry only the crop offset remains.
    stage.crop->paramSet(1)->setEnabled(false, nullptr);
    KsReadLocker lock(stage.image->lock());
    const KsPointF src = stage.crop->mapPointToSource(KsPointF(5.0f, 6.0f), lock);
    EXPECT_FLOAT_EQ(src.x, 35.0f);
    EXPECT_FLOAT_EQ(src.y, 26.0f);
}

TEST(KsCropRasterTilesTest, FlatFieldAnalysisRunsOnceAndChangesParamsOnTheGuiThread)
{
    CropStage stage(512, 512, true, false);
    stage.edit([](KsCropRaster::Settings& s) {
        s.vigMode = 1;
        s.cropRect = KsRect(0, 0, 512, 512);
    });
    stage.source->delayMs = 50;
    QList<QThread*> threads;
    QList<KsParamSpec*> params;
    stage.crop->paramSet(0)->collectParams(params);
    // Connected without a context object, the lambda runs directly in the thread that emits the
    // signal, so the recorded thread is the one that changed the parameter.
    for (KsParamSpec* p : params)
        QObject::connect(p, &KsParamSpec::paramChanged, [&threads](KsParamSpec*, void*) {
            threads.append(QThread::currentThread());
        });

    std::vector<std::thread> workers;
    // Eight tiles side by side are requested at once, yet the analysis may run just once; the
    // threads that find it running must share its result.
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&stage, i]() { stage.tile(0, KsRect(64 * i, 0, 64 * i + 64, 64)); });
    // While the analysis runs, a change on this thread does not wait for it.
    while (stage.source->calls.load() == 0)
        std::this_thread::yield();
    stage.move(stage.crop->rotateParam(), 3.0f);
    // Read before the joins, as the estimate is valid afterwards in any case. Finding it still
    // invalid shows that the move returned before the analysis was done.
    const bool doneMeanwhile = stage.crop->flatFieldEstimate().valid;
    for (std::thread& t : workers)
        t.join();
    EXPECT_FALSE(doneMeanwhile);
    EXPECT_EQ(stage.crop->flatFieldRuns(), 1);
    EXPECT_TRUE(stage.crop->flatFieldEstimate().valid);

    // Drops the signals of the slider move above, so only those of the analysis are checked.
    threads.clear();
    // The workers post their result instead of setting parameters themselves; the parameters
    // change when the events are delivered here.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(threads.isEmpty());
    for (QThread* t : threads)
        EXPECT_EQ(t, QThread::currentThread());
    const KsCropRaster::LensValues estimate = stage.crop->flatFieldEstimate();
    // The estimate is scaled by 100 and passed through the parameter's own constrain(), because
    // the slider need not be able to hold the raw number.
    EXPECT_FLOAT_EQ(stage.crop->vigR1Param()->value(), stage.crop->vigR1Param()->constrain(estimate.a * 100.0f));
    EXPECT_EQ(stage.crop->vigModeParam()->status(), 3);
}

TEST(KsCropRasterTilesTest, TrainedLookupsRunInTheFirstTileAndReachParamsLater)
{
    CropStage stage(300, 200, true, true);
    stage.edit([](KsCropRaster::Settings& s) { s.cropRect = KsRect(0, 0, 300, 200); });
    QList<QThread*> threads;
    QObject::connect(stage.crop->vigModeParam(), &KsParamSpec::paramChanged,
                     [&threads](KsParamSpec*, void*) { threads.append(QThread::currentThread()); });
    std::thread worker([&stage]() { stage.tile(0, KsRect(0, 0, 64, 64)); });
    // After the join the lookups are done and their caches can be read, but no parameter has
    // changed yet: the update still waits among the posted events.
    worker.join();
    EXPECT_TRUE(stage.crop->vignettingCache().valid);
    EXPECT_TRUE(stage.crop->distortionCache().valid);
    // Without trained data the result is poor; the indicator shows it once
    // the update reached this thread.
    EXPECT_EQ(stage.crop->vignettingCache().result, 2);
    EXPECT_TRUE(threads.isEmpty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(stage.crop->vigModeParam()->status(), 2);
    EXPECT_EQ(stage.crop->distortionModeParam()->status(), 2);
    for (QThread* t : threads)
        EXPECT_EQ(t, QThread::currentThread());

    // A lens change forgets both lookups.
    stage.crop->onLensInfoChanged();
    EXPECT_FALSE(stage.crop->vignettingCache().valid);
    EXPECT_EQ(stage.crop->distortionCache().result, 3);
}
