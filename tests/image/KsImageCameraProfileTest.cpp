#include "raster/RasterTestStages.h"

#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "numerics/KsLUT.h"
#include "processing/stages/KsPackedRaster.h"
#include "raster/KsRectContents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);

// A monochrome DNG raster: each tile it computes goes through the image's
// camera profile.
KsRefPtr<KsPackedRaster> monochromeRaster(KsImage* image, KsWriteLocker& lock, int w, int h)
{
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(image, lock));
    r->setSourceKind(KsPackedRaster::MonoDngSource);
    r->setPixelFormat(1, false, 0, 1);
    r->setAutoProfile(KsColorProfile::nullProfile(), lock);
    r->setDimensions(w, h, lock);
    r->beginPyramid(lock);
    std::vector<uint16_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            row[size_t(x)] = uint16_t((x * 97 + y * 31) % 65536);
        r->putScanline(reinterpret_cast<const uint8_t*>(row.data()), w, lock);
    }
    r->endPyramid();
    return r;
}

// A profile whose response curves run from 0 to the gain.
KsCameraProfile responseProfile(float gain)
{
    KsSensorProfile sensor;
    KsLUT curve;
    curve.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
    for (int i = 0; i < curve.size(); ++i)
        curve.setY(i, 256.0f * gain * curve.x(i));
    for (int c = 0; c < 3; ++c)
        sensor.setResponseCurve(c, curve);
    sensor.setCurvesValid(true);
    sensor.setIso(100);
    // Each profile is a profile of its own, as files are.
    sensor.setId(KsGUID(true));
    KsCameraProfile profile;
    profile.adoptSensorProfile(sensor);
    return profile;
}

} // namespace

// Worker threads compute tiles under read holds while the GUI thread
// changes the profile under write holds; clean under ThreadSanitizer.
TEST(KsImageCameraProfile, ChangesWhileTilesComputeTakeTheWriteHold)
{
    KsRefPtr<KsImage> image(new KsImage);
    KsRefPtr<KsPackedRaster> raster;
    {
        KsWriteLocker lock(image->lock());
        raster = monochromeRaster(image.get(), lock, 600, 300);
    }
    std::atomic<bool> done{false};
    std::atomic<int> computed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            while (!done.load()) {
                KsReadLocker lock(image->lock());
                KsRectContents contents;
                contents.rect = KsRect(t * 200, 0, t * 200 + 200, 300);
                KsCalcStatus status;
                if (raster->calcChunky(contents, status, lock))
                    ++computed;
            }
        });
    for (int i = 0; i < 40; ++i) {
        KsWriteLocker lock(image->lock());
        image->setCameraProfile(responseProfile(i % 2 ? 0.5f : 1.0f), lock, false);
        image->setCameraProfileActive(i % 3 != 2, lock);
        raster->invalidate(lock);
    }
    // The workers keep computing until they have met the writes.
    while (computed.load() < 40)
        std::this_thread::yield();
    done = true;
    for (std::thread& w : workers)
        w.join();

    // What the tiles show afterwards follows the last profile.
    KsReadLocker lock(image->lock());
    EXPECT_TRUE(image->cameraProfile(lock).isEnabled());
    KsRectContents contents;
    contents.rect = KsRect(0, 0, 4, 1);
    KsCalcStatus status;
    KsRefPtr<KsChunkyData> got = raster->calcChunky(contents, status, lock);
    ASSERT_TRUE(got);
    const float v = float(97 * 3) / 256.0f;
    EXPECT_NEAR(std::sqrt(v / 256.0f) * 0.5f * 256.0f, got->pixelAt(0, 3)->r, 1e-2f) << "the last curve applies";
    lock.unlock();
    raster.reset();
    image.reset();
    processEvents();
}
