/*
 * Opens sample raw files from disk and checks the camera profile each image ends up with. Each
 * file is opened through openFile and its profile read under the image's read lock. Where no
 * built-in profile is expected, the checks stop once the profile has proved to be disabled and
 * without light sources.
 */
#include "core/KsReadLocker.h"
#include "SampleFolder.h"
#include "image/document/KsImage.h"
#include "pixel/KsWhitePoint.h"
#include "processing/stages/KsStageRasters.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{
QString samplePath(const char* name) { return ksSamplePath(QStringLiteral("raw/")) + QLatin1String(name); }
} // namespace

// Raw images of cameras the built-in matrices know, or whose file carries
// its own matrix, open with an active built-in profile of one Daylight/Flash
// light source that gives the reference white.
TEST(KsImageBuiltInProfile, RawImagesGetTheBuiltInProfile)
{
    ksRegisterStageRasters();
    struct Case
    {
        const char* file;
        bool active;
    };
    const Case cases[] = {
        {"Canon/EOS_D30.CRW", true},
        {"Canon/PowerShot_G2_CRW_0305.CRW", true},
        {"Google/Pixel7_test.dng", true},
        {"Kodak/DC120_P003913.KDC", false},
    };
    for (const Case& c : cases) {
        const QString path = samplePath(c.file);
        // GTEST_SKIP returns from the whole test, so the first missing sample also ends the cases
        // after it.
        if (!QFileInfo::exists(path))
            GTEST_SKIP() << "sample " << path.toStdString() << " is missing";
        SCOPED_TRACE(c.file);
        KsRefPtr<KsImage> image(new KsImage);
        image->openFile(path, -1, nullptr, nullptr);
        // Declared after image, so it is released before the image reference goes at the end of
        // each round.
        KsReadLocker lock(image->lock());
        const KsCameraProfile& profile = image->cameraProfile(lock);
        EXPECT_EQ(profile.isEnabled(), c.active) << c.file;
        if (!c.active) {
            EXPECT_EQ(profile.illumProfileCount(), 0) << c.file;
            continue;
        }
        // Fatal on a mismatch, because illumProfileAt(0) below needs an entry to read.
        ASSERT_EQ(profile.illumProfileCount(), 1) << c.file;
        const KsIllumProfile::Info light = profile.illumProfileAt(0)->info();
        EXPECT_EQ(light.type(), 2) << c.file;
        EXPECT_TRUE(light.isBuiltIn()) << c.file;
        EXPECT_EQ(profile.illumProfile().info().type(), 2) << c.file;
        EXPECT_EQ(profile.referenceSource(), 1) << c.file;
        EXPECT_EQ(profile.referenceWhite(), whitePointD50()) << c.file;
        EXPECT_EQ(profile.info().description, QStringLiteral("Built-in camera profile")) << c.file;
        EXPECT_FALSE(profile.info().make.isEmpty()) << c.file;
        EXPECT_FALSE(profile.info().format.isEmpty()) << c.file;
    }
}
