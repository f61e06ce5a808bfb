/*
 * Checks how Fujifilm raw files are routed and read. The first test puts make and model strings to
 * the routing predicate alone; the other two write a small RAF with the fixture, pass it to
 * KsRafParser::readXTransRaw and check the phases and plane it fills in, or its refusal of a Bayer
 * mosaic. The raster works under a read-write lock that the test owns and holds for reading while
 * it looks at the pixels.
 */
#include "formats/parsers/RafFixture.h"

#include "core/KsEx.h"
#include "core/KsReadWriteLock.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsRawReader.h"
#include "formats/parsers/KsRafParser.h"
#include "pixel/KsXTransPattern.h"
#include "raster/KsTileRaster.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

TEST(KsRafDecoder, NineFujifilmModelsTakeTheRafPath)
{
    struct Case
    {
        const char* make;
        const char* model;
        bool rafPath;
    };
    // Both strings must match as a whole, but case does not count: "x-a5" is taken, while "X-A5 "
    // with its trailing blank and the shortened make "FUJI" are not.
    const Case cases[] = {
        {"FUJIFILM", "GFX 50S", true}, {"FUJIFILM", "GFX 50R", true}, {"FUJIFILM", "X-T100", true},
        {"FUJIFILM", "X-A3", true},    {"FUJIFILM", "X-A5", true},    {"FUJIFILM", "X-A7", true},
        {"FUJIFILM", "X-A10", true},   {"FUJIFILM", "XF10", true},    {"FUJIFILM", "X-A20", true},
        {"Fujifilm", "x-a5", true},    {"fujifilm", "gfx 50s", true},
        // Other Fujifilm cameras, near names and other makes go to the driver.
        {"FUJIFILM", "X-A2", false},   {"FUJIFILM", "X-E3", false},   {"FUJIFILM", "FinePix S5Pro", false},
        {"FUJIFILM", "X-A5 ", false},  {"FUJIFILM", "GFX 100", false}, {"FUJI", "X-A5", false},
        {"", "X-A5", false},           {"Canon", "XF10", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KsRawReader::takesFujifilmPath(QString::fromLatin1(c.make), QString::fromLatin1(c.model)), c.rafPath)
            << c.make << " / " << c.model;
}

// LibRaw decodes a small hand-built X-Trans RAF; the mosaic lands in one
// plane on the 0 to 256 scale with the pattern's phases.
TEST(KsRafDecoder, XTransRafDecodesThroughLibRaw)
{
    QTemporaryDir dir;
    RafFixture fixture;
    fixture.model = QStringLiteral("X-E3");
    fixture.width = 72;
    fixture.height = 60;
    fixture.xtrans = true;
    // The layout is indexed row first, whereas colorOf takes the column first, so c and r change
    // places here.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            fixture.layout[r][c] = KsXTransPattern::colorOf(c, r, 4, 1);
    const QString path = dir.filePath(QStringLiteral("xtrans.raf"));
    ASSERT_TRUE(fixture.write(path));

    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    KsTileRaster raster(lock.get());
    int column = -1, row = -1;
    KsRafParser parser;
    ASSERT_TRUE(parser.readXTransRaw(path, column, row, raster, nullptr));
    // Colours are compared, not the phase numbers, so another pair of phases that gives the same 6
    // x 6 layout would pass too.
    EXPECT_EQ(KsXTransPattern::colorOf(0, 0, column, row), KsXTransPattern::colorOf(0, 0, 4, 1));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(KsXTransPattern::colorOf(x, y, column, row), fixture.layout[y][x]);

    KsReadLocker locker(lock.get());
    ASSERT_EQ(raster.planes(locker), 1);
    const int w = raster.width(locker), h = raster.height(locker);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    ASSERT_LE(w, 72);
    ASSERT_LE(h, 60);
    KsRefPtr<KsPlanarData> got =
        raster.getPlanar(KsPixelRequest(KsRect(0, 0, w, h), KsPixelRequest::edgeLeave, KsPixel()), locker);
    // 14-bit samples, black 0: k = 65535 / 16383 = 4.
    for (int y = 0; y < h; y += 5)
        for (int x = 0; x < w; x += 3) {
            // A sample of 1000 gives 1000 * 4 / 256 = 15.625 and may be off by about 0.015. The
            // tolerance is relative, so a sample of 0 must come out as exactly 0.
            const float want = float(fixture.value(y, x) * 4) / 256.0f;
            ASSERT_NEAR(got->row(0, y)[x], want, want / 1024.0f) << x << ", " << y;
        }
}

TEST(KsRafDecoder, BayerRafIsNoXTransMosaic)
{
    QTemporaryDir dir;
    RafFixture fixture;
    fixture.model = QStringLiteral("X-A5");
    const QString path = dir.filePath(QStringLiteral("bayer.raf"));
    ASSERT_TRUE(fixture.write(path));
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    // The raster gets the bare pointer; being declared after the lock's reference, it is destroyed
    // first.
    KsTileRaster raster(lock.get());
    int column = -1, row = -1;
    try {
        KsRafParser().readXTransRaw(path, column, row, raster, nullptr);
        ADD_FAILURE() << "a Bayer file was read as X-Trans";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("RAF X-Trans reader: %1 holds no X-Trans mosaic").arg(path));
    }
}
