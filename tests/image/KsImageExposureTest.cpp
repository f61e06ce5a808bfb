// What automatic exposure reads of an image through the image core.
#include "formats/imageio/DngFixture.h"
#include "SampleFolder.h"
#include "formats/imageio/FakeScanlineReader.h"

#include "image/document/KsImage.h"
#include "image/document/KsImageLoader.h"
#include "numerics/KsHistogram.h"
#include "processing/stages/KsStageRasters.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(KsImageExposure, NonRawImageHasNoPreviewHistogram)
{
    KsRefPtr<KsImage> image(new KsImage);
    // The pixels come from the fake reader and the path serves as a name. The reader's temporary
    // handle lives to the end of this statement, by which time the loader is done with it.
    KsImageLoader::loadScanlineImage(QStringLiteral("/photos/a.fake"), -1, KsFileReaderRef(fakeReader(40, 30).get()),
                                     image.get(), nullptr);
    KsImageCore& core = *image;
    KsHistogram h;
    EXPECT_FALSE(core.isRaw());
    EXPECT_FALSE(core.previewHistogram(h));
    // An image that is not raw has no sensor levels to report, so each channel gives the full
    // scale of 256.
    const KsPixel clip = core.sensorClipLevels();
    EXPECT_EQ(clip.r, 256.0f);
    EXPECT_EQ(clip.g, 256.0f);
    EXPECT_EQ(clip.b, 256.0f);
}

TEST(KsImageExposure, RawImagesReadTheirEmbeddedPreview)
{
    ksRegisterStageRasters();
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.value = [](int r, int c, int) { return uint16_t(600 + (r * 37 + c * 11) % 9000); };
    const QString plain = dir.filePath(QStringLiteral("plain.dng"));
    ASSERT_TRUE(fixture.write(plain));
    KsRefPtr<KsImage> withoutPreview(new KsImage);
    withoutPreview->openFile(plain, -1, nullptr, nullptr);
    KsHistogram h;
    EXPECT_TRUE(static_cast<KsImageCore&>(*withoutPreview).isRaw());
    // Being raw is not enough for a histogram: this DNG carries no embedded preview, and the call
    // says so through its result.
    EXPECT_FALSE(static_cast<KsImageCore&>(*withoutPreview).previewHistogram(h));

    const QString sample = ksSamplePath(QStringLiteral("raw/Google/Pixel7_test.dng"));
    // Skipping ends the test here, after the checks on the generated DNG have run; without the
    // sample the test is reported as skipped, not failed.
    if (!QFileInfo::exists(sample))
        GTEST_SKIP() << "sample " << sample.toStdString() << " is missing";
    KsRefPtr<KsImage> image(new KsImage);
    image->openFile(sample, -1, nullptr, nullptr);
    ASSERT_TRUE(image->isRaw());
    ASSERT_TRUE(static_cast<KsImageCore&>(*image).previewHistogram(h));
    EXPECT_EQ(h.binCount(), 256);
    EXPECT_GT(h.total(), 0);
}
