/*
 * Checks KsRawRaster from its sample conversion to the levels and planes it hands out, mostly on
 * DNG files written for the test and decoded into it. writeDng makes a mosaic from the photosite
 * formula, DecodedRaw decodes it under a write lock, and the tests then read rectangles under a
 * read lock. Expected values come from the decoded planes, from the halving filter applied to the
 * level above or from the one-sample conversion functions. The sample scale ties them together: 0
 * to 65535 in the tiles stands for 0 to 256 in float.
 */
#include "processing/stages/KsRawRaster.h"

#include "core/KsWriteLocker.h"
#include "formats/imageio/KsRawDecoderDriver.h"
#include "formats/imageio/KsRawMosaic.h"
#include "pixel/KsHalving.h"
#include "processing/profiles/KsSensorProfile.h"
#include "raster/KsImageCore.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include "formats/imageio/DngFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Values run from 600 to 600 + 15699 = 16299. The r * c term keeps neighbouring rows from being
// shifted copies of each other, so an offset by a row or column shows up as wrong samples.
uint16_t photosite(int r, int c, int) { return uint16_t(600 + (r * 131 + c * 71 + r * c) % 15700); }

// A DNG of the given size and pattern decoded straight into a raw raster.
struct DecodedRaw
{
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<KsRawRaster> raw;
    KsRawMosaic mosaic;

    DecodedRaw(const QString& path)
    {
        // The write lock covers both the raster's construction and the decoding into it. The
        // pattern is known only after decodeBayer has filled mosaic, so it is set last.
        KsWriteLocker lock(image->lock());
        raw = KsRefPtr<KsRawRaster>(new KsRawRaster(image.get(), lock));
        if (!KsRawDecoderDriver().decodeBayer(path, *raw, mosaic, nullptr, lock))
            ADD_FAILURE() << "decode failed";
        raw->setCFAPattern(mosaic.pattern);
    }
    ~DecodedRaw()
    {
        // Releases the raster and delivers posted events while the image member still exists.
        raw = KsRefPtr<KsRawRaster>();
        QCoreApplication::sendPostedEvents();
    }

    KsRefPtr<KsChunkyData> level(int32_t level, const KsRect& rect)
    {
        KsReadLocker lock(image->lock());
        KsRectContents contents;
        contents.level = level;
        contents.rect = rect;
        // With edge mode 1 the rectangle may reach outside the level, and the nearest edge pixel
        // is repeated there; the halving test depends on this for its margin.
        contents.edgeMode = 1;
        KsCalcStatus status;
        return raw->calcChunky(contents, status, lock);
    }
};

QString writeDng(QTemporaryDir& dir, int w, int h, const uint8_t pattern[4] = nullptr)
{
    DngFixture fixture;
    fixture.width = w;
    fixture.height = h;
    fixture.value = photosite;
    // Without a pattern the fixture keeps its own. The file name carries only the size, so two
    // mosaics of one size need separate directories.
    if (pattern)
        std::copy(pattern, pattern + 4, fixture.pattern);
    const QString path = dir.filePath(QStringLiteral("raw%1x%2.dng").arg(w).arg(h));
    EXPECT_TRUE(fixture.write(path));
    return path;
}

TEST(KsRawRaster, TileSamplesConvertOnTheFullScale)
{
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsWriteLocker lock(image->lock());
    KsRefPtr<KsRawRaster> raw(new KsRawRaster(image.get(), lock));
    EXPECT_EQ(raw->tileWidth(), 256);
    const struct
    {
        float value;
        uint16_t sample;
    } stores[] = {{256.0f, 65535}, {-1.0f, 0},    {300.0f, 65535}, {0.0f, 0}, {128.0f, 32767},
                  {1.0f, 255},     {255.996f, 65533}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    std::vector<uint16_t> tile(size_t(raw->tileWidth()) * 4);
    for (const auto& c : stores) {
        const float pixel[4] = {c.value, c.value, c.value, c.value};
        // Row 0, column 3, one pixel: its four samples land at tile indices 12 to 15.
        raw->storeTile(pixel, tile.data(), 0, 3, 1, lock);
        EXPECT_EQ(tile[12], c.sample) << c.value;
        EXPECT_EQ(tile[15], c.sample) << c.value;
    }
    tile[0] = 65535;
    tile[1] = 0;
    tile[2] = 32768;
    float loaded[4];
    raw->loadTile(tile.data(), 0, 0, 1, loaded, lock);
    EXPECT_EQ(loaded[0], 256.0f);
    EXPECT_EQ(loaded[1], 0.0f);
    EXPECT_FLOAT_EQ(loaded[2], 32768.0f * 256.0f / 65535.0f);

    // Whole rows of odd pixel counts: the grouped conversion gives every
    // sample the one-sample form's value.
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {-0.0f, 1e-40f, 0.003f, 0.0039063f, 255.99f, 255.999f, 256.0f, -inf, inf, 1e9f, 77.7f};
    for (int32_t count : {1, 2, 3, 5, 64}) {
        std::vector<float> in(size_t(count) * 4), back(size_t(count) * 4);
        // Every third slot takes a value from the edge list, and the others climb in steps of 1.37
        // from below 0 to beyond 256 in the longest row. Slot 0 is then replaced by NaN. Starting
        // at column 1 puts the samples at tile[4 + k], and the counts 1, 2, 3 and 5 leave
        // remainders for a grouped loop.
        for (size_t k = 0; k < in.size(); ++k)
            in[k] = k % 3 == 0 ? edges[(k / 3) % 11] : float(k) * 1.37f - 3.0f;
        in[0] = std::numeric_limits<float>::quiet_NaN();
        raw->storeTile(in.data(), tile.data(), 0, 1, count, lock);
        raw->loadTile(tile.data(), 0, 1, count, back.data(), lock);
        for (size_t k = 0; k < in.size(); ++k) {
            ASSERT_EQ(tile[4 + k], KsRawRaster::floatToSample(in[k])) << count << " " << k << " " << in[k];
            ASSERT_EQ(back[k], KsRawRaster::sampleToFloat(tile[4 + k])) << count << " " << k;
        }
    }

    // The fourth maximum is given as 5 but must read back as 256, so the value passed for that
    // channel is not taken over.
    raw->setChannelMaxima(KsPixel(200.0f, 210.0f, 220.0f, 5.0f));
    EXPECT_EQ(std::vector<float>(raw->channelMaxima(), raw->channelMaxima() + 4),
              (std::vector<float>{200.0f, 210.0f, 220.0f, 256.0f}));
    // The write lock is released before the raster goes and posted events run.
    lock.unlock();
    raw = KsRefPtr<KsRawRaster>();
    QCoreApplication::sendPostedEvents();
}

TEST(KsRawRaster, OddMosaicDropsTheLastRowAndColumn)
{
    QTemporaryDir dir;
    DecodedRaw decoded(writeDng(dir, 4001, 3001));
    // A cell needs two photosites each way, so 4001 / 2 and 3001 / 2 round down to 2000 and 1500.
    // The corner read below is the last whole cell.
    EXPECT_EQ(decoded.raw->levelWidth(0), 2000);
    EXPECT_EQ(decoded.raw->levelHeight(0), 1500);
    // The decoder's maxima are on the tiles' scale: 65535 would be 256.
    const float largest = decoded.raw->channelMaxima()[1];
    EXPECT_GT(largest, 0.0f);
    EXPECT_LE(largest, 256.0f);
    const KsRefPtr<KsChunkyData> corner = decoded.level(0, KsRect(1999, 1499, 2000, 1500));
    EXPECT_LE(corner->pixelAt(0, 0)->g, largest);
}

// Each reduced level is the decimating filter over the level above, read
// with a 4-pixel replicated margin; only the 16-bit tiles round it.
TEST(KsRawRaster, ReducedLevelsHalveTheLevelAbove)
{
    QTemporaryDir dir;
    DecodedRaw decoded(writeDng(dir, 1100, 740));
    KsRawRaster& raw = *decoded.raw;
    ASSERT_GE(raw.levelCount(), 3);
    for (int32_t level = 1; level < raw.levelCount() && raw.levelWidth(level) >= 8; ++level) {
        const int32_t w = raw.levelWidth(level), h = raw.levelHeight(level);
        const KsRefPtr<KsChunkyData> got = decoded.level(level, KsRect(0, 0, w, h));
        // The level above is read over twice the size plus 4 pixels on each side, so the part to
        // be halved starts at (4, 4) of this tile. The allowed difference, 256 / 65535, is one
        // step of the 16-bit samples.
        const KsRefPtr<KsChunkyData> above = decoded.level(level - 1, KsRect(-4, -4, 2 * w + 4, 2 * h + 4));
        KsRefPtr<KsChunkyData> want = KsChunkyData::create(w, h);
        decimateChunkyRect(above, KsRect(4, 4, 4 + 2 * w, 4 + 2 * h), want);
        float worst = 0.0f;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const float* a = &got->pixelAt(y, x)->r;
                const float* b = &want->pixelAt(y, x)->r;
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::fabs(a[k] - b[k]));
            }
        EXPECT_LE(worst, 256.0f / 65535.0f) << "level " << level;
    }

    KsPrefetchList list;
    {
        KsReadLocker lock(raw.imageLock());
        // Level 0 has no level above it and asks for nothing. For level 2 the rectangle (5, 6, 9,
        // 10) doubles to (10, 12, 18, 20) and widens by 4 to (6, 8, 22, 24) on level 1.
        raw.requestSourceTiles(0, KsRect(0, 0, 10, 10), 1, list, lock);
        EXPECT_TRUE(list.empty());
        raw.requestSourceTiles(2, KsRect(5, 6, 9, 10), 1, list, lock);
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].raster.get(), &raw);
    EXPECT_EQ(list[0].level, 1);
    EXPECT_EQ(list[0].rect, KsRect(6, 8, 22, 24));
}

// The raw planes of a rectangle are the decoded planes on the 0 to 256
// scale, whatever the pattern's phase.
TEST(KsRawRaster, RawPlanesAreTheDecodedPlanesInEveryPhase)
{
    // Colours of the 2 x 2 block row by row, with 0 red, 1 green and 2 blue, so that red stands in
    // each of the four corners once.
    const uint8_t phases[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    for (const auto& phase : phases) {
        QTemporaryDir dir;
        const QString path = writeDng(dir, 90, 70, phase);
        KsRawMosaic planes;
        // The file is decoded twice: here into plain planes that serve as the reference, then into
        // a raster.
        KsRawDecoderDriver().decodeBayer(path, planes, nullptr);
        ASSERT_TRUE(planes.planes);
        DecodedRaw decoded(path);
        KsReadLocker lock(decoded.image->lock());
        KsRectContents contents;
        contents.rect = KsRect(3, 5, 40, 33);
        KsCalcStatus status;
        const KsRefPtr<KsPlanarData> got = decoded.raw->calcRawPlanes(contents, status, lock, nullptr);
        ASSERT_EQ(got->width, 37);
        ASSERT_EQ(got->height, 28);
        int wrong = 0;
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < got->height; ++y)
                for (int x = 0; x < got->width; ++x) {
                    // The rectangle starts at (3, 5), so its sample (x, y) is reference sample (x
                    // + 3, y + 5). Mismatches are counted and reported once per phase.
                    const float want = KsRawRaster::sampleToFloat(uint16_t(planes.planes->row(p, y + 5)[x + 3]));
                    wrong += got->row(p, y)[x] != want;
                }
        EXPECT_EQ(wrong, 0) << int(phase[0]) << int(phase[1]) << int(phase[2]) << int(phase[3]);
        EXPECT_EQ(decoded.raw->rawInfo().planeAt(0, 0), planes.pattern.planeAt(0, 0));
    }
}

TEST(KsRawRaster, AbortedRawPlanesAreGreyBeforeTheSensorStep)
{
    QTemporaryDir dir;
    DecodedRaw decoded(writeDng(dir, 40, 30));
    KsReadLocker lock(decoded.image->lock());
    KsRectContents contents;
    contents.rect = KsRect(0, 0, 8, 6);
    KsCalcStatus status;
    // With abort set beforehand the call still returns planes of the requested size, filled with
    // 64, so a caller always gets something to work on.
    status.abort.store(true);
    const KsRefPtr<KsPlanarData> grey = decoded.raw->calcRawPlanes(contents, status, lock, nullptr);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(grey->row(p, y)[x], 64.0f);

    // A given sensor profile then applies to the grey planes, with the
    // raster's green balance as the fallback.
    KsSensorProfile sensor;
    sensor.setEqualiseGreens(true);
    decoded.raw->setGreenBalance(1.5f, 2.0f);
    const KsRefPtr<KsPlanarData> through = decoded.raw->calcRawPlanes(contents, status, lock, &sensor);
    // The reference is a flat 64 plane put through the same sensor step, with 1.5 and 2.0 as set
    // on the raster. Comparing against it shows that an abort skips the reading but not the
    // profile.
    KsRefPtr<KsPlanarData> want = KsPlanarData::create(4, 8, 6);
    want->fill(64.0f);
    sensor.lineariseRaw(*want, 1.5f, 2.0f);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(through->row(p, 2)[3], want->row(p, 2)[3]) << p;
}
} // namespace
