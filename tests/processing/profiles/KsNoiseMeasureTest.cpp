#include "processing/profiles/KsNoiseProfile.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "processing/profiles/KsNoiseBins.h"
#include "processing/profiles/KsRawPlaneRaster.h"
#include "processing/profiles/KsSensorProfile.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <random>

namespace {

KsNoiseProfileSample sample(float level, float noise, float kurtosis = 3.0f)
{
    KsNoiseProfileSample s;
    s.level = level;
    s.noise = noise;
    s.kurtosis = kurtosis;
    return s;
}

QVector<float> noisesOf(const QList<KsNoiseProfileSample>& list)
{
    QVector<float> v;
    for (const KsNoiseProfileSample& s : list)
        v.append(s.noise);
    return v;
}

// The noise of a Poisson-Gaussian sensor at a level.
float sensorNoise(float level)
{
    return std::sqrt(0.04f * level + 0.04f);
}

// Flat stripes of rising level across the planes, each pixel with
// independent noise of the sensor's deviation from the draw.
KsRefPtr<KsPlanarData> stripes(int width, int height, int stripeWidth,
                               const std::function<float(std::mt19937&)>& unitNoise, uint32_t seed = 7)
{
    std::mt19937 random(seed);
    KsRefPtr<KsPlanarData> planes = KsPlanarData::create(3, width, height);
    const int count = width / stripeWidth;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < height; ++y) {
            float* row = planes->row(p, y);
            for (int x = 0; x < width; ++x) {
                const float level = 2.0f * std::pow(100.0f, float(std::min(x / stripeWidth, count - 1)) / float(count - 1));
                row[x] = level + sensorNoise(level) * unitNoise(random);
            }
        }
    return planes;
}

float gaussian(std::mt19937& random)
{
    static std::normal_distribution<float> d(0.0f, 1.0f);
    return d(random);
}

// Unit variance.
float laplacian(std::mt19937& random)
{
    std::exponential_distribution<float> d(1.0f);
    return (d(random) - d(random)) / std::sqrt(2.0f);
}

KsRefPtr<KsPlanarData> constantPlanes(int width, int height, float seedValue)
{
    KsRefPtr<KsPlanarData> planes = KsPlanarData::create(4, width, height);
    // Its own generator and distribution: the tiles are read on several
    // threads, and each read gives the same planes.
    std::mt19937 random(3);
    std::normal_distribution<float> d(0.0f, 1.0f);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                planes->row(p, y)[x] = seedValue + 0.5f * d(random);
    return planes;
}

// Raw planes of noisy grey that throw from a chosen read on. The tiles are
// read on several threads at once.
class FakeRawPlanes : public KsRawPlaneRaster
{
public:
    FakeRawPlanes(int width, int height, int failingRead = 0) : m_width(width), m_height(height), m_failingRead(failingRead) {}
    int32_t rawPlaneWidth(KsReadLocker&) override { return m_width; }
    int32_t rawPlaneHeight(KsReadLocker&) override { return m_height; }
    KsRefPtr<KsPlanarData> calcRawPlanes(const KsRect& rect, const KsSensorProfile* profile, KsReadLocker&) override
    {
        const int read = ++reads;
        lastProfile = profile;
        if (read == m_failingRead)
            throw KsEx(QStringLiteral("raw read failed"));
        return constantPlanes(rect.width(), rect.height(), 40.0f);
    }

    std::atomic<int> reads{0};
    std::atomic<const KsSensorProfile*> lastProfile{nullptr};

private:
    int m_width, m_height, m_failingRead;
};

KsReadLocker& noLock()
{
    static KsReadLocker lock(nullptr, KsReadLocker::Deferred{});
    return lock;
}

} // namespace

TEST(KsNoiseBins, BinIndex)
{
    const struct
    {
        float level;
        int bin;
    } cases[] = {{256.0f, 127}, {1000.0f, 127}, {128.0f, 119}, {90.0f, 115}, {0.0f, 0}, {-3.0f, 0},
                 {256.0f * std::exp2(-15.8125f) * 0.999f, 0}, {256.0f * std::exp2(-15.8125f) * 1.001f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ksNoiseBinIndex(c.level, 128, 8.0f), c.bin) << c.level;
}

TEST(KsNoiseBins, KeepsOnlyTheQuietest)
{
    KsNoiseBins bins;
    bins.add(sample(10.0f, 2.0f), 5);
    bins.add(sample(10.0f, 2.9f), 5);
    bins.add(sample(10.0f, 3.1f), 5); // above 1.5 times 2.0: dropped
    EXPECT_EQ(noisesOf(bins.bin(5)), (QVector<float>{2.0f, 2.9f}));
    bins.add(sample(10.0f, 1.2f), 5); // new minimum: members above 1.8 go
    EXPECT_EQ(noisesOf(bins.bin(5)), (QVector<float>{1.2f}));
    EXPECT_EQ(bins.minimumNoise(5), 1.2f);
    bins.add(sample(10.0f, 1.7f), 5);
    EXPECT_EQ(bins.sampleCount(), 2);
}

TEST(KsNoiseBins, Representatives)
{
    KsNoiseBins bins;
    bins.add(sample(1.0f, 1.0f), 3);
    bins.add(sample(2.0f, 1.4f), 3); // two samples: k = 1 selects the larger
    bins.add(sample(3.0f, 2.0f), 9);
    bins.add(sample(4.0f, 2.4f), 9);
    bins.add(sample(5.0f, 2.2f), 9);
    bins.add(sample(6.0f, 2.2f), 9); // median 2.2: the first of the two
    const QVector<KsNoiseProfileSample> r = bins.representatives();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].level, 2.0f);
    EXPECT_EQ(r[1].level, 5.0f);
}

TEST(KsNoiseBins, OutlierRejection)
{
    // Samples on noise = 0.2 sqrt(level), one per bin, and two far above.
    auto fill = [](KsNoiseBins& bins, int count, float levelStep) {
        for (int i = 0; i < count; ++i) {
            const float level = 2.0f * std::pow(levelStep, float(i));
            bins.add(sample(level, 0.2f * std::sqrt(level)), ksNoiseBinIndex(level, 128, 8.0f));
        }
    };
    KsNoiseBins many;
    fill(many, 30, 1.2f);
    many.add(sample(50.0f, 10.0f), ksNoiseBinIndex(50.0f, 128, 8.0f) + 0);
    many.add(sample(3.0f, 3.0f), 10); // a bin of its own, far above the line
    ASSERT_EQ(many.sampleCount(), 32);
    many.rejectOutliers();
    EXPECT_EQ(many.sampleCount(), 30);

    // Nine samples: nothing happens.
    KsNoiseBins nine;
    fill(nine, 8, 1.5f);
    nine.add(sample(3.0f, 3.0f), 10);
    nine.rejectOutliers();
    EXPECT_EQ(nine.sampleCount(), 9);

    // Levels closer than 0.5 in ln: no draw makes a line.
    KsNoiseBins close;
    for (int i = 0; i < 20; ++i)
        close.add(sample(10.0f + 0.2f * float(i), i == 7 ? 5.0f : 1.0f), 20 + i);
    close.rejectOutliers();
    EXPECT_EQ(close.sampleCount(), 20);
}

TEST(KsNoiseMeasure, GridNeedsSixBlocksAndClipLevel)
{
    const int b = 5;
    const KsRefPtr<KsPlanarData> planes = constantPlanes(6 * b + 1, 6 * b + 1, 40.0f);
    KsNoiseBins fits;
    KsNoiseProfile::measurePlane(*planes, 0, KsRect(0, 0, 6 * b + 1, 6 * b + 1), KsPoint(90, 50), 1000.0f, b, fits);
    ASSERT_EQ(fits.sampleCount(), 1);
    const QVector<KsNoiseProfileSample> s = fits.representatives();
    EXPECT_EQ(s[0].block, KsRect(95, 55, 106, 66));
    EXPECT_NEAR(s[0].noise, 0.5f, 0.15f);
    EXPECT_GT(s[0].kurtosis, 1.5f);

    for (const KsRect& small : {KsRect(0, 0, 6 * b, 6 * b + 1), KsRect(0, 0, 6 * b + 1, 6 * b)}) {
        KsNoiseBins none;
        KsNoiseProfile::measurePlane(*planes, 0, small, KsPoint(0, 0), 1000.0f, b, none);
        EXPECT_EQ(none.sampleCount(), 0);
    }
    // A block at the clip level is measured, one just above it not.
    const float level = s[0].level;
    KsNoiseBins at, above;
    KsNoiseProfile::measurePlane(*planes, 0, KsRect(0, 0, 31, 31), KsPoint(0, 0), level, b, at);
    KsNoiseProfile::measurePlane(*planes, 0, KsRect(0, 0, 31, 31), KsPoint(0, 0), std::nextafter(level, 0.0f), b,
                                 above);
    EXPECT_EQ(at.sampleCount(), 1);
    EXPECT_EQ(above.sampleCount(), 0);
}

TEST(KsNoiseMeasure, RawPathHalvesAndDoublesBlocks)
{
    KsNoiseProfile profile;
    profile.setClipLevels(256.0f, 256.0f, 256.0f);
    FakeRawPlanes raw(31, 31);
    KsSensorProfile sensor;
    // Image coordinates: the raw planes cover (0, 0, 62, 62).
    profile.measureRawPlanes(raw, KsRect(0, 0, 62, 62), &sensor, nullptr, noLock());
    EXPECT_EQ(raw.lastProfile.load(), &sensor);
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(profile.samples(c).size(), 1);
        EXPECT_EQ(profile.samples(c)[0].block, KsRect(10, 10, 32, 32));
    }
    QVector<KsNoiseProfileSample> v{sample(1.0f, 1.0f)};
    v[0].block = KsRect(95, 55, 106, 66);
    ksScaleSampleBlocks(v, 2);
    EXPECT_EQ(v[0].block, KsRect(190, 110, 212, 132));
}

TEST(KsNoiseMeasure, FailedReadKeepsEarlierSamples)
{
    KsNoiseProfile profile;
    profile.setClipLevels(256.0f, 256.0f, 256.0f);
    for (int c = 0; c < 3; ++c)
        profile.samples(c) = {sample(7.0f, 0.7f), sample(9.0f, 0.9f)};
    // Three tiles across; the third read throws.
    FakeRawPlanes raw(3 * 768, 40, 3);
    EXPECT_EQ(messageOf([&] { profile.measureRawPlanes(raw, KsRect(0, 0, 6 * 768, 80), nullptr, nullptr, noLock()); }),
              QStringLiteral("raw read failed"));
    EXPECT_EQ(raw.reads.load(), 3);
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(profile.samples(c).size(), 2);
        EXPECT_EQ(profile.samples(c)[1].level, 9.0f);
    }
    // Without the failure the new samples come first, the earlier after.
    FakeRawPlanes good(3 * 768, 40);
    profile.measureRawPlanes(good, KsRect(0, 0, 6 * 768, 80), nullptr, nullptr, noLock());
    EXPECT_GT(profile.samples(0).size(), 2);
    EXPECT_EQ(profile.samples(0).last().level, 9.0f);
}

TEST(KsNoiseMeasure, ChannelFit)
{
    KsLUT table;
    EXPECT_TRUE(KsNoiseProfile::fitChannel({sample(50.0f, 1.7f)}, table));
    ASSERT_EQ(table.size(), 64);
    EXPECT_EQ(table.y(0), 1.7f);
    EXPECT_EQ(table.y(63), 1.7f);

    EXPECT_FALSE(KsNoiseProfile::fitChannel({}, table));
    EXPECT_EQ(table.y(10), 10.0f);
    // Black and silent samples only: nothing measured either.
    EXPECT_FALSE(KsNoiseProfile::fitChannel({sample(0.005f, 0.001f), sample(0.001f, 0.002f)}, table));
    EXPECT_EQ(table.y(40), 10.0f);

    // Noise falling with the level: the table stops at half the smallest.
    QVector<KsNoiseProfileSample> falling;
    for (int i = 0; i < 12; ++i)
        falling.append(sample(4.0f * float(i + 1), 4.0f / float(i + 1)));
    ASSERT_TRUE(KsNoiseProfile::fitChannel(falling, table));
    for (int j = 0; j < table.size(); ++j)
        EXPECT_GE(table.y(j), 0.5f * 4.0f / 12.0f);
    EXPECT_FLOAT_EQ(table.y(63), 0.5f * 4.0f / 12.0f);

    KsNoiseProfile::NoiseErrorFunc e;
    EXPECT_EQ(e.error(1.5f), 1.5f);
    EXPECT_EQ(e.error(-1.5f), 3.0f);
}

TEST(KsNoiseMeasure, FitWithoutSamplesStaysInvalid)
{
    KsNoiseProfile profile;
    profile.samples(0) = {sample(10.0f, 1.0f), sample(40.0f, 2.0f)};
    profile.samples(1) = profile.samples(0);
    EXPECT_FALSE(profile.fit(false));
    EXPECT_FALSE(profile.isValid());
    EXPECT_EQ(profile.kurtosis(2), 0.0f);
    profile.samples(2) = profile.samples(0);
    EXPECT_TRUE(profile.fit(true));
    EXPECT_TRUE(profile.isValid());
    EXPECT_EQ(profile.samples(2).size(), 2);

    // A plane too small for one block gives an invalid profile.
    KsNoiseProfile tiny;
    EXPECT_FALSE(tiny.buildFromPlanes(KsPlanarData::create(3, 20, 20)));
    EXPECT_FALSE(tiny.isValid());
}

TEST(KsNoiseMeasure, PoissonGaussianPlanes)
{
    KsNoiseProfile profile;
    profile.setClipLevels(256.0f, 256.0f, 256.0f);
    ASSERT_TRUE(profile.buildFromPlanes(stripes(24 * 64, 256, 64, gaussian)));
    ASSERT_TRUE(profile.isValid());
    for (int c = 0; c < 3; ++c) {
        ASSERT_GT(profile.samples(c).size(), 10);
        for (float level = 2.5f; level <= 180.0f; level *= 1.5f)
            EXPECT_NEAR(profile.lut(c)(16.0f * std::sqrt(level)) / sensorNoise(level), 1.0f, 0.1f) << c << " " << level;
        EXPECT_NEAR(profile.kurtosis(c), 3.0f, 0.3f);
    }
}

namespace {

// The samples of one pass over the same 768-pixel tiles, tile after tile.
void expectTileByTileSamples(const KsRefPtr<KsPlanarData>& planes)
{
    const int b = 5, tile = 768, m = 2 * b + 1;
    const KsRect whole(0, 0, planes->width, planes->height);
    KsNoiseProfile profile;
    profile.setClipLevels(256.0f, 256.0f, 256.0f);
    profile.measurePlanes(planes, whole);

    KsNoiseBins bins[3];
    for (int y = 0; y < whole.bottom; y += tile)
        for (int x = 0; x < whole.right; x += tile) {
            const KsRect fetch(std::max(x - m, 0), std::max(y - m, 0), std::min(x + tile + m, whole.right),
                               std::min(y + tile + m, whole.bottom));
            for (int c = 0; c < 3; ++c)
                KsNoiseProfile::measurePlane(*planes, c, fetch, KsPoint(fetch.left, fetch.top), 256.0f, b, bins[c]);
        }
    for (int c = 0; c < 3; ++c) {
        bins[c].rejectOutliers();
        const QVector<KsNoiseProfileSample> expected = bins[c].representatives();
        const QVector<KsNoiseProfileSample>& got = profile.samples(c);
        ASSERT_GT(expected.size(), 10) << c;
        ASSERT_EQ(got.size(), expected.size()) << c;
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].level, expected[i].level) << c << " " << i;
            EXPECT_EQ(got[i].noise, expected[i].noise) << c << " " << i;
            EXPECT_EQ(got[i].kurtosis, expected[i].kurtosis) << c << " " << i;
            EXPECT_EQ(got[i].block, expected[i].block) << c << " " << i;
        }
    }
}

} // namespace

// The tiles' channels are measured on several threads at once: the samples
// are those of one pass over the tiles, with a tile a band (6 tiles) and
// with two (16 tiles, more than half the processors of most machines).
TEST(KsNoiseMeasure, ParallelTilesGiveTheTileByTileSamples)
{
    const int tile = 768;
    expectTileByTileSamples(stripes(2 * tile + 300, tile + 200, 64, gaussian, 11));
    expectTileByTileSamples(stripes(3 * tile + 300, 3 * tile + 200, 64, gaussian, 11));
}

// The three channels are fitted at once: each table and kurtosis is the
// one a fit of that channel alone gives, also when the samples are
// reselected first.
TEST(KsNoiseMeasure, ChannelsFittedAtOnceAsEachAlone)
{
    KsNoiseProfile profile;
    profile.setClipLevels(256.0f, 256.0f, 256.0f);
    profile.measurePlanes(stripes(24 * 64, 256, 64, gaussian, 5), KsRect(0, 0, 24 * 64, 256));
    for (const bool reselectFirst : {false, true}) {
        ASSERT_TRUE(profile.fit(reselectFirst)) << reselectFirst;
        for (int c = 0; c < 3; ++c) {
            const QVector<KsNoiseProfileSample> samples =
                reselectFirst ? KsNoiseProfile::reselect(profile.samples(c)) : profile.samples(c);
            KsLUT alone;
            ASSERT_TRUE(KsNoiseProfile::fitChannel(samples, alone)) << c;
            ASSERT_EQ(profile.lut(c).size(), alone.size()) << c;
            for (int j = 0; j < alone.size(); ++j)
                EXPECT_EQ(profile.lut(c).y(j), alone.y(j)) << c << " " << j;
            EXPECT_EQ(profile.kurtosis(c), KsNoiseProfile::channelKurtosis(profile.samples(c))) << c;
        }
    }
}

TEST(KsNoiseMeasure, TexturedBlocksAreRejected)
{
    // Every fifth block of 11 x 11 carries a strong pattern.
    KsRefPtr<KsPlanarData> planes = stripes(24 * 64, 256, 64, gaussian, 11);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < planes->height; ++y)
            for (int x = 0; x < planes->width; ++x)
                if (((x / 11) + 3 * (y / 11)) % 5 == 0)
                    planes->row(p, y)[x] += 6.0f * std::sin(float(x) * 0.9f) * std::cos(float(y) * 0.7f);
    KsNoiseProfile profile;
    profile.setClipLevels(256.0f, 256.0f, 256.0f);
    ASSERT_TRUE(profile.buildFromPlanes(planes));
    for (int c = 0; c < 3; ++c)
        for (float level = 2.5f; level <= 180.0f; level *= 1.5f)
            EXPECT_NEAR(profile.lut(c)(16.0f * std::sqrt(level)) / sensorNoise(level), 1.0f, 0.1f) << c << " " << level;
}

TEST(KsNoiseMeasure, LaplacianNoiseRaisesKurtosis)
{
    KsNoiseProfile profile;
    profile.setClipLevels(256.0f, 256.0f, 256.0f);
    ASSERT_TRUE(profile.buildFromPlanes(stripes(48 * 32, 256, 32, laplacian)));
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(profile.kurtosis(c), 4.5f);
}

TEST(KsNoiseMeasure, RejectAboveFit)
{
    KsNoiseBins bins;
    for (int i = 0; i < 12; ++i) {
        const float level = 2.0f * std::pow(1.4f, float(i));
        const int bin = ksNoiseBinIndex(level, 128, 8.0f);
        bins.add(sample(level, sensorNoise(level)), bin);
        // A louder block in the same bin, within 1.5 times the quietest.
        if (i == 6)
            bins.add(sample(level, 1.4f * sensorNoise(level)), bin);
    }
    ASSERT_EQ(bins.sampleCount(), 13);
    KsNoiseProfile::rejectAboveFit(bins);
    EXPECT_EQ(bins.sampleCount(), 12);
}

TEST(KsNoiseMeasure, FourBlockKurtosisIsEachBlockAlone)
{
    // Noise with outliers, zeros, negative zeros and huge values, so that
    // the sums' rounding depends on their order; blocks of odd sizes that
    // overlap and touch the plane's edges.
    KsRefPtr<KsPlanarData> plane = KsPlanarData::createSinglePlane(37, 29);
    std::mt19937 random(11);
    std::normal_distribution<float> unit(0.0f, 1.0f);
    for (int y = 0; y < plane->height; ++y)
        for (int x = 0; x < plane->width; ++x) {
            const int kind = (x * 7 + y * 3) % 23;
            plane->row(0, y)[x] = kind == 0 ? 0.0f : kind == 1 ? -0.0f : kind == 2 ? 3e4f : 0.7f * unit(random);
        }
    for (int side : {1, 3, 11}) {
        const KsRect blocks[4] = {KsRect(0, 0, side, side), KsRect(5, 2, 5 + side, 2 + side),
                                  KsRect(37 - side, 29 - side, 37, 29), KsRect(6, 2, 6 + side, 2 + side)};
        const float sigma[4] = {0.0f, 0.7f, 1e-3f, 40.0f};
        for (float mean : {0.0f, 0.25f}) {
            float four[4];
            ksBlockKurtosisFour(*plane, mean, sigma, blocks, four);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(four[k], ksBlockKurtosis(*plane, mean, sigma[k], blocks[k])) << side << " " << k;
        }
    }
}
