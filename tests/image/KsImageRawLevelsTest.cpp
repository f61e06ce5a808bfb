// The values an image derives from its raw data, and how threads share
// them.
#include "formats/imageio/DngFixture.h"
#include "SampleFolder.h"

#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "image/document/KsImageCells.h"
#include "image/manager/KsImagePrefetcher.h"
#include "pixel/KsHalving.h"
#include "color/KsColorTransform.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/stages/KsColorToneRaster.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsRawRaster.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsLayer.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
class RawLevelsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_image";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(192) << 20, 524288);
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RawLevelsEnvironment);

std::vector<float> values(const KsPixel& p) { return {p.r, p.g, p.b, p.a}; }

// A 1100 x 740 mosaic with clipped 16-pixel blocks among ramps: enough
// raw tiles and mask bands for a render to plan, read and give back.
DngFixture clippedBlocksFixture()
{
    DngFixture fixture;
    fixture.width = 1100;
    fixture.height = 740;
    fixture.value = [](int r, int c, int) {
        return uint16_t((r / 16 + c / 16) % 7 == 0 ? 16383 : 700 + (r * 37 + c * 11) % 9000);
    };
    return fixture;
}

// A plain mosaic DNG (no preview, no white balance unless given) opened
// as an image.
struct RawImage
{
    QTemporaryDir dir;
    KsRefPtr<KsImage> image{new KsImage};

    explicit RawImage(DngFixture fixture = DngFixture())
    {
        ksRegisterStageRasters();
        if (!fixture.value)
            fixture.value = [](int r, int c, int) { return uint16_t(700 + (r * 37 + c * 11) % 9000); };
        const QString path = dir.filePath(QStringLiteral("raw.dng"));
        EXPECT_TRUE(fixture.write(path));
        image->openFile(path, -1, nullptr, nullptr);
    }
    ~RawImage()
    {
        image = KsRefPtr<KsImage>();
        QCoreApplication::sendPostedEvents();
    }
};

// Fills the tile cache at the output size as a render does (releasing its
// sources); true when the prefetch finished within a minute.
bool prefetchWhole(const KsImageRef& image)
{
    KsImagePrefetcher prefetcher;
    prefetcher.start(image, KsImagePrefetcher::outputSize(image, 1.0), true);
    QElapsedTimer clock;
    clock.start();
    while (prefetcher.progress() >= 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    return prefetcher.hasFinished();
}

TEST(KsImageRawLevels, ClipLevelRulesByCamera)
{
    const struct
    {
        const char* make;
        const char* model;
        float maxima[4];
        float levels[4];
    } cases[] = {
        {"Canon", "Canon EOS 40D", {230, 250, 240, 256}, {240, 240, 240, 256}},
        {"canon", "Canon EOS 5D Mark III", {230, 250, 240, 256}, {230, 230, 230, 256}},
        {"Canon", "Canon EOS 6D", {230, 250, 240, 256}, {230, 230, 230, 256}},
        {"Canon", "Canon EOS 40D", {150, 160, 155, 256}, {170, 170, 170, 256}}, // h = 170 is not above 170
        {"NIKON CORPORATION", "NIKON D700", {150, 160, 155, 256}, {170, 170, 170, 256}},
        {"NIKON CORPORATION", "NIKON D700", {256, 200, 256, 256}, {256, 256, 256, 256}},
        {"NIKON CORPORATION", "NIKON D700", {256, 240, 256, 256}, {256, 240, 256, 256}},
        {"Hasselblad", "H3D", {200, 210, 220, 100}, {128, 128, 128, 256}},
        {"OLYMPUS IMAGING CORP.", "E-PM1", {200, 200, 200, 256}, {182, 182, 182, 256}},
        {"OLYMPUS IMAGING CORP.", "e-pm1", {200, 200, 200, 256}, {200, 200, 200, 256}}, // model text is exact
        {"Panasonic", "DMC-GX8", {250, 250, 250, 256}, {230, 230, 230, 256}},
        {"", "", {256, 256, 256, 256}, {256, 256, 256, 256}},
    };
    for (const auto& c : cases) {
        const KsPixel got =
            KsImage::rawClipLevelsFor(QString::fromLatin1(c.make), QString::fromLatin1(c.model), c.maxima);
        const std::vector<float> want(c.levels, c.levels + 4);
        const std::vector<float> have = values(got);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(have[size_t(i)], want[size_t(i)], 1e-3f) << c.make << " " << c.model << " " << i;
    }
}

TEST(KsImageRawLevels, WithoutRawDataLevelsStayNeutral)
{
    KsRefPtr<KsImage> image(new KsImage);
    KsReadLocker lock(image->lock());
    EXPECT_EQ(values(image->rawClipLevels(lock)), (std::vector<float>{256, 256, 256, 256}));
    EXPECT_FALSE(image->rawClipLevelsKnown());
    EXPECT_EQ(image->rawWhiteLevel(lock), 256.0f);
    EXPECT_FALSE(image->clipMask(0, lock, nullptr));
    EXPECT_EQ(image->clipMaskScale(0, lock), 1);
    EXPECT_EQ(image->previewHistogram(), nullptr);
    float gains[4];
    EXPECT_FALSE(image->measureAsShotColor(image->metadataRecord(), gains, lock));
    image->setRawClipLevels(200, 210, 220, 256);
    EXPECT_TRUE(image->rawClipLevelsKnown());
    EXPECT_EQ(values(image->rawClipLevels(lock)), (std::vector<float>{200, 210, 220, 256}));
}

// The camera's levels, then (no raw data here) the daylight levels, then
// the default; a zero level of any channel passes to the next source.
TEST(KsImageRawLevels, AsShotFromTheCameraLevels)
{
    const QList<float> none;
    const struct
    {
        QList<float> levels, daylight;
        float gains[4];
        bool derived;
    } cases[] = {
        {{2000, 1000, 1000, 1500}, none, {2, 1, 1.5f, 1}, true},
        {{2000, 0, 1000, 1500}, {1800, 1000, 1000, 1200}, {1.8f, 1, 1.2f, 1}, true},
        {{0, 1000, 1000, 1500}, none, {2, 1, 1.4f, 1}, false},
        {{2000, 1000, 1000, 0}, {0, 1000, 1000, 1200}, {2, 1, 1.4f, 1}, false},
        {{2000, 1000, 1000}, none, {2, 1, 1.4f, 1}, false},
        {none, none, {2, 1, 1.4f, 1}, false},
    };
    for (const auto& c : cases) {
        KsRefPtr<KsImage> image(new KsImage);
        if (!c.levels.isEmpty())
            image->metadataRecord().aux.WBLevels.set(c.levels, 1);
        if (!c.daylight.isEmpty())
            image->metadataRecord().aux.WBDaylight.set(c.daylight, 1);
        KsReadLocker lock(image->lock());
        float gains[4] = {0, 0, 0, 0};
        EXPECT_EQ(image->asShotColorEstimate(lock, gains), c.derived) << c.levels.size();
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(std::isfinite(gains[i]));
            EXPECT_NEAR(gains[i], c.gains[i], 1e-5f) << i;
        }
        // Cached: a second call computes nothing.
        image->asShotColorEstimate(lock, gains);
        EXPECT_EQ(image->asShotColorRuns(), 1);
    }
}

TEST(KsImageRawLevels, DngAsShotNeutralBecomesTheCameraLevels)
{
    DngFixture fixture;
    fixture.asShotNeutral[0] = 0.5f;
    fixture.asShotNeutral[1] = 1.0f;
    fixture.asShotNeutral[2] = 0.8f;
    RawImage raw(fixture);
    ASSERT_TRUE(raw.image->isRaw());
    const QList<float> levels = raw.image->metadataRecord().aux.WBLevels.valueOr({});
    ASSERT_EQ(levels.size(), 4);
    EXPECT_NEAR(levels[0], 2.0f, 1e-4f);
    EXPECT_NEAR(levels[3], 1.25f, 1e-4f);
    KsReadLocker lock(raw.image->lock());
    float gains[4];
    EXPECT_TRUE(raw.image->asShotColorEstimate(lock, gains));
    EXPECT_NEAR(gains[0], 2.0f, 1e-4f);
    EXPECT_EQ(gains[1], 1.0f);
    EXPECT_NEAR(gains[2], 1.25f, 1e-4f);
    EXPECT_EQ(gains[3], 1.0f);
}

TEST(KsImageRawLevels, RawImageLevelsMasksAndNoise)
{
    DngFixture fixture;
    fixture.width = 1100; // raw planes of 550 x 370 in three levels
    fixture.height = 740;
    RawImage raw(fixture);
    KsImage& image = *raw.image;
    auto* converter = qobject_cast<KsRGGBConverter*>(image.baseLayer()->baseRaster());
    ASSERT_TRUE(converter);
    KsRawRaster* rawRaster = converter->rawRaster();
    int begun = 0, ended = 0;
    QObject::connect(&image, &KsImage::beginAutoNoiseProfile, [&] { ++begun; });
    QObject::connect(&image, &KsImage::endAutoNoiseProfile, [&] { ++ended; });

    KsReadLocker lock(image.lock());
    const float* maxima = rawRaster->channelMaxima();
    const KsPixel clip = image.rawClipLevels(lock);
    EXPECT_TRUE(image.rawClipLevelsKnown());
    EXPECT_EQ(values(clip), values(KsImage::rawClipLevelsFor(QStringLiteral("Sorvane"), QStringLiteral("Test Mosaic"),
                                                            maxima)));
    EXPECT_EQ(image.rawWhiteLevel(lock), maxima[1]);

    // No levels and no preview: the default gains.
    float gains[4];
    EXPECT_FALSE(image.asShotColorEstimate(lock, gains));
    EXPECT_EQ(gains[0], 2.0f);
    EXPECT_EQ(image.previewHistogram(), nullptr);

    // One mask per raw level; the demosaic raster is twice the raw planes.
    const KsRefPtr<KsChunkyData> mask = image.clipMask(0, lock, nullptr);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->width, rawRaster->levelWidth(0));
    EXPECT_EQ(mask->height, rawRaster->levelHeight(0));
    ASSERT_GE(rawRaster->levelCount(), 2);
    EXPECT_EQ(image.clipMask(1, lock, nullptr).get(), mask.get());
    EXPECT_EQ(image.clipMask(2, lock, nullptr)->width, mask->width / 2);
    EXPECT_EQ(image.clipMaskScale(0, lock), 2);
    EXPECT_EQ(image.clipMaskScale(1, lock), 2);
    EXPECT_EQ(image.clipMaskScale(2, lock), 4);
    EXPECT_EQ(image.clipMaskRuns(), 1);
    image.invalidateClipMasks();
    EXPECT_TRUE(image.clipMask(0, lock, nullptr));
    EXPECT_EQ(image.clipMaskRuns(), 2);
    // A small level asked for first is halved through the levels between
    // without keeping them; made later, they give it the same pixels.
    ASSERT_EQ(rawRaster->levelCount(), 3);
    const KsRefPtr<KsChunkyData> smallest = image.clipMask(3, lock, nullptr);
    const KsRefPtr<KsChunkyData> between = image.clipMask(2, lock, nullptr);
    ASSERT_TRUE(smallest && between);
    ASSERT_EQ(between->width, mask->width / 2);
    // The image halves its masks in bands of rows: the same floats as one
    // thread's halving (an odd height here).
    const KsRefPtr<KsChunkyData> oneThread = KsChunkyData::create(1, 1);
    ksHalveChunky(image.clipMask(0, lock, nullptr), oneThread);
    ASSERT_EQ(oneThread->height, between->height);
    ASSERT_EQ(between->height % 2, 1);
    for (int32_t y = 0; y < between->height; ++y)
        ASSERT_EQ(0, std::memcmp(between->pixelAt(y, 0), oneThread->pixelAt(y, 0), size_t(between->width) * 16)) << y;
    const KsRefPtr<KsChunkyData> halved = KsChunkyData::create(smallest->width, smallest->height);
    ksHalveChunky(between, halved);
    EXPECT_EQ(image.clipMask(3, lock, nullptr).get(), smallest.get());
    for (int32_t y = 0; y < smallest->height; ++y) {
        for (int32_t x = 0; x < smallest->width; ++x) {
            const KsPixel& a = smallest->pixelAt(y, 0)[x];
            const KsPixel& b = halved->pixelAt(y, 0)[x];
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << x << "," << y;
        }
    }

    // The noise profile is measured once, on the raw planes.
    const KsNoiseProfile first = image.autoNoiseProfile(converter, nullptr, lock);
    image.autoNoiseProfile(converter, nullptr, lock);
    EXPECT_EQ(image.autoNoiseProfileRuns(), 1);
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_NEAR(first.clipLevel(0), 0.93f * clip.r, 1e-3f);
}

// A full-size mask row as copied values.
std::vector<float> maskRows(const KsChunkyData& mask)
{
    std::vector<float> v;
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            for (float f : values(mask.pixelAt(y, 0)[x]))
                v.push_back(f);
    return v;
}

// Bands of the full-size mask that a plan counted give their memory back
// once no planned read and no holder wants them, and come back with the
// same values for a later reader, without a second recovery run.
TEST(KsImageRawLevels, PlannedMaskBandsGoAndComeBackUnchanged)
{
    DngFixture fixture;
    fixture.width = 1100; // raw planes of 550 x 370 in three levels
    fixture.height = 740;
    // Clipped squares among ramps.
    fixture.value = [](int r, int c, int) {
        return uint16_t((r / 8 + c / 8) % 5 == 0 ? 16383 : 900 + (r * 37 + c * 11) % 9000);
    };
    RawImage raw(fixture);
    KsImage& image = *raw.image;
    KsReadLocker lock(image.lock());
    const KsRefPtr<KsChunkyData> mask = image.clipMask(0, lock, nullptr);
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->height, 370);
    const std::vector<float> before = maskRows(*mask);

    // Two planned reads of rows 0..40 (bands 0 and 1); a holder of tile
    // rows 80..119 (mask rows 40..59, one more each side) keeps band 1.
    image.planClipMaskRows(0, 40);
    image.planClipMaskRows(0, 40);
    KsPoint held;
    ASSERT_TRUE(image.holdClipMaskRows(0, 80, 40, held, lock));
    EXPECT_EQ(KsPoint(39, 61), held);
    image.plannedClipMaskRowsRead(0, 40);
    EXPECT_EQ(0, image.droppedClipMaskRows());
    image.plannedClipMaskRowsRead(0, 40);
    // Rows 0..31 go; rows 32..63 are held.
    EXPECT_EQ(32, image.droppedClipMaskRows());
    image.releaseClipMaskRows(held.x, held.y);
    EXPECT_EQ(64, image.droppedClipMaskRows());
    // Unplanned bands stay however often they are held and let go.
    ASSERT_TRUE(image.holdClipMaskRows(0, 200, 40, held, lock));
    image.releaseClipMaskRows(held.x, held.y);
    EXPECT_EQ(64, image.droppedClipMaskRows());

    // A holder gets its rows back; a reader of the whole mask all of them.
    ASSERT_TRUE(image.holdClipMaskRows(0, 0, 10, held, lock));
    EXPECT_EQ(32, image.droppedClipMaskRows());
    image.releaseClipMaskRows(held.x, held.y);
    const KsRefPtr<KsChunkyData> whole = image.clipMask(0, lock, nullptr);
    EXPECT_EQ(0, image.droppedClipMaskRows());
    EXPECT_EQ(before, maskRows(*whole));
    EXPECT_EQ(1, image.clipMaskRuns());
    // A smaller level halved after a drop sees every row too.
    image.planClipMaskRows(100, 149);
    image.plannedClipMaskRowsRead(100, 149);
    EXPECT_GT(image.droppedClipMaskRows(), 0);
    const KsRefPtr<KsChunkyData> half = image.clipMask(2, lock, nullptr);
    ASSERT_EQ(half->width, whole->width / 2);
    const KsRefPtr<KsChunkyData> expected = KsChunkyData::create(half->width, half->height);
    ksHalveChunky(whole, expected);
    EXPECT_EQ(maskRows(*expected), maskRows(*half));
}

// A render of a freshly opened clipped raw: the tone stage's exposure
// analysis waits for the clip masks that the first demosaic tiles start,
// and they are built once; the analysis runs once and reads the small level
// as the mask gives it afterwards.
TEST(KsImageRawLevels, ExposureAnalysisWaitsForTheOneMaskBuild)
{
    RawImage raw(clippedBlocksFixture());
    KsImageRef image(raw.image.get());
    KsColorToneRaster* tone = nullptr;
    {
        KsReadLocker lock(image->lock());
        tone = qobject_cast<KsColorToneRaster*>(image->baseLayer()->findRaster(QStringLiteral("KsColorToneRaster")));
    }
    ASSERT_TRUE(tone);
    ASSERT_TRUE(tone->isActive());
    EXPECT_EQ(0, image->clipMaskRuns());
    ASSERT_TRUE(prefetchWhole(image));
    EXPECT_EQ(1, image->clipMaskRuns());
    EXPECT_EQ(1, tone->analysisRunCount());
    image = KsImageRef();
    QCoreApplication::sendPostedEvents();
}

// A full-size render's prefetch gives the mask's bands back as its last
// demosaic tiles are made, and needs no second recovery run; the mask
// read afterwards is the one made before.
TEST(KsImageRawLevels, ARenderGivesTheMaskBandsBack)
{
    RawImage raw(clippedBlocksFixture());
    KsImageRef image(raw.image.get());
    std::vector<float> before;
    {
        KsReadLocker lock(image->lock());
        const KsRefPtr<KsChunkyData> mask = image->clipMask(0, lock, nullptr);
        ASSERT_TRUE(mask);
        before = maskRows(*mask);
    }
    ASSERT_TRUE(prefetchWhole(image));
    // Bands 0 .. 11 of 370 rows; the last tiles' bands may still be held
    // for a moment by the pool thread that made them.
    EXPECT_GE(image->droppedClipMaskRows(), 32 * 8);
    KsReadLocker lock(image->lock());
    const KsRefPtr<KsChunkyData> mask = image->clipMask(0, lock, nullptr);
    EXPECT_EQ(0, image->droppedClipMaskRows());
    EXPECT_EQ(before, maskRows(*mask));
    EXPECT_EQ(1, image->clipMaskRuns());
    lock.unlock();
    image = KsImageRef();
    QCoreApplication::sendPostedEvents();
}

// The raw raster's planes of the whole of level 0, sample by sample.
std::vector<float> rawPlaneSamples(KsImage& image, KsRawRaster& raw)
{
    KsReadLocker lock(image.lock());
    KsRectContents contents;
    contents.rect = KsRect(0, 0, raw.levelWidth(0), raw.levelHeight(0));
    contents.edgeMode = 1;
    KsCalcStatus status;
    const KsRefPtr<KsPlanarData> planes = raw.calcRawPlanes(contents, status, lock, nullptr);
    std::vector<float> samples;
    for (int32_t p = 0; p < planes->planes; ++p)
        for (int32_t y = 0; y < planes->height; ++y)
            samples.insert(samples.end(), planes->row(p, y), planes->row(p, y) + planes->width);
    return samples;
}

int64_t scratchBytesInUse()
{
    const KsTileCacheStats stats = ksTileCache()->statistics();
    return stats.scratchSize - stats.scratchFree;
}

TEST(KsImageRawLevels, ARenderSpillsTheRawTilesAndTheyComeBackUnchanged)
{
    // The decoder's tiles go to the scratch file once the render's
    // demosaic has read them; this program's cache has none until now.
    static QTemporaryDir scratch;
    if (ksTileCache()->scratchFolder().isEmpty()) {
        auto* file = new KsTileFile;
        file->open(scratch.filePath(QStringLiteral("sorvane_scratch")), uint32_t(ksTileCache()->tileBytes()));
        ksTileCache()->setFile(file);
    }
    DngFixture fixture;
    fixture.width = 1100;
    fixture.height = 740;
    RawImage raw(fixture);
    KsImageRef image(raw.image.get());
    auto* converter = qobject_cast<KsRGGBConverter*>(image->baseLayer()->baseRaster());
    ASSERT_TRUE(converter);
    KsRawRaster& rawRaster = *converter->rawRaster();
    const std::vector<float> before = rawPlaneSamples(*image, rawRaster);
    const int64_t inUse = scratchBytesInUse();
    ASSERT_TRUE(prefetchWhole(image));
    // The writer thread spills them in the background.
    const int64_t rawBytes =
        int64_t(rawRaster.tilesAcross(0)) * rawRaster.tilesDown(0) * ksTileCache()->tileBytes();
    QElapsedTimer clock;
    clock.start();
    while (scratchBytesInUse() - inUse < rawBytes && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(scratchBytesInUse() - inUse, rawBytes);
    EXPECT_EQ(before, rawPlaneSamples(*image, rawRaster));
    image = KsImageRef();
    QCoreApplication::sendPostedEvents();
}

TEST(KsImageRawLevels, DisabledClipMasksBuildNothing)
{
    RawImage raw;
    raw.image->setClipMasksEnabled(false);
    KsReadLocker lock(raw.image->lock());
    // The colour-correction stage asks for the as-shot estimate when it is
    // made; the clip masks must not ask again.
    const int asShotRuns = raw.image->asShotColorRuns();
    EXPECT_FALSE(raw.image->clipMask(0, lock, nullptr));
    EXPECT_EQ(raw.image->clipMaskRuns(), 0);
    EXPECT_EQ(raw.image->asShotColorRuns(), asShotRuns);
}

TEST(KsImageRawLevels, CellMeansSkipBrightPixelsAndFloorEmptyCells)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(qRgb(100, 50, 25));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixel(x, y, qRgb(251, 0, 0)); // not counted
    const QVector<KsPixel> cells = ksImageCellGrid(image, 16);
    ASSERT_EQ(cells.size(), 256);
    EXPECT_NEAR(cells[0].r, 256.0f, 0.01f); // every pixel of the cell is excluded
    EXPECT_NEAR(cells[1].r, 100.0f, 0.01f);
    EXPECT_NEAR(cells[1].b, 25.0f, 0.01f);

    KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(35, 33); // 3 and 1 left over
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 35; ++x)
            *chunky->pixelAt(y, x) = KsPixel(float(x), float(y), 1.0f, 256.0f);
    const QVector<KsPixel> raw = ksChunkyCellGrid(*chunky, 16);
    EXPECT_NEAR(raw[0].r, 0.5f, 1e-4f);
    EXPECT_NEAR(raw[255].r, 30.5f, 1e-4f);
    EXPECT_NEAR(raw[255].g, 30.5f, 1e-4f);
}

// Sixteen tiles ask a fresh image at once while a writer waits: every one
// gets the final values, each value is computed once, nothing deadlocks.
TEST(KsImageRawLevels, ConcurrentTilesShareOneComputation)
{
    RawImage raw;
    KsImage& image = *raw.image;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::vector<float>> clips(16), estimates(16);
    std::vector<KsChunkyData*> masks(16);
    std::vector<std::thread> tiles;
    for (int t = 0; t < 16; ++t)
        tiles.emplace_back([&, t] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            KsReadLocker lock(image.lock());
            float gains[4];
            image.asShotColorEstimate(lock, gains);
            estimates[size_t(t)].assign(gains, gains + 4);
            clips[size_t(t)] = values(image.rawClipLevels(lock));
            // Half the tiles first ask for the build to start.
            if (t % 2)
                image.startClipMasks(lock);
            masks[size_t(t)] = image.clipMask(0, lock, nullptr).get();
        });
    while (ready.load() < 16)
        std::this_thread::yield();
    go.store(true);
    {
        KsWriteLocker writer(image.lock());
    }
    for (std::thread& t : tiles)
        t.join();
    KsReadLocker lock(image.lock());
    float gains[4];
    image.asShotColorEstimate(lock, gains);
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(estimates[size_t(t)], std::vector<float>(gains, gains + 4)) << t;
        EXPECT_EQ(clips[size_t(t)], values(image.rawClipLevels(lock))) << t;
        EXPECT_EQ(masks[size_t(t)], image.clipMask(0, lock, nullptr).get()) << t;
    }
    EXPECT_EQ(image.asShotColorRuns(), 1);
    EXPECT_EQ(image.clipMaskRuns(), 1);
}

// A preview that is the raw colour at known gains gives those gains; the
// cells' weights do not matter then. Dark raw cells are skipped.
TEST(KsImageRawLevels, MeasuredGainsFromCells)
{
    const float thresholds[3] = {238.0f, 238.0f, 238.0f};
    const KsMatrix identity = KsMatrix::identity(3, 3);
    QVector<KsPixel> preview, raw;
    for (int i = 0; i < 256; ++i) {
        const KsPixel c(3.0f + float(i % 23) * 2.0f, 5.0f + float(i % 17) * 3.0f, 4.0f + float(i % 13), 256.0f);
        raw.append(c);
        preview.append(KsPixel(c.r * 1.8f, c.g, c.b * 1.3f, 0.0f));
    }
    float gains[4] = {0, 0, 0, 0};
    ASSERT_TRUE(KsImage::asShotFromCells(preview, raw, thresholds, identity, gains));
    EXPECT_NEAR(gains[0], 1.8f, 0.018f);
    EXPECT_NEAR(gains[2], 1.3f, 0.013f);
    EXPECT_EQ(gains[1], 1.0f);

    // Black raw cells and a zero red level: skipped, still the same gains.
    QVector<KsPixel> dark = raw;
    for (int i = 0; i < 256; i += 3)
        dark[i] = KsPixel(i % 2 ? 0.0f : 10.0f, 0.0f, 0.0f, 256.0f);
    ASSERT_TRUE(KsImage::asShotFromCells(preview, dark, thresholds, identity, gains));
    EXPECT_NEAR(gains[0], 1.8f, 0.018f);
    EXPECT_TRUE(std::isfinite(gains[2]));

    // Nothing but black: no estimate, never infinity.
    const QVector<KsPixel> black(256, KsPixel(0.0f, 0.0f, 0.0f, 256.0f));
    EXPECT_FALSE(KsImage::asShotFromCells(preview, black, thresholds, identity, gains));
    EXPECT_FALSE(KsImage::asShotFromCells(black, raw, thresholds, identity, gains));
}

// A raw file whose embedded preview is the camera's own rendering of its
// raw data at known white-balance gains: measuring the preview against
// the raw colours gives those gains back.
TEST(KsImageRawLevels, AsShotGainsMeasuredFromTheCamerasOwnPreview)
{
    const float wanted[3] = {1.9f, 1.0f, 1.35f};
    DngFixture fixture;
    fixture.width = 512;
    fixture.height = 384;
    fixture.rawInSubIfd = true;
    // The scene in camera colours, 0..1 of the raw range, per half-size pixel.
    const auto scene = [&](int x, int y, int k) {
        const float u = float(x) / 255.0f, v = float(y) / 191.0f;
        const float colour[3] = {0.12f + 0.3f * u, 0.3f + 0.25f * v, 0.15f + 0.3f * (1.0f - u) * (0.5f + 0.5f * v)};
        return colour[k];
    };
    fixture.value = [&](int r, int c, int) {
        const int k = fixture.pattern[(r % 2) * 2 + c % 2];
        return uint16_t(std::lround(fixture.black + scene(c / 2, r / 2, k) * 0.8f * (fixture.white - fixture.black)));
    };

    // Without a preview first, for the camera profile's matrix from camera
    // to internal colours, which the measurement inverts.
    KsMatrix forward = KsMatrix::identity(3, 3);
    {
        RawImage plain(fixture);
        KsReadLocker lock(plain.image->lock());
        const KsMatrix inverse = plain.image->cameraProfile(lock).illumProfile().inverseMatrixTransform();
        if (inverse.rows() == 3 && inverse.cols() == 3) {
            forward = inverse;
            forward.pseudoInverse();
        }
    }
    KsColorTransform toSrgb;
    toSrgb.setPixelFormat(KsColorTransform::RGB);
    toSrgb.setDataType(KsColorTransform::UInt8);
    toSrgb.setProfile(KsColorProfile::sRGB());
    toSrgb.initFromInternal();
    fixture.previewWidth = 256;
    fixture.previewHeight = 192;
    fixture.previewValue = [&](int r, int c, uint8_t rgb[3]) {
        float balanced[3];
        for (int k = 0; k < 3; ++k)
            balanced[k] = scene(c, r, k) * wanted[k];
        float internal[3];
        for (int i = 0; i < 3; ++i)
            internal[i] = 0.45f * 256.0f *
                          (forward(i, 0) * balanced[0] + forward(i, 1) * balanced[1] + forward(i, 2) * balanced[2]);
        const KsPixel pixel(internal[0], internal[1], internal[2], 256.0f);
        toSrgb.transform(&pixel, rgb, 1);
    };
    RawImage raw(fixture);
    ASSERT_TRUE(raw.image->isRaw());
    ASSERT_TRUE(raw.image->metadataRecord().aux.WBLevels.valueOr({}).isEmpty());
    KsReadLocker lock(raw.image->lock());
    float gains[4] = {0, 0, 0, 0};
    ASSERT_TRUE(raw.image->asShotColorEstimate(lock, gains));
    EXPECT_NEAR(gains[0], wanted[0], wanted[0] * 0.02f);
    EXPECT_EQ(gains[1], 1.0f);
    EXPECT_NEAR(gains[2], wanted[2], wanted[2] * 0.02f);
    EXPECT_EQ(gains[3], 1.0f);
}

// A camera's own file with a preview: its histogram is filled once.
TEST(KsImageRawLevels, PreviewHistogramOfASampleDng)
{
    ksRegisterStageRasters();
    const QString sample = ksSamplePath(QStringLiteral("raw/Google/Pixel7_test.dng"));
    if (!QFileInfo::exists(sample))
        GTEST_SKIP() << "sample " << sample.toStdString() << " is missing";
    KsRefPtr<KsImage> image(new KsImage);
    image->openFile(sample, -1, nullptr, nullptr);
    ASSERT_TRUE(image->isRaw());
    const KsHistogram* first = image->previewHistogram();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->binCount(), 256);
    const int total = first->total();
    EXPECT_GT(total, 0);
    EXPECT_EQ(image->previewHistogram(), first);
    EXPECT_EQ(image->previewHistogram()->total(), total); // not added to again
}
} // namespace
