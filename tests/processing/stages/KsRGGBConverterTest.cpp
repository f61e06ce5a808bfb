/*
 * Drives KsRGGBConverter with synthetic rasters and compares its sizes, pixels, source requests
 * and settings with values worked out from the formulas that filled the rasters. Converted builds
 * image, raw raster and converter under one write lock, and its tile() then renders rectangles
 * under a read lock. Raw coordinates count 2 x 2 photosite cells, so at pixel aspect 1 level 0 has
 * twice the raw size in modes 0 and 2 and the raw size in mode 1. Demosaiced pixels are held
 * against a flat field, a value range, a second converter or KsRGGBEngine2 run on the whole
 * mosaic. GatedMasks overrides the image's clip-mask calls to control when two rendering threads
 * meet.
 */
#include "processing/stages/KsRGGBConverter.h"
#include "SampleFolder.h"

#include "core/KsEx.h"
#include "core/KsMutexLocker.h"
#include "core/KsWriteLocker.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsJpegCodec.h"
#include "processing/raw/KsRGGBEngine2.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsParamSet.h"
#include "pixel/KsRawInfo.h"
#include "raster/KsImageCore.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Turns a thrown KsEx into its message so that a test can compare the text. An action that does
// not throw gives a null string, which fails the comparison with an expected message, and
// exceptions of other types pass through to the test framework.
QString failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QString();
}

// A raw raster of w x h cells whose level-0 tiles hold f(x, y, plane) on
// the 0 to 65535 scale, under a converter of the given mode and ratio.
struct Converted
{
    KsRefPtr<KsImageCore> image;
    KsRefPtr<KsRawRaster> raw;
    KsRefPtr<KsRGGBConverter> converter;

    // A caller may pass its own KsImageCore subclass as core, which the image reference then
    // holds; with the default null a plain one is made. The pattern must be set on the raw raster
    // before setRawRaster, since the converter checks it there and throws when it does not fit.
    Converted(int w, int h, const std::function<uint16_t(int, int, int)>& f, int mode = 0, float ratio = 1.0f,
              const KsCFAPattern& pattern = ksBayerRawInfo(), KsImageCore* core = nullptr)
        : image(core ? core : new KsImageCore)
    {
        KsWriteLocker lock(image->lock());
        raw = KsRefPtr<KsRawRaster>(new KsRawRaster(image.get(), lock));
        raw->setCFAPattern(pattern);
        raw->setDimensions(w, h, lock);
        const int tw = raw->tileWidth(), th = raw->tileHeight();
        for (int tr = 0; tr < raw->tilesDown(0); ++tr)
            for (int tc = 0; tc < raw->tilesAcross(0); ++tc) {
                // The tile is interleaved, four plane samples per cell, so plane p of cell (x, y)
                // sits at (y * tw + x) * 4 + p. Edge tiles reach past the raster, and the std::min
                // clamps repeat the last column and row there: with w = 40 and 256-cell tiles,
                // cells 40 to 255 hold f(39, y, p).
                auto* tile = static_cast<uint16_t*>(raw->pinTile(0, tr, tc, true));
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        for (int p = 0; p < 4; ++p)
                            tile[(y * tw + x) * 4 + p] =
                                f(std::min(tc * tw + x, w - 1), std::min(tr * th + y, h - 1), p);
                raw->unpinTileDirty(0, tr, tc);
            }
        // The samples were written straight into the tiles, so the raster has to be told that
        // level 0 now holds real data.
        raw->markLevelZeroValid();
        converter = KsRefPtr<KsRGGBConverter>(new KsRGGBConverter(image.get(), lock));
        // Mode and ratio come before setRawRaster because both setters throw once a raw raster is
        // attached.
        converter->setMode(mode);
        converter->setPixelAspectRatio(ratio);
        converter->setRawRaster(raw.get(), lock);
    }
    ~Converted()
    {
        // The converter is dropped before the raw raster it reads, and posted events are delivered
        // while the image member is still alive, because members are destroyed only after this
        // body ends.
        converter = KsRefPtr<KsRGGBConverter>();
        raw = KsRefPtr<KsRawRaster>();
        QCoreApplication::sendPostedEvents();
    }

    // Renders rect of a level into a new tile of the same size. Pixel (0, 0) of the result is
    // therefore (rect.left, rect.top) of the level, and the tests index it relative to the
    // rectangle. The status goes in with the wanted quality and comes back with the quality
    // reached.
    KsRefPtr<KsChunkyData> tile(int32_t level, const KsRect& rect, KsCalcStatus& status)
    {
        KsReadLocker lock(image->lock());
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        converter->calcRectContents(level, rect, out, status, lock);
        return out;
    }
};

uint16_t sample(float v) { return KsRawRaster::floatToSample(v); }

// The largest difference of a channel between two tiles over a rectangle
// of the first (the second's pixels offset by at).
float worstDifference(const KsRefPtr<KsChunkyData>& a, const KsRect& rect, const KsRefPtr<KsChunkyData>& b,
                      const KsPoint& at)
{
    float worst = 0.0f;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const KsPixel& p = *a->pixelAt(y, x);
            const KsPixel& q = *b->pixelAt(y + at.y, x + at.x);
            worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b)});
        }
    return worst;
}

TEST(KsRGGBConverterStage, SizeFollowsModeAndPixelAspect)
{
    // Raw size is 2000 x 1500, so mode 0 starts from 4000 x 3000. One axis is enlarged by at most
    // 1.5 and the other takes what is left of the ratio: ratio 2 gives 4000 * 1.5 = 6000 by 3000 *
    // 0.75 = 2250, and ratio 0.5 gives 3000 by 4500. Ratio 10 is first limited to 4, hence 3000 *
    // 1.5 / 4 = 1125.
    const struct
    {
        int mode;
        float ratio;
        int width, height;
    } cases[] = {{0, 1.0f, 4000, 3000}, {1, 1.0f, 2000, 1500}, {0, 2.0f, 6000, 2250},
                 {0, 0.5f, 3000, 4500}, {2, 1.0f, 4000, 3000}, {0, 10.0f, 6000, 1125}};
    for (const auto& c : cases) {
        Converted converted(2000, 1500, [](int, int, int) { return uint16_t(0); }, c.mode, c.ratio);
        EXPECT_EQ(converted.converter->levelWidth(0), c.width) << c.mode << " " << c.ratio;
        EXPECT_EQ(converted.converter->levelHeight(0), c.height) << c.mode << " " << c.ratio;
    }
}

TEST(KsRGGBConverterStage, SettersAndPatternChecks)
{
    Converted converted(8, 8, [](int, int, int) { return uint16_t(0); });
    KsRGGBConverter& c = *converted.converter;
    // The helper has already attached a raw raster, so both setters must refuse. The two getters
    // read afterwards show that a refused call leaves the old values in place.
    EXPECT_EQ(failureOf([&] { c.setMode(1); }),
              QStringLiteral("KsRGGBConverter::setMode:  Need to call before setting raw raster"));
    EXPECT_EQ(failureOf([&] { c.setPixelAspectRatio(2.0f); }),
              QStringLiteral("KsRGGBConverter::setPixelAspectRatio:  Need to call before setting raw raster"));
    EXPECT_EQ(c.mode(), 0);
    EXPECT_EQ(c.pixelAspectRatio(), 1.0f);

    KsReadLocker held(converted.image->lock());
    // A converter without a raw raster still accepts a ratio, but limits it to the range 0.25 to 4
    // without throwing.
    KsRefPtr<KsRGGBConverter> fresh(new KsRGGBConverter(converted.image.get(), held));
    fresh->setPixelAspectRatio(10.0f);
    EXPECT_EQ(fresh->pixelAspectRatio(), 4.0f);
    fresh->setPixelAspectRatio(0.1f);
    EXPECT_EQ(fresh->pixelAspectRatio(), 0.25f);

    // Three patterns that setRawRaster must turn down: one with another type, one with three
    // planes in place of four, and a 2 x 2 pattern with one photosite coloured and three left
    // unset.
    KsCFAPattern four = ksBayerRawInfo();
    four.setType(1);
    KsCFAPattern three = ksBayerRawInfo();
    three.planes = 3;
    KsCFAPattern unset;
    unset.setType(0);
    unset.setSize(2, 2);
    unset.setColor(0, 0, 0); // the other photosites never set
    const struct
    {
        KsCFAPattern pattern;
        const char* message;
    } refusals[] = {{four, "KsRGGBConverter::setRawRaster: Incompatible raw image data"},
                    {three, "KsRGGBConverter::setRawRaster: Wrong number of raw image planes"},
                    {unset, "KsRGGBConverter::setRawRaster: Incompatible raw image data"}};
    for (const auto& r : refusals) {
        KsRefPtr<KsRawRaster> raw(new KsRawRaster(converted.image.get(), held));
        raw->setCFAPattern(r.pattern);
        KsRefPtr<KsRGGBConverter> other(new KsRGGBConverter(converted.image.get(), held));
        EXPECT_EQ(failureOf([&] { other->setRawRaster(raw.get(), held); }), QString::fromLatin1(r.message));
        // A refused raster must not stay attached, so a failed setRawRaster leaves the converter
        // without a source.
        EXPECT_FALSE(other->rawRaster());
        // The read lock is given up while the two objects are released and posted events run, and
        // taken again for the next case, whose constructors and setRawRaster need it.
        held.unlock();
        other = KsRefPtr<KsRGGBConverter>();
        raw = KsRefPtr<KsRawRaster>();
        QCoreApplication::sendPostedEvents();
        held.relock();
    }
    held.unlock();
    fresh = KsRefPtr<KsRGGBConverter>();
    QCoreApplication::sendPostedEvents();
}

// Red 10, greens 20 and 30, blue 40 become (10, 25, 40, 256); the mosaic
// view puts each photosite's sample in its colour's channel.
TEST(KsRGGBConverterStage, HalfSizeAndMosaicView)
{
    // Plane p holds 10 * (p + 1) in each cell, so the planes read 10, 20, 30 and 40 wherever the
    // tile is taken. Storing truncates to steps of 256 / 65535, about 0.0039, which is why the
    // tolerance below is 0.005.
    auto block = [](int, int, int p) { return sample(10.0f * float(p + 1)); };
    Converted half(16, 12, block, 1);
    KsCalcStatus status;
    const KsRefPtr<KsChunkyData> h = half.tile(0, KsRect(2, 3, 6, 5), status);
    // Row 1, column 2 of a tile that starts at (2, 3) is pixel (4, 4) of the level. Its green is
    // the mean of the two green planes, (20 + 30) / 2 = 25.
    const KsPixel& p = *h->pixelAt(1, 2);
    EXPECT_NEAR(p.r, 10.0f, 0.005f);
    EXPECT_NEAR(p.g, 25.0f, 0.005f);
    EXPECT_NEAR(p.b, 40.0f, 0.005f);
    EXPECT_EQ(p.a, 256.0f);

    Converted mosaic(16, 12, block, 2);
    // The rectangle starts on even coordinates, so tile pixel (0, 0) is the first photosite of a
    // cell. An odd start would shift the table of sites below by one photosite.
    const KsRefPtr<KsChunkyData> m = mosaic.tile(0, KsRect(4, 4, 8, 8), status);
    const struct
    {
        int x, y;
        float r, g, b;
    } sites[] = {{0, 0, 10, 0, 0}, {1, 0, 0, 20, 0}, {0, 1, 0, 30, 0}, {1, 1, 0, 0, 40}};
    for (const auto& s : sites) {
        const KsPixel& q = *m->pixelAt(s.y, s.x);
        EXPECT_NEAR(q.r, s.r, 0.005f) << s.x << "," << s.y;
        EXPECT_NEAR(q.g, s.g, 0.005f) << s.x << "," << s.y;
        EXPECT_NEAR(q.b, s.b, 0.005f) << s.x << "," << s.y;
    }
}

// Below full quality a reduced level is the half-size conversion of the
// raw level under it, reported as quality 2; at full quality it is the
// halving of the level above.
TEST(KsRGGBConverterStage, ReducedLevelsByQuality)
{
    // The slopes in x, y and plane differ, so a swapped axis or a wrong plane changes the value.
    // The largest sample, 1000 + 97 * 39 + 131 * 29 + 300 * 3 = 9482, stays well inside 16 bits.
    auto ramp = [](int x, int y, int p) { return uint16_t(1000 + 97 * x + 131 * y + 300 * p); };
    Converted converted(40, 30, ramp);
    KsCalcStatus fast;
    fast.requiredQuality = 2;
    // Level 0 is 80 x 60 and level 1 is 40 x 30, the size of the raw raster. Pixel (9, 7) of level
    // 1 therefore comes from raw cell (9, 7), which makes the expected value exact apart from
    // float rounding.
    const KsRefPtr<KsChunkyData> quick = converted.tile(1, KsRect(0, 0, 40, 30), fast);
    EXPECT_EQ(fast.quality, 2);
    const KsPixel& q = *quick->pixelAt(7, 9);
    EXPECT_NEAR(q.r, KsRawRaster::sampleToFloat(ramp(9, 7, 0)), 1e-4f);
    EXPECT_NEAR(q.g, 0.5f * (KsRawRaster::sampleToFloat(ramp(9, 7, 1)) + KsRawRaster::sampleToFloat(ramp(9, 7, 2))),
                1e-4f);

    KsCalcStatus full;
    const KsRefPtr<KsChunkyData> fine = converted.tile(1, KsRect(4, 4, 20, 16), full);
    EXPECT_EQ(full.quality, 3);
    KsPrefetchList list;
    {
        KsReadLocker lock(converted.image->lock());
        // Both requests append to one list. At quality 3 the source is the converter's own level
        // 0: (4, 4, 20, 16) doubles to (8, 8, 40, 32) and grows by the 4-pixel filter margin to
        // (4, 4, 44, 36). At quality 2 the source is level 0 of the raw raster.
        converted.converter->requestSourceTiles(1, KsRect(4, 4, 20, 16), 3, list, lock);
        converted.converter->requestSourceTiles(1, KsRect(4, 4, 20, 16), 2, list, lock);
    }
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].raster.get(), converted.converter.get());
    EXPECT_EQ(list[0].rect, KsRect(4, 4, 44, 36));
    EXPECT_EQ(list[1].raster.get(), converted.raw.get());
    EXPECT_EQ(list[1].level, 0);
    // A smooth ramp halves to nearly the same ramp.
    EXPECT_NEAR(fine->pixelAt(3, 5)->r, quick->pixelAt(7, 9)->r, 1.0f);
}

TEST(KsRGGBConverterStage, RawPlanesForMeasurements)
{
    auto ramp = [](int x, int y, int p) { return uint16_t(500 + 11 * x + 7 * y + 100 * p); };
    Converted converted(24, 20, ramp);
    KsReadLocker lock(converted.image->lock());
    EXPECT_EQ(converted.converter->rawPlaneWidth(lock), 24);
    EXPECT_EQ(converted.converter->rawPlaneHeight(lock), 20);
    // Planes are indexed relative to the rectangle, so row 1, column 2 of one that starts at (3,
    // 2) is raw cell (5, 3). The comparison is exact because the planes must be the stored samples
    // converted to float with no other step.
    const KsRefPtr<KsPlanarData> planes = converted.converter->calcRawPlanes(KsRect(3, 2, 9, 8), nullptr, lock);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(planes->row(p, 1)[2], KsRawRaster::sampleToFloat(ramp(5, 3, p))) << p;
}

class KsRGGBConverterSettings : public ::testing::Test
{
protected:
    // The XMP toolkit is started once before the first test of this fixture and ended after the
    // last. Tests that use KsXMP packets belong in this fixture for that reason.
    static void SetUpTestSuite() { initXmpToolkit(); }
    static void TearDownTestSuite() { terminateXmpToolkit(); }
};

TEST_F(KsRGGBConverterSettings, BothHalvesRoundTripAndCopyByGroup)
{
    const char* ns = kXmpNsSv;
    // The values are chosen to be recognisable after the round trip, and the two shifts, 0.75 and
    // -1.5, are exact in binary, so they can be compared with EXPECT_EQ. Each half has a scalar,
    // and the array entries changed are not the first ones, which would expose an index mix-up.
    KsRGGBConverter::Settings a;
    a.quality = 3;
    a.direction = 2;
    a.balanceGreens = false;
    a.caMode = 1;
    a.blueMultizoned = false;
    a.redShift[1] = 0.75f;
    a.blueShift[2] = -1.5f;
    KsXMP packet;
    {
        KsMutexLocker locker(a.mutex());
        // The number after the packet picks the half: 0 is the demosaic set, 1 the chromatic
        // aberration set and -1 both. The settings' own mutex is held through a locker that is
        // passed along with each read and write.
        a.writeXmp(ns, packet, -1, KsSettingsGroups::all(), locker);
    }
    KsRGGBConverter::Settings b;
    {
        KsMutexLocker locker(b.mutex());
        b.readXmp(ns, packet, -1, locker);
    }
    EXPECT_EQ(b.quality, 3);
    EXPECT_EQ(b.direction, 2);
    EXPECT_FALSE(b.balanceGreens);
    EXPECT_EQ(b.caMode, 1);
    EXPECT_TRUE(b.redMultizoned);
    EXPECT_FALSE(b.blueMultizoned);
    EXPECT_EQ(b.redShift[1], 0.75f);
    EXPECT_EQ(b.blueShift[2], -1.5f);

    // Only the demosaic half, only its group; nothing read is missing.
    KsXMP demosaicOnly;
    {
        KsMutexLocker locker(a.mutex());
        // Half 0 holds no chromatic aberration properties, so asking it for that group writes no
        // RGGBQuality. The second call, with the matching group, does.
        a.writeXmp(ns, demosaicOnly, 0, KsSettingsGroup::ChromaticAberration, locker);
        EXPECT_FALSE(demosaicOnly.hasProperty(ns, "RGGBQuality"));
        a.writeXmp(ns, demosaicOnly, 0, KsSettingsGroup::Demosaic, locker);
    }
    EXPECT_TRUE(demosaicOnly.hasProperty(ns, "RGGBQuality"));
    EXPECT_FALSE(demosaicOnly.hasProperty(ns, "RawCAMode"));
    KsRGGBConverter::Settings c;
    {
        KsMutexLocker locker(c.mutex());
        c.readXmp(ns, demosaicOnly, -1, locker);
    }
    EXPECT_EQ(c.quality, 3);
    EXPECT_EQ(c.caMode, 0); // absent: kept

    // "RawCAMode" 0 stays 0 for a raster that has not analysed.
    KsXMP zero;
    zero.setInt(ns, "RawCAMode", 0);
    KsRGGBConverter::Settings d;
    // Starts from 2 so that the 0 found afterwards must have been read from the packet.
    d.caMode = 2;
    {
        KsMutexLocker locker(d.mutex());
        d.readXmp(ns, zero, 1, locker);
    }
    EXPECT_EQ(d.caMode, 0);

    // Group copy: the selected properties that the source holds.
    KsXMP partial;
    // The source holds one demosaic and two chromatic aberration properties. The copies must
    // contain no more than these: RGGBDirection and RawCABlue0 belong to the selected groups but
    // are absent from the source, so they must not turn up with default values.
    partial.setInt(ns, "RGGBQuality", 2);
    partial.setBool(ns, "RawCARedMultizoned", false);
    partial.setFloat(ns, "RawCABlue1", 0.5);
    KsXMP toDemosaic;
    KsRGGBConverter::copySettings(ns, partial, -1, KsSettingsGroup::Demosaic, ns, toDemosaic);
    EXPECT_TRUE(toDemosaic.hasProperty(ns, "RGGBQuality"));
    EXPECT_FALSE(toDemosaic.hasProperty(ns, "RGGBDirection"));
    EXPECT_FALSE(toDemosaic.hasProperty(ns, "RawCARedMultizoned"));
    KsXMP toCA;
    KsRGGBConverter::copySettings(ns, partial, 1, KsSettingsGroup::ChromaticAberration, ns, toCA);
    EXPECT_FALSE(toCA.hasProperty(ns, "RGGBQuality"));
    EXPECT_TRUE(toCA.hasProperty(ns, "RawCARedMultizoned"));
    EXPECT_TRUE(toCA.hasProperty(ns, "RawCABlue1"));
    EXPECT_FALSE(toCA.hasProperty(ns, "RawCABlue0"));
    double v = 0.0;
    EXPECT_TRUE(toCA.getFloat(ns, "RawCABlue1", v));
    EXPECT_EQ(v, 0.5);
}

TEST(KsRGGBConverterStage, ParameterSetsAndDefaults)
{
    Converted converted(8, 8, [](int, int, int) { return uint16_t(0); });
    KsRGGBConverter& c = *converted.converter;
    ASSERT_EQ(c.paramSetCount(), 2);
    EXPECT_FALSE(c.paramSet(1)->isEnabled());
    // settings() and defaultSettings() are cast down to reach the converter's own fields. The two
    // differ in caMode: the current settings of this raster have 0, while the defaults have 2.
    auto* settings = static_cast<KsRGGBConverter::Settings*>(c.settings());
    auto* defaults = static_cast<KsRGGBConverter::Settings*>(c.defaultSettings());
    EXPECT_EQ(settings->quality, 1);
    EXPECT_TRUE(settings->balanceGreens);
    EXPECT_EQ(settings->caMode, 0);
    EXPECT_EQ(defaults->caMode, 2);
}
} // namespace

namespace
{
TEST(KsRGGBConverterDemosaic, FlatRawGivesFlatLevelZero)
{
    // The four phases pass (0, 0), (0, 1), (1, 0) and (1, 1) to the pattern. The tile covers the
    // whole 80 x 60 level, so the borders, where the demosaic lacks neighbours, must come out as
    // flat as the middle.
    for (int phase = 0; phase < 4; ++phase) {
        Converted converted(40, 30, [](int, int, int) { return sample(120.0f); }, 0, 1.0f,
                            ksBayerRawInfo(phase / 2, phase % 2));
        KsCalcStatus status;
        const KsRefPtr<KsChunkyData> out = converted.tile(0, KsRect(0, 0, 80, 60), status);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                const KsPixel& p = *out->pixelAt(y, x);
                ASSERT_NEAR(p.r, 120.0f, 0.01f) << phase << " " << x << "," << y;
                ASSERT_NEAR(p.g, 120.0f, 0.01f) << phase << " " << x << "," << y;
                ASSERT_NEAR(p.b, 120.0f, 0.01f) << phase << " " << x << "," << y;
                ASSERT_EQ(p.a, 256.0f);
            }
    }
}

// An image whose clip masks are built by the first thread that wants them,
// held at a gate while the build runs; the others find the build under
// way and wait for it when they hold their rows. It counts each thread's
// white-balance estimates, which a demosaic asks for just before its engine.
struct GatedMasks : KsImageCore
{
    // The mutex guards the flags and counters below it, and changed is notified after each update
    // so that the gate, the waiting tiles and the test body can look again. The gate itself has to
    // be set before the first thread starts.
    std::mutex mutex;
    std::condition_variable changed;
    bool building = false, built = false;
    int builderEstimatesAtBuild = -1;
    std::map<std::thread::id, int> estimates;
    std::function<void()> gate;

    bool asShotColorEstimate(KsReadLocker& locker, float gains[4]) override
    {
        {
            // The guard ends before the base class is called, so the estimate itself runs without
            // the mutex.
            std::lock_guard<std::mutex> guard(mutex);
            ++estimates[std::this_thread::get_id()];
            changed.notify_all();
        }
        return KsImageCore::asShotColorEstimate(locker, gains);
    }
    // Builds in the calling thread if nobody has begun. While another thread is building it
    // returns at once, which is what lets the second tile go on to its engine.
    void startClipMasks(KsReadLocker&) override
    {
        std::unique_lock<std::mutex> guard(mutex);
        if (!building && !built)
            build(guard);
    }
    // Unlike startClipMasks, this waits until the build is finished. It then hands back no masks,
    // a null reference with held set to (0, -1), so the rendering goes on without mask data.
    KsRefPtr<KsChunkyData> holdClipMaskRows(int32_t, int32_t, int32_t, KsPoint& held, KsReadLocker&) override
    {
        held = KsPoint(0, -1);
        std::unique_lock<std::mutex> guard(mutex);
        if (!building && !built)
            build(guard);
        changed.wait(guard, [this] { return built; });
        return KsRefPtr<KsChunkyData>();
    }
    // Expects the mutex locked and returns with it locked. It is released around the gate because
    // the gate locks the same non-recursive mutex and the other thread needs it to count its
    // estimate; holding it would block both. The builder's estimate count is taken first, so 0
    // means that the build began before its demosaic asked for one.
    void build(std::unique_lock<std::mutex>& guard)
    {
        building = true;
        builderEstimatesAtBuild = estimates[std::this_thread::get_id()];
        changed.notify_all();
        guard.unlock();
        if (gate)
            gate();
        guard.lock();
        building = false;
        built = true;
        changed.notify_all();
    }
};

// The first demosaic tile starts the clip masks before its engine runs,
// and a tile that finds them being built runs its engine meanwhile.
TEST(KsRGGBConverterDemosaic, TheClipMasksAreBuiltBesideTheTilesEngines)
{
    auto ramp = [](int x, int y, int p) { return sample(float((x * 7 + y * 3 + p * 11) % 200)); };
    auto* image = new GatedMasks;
    Converted converted(96, 48, ramp, 0, 1.0f, ksBayerRawInfo(), image);
    bool otherEngineRan = false;
    image->gate = [&] {
        std::unique_lock<std::mutex> guard(image->mutex);
        // Runs in the building thread and holds the build open until some other thread has asked
        // for an estimate. The builder's own entry is skipped because build() has already created
        // it. After ten seconds the wait gives up with false, so a converter that blocks the
        // second tile fails the test and does not hang it.
        otherEngineRan = image->changed.wait_for(guard, std::chrono::seconds(10), [&] {
            for (const auto& e : image->estimates)
                if (e.first != std::this_thread::get_id() && e.second > 0)
                    return true;
            return false;
        });
    };
    // Opposite quarters of the 192 x 96 level, so the two threads render different tiles. Each
    // thread writes its own result, which is read only after both joins.
    const KsRect firstRect(0, 0, 96, 48), secondRect(96, 48, 192, 96);
    KsRefPtr<KsChunkyData> first, second;
    std::thread a([&] {
        KsCalcStatus status;
        first = converted.tile(0, firstRect, status);
    });
    {
        // The second thread must not start before the first is building, or it could become the
        // builder itself. The guard's scope ends here because the gate and the second thread need
        // the mutex next.
        std::unique_lock<std::mutex> guard(image->mutex);
        ASSERT_TRUE(image->changed.wait_for(guard, std::chrono::seconds(10), [&] { return image->building; }));
    }
    std::thread b([&] {
        KsCalcStatus status;
        second = converted.tile(0, secondRect, status);
    });
    a.join();
    b.join();
    EXPECT_EQ(image->builderEstimatesAtBuild, 0);
    EXPECT_TRUE(otherEngineRan);

    // The same pixels as tiles made one after another.
    Converted plain(96, 48, ramp);
    KsCalcStatus status;
    EXPECT_EQ(worstDifference(first, KsRect(0, 0, 96, 48), plain.tile(0, firstRect, status), KsPoint(0, 0)), 0.0f);
    EXPECT_EQ(worstDifference(second, KsRect(0, 0, 96, 48), plain.tile(0, secondRect, status), KsPoint(0, 0)), 0.0f);
}

// Every level of a raster smaller than the engine's margins and of one
// with odd photosite counts, at both qualities; corners and whole small
// levels, values finite and within the ramp's range.
TEST(KsRGGBConverterDemosaic, EveryLevelOfSmallAndOddRasters)
{
    // The lowest sample is 20. On the larger raster the last cell's fourth plane would be 20 + 140
    // + 75 + 30 = 265, which storing limits to 256. The bounds of 10 and 300 checked below leave
    // room for slight overshoot by the filters.
    auto ramp = [](int x, int y, int p) {
        return sample(20.0f + 0.07f * float(x) + 0.05f * float(y) + 10.0f * float(p));
    };
    const struct
    {
        int w, h;
    } sizes[] = {{10, 7}, {2001, 1501}};
    for (const auto& size : sizes) {
        Converted converted(size.w, size.h, ramp);
        KsRGGBConverter& c = *converted.converter;
        for (int level = 0; level < c.levelCount(); ++level) {
            const int w = c.levelWidth(level), h = c.levelHeight(level);
            // The first and last corners of at most 70 x 50 pixels. On a level smaller than that
            // both rectangles become the whole level, so the small ones are checked completely.
            const KsRect corners[2] = {KsRect(0, 0, std::min(w, 70), std::min(h, 50)),
                                       KsRect(std::max(0, w - 70), std::max(0, h - 50), w, h)};
            for (int quality : {3, 2})
                for (const KsRect& rect : corners) {
                    KsCalcStatus status;
                    status.requiredQuality = quality;
                    const KsRefPtr<KsChunkyData> out = converted.tile(level, rect, status);
                    for (int y = 0; y < rect.height(); ++y)
                        for (int x = 0; x < rect.width(); ++x) {
                            const KsPixel& p = *out->pixelAt(y, x);
                            for (float v : {p.r, p.g, p.b})
                                ASSERT_TRUE(std::isfinite(v) && v > 10.0f && v < 300.0f)
                                    << size.w << " level " << level << " quality " << quality << " at " << x
                                    << "," << y << ": " << v;
                        }
                }
        }
    }
}

// A picture with what a photograph gives the demosaic: smooth colour
// ramps, hard edges of blocks in other colours, fine stripes near the
// photosite pitch and a little noise.
QImage busyPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // The generator starts from a fixed value and wraps modulo 2^32, so each run draws the same
    // picture. The noise uses its top four bits, 0 to 15, giving -7.5 to 7.5; the low bits of such
    // a generator repeat after short periods.
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const bool block = ((x / 37) + (y / 23)) % 3 == 0;
            // 0.9 radians a pixel is a period of about 7 pixels. The amplitude is 40 in the right
            // half and 8 in the left. Blue gets the stripes with the opposite sign and green at
            // half strength, so the channels do not move together.
            const double stripes = 40.0 * std::sin(0.9 * x + 0.35 * y) * (x > width / 2 ? 1.0 : 0.2);
            const double n = double(noise >> 28) - 7.5;
            const double r = (block ? 200.0 : 40.0 + 0.3 * x) + stripes + n;
            const double g = (block ? 60.0 : 50.0 + 0.25 * y) + 0.5 * stripes + n;
            const double b = (block ? 90.0 : 220.0 - 0.2 * (x + y) / 2.0) - stripes + n;
            // qRgb keeps the low 8 bits of each channel, so a value outside 0 to 255 would wrap to
            // a wrong colour. The red ramp alone, 40 + 0.3 * x, passes 255 beyond x = 716.
            picture.setPixel(x, y, qRgb(std::clamp(int(r), 0, 255), std::clamp(int(g), 0, 255), std::clamp(int(b), 0, 255)));
        }
    return picture;
}

// The demosaic's input as a photograph: the sample JPEG where the sample
// folder has it, and a busy picture of its own everywhere.
std::vector<QImage> photographs()
{
    // The drawn picture is always present, so the test that loops over the result has input even
    // when the sample file is missing.
    std::vector<QImage> photos{busyPicture(512, 512)};
    const QString path = ksSamplePath(QStringLiteral("jpeg/Canon_PowerShotG2_IMG_0307.jpg"));
    if (QFileInfo::exists(path)) {
        std::unique_ptr<KsByteStream> stream(ksOpenReadStream(path, true));
        photos.push_back(ksJpegToQImage(*stream, KsRgb24Transform(), 0, 0, 0));
    }
    return photos;
}

// A photographic mosaic in every phase: 256-pixel tiles of the stage equal
// the engine run on the whole mosaic, the outer 16 pixels aside.
TEST(KsRGGBConverterDemosaic, TilesEqualTheEngineOnTheWholeMosaic)
{
    for (const QImage& photo : photographs()) {
        // The mosaic below reads picture pixels up to 2 * 255 + 1 = 511 in both directions, so a
        // smaller picture would be read outside its bounds.
        ASSERT_GE(photo.width(), 512);
        ASSERT_GE(photo.height(), 512);
        for (int phase = 0; phase < 4; ++phase) {
            const KsCFAPattern pattern = ksBayerRawInfo(phase / 2, phase % 2);
            auto mosaic = [&](int x, int y, int p) {
                // Maps plane p of cell (x, y) to its photosite: the cell's corner plus the column
                // and row offsets that the pattern gives for that plane. Planes 1 and 2 both take
                // green, but from different photosites. The scaling puts 0 to 255 at 2 to 231.5,
                // clear of both ends of the sample range.
                const QRgb rgb = photo.pixel(2 * x + pattern.columns[4 * p], 2 * y + pattern.rowParity[p]);
                const int v[4] = {qRed(rgb), qGreen(rgb), qGreen(rgb), qBlue(rgb)};
                return sample(float(v[p]) * 0.9f + 2.0f);
            };
            Converted converted(256, 256, mosaic, 0, 1.0f, pattern);
            KsRefPtr<KsPlanarData> planes;
            float clip[4];
            converted.converter->clipLevels(clip);
            {
                KsReadLocker lock(converted.image->lock());
                planes = converted.raw->calcRawPlanes(KsRect(0, 0, 256, 256), nullptr, lock);
            }
            // The engine gets the converter's own pattern, colour matrix and clip levels, so that
            // a difference can come only from cutting the work into tiles. Its planar output is
            // interleaved into a 512 x 512 image for the comparison.
            KsRGGBEngine2 engine;
            engine.init(pattern);
            engine.setMatrix(converted.converter->colorMatrix());
            engine.setMode(1);
            engine.setClipLevels(clip[0], clip[1], clip[2]);
            const KsRefPtr<KsPlanarData> whole = engine.demosaic(planes);
            KsRefPtr<KsChunkyData> expected = KsChunkyData::create(512, 512);
            ksPlanarToChunky(whole, expected);
            for (int ty = 0; ty < 2; ++ty)
                for (int tx = 0; tx < 2; ++tx) {
                    const KsRect rect(256 * tx, 256 * ty, 256 * tx + 256, 256 * ty + 256);
                    KsCalcStatus status;
                    const KsRefPtr<KsChunkyData> tile = converted.tile(0, rect, status);
                    // Sides on the border of the whole image lose 16 pixels, while sides where two
                    // tiles meet are compared to the last pixel. Tile (0, 0) is checked from 16 to
                    // 256 and tile (1, 1) from 0 to 240, so a seam between tiles would show.
                    const KsRect inner(tx == 0 ? 16 : 0, ty == 0 ? 16 : 0, tx == 0 ? 256 : 240, ty == 0 ? 256 : 240);
                    EXPECT_LE(worstDifference(tile, inner, expected, KsPoint(rect.left, rect.top)), 1e-4f)
                        << photo.width() << " x " << photo.height() << " phase " << phase << " tile " << tx << "," << ty;
                }
        }
    }
}
} // namespace

namespace
{
// A pixel aspect ratio other than 1 resamples the unstretched rendering:
// each output pixel centre maps back by the stretch, read bilinearly, in
// every mode and at a quick reduced level.
TEST(KsRGGBConverterDemosaic, StretchResamplesTheUnstretchedRendering)
{
    auto ramp = [](int x, int y, int p) {
        return sample(30.0f + 0.3f * float(x) + 0.4f * float(y) + 8.0f * float(p));
    };
    const struct
    {
        int mode;
        float ratio;
        int level;
    } cases[] = {{0, 1.5f, 0}, {0, 0.5f, 0}, {1, 1.5f, 0}, {0, 2.0f, 1}, {0, 0.5f, 1}};
    for (const auto& c : cases) {
        Converted plain(300, 200, ramp, c.mode);
        Converted stretched(300, 200, ramp, c.mode, c.ratio);
        // The stretch of each axis, with the enlarged one limited to 1.5. Ratio 1.5 gives 1.5 by
        // 1, ratio 2 gives 1.5 by 0.75 and ratio 0.5 gives 0.75 by 1.5; horizontal / vertical is
        // the ratio in each case.
        const double horizontal =
            c.ratio > 1.0f ? std::min(double(c.ratio), 1.5) : std::min(1.0 / c.ratio, 1.5) * c.ratio;
        const double vertical = c.ratio > 1.0f ? horizontal / c.ratio : std::min(1.0 / c.ratio, 1.5);
        ASSERT_GT(stretched.converter->levelCount(), c.level);
        KsCalcStatus quick;
        // Quality 2 makes a reduced level come from the raw level, for the plain and the stretched
        // converter alike. Both renderings then rest on the same half-size pixels.
        quick.requiredQuality = 2;
        const int pw = plain.converter->levelWidth(c.level), ph = plain.converter->levelHeight(c.level);
        const KsRefPtr<KsChunkyData> base = plain.tile(c.level, KsRect(0, 0, pw, ph), quick);
        const int sw = stretched.converter->levelWidth(c.level), sh = stretched.converter->levelHeight(c.level);
        const KsRefPtr<KsChunkyData> out = stretched.tile(c.level, KsRect(0, 0, sw, sh), quick);
        for (int y = 4; y < sh - 4; y += 3)
            for (int x = 4; x < sw - 4; x += 3) {
                // The halves convert between pixel indices and pixel centres. For x = 4 and a
                // stretch of 1.5, u = 4.5 / 1.5 - 0.5 = 2.5, so columns 2 and 3 count half each.
                // Starting at 4 keeps i and j from going negative, and at() limits the far side.
                const double u = (x + 0.5) / horizontal - 0.5, v = (y + 0.5) / vertical - 0.5;
                const int i = int(std::floor(u)), j = int(std::floor(v));
                const float fx = float(u - i), fy = float(v - j);
                auto at = [&](int a, int b) { return base->pixelAt(std::min(b, ph - 1), std::min(a, pw - 1))->g; };
                const float want = (1 - fy) * ((1 - fx) * at(i, j) + fx * at(i + 1, j)) +
                                   fy * ((1 - fx) * at(i, j + 1) + fx * at(i + 1, j + 1));
                ASSERT_NEAR(out->pixelAt(y, x)->g, want, 1e-3f)
                    << c.mode << " " << c.ratio << " level " << c.level << " at " << x << "," << y;
            }
        KsPrefetchList list;
        {
            KsReadLocker lock(stretched.image->lock());
            // The full stretched level must map back to exactly the 300 x 200 raw cells: the
            // request may neither leave out an edge nor reach past the raster for the
            // interpolation's neighbours.
            const KsRect whole(0, 0, stretched.converter->levelWidth(0), stretched.converter->levelHeight(0));
            stretched.converter->requestSourceTiles(0, whole, 3, list, lock);
        }
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].rect, KsRect(0, 0, 300, 200)) << c.mode << " " << c.ratio;
    }
}
} // namespace
