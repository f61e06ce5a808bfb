// A grey card in a DNG made here, through the demosaic stage and the
// colour-correction stage of an opened image: "From camera" renders it
// neutral whatever the camera's as-shot neutral.
#include "formats/imageio/DngFixture.h"

#include "core/KsReadLocker.h"
#include "image/document/KsImage.h"
#include "pixel/KsPixelLab.h"
#include "processing/stages/KsColorCorrectionRaster.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsLayer.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
void ensureApp()
{
    // Static because QCoreApplication keeps using argc and argv for as long as it lives, which
    // here is past the end of this function.
    static int argc = 1;
    static char name[] = "test_image";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    // A tile size of 0 is taken to mean that the cache is not configured yet; a configuration made
    // earlier in the process is kept.
    if (ksTileCache()->tileBytes() == 0)
        KsTileCache::configure(int64_t(192) << 20, 524288);
}

KsPixelLab greyCardThroughStages(const float neutral[3])
{
    ensureApp();
    ksRegisterStageRasters();
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.width = 96;
    fixture.height = 64;
    std::copy(neutral, neutral + 3, fixture.asShotNeutral);
    // XYZ to camera of a plausible sensor.
    const float matrix[9] = {0.70f, -0.12f, -0.05f, -0.40f, 1.18f, 0.24f, -0.08f, 0.20f, 0.62f};
    std::copy(matrix, matrix + 9, fixture.colorMatrix1);
    // The card reflects the scene light: the camera sees its neutral.
    fixture.value = [&fixture, neutral](int r, int c, int) {
        // The 2 x 2 pattern repeats over the frame: row 3, column 2 reads pattern[2].
        const int colour = fixture.pattern[(r % 2) * 2 + c % 2];
        // For the neutral 0.5, 1, 0.8 the samples lie 2500, 5000 and 4000 above black.
        return uint16_t(float(fixture.black) + 5000.0f * neutral[colour]);
    };
    const QString path = dir.filePath(QStringLiteral("grey.dng"));
    EXPECT_TRUE(fixture.write(path));
    KsRefPtr<KsImage> image(new KsImage);
    image->openFile(path, -1, nullptr, nullptr);
    // Starts far from grey, so a run that never reaches the stage also fails the caller's limits.
    KsPixelLab lab(0, 100, 100);
    {
        KsReadLocker lock(image->lock());
        KsLayer* layer = image->activeLayer();
        auto* stage = layer ? qobject_cast<KsColorCorrectionRaster*>(layer->findRaster(
                                  QStringLiteral("KsColorCorrectionRaster")))
                            : nullptr;
        EXPECT_NE(stage, nullptr);
        if (stage) {
            auto* s = static_cast<KsColorCorrectionRaster::Settings*>(stage->settings());
            EXPECT_EQ(s->mode, 0);
            // Covers 32 x 32 pixels inside the frame; pixel 16, 16 of the output is position 32,
            // 32 in the rectangle's coordinates.
            const KsRect rect(16, 16, 48, 48);
            KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
            KsCalcStatus status;
            stage->calcRectContentsImpl(0, rect, out, status, lock);
            lab = out->pixelAt(16, 16)->toLab();
        }
    }
    image = KsRefPtr<KsImage>();
    // Delivers events still queued once the image is dropped, before dir removes the folder.
    QCoreApplication::sendPostedEvents();
    return lab;
}
} // namespace

TEST(KsImageColorCorrection, GreyCardComesOutNeutralFromCamera)
{
    // Equal channels need no balancing; the second neutral would leave a colour cast if the stage
    // ignored it.
    const float neutrals[2][3] = {{1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.8f}};
    for (const auto& n : neutrals) {
        const KsPixelLab lab = greyCardThroughStages(n);
        EXPECT_LT(std::fabs(lab.a), 1.0f) << n[0] << " " << n[2];
        EXPECT_LT(std::fabs(lab.b), 1.0f) << n[0] << " " << n[2];
        // Black would also have a and b near 0, so the card must have some lightness too.
        EXPECT_GT(lab.L, 5.0f);
    }
}
