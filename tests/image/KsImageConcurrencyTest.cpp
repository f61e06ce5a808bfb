#include "ImageStackFixture.h"

#include "core/KsWorkPool.h"
#include "image/manager/KsRenderQueue.h"
#include "image/requests/KsImagePrefetchRequestBody.h"
#include "image/viewport/KsViewportRaster.h"

// While the pool computes a raw image's tiles, the GUI thread switches
// stages, reads and writes settings and resets them: nothing may crash,
// deadlock or race (run under ThreadSanitizer).
TEST_F(ImageStackTest, StageChangesWhileThePoolComputesTiles)
{
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.width = 1024;
    fixture.height = 768;
    fixture.value = [](int r, int c, int) { return uint16_t(600 + (r * 37 + c * 11) % 9000); };
    const QString path = dir.filePath(QStringLiteral("large.dng"));
    ASSERT_TRUE(fixture.write(path));
    KsRefPtr<KsImage> image = open(path);

    KsWorkPool pool;
    KsRenderQueue queue{"StageStress"};
    pool.setThreadCount(3, false);
    pool.addQueue(&queue);

    const char* const toggled[] = {"BlackAndWhite", "Crop", "Vignetting", "PlainCA", "Sharpening", "ColorEnhancement"};
    // A fixed number of rounds, not a time budget: under a sanitizer on a
    // busy machine one round can take seconds.
    const int rounds = 16;
    for (int round = 0; round < rounds; ++round) {
        for (int level = 0; level < 3; ++level) {
            KsImagePrefetchRequest request;
            request->setImage(image);
            request->setSize(1 << (11 - 2 * level));
            queue.submit(KsWorkRequestBase(request.body()));
        }
        KsXMP packet;
        for (int i = 0; i < 6; ++i)
            packet.setBool(kXmpNsSv, toggled[i], ((round >> i) & 1) != 0);
        apply(image.get(), packet);
        {
            KsReadLocker locker(image->lock());
            KsXMP written;
            image->writeSettings(kXmpNsSv, written, KsSettingsGroups::all(), locker);
        }
        if (round % 7 == 0) {
            KsWriteLocker locker(image->lock());
            KsRefPtr<KsPreset> preset;
            image->resetSettings(locker, preset);
        }
        QCoreApplication::processEvents();
    }
    queue.cancelAll(true);
    queue.waitForIdle();

    // After the storm the image still takes settings and reports exactly
    // them, and a full prefetch of the last stack completes.
    KsXMP last;
    for (int i = 0; i < 6; ++i)
        last.setBool(kXmpNsSv, toggled[i], i % 2 == 0);
    apply(image.get(), last);
    {
        KsReadLocker locker(image->lock());
        KsXMP written;
        image->writeSettings(kXmpNsSv, written, KsSettingsGroups::all(), locker);
        for (int i = 0; i < 6; ++i) {
            bool on = i % 2 != 0;
            EXPECT_TRUE(written.getBool(kXmpNsSv, toggled[i], on)) << toggled[i];
            EXPECT_EQ(on, i % 2 == 0) << toggled[i];
        }
    }
    KsImagePrefetchRequest final;
    final->setImage(image);
    final->setSize(256);
    queue.submit(KsWorkRequestBase(final.body()));
    EXPECT_EQ(final->waitForFinished(120000), KsImageRequestBody::Finished);
    EXPECT_EQ(final->finishedTiles(), final->tileTotal());
    pool.stop();
    QCoreApplication::sendPostedEvents();
}
