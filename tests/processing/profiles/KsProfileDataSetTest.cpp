/*
 * Checks the data of one profiling shot: its stored record, its resets, and the ways its patches
 * are marked, counted and selected. Records are written to memory and read back, or built by hand
 * with a patch count that does not fit. The selection tests depend on order, since clip marks and
 * similarity counts are computed on the set first and the later queries build on them.
 */
#include "processing/profiles/KsProfileDataSet.h"

#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

QByteArray bytesOf(KsMemoryStream& stream)
{
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

void readInto(KsProfileDataSet& set, QByteArray bytes)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    set.read(in);
}

KsColorSample patch(const KsPixelLab& lab, const KsPixel& measured)
{
    KsColorSample s;
    s.setReferenceLab(lab);
    s.setMeasured(measured);
    return s;
}

// A data set record whose patch list declares count patches and holds the
// given number of bytes after the count.
QByteArray recordWithPatchCount(int32_t count, int trailingBytes)
{
    KsMemoryStream out, nested;
    nested.putInt32(count);
    for (int i = 0; i < trailingBytes; ++i)
        nested.putUInt8(0);
    {
        // Only tags 1 and 11 are written, so reading this record also shows what happens to the
        // values whose tags are absent.
        KsTaggedWriter writer(out, 10020, 1);
        writer.putString(1, QStringLiteral("shot"));
        writer.putObject(11, nested, false);
    }
    return bytesOf(out);
}

} // namespace

TEST(KsProfileDataSet, RecordRoundTrip)
{
    KsProfileDataSet set;
    set.setSourceName(QStringLiteral("IMG_0001.CR2"));
    set.setChartName(QStringLiteral("ColorChecker 24"));
    set.setExposure(1.5f);
    set.setFalloff(0.001f, -0.002f, 3e-7f);
    set.setGlare(2.5f);
    set.setClipPoint(250.0f, 240.0f, 230.0f);
    set.setG0Adjust(1.02f, -0.5f);
    set.setRawClipLevels(248.0f, 247.5f, 246.0f);
    QVector<KsColorSample> patches;
    patches.append(patch(KsPixelLab(40.0f, 10.0f, 5.0f), KsPixel(20.0f, 30.0f, 40.0f, 0.0f)));
    patches.append(patch(KsPixelLab(90.0f, 0.0f, 0.0f), KsPixel(200.0f, 210.0f, 190.0f, 0.0f)));
    patches[1].setName(QStringLiteral("white"));
    patches[1].setExcluded(true);
    set.setPatches(patches);

    KsMemoryStream out;
    set.write(out);
    KsProfileDataSet back;
    // The odd pair of sevens makes sure that the values checked below come from the record.
    back.setG0Adjust(7.0f, 7.0f);
    readInto(back, bytesOf(out));
    EXPECT_EQ(back.sourceName(), set.sourceName());
    EXPECT_EQ(back.chartName(), set.chartName());
    EXPECT_EQ(back.exposure(), 1.5f);
    // Exact comparison is intended: unlike the noise tables, these values must come back without
    // any loss of precision.
    EXPECT_EQ(back.falloffHorizontal(), 0.001f);
    EXPECT_EQ(back.falloffVertical(), -0.002f);
    EXPECT_EQ(back.falloffRadial(), 3e-7f);
    EXPECT_EQ(back.glare(), 2.5f);
    EXPECT_EQ(back.clipPoint()[0], 250.0f);
    EXPECT_EQ(back.clipPoint()[2], 230.0f);
    EXPECT_EQ(back.g0Adj1(), 1.02f);
    EXPECT_EQ(back.g0Adj2(), -0.5f);
    EXPECT_EQ(back.rawClipLevels()[0], 248.0f);
    EXPECT_EQ(back.rawClipLevels()[1], 247.5f);
    EXPECT_EQ(back.rawClipLevels()[2], 246.0f);
    ASSERT_EQ(back.patches().size(), 2);
    EXPECT_EQ(back.patches()[1].name(), "white");
    EXPECT_TRUE(back.patches()[1].isExcluded());
    EXPECT_EQ(back.patches()[0].measured().b, 40.0f);

    // Without tags 12 to 16 the G0 pair and the raw clip levels read as
    // their defaults, not as what the data set held before.
    readInto(back, recordWithPatchCount(0, 0));
    EXPECT_EQ(back.sourceName(), "shot");
    EXPECT_EQ(back.g0Adj1(), 1.0f);
    EXPECT_EQ(back.g0Adj2(), 0.0f);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(back.rawClipLevels()[c], 256.0f) << c;
    // Exposure was 1.5 after the first read, so a missing tag resets it too.
    EXPECT_EQ(back.exposure(), 1.0f);
    EXPECT_TRUE(back.patches().isEmpty());
}

TEST(KsProfileDataSet, HostilePatchCounts)
{
    struct Case
    {
        int32_t count;
        int trailingBytes;
    } cases[] = {{-1, 0}, {std::numeric_limits<int32_t>::max(), 64}, {17, 64}, {KsProfileDataSet::kMaxPatches + 1, 0}};
    for (const Case& c : cases) {
        KsProfileDataSet set;
        EXPECT_EQ(messageOf([&] { readInto(set, recordWithPatchCount(c.count, c.trailingBytes)); }),
                  QStringLiteral("KsProfileDataSet::read: Invalid patch count %1").arg(c.count));
        EXPECT_TRUE(set.patches().isEmpty());
    }
    // A count within the bytes but with records that are not there.
    KsProfileDataSet set;
    EXPECT_FALSE(messageOf([&] { readInto(set, recordWithPatchCount(2, 8)); }).isEmpty());
}

TEST(KsProfileDataSet, ResetsKeepWhatTheyShould)
{
    KsProfileDataSet set;
    QVector<KsColorSample> patches(1);
    patches[0].setReferenceLab(KsPixelLab(50.0f, 5.0f, 5.0f));
    // This moves the target away from the reference colour, so that the reset further down has
    // something to undo.
    patches[0].setTargetMean(10.0f);
    patches[0].setClipped(true);
    patches[0].setExcluded(true);
    patches[0].setSimilarCount(4);
    patches[0].setGlareRejected(true);
    set.setPatches(patches);
    set.setG0Adjust(1.1f, 0.2f);
    set.setExposure(3.0f);
    set.setGlare(1.0f);
    set.setClipPoint(1.0f, 2.0f, 3.0f);
    set.setRawClipLevels(200.0f, 201.0f, 202.0f);

    // The three resets run from the mildest to the strongest on the same set, each checked against
    // what the one before it left. This one returns exposure, glare and clip point to neutral
    // values and keeps the G0 pair.
    set.resetFits();
    EXPECT_EQ(set.exposure(), 1.0f);
    EXPECT_EQ(set.glare(), 0.0f);
    EXPECT_EQ(set.clipPoint()[1], 256.0f);
    EXPECT_EQ(set.g0Adj1(), 1.1f);
    // What was measured with the shot is no fit.
    EXPECT_EQ(set.rawClipLevels()[1], 201.0f);

    set.resetSamples();
    const KsColorSample& s = set.patches()[0];
    // After the sample reset the target is again the patch's own reference colour, and the
    // similarity count is 1, which stands for the patch itself.
    EXPECT_EQ(s.target().g, s.referenceRgb().g);
    EXPECT_FALSE(s.isClipped());
    EXPECT_FALSE(s.glareRejected());
    EXPECT_EQ(s.similarCount(), 1);
    // The user's exclusion survives every rebuild; enabled stays as it was.
    EXPECT_TRUE(s.isExcluded());
    EXPECT_FALSE(s.isEnabled());

    // Clearing also drops what the two resets kept: the G0 pair, the raw clip levels and the
    // patches.
    set.clear();
    EXPECT_EQ(set.g0Adj1(), 1.0f);
    EXPECT_EQ(set.g0Adj2(), 0.0f);
    EXPECT_EQ(set.rawClipLevels()[2], 256.0f);
    EXPECT_TRUE(set.patches().isEmpty());
}

TEST(KsProfileDataSet, SelectionsAndSimilarity)
{
    KsProfileDataSet set;
    QVector<KsColorSample> p;
    const KsPixel m(50.0f, 50.0f, 50.0f, 0.0f);
    p.append(patch(KsPixelLab(50.0f, 30.0f, 10.0f), m));   // 0
    p.append(patch(KsPixelLab(50.0f, 30.0f, 10.0f), m));   // 1: same colour
    p.append(patch(KsPixelLab(60.0f, 0.0f, 0.0f), m));     // 2: neutral
    p.append(patch(KsPixelLab(20.0f, 0.0f, 0.0f), KsPixel(250.0f, 10.0f, 10.0f, 0.0f))); // 3: neutral, clips
    p.append(KsColorSample());                              // 4: flat field
    p[4].setFlatField(true);
    p[4].setMeasured(KsPixel(255.0f, 10.0f, 10.0f, 0.0f));
    p.append(patch(KsPixelLab(95.0f, 0.0f, 0.0f), KsPixel(90.0f, 90.0f, 90.0f, 0.0f))); // 5: excluded
    p[5].setExcluded(true);
    set.setPatches(p);

    // One channel above its level is enough: patches 3 and 4 exceed 240 in red only. Flat fields
    // are marked as well, and the largest red below, 255, comes from one.
    set.markClipped(240.0f, 240.0f, 240.0f);
    EXPECT_TRUE(set.patches()[3].isClipped());
    EXPECT_TRUE(set.patches()[4].isClipped());
    EXPECT_FALSE(set.patches()[0].isClipped());
    EXPECT_EQ(set.maxMeasured().r, 255.0f);

    set.countSimilar(1.0f);
    // The count includes the patch itself, so two patches of the same colour give 2 for both.
    EXPECT_EQ(set.patches()[0].similarCount(), 2);
    EXPECT_EQ(set.patches()[1].similarCount(), 2);
    EXPECT_EQ(set.patches()[2].similarCount(), 1);
    set.patches()[1].setGloss(true);
    // Patches that differ in gloss are not similar, whatever their colour. The counts are worked
    // out afresh on each call, which is why they can fall from 2 back to 1.
    set.countSimilar(1.0f);
    EXPECT_EQ(set.patches()[0].similarCount(), 1);
    EXPECT_EQ(set.patches()[1].similarCount(), 1);

    // Patches 0, 1 and 2 remain here: 3 and 4 are clipped and 5 is excluded. The flags act
    // independently: switching the first on adds one sample (3 to 4), switching the second off
    // removes one (3 to 2), and doing both gives 3 again.
    EXPECT_EQ(set.usableSamples(false, true).size(), 3);
    EXPECT_EQ(set.usableSamples(false, false).size(), 2);
    EXPECT_EQ(set.usableSamples(true, true).size(), 4);
    EXPECT_EQ(set.countUsableSamples(true, false), 3);
    ASSERT_EQ(set.neutralSamples(true).size(), 1);
    // The selection returns pointers into the set's own patch list, not copies, so they must not
    // be used after that list is replaced or resized.
    EXPECT_EQ(set.neutralSamples(true).first(), &set.patches()[2]);
    EXPECT_EQ(set.countNeutralSamples(false), 1);
    EXPECT_EQ(set.flatFieldSamples().size(), 1);
    EXPECT_EQ(set.countFlatFieldSamples(), 1);

    // Darkest and brightest by reference lightness, flat fields left out,
    // exclusions not.
    EXPECT_EQ(set.darkestMeasured().r, 250.0f);
    EXPECT_EQ(set.brightestMeasured().r, 90.0f);
    // A set without patches gives zero instead of failing.
    EXPECT_EQ(KsProfileDataSet().darkestMeasured().g, 0.0f);
}

// A patch the chart could not measure (a negative measurement) stays
// clipped through the rebuild's resets and clip marks, counts as no one's
// similar colour and is no darkest or brightest patch.
TEST(KsProfileDataSet, AnUnmeasuredPatchStaysClippedThroughTheRebuild)
{
    KsProfileDataSet set;
    QVector<KsColorSample> p;
    p.append(patch(KsPixelLab(10.0f, 0.0f, 0.0f), KsPixel(-1.0f, -1.0f, -1.0f, 0.0f))); // 0: darkest, unmeasured
    p.append(patch(KsPixelLab(50.0f, 30.0f, 10.0f), KsPixel(60.0f, 50.0f, 40.0f, 0.0f)));
    p.append(patch(KsPixelLab(50.0f, 30.0f, 10.0f), KsPixel(-1.0f, -1.0f, -1.0f, 0.0f))); // 2: same colour as 1
    p.append(patch(KsPixelLab(20.0f, 0.0f, 0.0f), KsPixel(12.0f, 11.0f, 10.0f, 0.0f)));
    p.append(patch(KsPixelLab(96.0f, 0.0f, 0.0f), KsPixel(-1.0f, -1.0f, -1.0f, 0.0f))); // 4: brightest, unmeasured
    set.setPatches(p);
    ASSERT_TRUE(set.patches()[0].isUnmeasured());
    ASSERT_FALSE(set.patches()[1].isUnmeasured());

    // The sample reset normally removes clip marks, and -1 lies far below the level of 240, so
    // neither step would leave these patches clipped by its ordinary rule. A negative measurement
    // has to be honoured separately.
    set.resetSamples();
    set.countSimilar(1.0f);
    set.markClipped(240.0f, 240.0f, 240.0f);
    for (int i : {0, 2, 4})
        EXPECT_TRUE(set.patches()[i].isClipped()) << i;
    EXPECT_FALSE(set.patches()[1].isClipped());
    EXPECT_FALSE(set.patches()[3].isClipped());
    // Patch 2 has the same reference colour, but being unmeasured it does not raise this count to
    // 2.
    EXPECT_EQ(set.patches()[1].similarCount(), 1);
    EXPECT_EQ(set.usableSamples(false, true).size(), 2);
    // The patches at L 10 and L 96 are passed over, so the darkest is the one at L 20 with red 12
    // and the brightest the one at L 50 with red 60.
    EXPECT_EQ(set.darkestMeasured().r, 12.0f);
    EXPECT_EQ(set.brightestMeasured().r, 60.0f);
}
