#include "raster/RasterTestStages.h"

#include "core/KsWorkPool.h"
#include "core/KsWriteLocker.h"
#include "image/KsImage.h"
#include "image/KsRenderQueue.h"
#include "pixel/KsPixelSpans.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);

struct RenderChain
{
    KsRefPtr<KsImage> image{new KsImage};
    KsRefPtr<TestSource> source;
    KsRefPtr<ShiftStage> shift;
    KsRefPtr<MixStage> mix;
    KsWorkPool pool;
    KsRenderQueue queue{"ImagePrefetcher"};
    std::mutex mutex;
    std::vector<int> percents;
    int finished = 0;

    RenderChain(int w, int h)
    {
        KsWriteLocker locker(image->lock());
        source = new TestSource(image.get(), locker, w, h);
        shift = new ShiftStage(image.get(), locker, 11);
        mix = new MixStage(image.get(), locker);
        shift->setSource(source.get(), locker);
        mix->setSource(shift.get(), locker);
        pool.setThreadCount(4, false);
        pool.addQueue(&queue);
        QObject::connect(&queue, &KsWorkQueue::progress, &queue,
                         [this](int percent, KsWorkRequestBase) {
                             std::lock_guard<std::mutex> l(mutex);
                             percents.push_back(percent);
                         },
                         Qt::DirectConnection);
        QObject::connect(&queue, &KsRenderQueue::prefetchFinished, &queue,
                         [this](KsImagePrefetchRequest) {
                             std::lock_guard<std::mutex> l(mutex);
                             ++finished;
                         },
                         Qt::DirectConnection);
    }
    ~RenderChain()
    {
        queue.cancelAll(true);
        queue.waitForIdle();
        pool.stop();
        processEvents();
    }
};

TEST(KsRenderQueue, PrefetchOfALevelReportsEachTileAndFinishes)
{
    RenderChain chain(1100, 700);
    KsImagePrefetchRequest rq;
    rq->setRaster(chain.mix.get(), 0);
    chain.queue.submit(KsWorkRequestBase(rq.body()));
    EXPECT_EQ(KsImageRequestBody::Finished, rq->waitForFinished(20000));
    chain.queue.waitForIdle();
    std::lock_guard<std::mutex> l(chain.mutex);
    EXPECT_EQ(15, rq->tileTotal());
    EXPECT_EQ(15, rq->finishedTiles());
    ASSERT_EQ(15u, chain.percents.size());
    std::vector<int> sorted = chain.percents;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(6, sorted.front());
    EXPECT_EQ(100, sorted.back());
    EXPECT_EQ(1, chain.finished);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column)
            EXPECT_TRUE(chain.mix->isTileValid(0, row, column, 3));
}

TEST(KsRenderQueue, CancelledOrFailedPrefetchEndsAndSaysSo)
{
    for (const bool fail : {false, true}) {
        RenderChain chain(600, 400);
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false;
        bool release = false;
        chain.source->gate = [&] {
            std::unique_lock<std::mutex> l(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(l, [&] { return release; });
        };
        chain.source->failing = fail;
        KsImagePrefetchRequest rq;
        rq->setRaster(chain.mix.get(), 0);
        chain.queue.submit(KsWorkRequestBase(rq.body()));
        {
            std::unique_lock<std::mutex> l(mutex);
            changed.wait(l, [&] { return inside; });
        }
        if (!fail)
            chain.queue.cancel(KsWorkRequestBase(rq.body()));
        {
            std::lock_guard<std::mutex> l(mutex);
            release = true;
        }
        changed.notify_all();
        EXPECT_EQ(KsImageRequestBody::Cancelled, rq->waitForFinished(20000)) << "fail " << fail;
        chain.queue.waitForIdle();
        std::lock_guard<std::mutex> l(chain.mutex);
        EXPECT_EQ(0, chain.finished);
        EXPECT_LT(rq->finishedTiles(), rq->tileTotal());
    }
}

TEST(KsRenderQueue, QImageOfALevelAndMetaTypes)
{
    RenderChain chain(600, 400);
    ASSERT_TRUE(KsRenderQueue::metaTypesRegistered());
    KsRenderQueue second("Histogram");
    const int id = QMetaType::type("KsImagePrefetchRequest");
    ASSERT_NE(0, id);
    void* created = QMetaType::create(id);
    EXPECT_FALSE(static_cast<KsImagePrefetchRequest*>(created)->isNull());
    QMetaType::destroy(id, created);

    KsImageToQImageRequest rq;
    rq->setRaster(chain.mix.get(), 1);
    chain.queue.submit(KsWorkRequestBase(rq.body()));
    ASSERT_EQ(KsImageRequestBody::Finished, rq->waitForFinished(20000));
    const QImage image = rq->image();
    ASSERT_EQ(QSize(300, 200), image.size());
    const DirectChain direct{chain.source.get(), chain.shift.get()};
    int bad = 0;
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 300; x += 5) {
            const KsPixel p = direct.mixed(x, y, 1);
            uint32_t want = 0;
            ksPixelsToArgb32(&p, &want, 1);
            bad += image.pixel(x, y) != want;
        }
    EXPECT_EQ(0, bad);
}

} // namespace
