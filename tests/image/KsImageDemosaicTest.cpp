// The demosaic stage of an opened raw image: highlight recovery of its
// tiles from the image's clip mask, and what a camera-profile change does.
#include "formats/imageio/DngFixture.h"
#include "SampleFolder.h"

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsRawRaster.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsLayer.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The tile cache and the application object are shared by the whole process, so both steps of the
// setup check first whether they have been done. Several environments of this kind can then be
// registered in one test program, in any order.
class DemosaicEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv for its whole life, so they are
        // static rather than locals of this call.
        static int argc = 1;
        static char name[] = "test_image";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // A tile size of zero is taken to mean that the cache has not been configured; a cache set
        // up earlier keeps its sizes.
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(192) << 20, 524288);
    }
};

// The initialiser registers the environment before the tests run, and the test framework takes
// ownership of the object. Nothing reads the variable, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DemosaicEnvironment);

// A mosaic DNG of 128 x 96 photosites: a gentle gradient with a disc in
// which the green photosites (and, in its core, all of them) reach the
// white level.
struct ClippedImage
{
    // Declared before the image, so it is destroyed after it and the DNG stays on disk as long as
    // the image may read it.
    QTemporaryDir dir;
    KsRefPtr<KsImage> image{new KsImage};
    // Not owned: it points into the image's base layer and is valid while the image is held. It
    // stays null if the base raster is of another type, which is why the tests assert it before
    // use.
    KsRGGBConverter* converter = nullptr;

    ClippedImage()
    {
        ksRegisterStageRasters();
        DngFixture fixture;
        fixture.width = 128;
        fixture.height = 96;
        // Photosites with an odd r + c are green. In row 48, column 74 has d = 10 and is not
        // green, so it gets 2000 + 1920 + 2220 = 6140, while its neighbour in column 75 is green
        // with d = 11 and gets 16383. The gradient peaks near 11000, so outside the disc nothing
        // comes close to the white level.
        fixture.value = [](int r, int c, int) {
            const double d = std::hypot(r - 48.0, c - 64.0);
            const bool green = (r + c) % 2 == 1;
            if (d < 8.0 || (d < 16.0 && green))
                return uint16_t(16383);
            return uint16_t(2000 + 40 * r + 30 * c + (green ? 1500 : 0));
        };
        const QString path = dir.filePath(QStringLiteral("clipped.dng"));
        // An ASSERT returns from its function and cannot be used in a constructor; a failed write
        // is reported here, and the tests stop at their own check of the converter.
        EXPECT_TRUE(fixture.write(path));
        image->openFile(path, -1, nullptr, nullptr);
        KsReadLocker lock(image->lock());
        converter = qobject_cast<KsRGGBConverter*>(image->baseLayer()->baseRaster());
    }
    // The handle is dropped first and the posted events are delivered next, so that a deletion
    // left to the event queue is done before the temporary directory goes.
    ~ClippedImage()
    {
        image = KsRefPtr<KsImage>();
        QCoreApplication::sendPostedEvents();
    }

    // Renders a rectangle of level 0 into a new buffer, so a tile fetched earlier keeps its pixels
    // when the image's state changes. The converter must not be null, and the calculation's status
    // is not passed on.
    KsRefPtr<KsChunkyData> tile(const KsRect& rect)
    {
        KsReadLocker lock(image->lock());
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        KsCalcStatus status;
        converter->calcRectContents(0, rect, out, status, lock);
        return out;
    }
};

TEST(KsImageDemosaic, TilesChangeOnlyAroundClippedPixels)
{
    ClippedImage clipped;
    ASSERT_TRUE(clipped.converter);
    ASSERT_EQ(clipped.converter->levelWidth(0), 128);
    const KsRect rect(0, 0, 128, 96);
    const KsRefPtr<KsChunkyData> recovered = clipped.tile(rect);
    clipped.image->setClipMasksEnabled(false);
    const KsRefPtr<KsChunkyData> plain = clipped.tile(rect);

    float clip[4];
    clipped.converter->clipLevels(clip);
    // Clipping is judged on the plain tile, since recovery may have altered the other one. For a
    // clip level of 256 a channel counts as clipped above 238.08, which takes in interpolated
    // values just short of the level.
    auto clippedAt = [&](int x, int y) {
        const KsPixel& p = *plain->pixelAt(y, x);
        return p.r > 0.93f * clip[0] || p.g > 0.93f * clip[1] || p.b > 0.93f * clip[2];
    };
    int changed = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            const KsPixel& a = *recovered->pixelAt(y, x);
            const KsPixel& b = *plain->pixelAt(y, x);
            // Without recovery the fourth channel is 256 everywhere. It takes part in the
            // comparison below, so a pixel whose marker alone differs counts as changed.
            EXPECT_EQ(b.a, 256.0f);
            if (a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a)
                continue;
            ++changed;
            // Rebuilt pixels carry their marker; the mask reaches two
            // pixels beyond the clipped ones, the seam smoothing one more.
            bool near = false;
            // The reach of 3 is the mask's two pixels plus one for the smoothing. At x = 0 the
            // window starts at u = -3, and the bounds are tested before clippedAt so that no pixel
            // outside the tile is read.
            for (int dy = -3; dy <= 3 && !near; ++dy)
                for (int dx = -3; dx <= 3 && !near; ++dx) {
                    const int u = x + dx, v = y + dy;
                    near = u >= 0 && v >= 0 && u < 128 && v < 96 && clippedAt(u, v);
                }
            EXPECT_TRUE(near) << x << "," << y;
        }
    // Two identical tiles would pass the loop above without a single check of the neighbourhood,
    // so at least one change is required.
    EXPECT_GT(changed, 0);
    // Far from the disc nothing differs, and the corner tile is the plain
    // demosaic exactly.
    const KsPixel& corner = *recovered->pixelAt(2, 2);
    // Pixel (2, 2) lies about 77 pixels from the disc's centre, against a radius of 16.
    EXPECT_EQ(corner.r, plain->pixelAt(2, 2)->r);
}

TEST(KsImageDemosaic, CameraProfileChangeDropsTilesAndFetchesClipLevels)
{
    ClippedImage clipped;
    ASSERT_TRUE(clipped.converter);
    clipped.tile(KsRect(0, 0, 16, 16));
    float before[4];
    clipped.converter->clipLevels(before);
    const KsPixel sensor = clipped.image->sensorClipLevels();
    EXPECT_EQ(before[0], sensor.r);
    EXPECT_EQ(before[1], sensor.g);
    EXPECT_EQ(before[2], sensor.b);
    EXPECT_EQ(before[3], 256.0f);

    // The generation number stands for the validity of computed tiles: it has to grow when the
    // profile is switched, or tiles made under the old profile could still be taken for current.
    const uint64_t generation = clipped.converter->generation();
    bool active = false;
    {
        // The state is read and inverted under one hold, so the switch is a real change whichever
        // state the image opened with. The second block puts the first state back before the
        // levels are read again.
        KsWriteLocker lock(clipped.image->lock());
        active = clipped.image->cameraProfile(lock).isEnabled();
        clipped.image->setCameraProfileActive(!active, lock);
    }
    EXPECT_GT(clipped.converter->generation(), generation);
    {
        KsWriteLocker lock(clipped.image->lock());
        clipped.image->setCameraProfileActive(active, lock);
    }
    clipped.tile(KsRect(0, 0, 16, 16));
    float after[4];
    clipped.converter->clipLevels(after);
    EXPECT_EQ(after[1], clipped.image->sensorClipLevels().g);

    // The green-balance setting becomes the active sensor profile's switch.
    KsReadLocker lock(clipped.image->lock());
    // Both values are written in turn, so at least one pass changes the setting, whatever it was
    // before.
    for (bool on : {false, true}) {
        auto* settings = static_cast<KsRGGBConverter::Settings*>(clipped.converter->settings());
        {
            // The settings have a mutex of their own besides the image's lock; it is held for the
            // write alone and released before settingsToParams runs.
            KsMutexLocker hold(settings->mutex());
            settings->balanceGreens = on;
        }
        clipped.converter->settingsToParams(lock);
        EXPECT_EQ(clipped.image->cameraProfile(lock).sensorProfile().equaliseGreens(), on);
    }
}
} // namespace

namespace
{
// Photosites wider than high: the stage is stretched, and its tiles are
// recovered on the unstretched grid, one mask pixel to two level-0 pixels.
// A DNG whose DefaultScale stretches 832 x 624 photosites by 1.5, and the
// DC120's photosites (1.53 times wider than high) where the sample folder
// has them.
TEST(KsImageDemosaic, StretchedImageRecoversOnTheUnstretchedGrid)
{
    ksRegisterStageRasters();
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.width = 832;
    fixture.height = 624;
    fixture.defaultScale[0] = 1.5f;
    fixture.value = [](int r, int c, int) {
        // The disc is centred on column 700, which the stretch moves to 700 * 1.5 = 1050. The
        // gradient ends at about 12900, below the 16383 of the disc.
        return uint16_t(std::hypot(r - 500.0, c - 700.0) < 60.0 ? 16383 : 1500 + 9 * r + 7 * c);
    };
    const QString stretched = dir.filePath(QStringLiteral("stretched.dng"));
    ASSERT_TRUE(fixture.write(stretched));
    struct Case
    {
        QString path;
        int width, height;
    };
    // The stretch applies to the width alone: 832 * 1.5 = 1248, and the height stays 624.
    std::vector<Case> cases = {{stretched, 1248, 624}};
    const QString dc120 = ksSamplePath(QStringLiteral("raw/Kodak/DC120_P003908.KDC"));
    if (QFileInfo::exists(dc120))
        cases.push_back({dc120, 1272, 954});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        KsRefPtr<KsImage> image(new KsImage);
        image->openFile(c.path, -1, nullptr, nullptr);
        {
            KsReadLocker lock(image->lock());
            auto* converter = qobject_cast<KsRGGBConverter*>(image->baseLayer()->baseRaster());
            ASSERT_TRUE(converter);
            EXPECT_EQ(converter->levelWidth(0), c.width);
            EXPECT_EQ(converter->levelHeight(0), c.height);
            EXPECT_NE(converter->pixelAspectRatio(), 1.0f);
            EXPECT_EQ(image->clipMaskScale(0, lock), 2);
            KsRefPtr<KsChunkyData> out = KsChunkyData::create(256, 256);
            KsCalcStatus status;
            // For the DNG this tile covers columns 992 to 1247 and rows 368 to 623, so it contains
            // most of the clipped disc and touches the image's right and bottom edges, where the
            // mapping to the unstretched grid ends.
            converter->calcRectContents(0, KsRect(c.width - 256, c.height - 256, c.width, c.height), out, status, lock);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    ASSERT_TRUE(std::isfinite(out->pixelAt(y, x)->g)) << x << "," << y;
        }
        // The locker above refers to the image's own lock, so its scope has to close before the
        // last handle is dropped.
        image = KsRefPtr<KsImage>();
        QCoreApplication::sendPostedEvents();
    }
}
} // namespace
