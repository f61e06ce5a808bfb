/*
 * Checks the repair of clipped pixels, from the arithmetic on one pixel up to a whole synthetic
 * sky. A region ties a shared mask and image to runs of clipped pixels and to samples around them;
 * samples are measured for colour, Lab and texture, thinned out to representatives, and their
 * channel ratios then rebuild the clipped channels from the intact ones. Repairs write into the
 * shared image and set 0x80 in the mask byte, so the order of the steps matters: later searches
 * work on what earlier repairs left.
 */
#include "processing/raw/KsClipRegion.h"

#include "numerics/KsMatrix.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsXYZTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

KsRefPtr<KsChunkyData> imageOf(int w, int h, const std::function<KsPixel(int, int)>& f)
{
    KsRefPtr<KsChunkyData> image = KsChunkyData::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *image->pixelAt(y, x) = f(x, y);
    return image;
}

// With a and b at zero, two samples differ in colour only by their L, which lets the tests set the
// colour distance through one number.
KsClipSample sampleAt(int x, int y, float L, float texture)
{
    KsClipSample s(x, y);
    s.lab = KsPixelLab(L, 0.0f, 0.0f);
    s.texture = texture;
    s.colour = KsPixel(100.0f, 120.0f, 140.0f, 256.0f);
    return s;
}

KsClipRegion regionWith(const QVector<KsClipSample>& samples)
{
    KsClipRegion r(ksCreateClipMask(200, 200), KsChunkyData::create(200, 200));
    r.samples = samples;
    return r;
}

TEST(KsClipRepairTest, ReconstructionBySet)
{
    struct Case
    {
        uint8_t byte;
        KsPixel pixel, reference, expected;
    };
    const Case cases[] = {
        {31, {260, 258, 257, 7}, {1, 1, 2, 0}, {260, 260, 520, 7}},
        {9, {250, 100, 100, 1}, {1, 100, 100, 0}, {250, 100, 100, 1}}, // red never lowered
        {9, {100, 100, 100, 1}, {300, 100, 100, 0}, {300, 100, 100, 1}},
        {10, {100, 150, 120, 1}, {50, 100, 60, 0}, {100, 200, 120, 1}},
        {12, {100, 100, 100, 1}, {100, 100, 300, 0}, {100, 100, 300, 1}},
        {19, {150, 150, 100, 1}, {2, 3, 1, 0}, {200, 300, 100, 1}},
        {21, {150, 100, 150, 1}, {2, 1, 3, 0}, {200, 100, 300, 1}},
        {22, {100, 150, 150, 1}, {1, 2, 3, 0}, {100, 200, 300, 1}},
        {0x80, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // The reference gives only proportions; the intact channels give the scale. For byte 19
        // blue is intact, 100 / 1 = 100, so red and green become 200 and 300. With all three
        // clipped the expected scale is the largest ratio, 260 / 1, which lifts blue to 520. A
        // byte with count 0 leaves the pixel alone, and the fourth value is always the pixel's
        // own.
        const KsPixel q = ksReconstructClipped(c.pixel, c.reference, c.byte);
        EXPECT_NEAR(q.r, c.expected.r, 1e-3f) << int(c.byte);
        EXPECT_NEAR(q.g, c.expected.g, 1e-3f) << int(c.byte);
        EXPECT_NEAR(q.b, c.expected.b, 1e-3f) << int(c.byte);
        EXPECT_EQ(q.a, c.expected.a) << int(c.byte);
    }
}

TEST(KsClipRepairTest, TextureFactor)
{
    // This is 7.25 squared; just below 90 the factor is still 1.25 squared = 1.5625, and at 90 it
    // drops in one step to 1.
    EXPECT_FLOAT_EQ(ksClipTextureFactor(50.0f), 52.5625f);
    EXPECT_FLOAT_EQ(ksClipTextureFactor(90.0f), 1.0f);
    EXPECT_NEAR(ksClipTextureFactor(89.999f), 1.5625f, 1e-3f);
    EXPECT_FLOAT_EQ(ksClipTextureFactor(100.0f), 1.0f);
}

TEST(KsClipRepairTest, MeasureSample)
{
    // Flat grey: texture 0 and the window's Lab; a busy window has texture.
    KsRefPtr<KsChunkyData> image =
        imageOf(8, 8, [](int x, int y) { return x < 4 || y < 2 ? KsPixel(200, 200, 200, 256) : KsPixel(20, 200, 20, 256); });
    // Around (0, 0) there is only grey, while (4, 3) sits at the corner of the green block, with
    // grey close by on the left and above.
    KsClipRegion r(ksCreateClipMask(8, 8), image);
    KsXYZTransform converter;
    converter.setMatrix(KsMatrix::identity(3, 3));
    KsRefPtr<KsPlanarData> window = KsPlanarData::create(3, 25, 1);
    // One buffer serves both samples and starts out filled with 128, so the results must not
    // depend on what it held before.
    window->fill(128.0f);
    KsClipSample flat(0, 0), busy(4, 3);
    r.measureSample(flat, converter, window);
    r.measureSample(busy, converter, window);
    EXPECT_EQ(flat.colour.g, 200.0f);
    EXPECT_NEAR(flat.texture, 0.0f, 1e-4f);
    EXPECT_GT(flat.lab.L, 80.0f);
    EXPECT_NEAR(flat.lab.a, 0.0f, 0.5f);
    EXPECT_GT(busy.texture, 1.0f);
    EXPECT_EQ(busy.colour.r, 20.0f);
}

TEST(KsClipRepairTest, DistinctSamplesMergeNearDuplicates)
{
    struct Case
    {
        int dx;
        float L2, texture2;
        int kept;       // number kept
        int firstKept;  // index of the first kept
    };
    // The colour difference counts half of the L difference: 58 against 50 gives 4, and 60 against
    // 50 gives 5. Samples merge only when they are both nearer than 32 pixels and less than 5
    // apart in colour; reaching either limit keeps both.
    const Case cases[] = {
        {30, 58.0f, 1.0f, 1, 1}, // squared distance 900, difference 4: the lower texture stays
        {30, 58.0f, 3.0f, 1, 0},
        {30, 58.0f, 2.0f, 1, 0}, // tie: the earlier
        {32, 58.0f, 1.0f, 2, 0}, // 1024: both
        {30, 60.0f, 1.0f, 2, 0}, // difference 5: both
    };
    for (const Case& c : cases) {
        KsClipRegion r = regionWith({sampleAt(0, 0, 50.0f, 2.0f), sampleAt(c.dx, 0, c.L2, c.texture2)});
        const QVector<KsClipSample> d = r.distinctSamples();
        ASSERT_EQ(d.size(), c.kept) << c.dx << " " << c.texture2;
        // The position tells which sample survived: x is 0 for the first and dx for the second.
        EXPECT_EQ(d[0].x, c.firstKept * c.dx);
    }
}

TEST(KsClipRepairTest, ColourRepresentatives)
{
    EXPECT_TRUE(regionWith({}).colourRepresentatives().isEmpty());
    EXPECT_EQ(regionWith({sampleAt(5, 5, 50.0f, 1.0f)}).colourRepresentatives().size(), 1);
    // Far apart, all within 10 of the first choice (the smoothest): two.
    const QVector<KsClipSample> near = {sampleAt(0, 0, 60.0f, 3.0f), sampleAt(100, 0, 50.0f, 1.0f),
                                        sampleAt(0, 100, 62.0f, 1.5f), sampleAt(100, 100, 64.0f, 2.0f)};
    // The smoothest sample, L 50, comes first. The farthest from it is L 64, at half of 14 = 7,
    // which is within 10, so the picking ends there.
    QVector<KsClipSample> reps = regionWith(near).colourRepresentatives();
    ASSERT_EQ(reps.size(), 2);
    EXPECT_EQ(reps[0].lab.L, 50.0f);
    EXPECT_EQ(reps[1].lab.L, 62.0f); // 64 is picked; 62 is as near and smoother
    // A colour more than 10 away keeps the picking going once more.
    const QVector<KsClipSample> far = {sampleAt(0, 0, 50.0f, 1.0f), sampleAt(100, 0, 80.0f, 1.0f),
                                       sampleAt(0, 100, 52.0f, 1.0f)};
    // L 80 lies 15 from L 50, past the limit of 10, so another pick follows and L 52 comes in as
    // well.
    EXPECT_EQ(regionWith(far).colourRepresentatives().size(), 3);
}

TEST(KsClipRepairTest, SpatialRepresentatives)
{
    QVector<KsClipSample> s;
    // Neighbours are at least 40 pixels apart, so none of these are near duplicates although their
    // Lab values are equal.
    for (int i = 0; i < 12; ++i)
        s.append(sampleAt(i * 40, (i % 3) * 40, 50.0f, 1.0f + float(i % 4)));
    // Fewer samples than the limit: all seven come back.
    EXPECT_EQ(regionWith(s.mid(0, 7)).spatialRepresentatives(10).size(), 7);
    const QVector<KsClipSample> reps = regionWith(s).spatialRepresentatives(10);
    ASSERT_EQ(reps.size(), 10);
    EXPECT_EQ(reps[0].texture, 1.0f);
}

// A region of one row of pixels with the given bytes, and samples of a
// blue-ish colour around it.
KsClipRegion rowRegion(const std::vector<uint8_t>& bytes, int sampleCount)
{
    const int w = int(bytes.size());
    KsRefPtr<KsChunkyData> image = imageOf(w, 3, [](int, int) { return KsPixel(100, 150, 200, 256); });
    KsClipRegion r(ksCreateClipMask(w, 3), image);
    for (int x = 0; x < w; ++x) {
        // Only the middle row is clipped; rows 0 and 2 keep the surrounding colour that the
        // samples stand for.
        r.mask->at(1, x) = bytes[size_t(x)];
        *image->pixelAt(1, x) = KsPixel(150, 220, 240, 256);
    }
    r.runs.append(KsClipRun{0, w - 1, 1});
    for (int i = 0; i < sampleCount; ++i) {
        // The samples fill row 0 from the left and then go on in row 2, wrapping around when there
        // are more than two rows' worth.
        KsClipSample s(i % w, i < w ? 0 : 2);
        s.colour = KsPixel(100, 150, 200, 256);
        s.lab = KsPixelLab(50.0f + 6.0f * float(i), 0.0f, 0.0f);
        s.texture = 1.0f;
        r.samples.append(s);
    }
    return r;
}

TEST(KsClipRepairTest, SingleChannelRepairMarksOneClippedPixels)
{
    KsClipRegion r = rowRegion({9, 10, 12, 19, 21, 22, 31, 0}, 3);
    r.repairSingleChannel();
    // Only bytes with count 1 gain 0x80: 9 becomes 0x89, while 19, 21, 22 and 31 wait for the
    // multi-channel steps.
    const uint8_t expected[] = {0x89, 0x8a, 0x8c, 19, 21, 22, 31, 0};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(r.mask->at(1, x), expected[x]) << x;
        const KsPixel& p = *r.image->pixelAt(1, x);
        // A repair may raise a channel but not lower it. The samples' ratios would put red at 100
        // x 220 / 150 = 147 or 100 x 240 / 200 = 120, both under the 150 already there.
        EXPECT_GE(p.r, 150.0f);
        EXPECT_GE(p.g, 220.0f);
        EXPECT_GE(p.b, 240.0f);
    }
    // Blue rebuilt from the samples' ratios: about 150 x 200 / 100 and 220 x 200 / 150.
    EXPECT_GT(r.image->pixelAt(1, 2)->b, 270.0f);
}

TEST(KsClipRepairTest, SampledRegionsNeedMoreThanFourSamples)
{
    QVector<KsClipRegion> regions = {rowRegion({22, 31}, 4), rowRegion({22, 31}, 5)};
    ksRepairSampledRegions(regions);
    EXPECT_EQ(regions[0].mask->at(1, 0), 22);
    EXPECT_EQ(regions[0].image->pixelAt(1, 0)->g, 220.0f);
    EXPECT_EQ(regions[1].mask->at(1, 0), 0x80 | 22);
    EXPECT_EQ(regions[1].mask->at(1, 1), 0x80 | 31);
    // The region with four samples was passed over without a mark, so this step can still take it
    // up.
    ksRepairMultiChannelRegions(regions);
    EXPECT_EQ(regions[0].mask->at(1, 0), 0x80 | 22);
    EXPECT_GT(regions[0].image->pixelAt(1, 0)->b, 240.0f);
}

TEST(KsClipRepairTest, FillFromSamples)
{
    KsClipRegion r = rowRegion({12, 22, 31}, 2);
    // The samples' pixels are read now: (100, 150, 200) each.
    r.fillFromSamples();
    // Unlike the other repairs, this one changes pixels but leaves the mask bytes without 0x80.
    EXPECT_EQ(r.mask->at(1, 0), 12);
    EXPECT_EQ(r.mask->at(1, 1), 22);
    EXPECT_EQ(r.mask->at(1, 2), 31);
    // Blue is scaled by the sums of the intact channels: 200 x (150 + 220) / (100 + 150) = 296.
    // Averaging the two ratios would give 296.67, outside the tolerance.
    EXPECT_NEAR(r.image->pixelAt(1, 0)->b, 296.0f, 0.05f);
    // Here only red is intact, so the scale is 150 / 100 = 1.5 for both green and blue.
    EXPECT_NEAR(r.image->pixelAt(1, 1)->g, 225.0f, 0.05f);
    EXPECT_NEAR(r.image->pixelAt(1, 1)->b, 300.0f, 0.05f);

    // Without samples nothing changes (no division by zero).
    KsClipRegion lonely = rowRegion({31, 31}, 0);
    lonely.fillFromSamples();
    EXPECT_EQ(lonely.image->pixelAt(1, 0)->r, 150.0f);
    EXPECT_EQ(lonely.image->pixelAt(1, 1)->b, 240.0f);
}

// A sky of one hue whose brightness rises to the top right; the sensor
// clips at 250.
KsPixel skyTruth(int x, int y, int w, int h)
{
    // t runs from 140 at the bottom left to 380 at the top right. Blue passes 250 first, green
    // once t exceeds 312.5, and red stays at or below 209, so there is always an intact channel to
    // scale from.
    const float t = 140.0f + 240.0f * float(x + (h - 1 - y)) / float(w + h - 2);
    return KsPixel(0.55f * t, 0.8f * t, t, 256.0f);
}

void recoverSky(const KsRefPtr<KsChunkyData>& image)
{
    KsClipMaskRef mask;
    // The levels lie below the 250 at which the image is cut off, because a value has to be above
    // its level to count as clipped.
    ASSERT_TRUE(ksBuildClipMask(mask, image, KsPixel(240, 240, 240, 256)));
    const KsMatrix identity = KsMatrix::identity(3, 3);
    QVector<KsClipRegion> kept;
    for (KsClipRegion& r : ksFindClipRegions(mask, image, 1, 3)) {
        // Regions of at most two runs and four pixels are filled at once; that reads the samples'
        // pixels directly and needs no measuring.
        if (r.runs.size() > 2 || r.area() > 4)
            kept.append(r);
        else
            r.fillFromSamples();
    }
    ksMeasureClipSamples(kept, identity);
    ksRepairSingleChannelRegions(kept);
    // The search comes after the single-channel repair because it uses the mask and image that
    // repair has changed. Its regions are new, so their samples have to be measured before use.
    QVector<KsClipRegion> pairs = ksFindClipRegions(mask, image, 2, 2);
    ksMeasureClipSamples(pairs, identity);
    ksRepairSampledRegions(pairs);
    QVector<KsClipRegion> rest = ksFindClipRegions(mask, image, 2, 3);
    ksMeasureClipSamples(rest, identity);
    ksRepairMultiChannelRegions(rest);
}

TEST(KsClipRepairTest, SyntheticSkyIsRebuilt)
{
    const int w = 64, h = 48;
    auto clipped = [](float v) { return std::min(v, 250.0f); };
    KsRefPtr<KsChunkyData> image = imageOf(w, h, [&](int x, int y) {
        const KsPixel t = skyTruth(x, y, w, h);
        return KsPixel(clipped(t.r), clipped(t.g), clipped(t.b), 256.0f);
    });
    recoverSky(image);
    // Pixels at least three pixels inside the clipped area, by the number
    // of channels clipped there.
    float worst[3] = {0.0f, 0.0f, 0.0f};
    // Indexed by the number of clipped channels, 1 or 2; entry 0 stays unused.
    int counted[3] = {0, 0, 0};
    for (int y = 3; y < h - 3; ++y)
        for (int x = 3; x < w - 3; ++x) {
            bool inside = true;
            // Blue must be truly clipped in the whole 5 x 5 neighbourhood, which leaves out the
            // rim of the area.
            for (int dy = -2; dy <= 2 && inside; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    inside = inside && skyTruth(x + dx, y + dy, w, h).b > 250.0f;
            if (!inside)
                continue;
            const KsPixel t = skyTruth(x, y, w, h);
            const KsPixel& p = *image->pixelAt(y, x);
            const int n = (t.g > 250.0f ? 1 : 0) + 1;
            // Green must be in the same state throughout the neighbourhood too, so pixels near the
            // border between one and two clipped channels are not judged.
            bool deep = true;
            if (n == 2)
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        deep = deep && skyTruth(x + dx, y + dy, w, h).g > 250.0f;
            else
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        deep = deep && skyTruth(x + dx, y + dy, w, h).g <= 250.0f;
            if (!deep)
                continue;
            float e = std::fabs(p.b - t.b) / t.b;
            if (n == 2)
                e = std::max(e, std::fabs(p.g - t.g) / t.g);
            worst[n] = std::max(worst[n], e);
            ++counted[n];
        }
    // The worst errors start at zero, so without enough counted pixels the limits below would hold
    // for nothing.
    ASSERT_GT(counted[1], 20);
    ASSERT_GT(counted[2], 20);
    // Left at 250, blue would be about 17 percent off where t is 300 and 32 percent off where it
    // is 367, so both limits require a real repair.
    EXPECT_LT(worst[1], 0.10f);
    EXPECT_LT(worst[2], 0.20f);
}

} // namespace
