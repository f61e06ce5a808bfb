/*
 * Decodes the same raw file twice, once as the driver chooses and once with setAlwaysSpread, and
 * requires identical mosaics. The written files also check every sample against its formula and
 * that the two runs really took different ways; the sample files, where present, compare the two
 * results only. Both tests go through decode, which notes the way taken, and expectSameMosaic.
 */
#include "formats/imageio/KsRawDecoderDriver.h"
#include "SampleFolder.h"

#include "core/KsEx.h"
#include "formats/imageio/KsRawMosaic.h"

#include "DngFixture.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
struct Decoded
{
    KsRawMosaic mosaic;
    bool inPlace = false;
};

Decoded decode(const QString& path, bool alwaysSpread)
{
    KsRawDecoderDriver driver;
    // The choice has to be set before decodeBayer, and readsInPlace is asked after it, when the
    // file's layout is known.
    driver.setAlwaysSpread(alwaysSpread);
    Decoded decoded;
    driver.decodeBayer(path, decoded.mosaic, nullptr);
    decoded.inPlace = driver.readsInPlace();
    // The driver ends here, so the mosaic is used after it is gone.
    return decoded;
}

// Every sample of the four planes, the pattern, the maxima and the green
// balance.
void expectSameMosaic(const KsRawMosaic& a, const KsRawMosaic& b)
{
    // ASSERT macros return from the enclosing function, which must therefore be void; they end
    // this helper, not the calling test.
    ASSERT_TRUE(a.planes);
    ASSERT_TRUE(b.planes);
    ASSERT_EQ(a.planes->width, b.planes->width);
    ASSERT_EQ(a.planes->height, b.planes->height);
    // Four rows cover patterns that repeat after two rows as well as after four.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(a.pattern.planeAt(r, c), b.pattern.planeAt(r, c));
    EXPECT_EQ(a.pattern.type, b.pattern.type);
    // The sizes were matched above, so a's width is a valid bound for b's rows. Samples must be
    // equal, not merely near.
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < a.planes->height; ++y)
            ASSERT_TRUE(std::equal(a.planes->row(p, y), a.planes->row(p, y) + a.planes->width, b.planes->row(p, y)))
                << "plane " << p << " row " << y;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.channelMaxima[i], b.channelMaxima[i]);
    EXPECT_EQ(a.greenGain, b.greenGain);
    EXPECT_EQ(a.greenOffset, b.greenOffset);
}

uint16_t mosaicValue(int r, int c, int) { return uint16_t(400 + (r * 131 + c * 71) % 16500); }
} // namespace

// Sizes whose cell rows end in a partial step of eight cells and a partial
// green block, odd sizes whose last photosite row and column are dropped,
// and all four phases; each plane holds (v - black) * k exactly.
TEST(KsRawInPlace, WrittenMosaicsDecodeAlikeBothWaysAndScaleExactly)
{
    struct Case
    {
        int width, height;
        uint8_t pattern[4];
    };
    // The cell rows are 35, 35, 75 and 23 long, leaving 3, 3, 3 and 7 cells after the full steps
    // of eight. 71 x 51 also yields 35 x 25 cells, as the odd last row and column form no cell.
    const Case cases[] = {
        {70, 50, {0, 1, 1, 2}}, {71, 51, {1, 0, 2, 1}}, {150, 46, {1, 2, 0, 1}}, {46, 150, {2, 1, 1, 0}}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        DngFixture fixture;
        fixture.width = c.width;
        fixture.height = c.height;
        std::copy(c.pattern, c.pattern + 4, fixture.pattern);
        fixture.value = mosaicValue;
        const QString path = dir.filePath(QStringLiteral("mosaic.dng"));
        ASSERT_TRUE(fixture.write(path));

        const Decoded inPlace = decode(path, false);
        const Decoded spread = decode(path, true);
        EXPECT_TRUE(inPlace.inPlace);
        EXPECT_FALSE(spread.inPlace);
        expectSameMosaic(inPlace.mosaic, spread.mosaic);

        const KsRawMosaic& m = inPlace.mosaic;
        ASSERT_EQ(m.planes->width, c.width / 2);
        ASSERT_EQ(m.planes->height, c.height / 2);
        // Running to twice the plane size leaves out the dropped photosites of the odd case.
        for (int r = 0; r < 2 * m.planes->height; ++r)
            for (int col = 0; col < 2 * m.planes->width; ++col) {
                const int v = std::min(std::max<int>(mosaicValue(r, col, 0), 512), 16383);
                // Photosite (2, 4) holds 946, so cell (1, 2) of its plane must hold (946 - 512) *
                // 4 = 1736.
                ASSERT_EQ(m.planes->row(m.pattern.planeAt(r, col), r / 2)[col / 2], float((v - 512) * 4))
                    << r << "," << col;
            }
    }
}

TEST(KsRawInPlace, SampleRawsDecodeAlikeBothWays)
{
    const char* files[] = {"Canon/EOS_D30.CRW",       "Canon/PowerShot_G2_CRW_0305.CRW",  "Kodak/DC120_P003908.KDC",
                           "Kodak/DC50_DC0008L.KDC",  "Canon/EOS_Kiss_X4_colorchart.dng", "Google/Pixel7_test.dng",
                           "Blackmagic/BMPCC_cinemadng_test.dng"};
    int compared = 0;
    for (const char* name : files) {
        const QString path = ksSamplePath(QStringLiteral("raw/")) + QLatin1String(name);
        if (!QFileInfo::exists(path))
            continue;
        SCOPED_TRACE(name);
        // Caught per file, so one that fails to decode is reported and the rest are still
        // compared.
        try {
            const Decoded inPlace = decode(path, false);
            const Decoded spread = decode(path, true);
            // Only the forced way is asserted; whether the first decode ran in place is left open
            // for these files.
            EXPECT_FALSE(spread.inPlace);
            expectSameMosaic(inPlace.mosaic, spread.mosaic);
            ++compared;
        } catch (const KsEx& e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
    if (compared == 0)
        GTEST_SKIP() << "no raw samples under " << ksSampleFolderText() << "/raw";
}
