/*
 * Decodes real raw files through the driver and checks either that the levels and mosaic are
 * plausible or that the file is refused with the expected KsEx. Samples that are not on disk are
 * passed over, so the tests can run without them. Levels are read from the driver only after
 * decodeBayer has returned normally.
 */
#include "formats/imageio/KsRawDecoderDriver.h"
#include "SampleFolder.h"

#include "core/KsEx.h"
#include "formats/imageio/KsRawMosaic.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{
QString samplePath(const char* name) { return ksSamplePath(QStringLiteral("raw/")) + QLatin1String(name); }
} // namespace

TEST(KsRawSamples, WholeRawsDecodeWithSaneLevels)
{
    const char* files[] = {"Canon/EOS_D30.CRW", "Canon/PowerShot_G2_CRW_0305.CRW", "Kodak/DC120_P003908.KDC",
                           "Kodak/DC50_DC0008L.KDC", "Canon/EOS_Kiss_X4_colorchart.dng", "Google/Pixel7_test.dng",
                           "Blackmagic/BMPCC_cinemadng_test.dng"};
    int decoded = 0;
    for (const char* name : files) {
        const QString path = samplePath(name);
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(name);
        // A fresh driver and mosaic for each file keep the state of one decode out of the next.
        KsRawDecoderDriver driver;
        KsRawMosaic mosaic;
        // A file that fails is reported and the loop goes on, so one run shows the result for the
        // remaining samples too.
        try {
            driver.decodeBayer(path, mosaic, nullptr);
        } catch (const KsEx& e) {
            ADD_FAILURE() << e.message().toStdString();
            continue;
        }
        // This has to be an ASSERT, as the next line dereferences the planes.
        ASSERT_TRUE(mosaic.planes);
        EXPECT_GT(mosaic.planes->width, 0);
        uint16_t black[4];
        driver.blackLevels(black);
        EXPECT_GT(driver.whiteLevel(), black[0]);
        // A maximum of 0 would mean an empty plane; 256 itself is still allowed.
        EXPECT_GT(mosaic.channelMaxima[1], 0.0f);
        EXPECT_LE(mosaic.channelMaxima[1], 256.0f);
        EXPECT_GT(mosaic.greenGain, 0.5f);
        EXPECT_LT(mosaic.greenGain, 2.0f);
        ++decoded;
    }
    if (decoded == 0)
        GTEST_SKIP() << "no raw samples under " << ksSampleFolderText() << "/raw";
}

// The lossy DNG holds demosaiced data: no mosaic for the Bayer path.
TEST(KsRawSamples, LossyLinearDngIsRefusedAsNoMosaic)
{
    const QString path = samplePath("Nikon/D500_DSC8695_lossy.dng");
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "missing " << path.toStdString();
    KsRawDecoderDriver driver;
    KsRawMosaic mosaic;
    try {
        driver.decodeBayer(path, mosaic, nullptr);
        // FAIL returns from the test, so reaching this line can't be mistaken for the refusal
        // caught below.
        FAIL();
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Can't decompress raw file: Unsupported filter pattern (0)"));
    }
}

TEST(KsRawSamples, GprThatLibRawCannotDecodeFailsClearly)
{
    const QString path = samplePath("GoPro/HERO7_GOPR8513.GPR");
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "missing " << path.toStdString();
    KsRawDecoderDriver driver;
    KsRawMosaic mosaic;
    try {
        driver.decodeBayer(path, mosaic, nullptr);
        FAIL() << "the GPR decoded";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to decode raw file"))) << e.message().toStdString();
    }
    // A failed decode must not leave planes behind in the caller's mosaic.
    EXPECT_FALSE(mosaic.planes);
}
