#include "ImageStackFixture.h"
#include "RenderTestImage.h"

#include "core/KsEx.h"
#include "image/manager/KsBrowserHook.h"
#include "image/manager/KsImagePrefetcher.h"
#include "image/manager/KsPreviewSaver.h"
#include "image/requests/KsImageRequestWaiter.h"
#include "color/KsColorProfile.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The services run on the global pool.
class GlobalPoolEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { KsWorkPool::instance()->setThreadCount(4, false); }
    void TearDown() override { KsWorkPool::instance()->stop(); }
};

[[maybe_unused]] ::testing::Environment* const g_rasterEnvironment =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);
[[maybe_unused]] ::testing::Environment* const g_poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlobalPoolEnvironment);

// Calls progress until it returns -1, as the image manager's loop does;
// gives up (a failure, not a hang) after a generous limit.
template <class Service>
std::vector<int> runToEnd(Service& service)
{
    std::vector<int> seen;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int p = service.progress();
        if (p == -1)
            return seen;
        seen.push_back(p);
        if (clock.elapsed() > 60000) {
            ADD_FAILURE() << "progress never returned -1";
            return seen;
        }
    }
}

// The pool thread that ran a request lets go of it just after the queue
// reports it done; the test's image must stay the last holder, so that
// the image is never released through the pool thread's posted release.
void waitForSoleOwner(const KsImageRef& image)
{
    QElapsedTimer clock;
    clock.start();
    while (image->currentRefCount() > 1 && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(1, image->currentRefCount());
}

TEST(KsImageRequestWaiter, FoldsReportsAndEndsOnFinishOrFailure)
{
    KsImagePrefetchRequest rq, other;
    KsImageRequestWaiter waiter;
    EXPECT_EQ(-1, waiter.progress(10)); // no request yet
    waiter.begin(rq.body());
    for (const int p : {8, 16, 25})
        waiter.report(p, rq.body());
    waiter.report(90, other.body());
    EXPECT_EQ(25, waiter.progress(1000));
    EXPECT_EQ(25, waiter.progress(10)); // nothing new: the last figure after the wait
    waiter.report(12, rq.body());
    EXPECT_EQ(25, waiter.progress(1000));
    waiter.finish(rq.body());
    EXPECT_EQ(-1, waiter.progress(1000));
    EXPECT_TRUE(waiter.hasFinished());
    EXPECT_TRUE(waiter.failureMessage().isEmpty());

    waiter.begin(rq.body());
    EXPECT_FALSE(waiter.hasFinished());
    waiter.fail(QStringLiteral("disk full"));
    EXPECT_EQ(-1, waiter.progress(1000));
    EXPECT_EQ(QStringLiteral("disk full"), waiter.failureMessage());
}

TEST(KsImagePrefetcher, OutputSizeFollowsTheScale)
{
    RenderTestImage shot(6000, 4000, false);
    KsRaster* raster = shot.source.get();
    const int last = raster->levelCount() - 1;
    const int smallest = std::max(raster->levelWidth(last), raster->levelHeight(last));
    const struct
    {
        double scale;
        int size;
    } cases[] = {{1.0, 6000}, {0.5, 3000}, {0.7, 6000}, {0.3, 1500}, {1e-6, smallest}};
    for (const auto& c : cases)
        EXPECT_EQ(c.size, KsImagePrefetcher::outputSize(shot.image, c.scale)) << c.scale;
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(KsImagePrefetcher::outputSize(shot.image, bad), KsEx) << bad;
    EXPECT_THROW(KsImagePrefetcher::outputSize(KsImageRef(), 1.0), KsEx);
    EXPECT_THROW(KsImagePrefetcher::outputSize(KsImageRef(new KsImage), 1.0), KsEx);
}

TEST(KsImagePrefetcher, FillsTheCacheAndAFullCacheFinishesAtOnce)
{
    RenderTestImage shot(1024, 768);
    auto owned = std::make_unique<KsImagePrefetcher>();
    KsImagePrefetcher& prefetcher = *owned;
    EXPECT_EQ(QStringLiteral("ImagePrefetcher"), prefetcher.queue()->name());
    prefetcher.start(shot.image, KsImagePrefetcher::outputSize(shot.image, 1.0));
    const std::vector<int> seen = runToEnd(prefetcher);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (const int p : seen)
        EXPECT_TRUE(p >= 0 && p <= 100) << p;
    EXPECT_TRUE(prefetcher.hasFinished());
    for (KsRaster* raster : shot.rasters())
        EXPECT_TRUE(RenderTestImage::allTilesValid(raster, 0));

    prefetcher.start(shot.image, 1024);
    EXPECT_EQ(-1, prefetcher.progress());
    EXPECT_TRUE(prefetcher.hasFinished());
    owned.reset();
    waitForSoleOwner(shot.image);
}

// A render's prefetch keeps the top raster's tiles and the stage tiles
// that were there before; the ones it made below the top are gone once read,
// and the top holds the same pixels as the direct chain.
TEST(KsImagePrefetcher, ARenderReleasesTheStagesBelowTheTopItMade)
{
    RenderTestImage shot(1024, 768);
    KsRefPtr<KsChunkyData> before;
    {
        KsReadLocker locker(shot.image->lock());
        KsRectContents contents;
        contents.rect = KsRect(0, 0, 256, 256);
        KsCalcStatus status;
        status.requiredQuality = 3;
        before = shot.shift->calcChunky(contents, status, locker);
    }
    auto owned = std::make_unique<KsImagePrefetcher>();
    owned->start(shot.image, KsImagePrefetcher::outputSize(shot.image, 1.0), true);
    runToEnd(*owned);
    EXPECT_TRUE(owned->hasFinished());
    EXPECT_TRUE(RenderTestImage::allTilesValid(shot.mix.get(), 0));
    EXPECT_TRUE(shot.shift->isTileValid(0, 0, 0, 3));
    int made = 0;
    for (KsRaster* raster : {static_cast<KsRaster*>(shot.shift.get()), static_cast<KsRaster*>(shot.source.get())})
        for (int row = 0; row < raster->tilesDown(0); ++row)
            for (int column = 0; column < raster->tilesAcross(0); ++column)
                made += !raster->isTileValid(0, row, column, 3);
    // All but the shift's first tile and the source tile it was made from;
    // two readers making one tile at once may leave a late copy, which a
    // loaded machine does more often (a copy is only cache, never wrong).
    EXPECT_GE(made, 2 * 12 - 2 - 4);
    EXPECT_LE(made, 2 * 12 - 2);

    const DirectChain direct{shot.source.get(), shot.shift.get()};
    const KsRect whole(0, 0, 1024, 768);
    KsReadLocker locker(shot.image->lock());
    KsRectContents contents;
    contents.rect = whole;
    contents.edgeMode = 1;
    KsCalcStatus status;
    status.requiredQuality = 0;
    const KsRefPtr<KsChunkyData> top = shot.mix->calcChunky(contents, status, locker);
    EXPECT_EQ(3, status.quality);
    EXPECT_EQ(0, mismatches(top, whole, [&](int x, int y) { return direct.mixed(x, y, 0); }));
    locker.unlock();
    owned.reset();
    waitForSoleOwner(shot.image);
}

// A top tile that falls short of full quality is made again by the
// render's prefetch: it ends with every top tile at full quality, and the
// stage tiles below that the short tiles read are released too.
TEST(KsImagePrefetcher, ARenderMakesAShortTileAgainAndReleasesItsSources)
{
    RenderTestImage shot(1024, 768);
    shot.mix->shortTiles = 1;
    auto owned = std::make_unique<KsImagePrefetcher>();
    owned->start(shot.image, KsImagePrefetcher::outputSize(shot.image, 1.0), true);
    runToEnd(*owned);
    EXPECT_TRUE(owned->hasFinished());
    EXPECT_LE(shot.mix->shortTiles.load(), 0);
    EXPECT_TRUE(RenderTestImage::allTilesValid(shot.mix.get(), 0));
    int kept = 0;
    for (int row = 0; row < shot.shift->tilesDown(0); ++row)
        for (int column = 0; column < shot.shift->tilesAcross(0); ++column)
            kept += shot.shift->isTileValid(0, row, column, 3);
    // Late copies of tiles two readers made at once may stay (see above).
    EXPECT_LE(kept, 4);
    owned.reset();
    waitForSoleOwner(shot.image);
}

// Cancelled from outside or failing in a tile: progress keeps returning
// while the tile is held, then -1, and the service says why it ended.
template <class Service, class Start>
void expectEndsWithoutResult(Start start)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing" : "cancelled");
        RenderTestImage shot(600, 400);
        RenderTestImage::Gate gate;
        gate.install(shot.source.get());
        shot.source->failing = fail;
        auto owned = std::make_unique<Service>();
        Service& service = *owned;
        start(service, shot.image);
        gate.waitInside();
        EXPECT_EQ(0, service.progress()); // a held tile does not hold the caller
        if (!fail)
            service.queue()->cancelAll(false);
        gate.open();
        runToEnd(service);
        EXPECT_FALSE(service.hasFinished());
        const QString why = service.failureMessage();
        EXPECT_EQ(fail ? QStringLiteral("TestSource: computation failed")
                       : QStringLiteral("The request was cancelled."),
                  why);
        owned.reset();
        waitForSoleOwner(shot.image);
    }
}

TEST(KsImagePrefetcher, CancelledOrFailingPrefetchEndsTheWait)
{
    expectEndsWithoutResult<KsImagePrefetcher>(
        [](KsImagePrefetcher& p, const KsImageRef& image) { p.start(image, 600); });
}

TEST(KsPreviewSaver, CancelledOrFailingRenderEndsTheWait)
{
    KsBrowserHook recording;
    int stored = 0;
    recording.insertRenderedPreview = [&](const QString&, const QImage&, int, const QByteArray&, bool,
                                          const KsColorProfileRef&, bool) { ++stored; };
    ksSetBrowserHook(recording);
    expectEndsWithoutResult<KsPreviewSaver>([](KsPreviewSaver& s, const KsImageRef& image) { s.start(image); });
    ksSetBrowserHook(KsBrowserHook());
    EXPECT_EQ(0, stored);
}

TEST(KsImagePrefetcher, DeletingWhileATileRunsWaitsForIt)
{
    RenderTestImage shot(600, 400);
    RenderTestImage::Gate gate;
    gate.install(shot.source.get());
    auto prefetcher = std::make_unique<KsImagePrefetcher>();
    prefetcher->start(shot.image, 600);
    gate.waitInside();
    std::atomic<bool> opened{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        opened = true;
        gate.open();
    });
    prefetcher.reset();
    EXPECT_TRUE(opened.load());
    opener.join();
    waitForSoleOwner(shot.image);
}

struct StoredPreview
{
    QString path;
    QImage image;
    int size = 0;
    QByteArray fingerprint;
    bool proxy = true;
    KsColorProfileRef profile;
    bool skip1920 = true;
};

class KsPreviewSaverTest : public ImageStackTest
{
protected:
    void SetUp() override
    {
        ImageStackTest::SetUp();
        KsBrowserHook hook;
        hook.insertRenderedPreview = [this](const QString& path, const QImage& image, int size,
                                            const QByteArray& fingerprint, bool proxy,
                                            const KsColorProfileRef& profile, bool skip) {
            std::lock_guard<std::mutex> l(m_mutex);
            stored.push_back({path, image, size, fingerprint, proxy, profile, skip});
        };
        ksSetBrowserHook(hook);
    }
    void TearDown() override
    {
        ksSetBrowserHook(KsBrowserHook());
        ImageStackTest::TearDown();
    }

    static QByteArray fingerprintOf(KsImage* image)
    {
        KsReadLocker locker(image->lock());
        KsXMP packet;
        image->writeSettings(kXmpNsSv, packet, KsSettingsGroups::all(), locker);
        return packet.namespaceDigest(kXmpNsSv);
    }

    void save(const KsImageRef& image)
    {
        KsPreviewSaver saver;
        saver.start(image);
        runToEnd(saver);
        EXPECT_TRUE(saver.hasFinished()) << saver.failureMessage().toStdString();
    }
    void saveAndSettle(const KsImageRef& image)
    {
        save(image);
        waitForSoleOwner(image);
    }

    std::mutex m_mutex;
    std::vector<StoredPreview> stored;
};

TEST_F(KsPreviewSaverTest, StoresOneUnrotatedAdobeRgbPreviewWithTheSettingsFingerprint)
{
    KsRefPtr<KsImage> image = open(rawFile());
    image->metadataRecord().tiff.Orientation.set(KsMeta_tiff::OrientationEnum(6), 1000);
    int width = 0, height = 0;
    {
        KsReadLocker locker(image->lock());
        KsRaster* top = image->activeLayer()->topRaster();
        width = top->levelWidth(0);
        height = top->levelHeight(0);
    }
    saveAndSettle(image);
    ASSERT_EQ(1u, stored.size());
    const StoredPreview first = stored.front();
    EXPECT_EQ(image->metadataRecord().output.path, first.path);
    EXPECT_EQ(QSize(width, height), first.image.size());
    EXPECT_EQ(1920, first.size);
    EXPECT_FALSE(first.fingerprint.isEmpty());
    EXPECT_EQ(fingerprintOf(image.get()), first.fingerprint);
    EXPECT_FALSE(first.proxy);
    EXPECT_FALSE(first.skip1920);
    ASSERT_TRUE(first.profile);
    EXPECT_EQ(KsColorProfile::adobeRGB().get(), first.profile.get());

    saveAndSettle(image);
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ(first.fingerprint, stored[1].fingerprint);

    switchOn(image.get(), {QStringLiteral("BlackAndWhite")});
    saveAndSettle(image);
    ASSERT_EQ(3u, stored.size());
    EXPECT_NE(first.fingerprint, stored[2].fingerprint);
    EXPECT_EQ(fingerprintOf(image.get()), stored[2].fingerprint);
}

} // namespace
