/*
 * Exercises an image document from outside: which raster is active as stages come and go, the
 * notices it sends, where it is deleted, and its camera profile, thumbnails and Photoshop
 * sessions. The tests open a JPEG through the fixture, or build an image over a synthetic source
 * that records which levels are asked for. The lambdas are connected without a receiver and so run
 * within the emitting call, which lets a counter be checked right after the call that should
 * change it. Where the end of an image matters, the test drops its handle and then delivers the
 * posted events itself.
 */
#include "ImageStackFixture.h"
#include "raster/RasterTestStages.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "image/document/KsPhotoshopSession.h"
#include "image/viewport/KsViewportRaster.h"
#include "params/KsPresetManager.h"
#include "color/KsColorProfile.h"
#include "processing/stages/KsPackedRaster.h"
#include "support/ExceptionMessage.h"

#include <QThread>

#include <atomic>
#include <thread>

namespace {

// Remembers the finest level it was asked for.
class LevelSource : public TestSource
{
public:
    LevelSource(KsImageCore* image, KsReadLocker& lock, int width, int height) : TestSource(image, lock, width, height)
    {
    }
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override
    {
        int seen = finest.load();
        // Keeps the minimum without a lock, since tiles may be computed on several threads. A
        // failed exchange reloads seen: with level 4 against a stored 5, if another thread stores
        // 3 first, seen becomes 3 and the loop ends without overwriting it.
        while (level < seen && !finest.compare_exchange_weak(seen, level)) {
        }
        TestSource::calcRectContentsImpl(level, rect, destination, status, lock);
    }
    // Starts above the levels in use, so the first request replaces it.
    std::atomic<int> finest{1000};
};

// Builds an image without a file. The pointer handed out through source is not owned by the caller
// and is good for as long as the image keeps the raster.
KsRefPtr<KsImage> imageOver(int width, int height, LevelSource** source = nullptr)
{
    KsRefPtr<KsImage> image(new KsImage);
    KsWriteLocker locker(image->lock());
    KsRefPtr<LevelSource> raster(new LevelSource(image.get(), locker, width, height));
    image->setBaseRaster(raster.get(), locker);
    if (source)
        *source = raster.get();
    return image;
}

// Counts through pointers into the test, because the image deletes its sessions and the end of one
// has to be seen after the object is gone.
class FakeSession : public KsPhotoshopSession
{
public:
    FakeSession(int* sent, int* ended) : m_sent(sent), m_ended(ended) {}
    ~FakeSession() override { ++*m_ended; }
    void send(KsStatus*) override { ++*m_sent; }

private:
    int* m_sent;
    int* m_ended;
};

} // namespace

TEST_F(ImageStackTest, ActiveRasterFollowsTheStack)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    ASSERT_NE(image->viewportRaster(), nullptr);
    // With no stage switched on, the layer itself is the active raster; once stages are on, it is
    // the layer's top raster.
    EXPECT_EQ(image->viewportRaster()->source(), image->activeLayer());
    EXPECT_EQ(image->activeRaster(), image->activeLayer());
    EXPECT_EQ(image->activeLayer(), image->baseLayer());

    int changes = 0;
    QObject::connect(image.get(), &KsImage::activeRasterChanged, [&](KsImage* which) {
        EXPECT_EQ(which, image.get());
        ++changes;
    });
    switchOn(image.get(), {"NoiseReduction", "Crop"});
    KsLayer* layer = image->activeLayer();
    EXPECT_EQ(image->activeRaster(), layer->topRaster());
    // Two stages switched on in one step give one notice, not one for each.
    EXPECT_EQ(changes, 1);

    changes = 0;
    {
        KsWriteLocker locker(image->lock());
        // Not the active raster: nothing changes.
        image->deactivateStage("KsNoiseRaster", 0, locker);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(image->activeRaster()->className(), QString("KsCropRaster"));
        // The active one: the top raster takes its place, once.
        image->deactivateStage("KsCropRaster", 2, locker);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(image->activeRaster(), layer->topRaster());
        // With both stages off, the top of the stack is its base, and the layer reads from that
        // directly.
        EXPECT_EQ(image->activeRaster(), layer->baseRaster());
        EXPECT_EQ(image->viewportRaster()->source(), layer);
        EXPECT_EQ(layer->source(), layer->baseRaster());
    }

    changes = 0;
    // The base raster is already active at this point, so setting it again sends nothing; going to
    // the layer is a change.
    image->setActiveRasterUnlocked(layer->baseRaster());
    EXPECT_EQ(changes, 0);
    image->setActiveRasterUnlocked(layer);
    EXPECT_EQ(changes, 1);
}

TEST_F(ImageStackTest, StageChangesFromAnotherThreadKeepTheActiveRasterInTheStack)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    switchOn(image.get(), {"Crop"});
    std::thread other([&] {
        KsWriteLocker locker(image->lock());
        image->deactivateStage("KsCropRaster", 2, locker);
    });
    // The test holds no lock while it waits here, or the other thread could never get its write
    // lock and the join would not return.
    other.join();
    KsReadLocker locker(image->lock());
    EXPECT_EQ(image->activeRaster(), image->activeLayer()->baseRaster());
}

TEST_F(ImageStackTest, SignalsCarryAHandle)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    int status = 0;
    int contents = 0;
    QObject::connect(image.get(), &KsImage::statusChanged, [&](KsImageRef ref) {
        EXPECT_EQ(ref.get(), image.get());
        ++status;
    });
    QObject::connect(image.get(), &KsImage::contentsChanged, [&](KsImageRef ref) {
        EXPECT_EQ(ref.get(), image.get());
        ++contents;
    });
    // Brings the image to a known state, whatever opening left, before the counter is reset.
    image->setModified(false);
    status = 0;
    image->setModified(false);
    EXPECT_EQ(status, 0);
    image->setModified(true);
    EXPECT_EQ(status, 1);
    image->setModified(false);
    image->setPreview(QImage(), true);
    // The count goes from 1 to 2 with setModified(false) and to 3 with the preview. Repeating the
    // same call adds to contentsChanged alone, which ends at 2.
    EXPECT_EQ(status, 3);
    image->setPreview(QImage(), true);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(contents, 2);
    // The handle type has to be registered under this name for signals that carry it to be queued
    // between threads.
    EXPECT_GE(QMetaType::type("KsImageRef"), int(QMetaType::User));
}

TEST_F(ImageStackTest, LastHandleDroppedOnAnotherThreadDeletesOnTheImageThread)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    QThread* deletedOn = nullptr;
    QObject::connect(image.get(), &QObject::destroyed, [&] { deletedOn = QThread::currentThread(); });
    // The handle is moved into the closure, so the test's thread keeps none and the last reference
    // goes on the other thread. The lambda is mutable because it clears its own capture.
    std::thread pool([held = std::move(image)]() mutable { held = KsRefPtr<KsImage>(); });
    pool.join();
    // The join comes first, so the pointer can be read without a race; the deletion is still
    // waiting for this thread's event queue.
    EXPECT_EQ(deletedOn, nullptr);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(deletedOn, QThread::currentThread());
}

TEST_F(ImageStackTest, CameraProfileIdentities)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    int emitted = 0;
    QObject::connect(image.get(), &KsImage::cameraProfileChanged, [&] {
        // The hold is released: a listener can take the lock for writing.
        KsWriteLocker inner(image->lock());
        ++emitted;
    });
    KsWriteLocker locker(image->lock());
    KsCameraProfile same(image->cameraProfile(locker));
    image->setAsShotEstimateComputed(true);
    // A copy of the current profile has the same identity: no notice is sent, and the as-shot
    // estimate is not discarded.
    image->setCameraProfile(same, locker, true);
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(image->asShotEstimateComputed());

    KsCameraProfile other;
    auto* illum = new KsIllumProfile;
    KsIllumProfile::Info info(2);
    info.setId(KsGUID(true));
    illum->setInfo(info);
    other.appendIllumProfile(illum);
    other.selectIllumProfile(info.type(), info.name());
    // The next step needs a profile of another identity; with equal ids it would repeat the case
    // above.
    ASSERT_FALSE(other.illumProfile().info().id() == image->cameraProfile(locker).illumProfile().info().id());
    image->setCameraProfile(other, locker, true);
    EXPECT_EQ(emitted, 1);
    EXPECT_FALSE(image->asShotEstimateComputed());
    EXPECT_TRUE(image->cameraProfile(locker).isEnabled());

    // Switching: nothing for the same state, else a notice.
    image->setAsShotEstimateComputed(true);
    // The profile is already enabled, as checked just before, so this is the same state.
    image->setCameraProfileActive(true, locker);
    EXPECT_EQ(emitted, 1);
    EXPECT_TRUE(image->asShotEstimateComputed());
    image->setCameraProfileActive(false, locker);
    EXPECT_EQ(emitted, 2);
    EXPECT_FALSE(image->asShotEstimateComputed());
}

TEST_F(ImageStackTest, Thumbnails)
{
    LevelSource* source = nullptr;
    KsRefPtr<KsImage> image = imageOver(6000, 4000, &source);
    // thumbnail() hands out a stored thumbnail and renders none itself, so a new image has nothing
    // to give.
    EXPECT_TRUE(image->thumbnail(160, KsColorProfile::adobeRGB(), false).isNull());

    const QImage upright = image->renderThumbnail(160, KsColorProfile::adobeRGB(), false, true);
    ASSERT_FALSE(upright.isNull());
    // 6000 x 4000 halves to 375 x 250, the first level with a side under 320.
    EXPECT_EQ(source->finest.load(), 4);
    // The bound is twice the size asked for. The 375 x 250 level is still wider than that, so it
    // is reduced once more after it has been read.
    EXPECT_LT(std::max(upright.width(), upright.height()), 320);
    EXPECT_GT(upright.width(), upright.height());

    // Orientation 6 is a quarter turn, so a rendering that applies it swaps width and height.
    image->metadataRecord().tiff.Orientation.set(KsMeta_tiff::OrientationEnum(6), 1);
    const QImage turned = image->renderThumbnail(160, KsColorProfile::adobeRGB(), true, true);
    EXPECT_EQ(turned.size(), upright.size().transposed());

    image->updateThumbnail();
    const QImage cached = image->thumbnail(80, KsColorProfile::adobeRGB(), true);
    ASSERT_FALSE(cached.isNull());
    EXPECT_LT(cached.width(), 160);
    EXPECT_GT(cached.height(), cached.width());
    // Setting a preview also drops the stored thumbnail.
    image->setPreview(QImage(), false);
    EXPECT_TRUE(image->thumbnail(160, KsColorProfile::adobeRGB(), false).isNull());

    // Tiles computed before would still be served and hide the failure, so the source is
    // invalidated once it is set to fail.
    source->failing = true;
    {
        KsWriteLocker locker(image->lock());
        source->invalidate(locker);
    }
    EXPECT_TRUE(image->renderThumbnail(160, KsColorProfile::adobeRGB(), false, false).isNull());
    // The previews' rendering says why.
    EXPECT_FALSE(messageOf([&] { image->renderToQImage(160, KsColorProfile::adobeRGB()); }).isEmpty());
}

TEST_F(ImageStackTest, PhotoshopSessions)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    EXPECT_FALSE(messageOf([&] { image->sendToPhotoshop(nullptr); }).isEmpty());
    int fileSent = 0, fileEnded = 0, filterSent = 0, filterEnded = 0;
    // The image takes ownership of the session. A filter job is used for sending as long as there
    // is no file job, which goes before it.
    image->setFilterJob(new FakeSession(&filterSent, &filterEnded));
    image->sendToPhotoshop(nullptr);
    EXPECT_EQ(filterSent, 1);
    image->setFileJob(new FakeSession(&fileSent, &fileEnded));
    image->sendToPhotoshop(nullptr);
    EXPECT_EQ(fileSent, 1);
    EXPECT_EQ(filterSent, 1);
    image->setFileJob(new FakeSession(&fileSent, &fileEnded));
    EXPECT_EQ(fileEnded, 1);
    image = KsRefPtr<KsImage>();
    QCoreApplication::sendPostedEvents();
    // One file session ended when it was replaced and the second with the image.
    EXPECT_EQ(fileEnded, 2);
    EXPECT_EQ(filterEnded, 1);
}
