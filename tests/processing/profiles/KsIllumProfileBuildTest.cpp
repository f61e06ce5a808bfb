/*
 * Builds illumination profiles from synthetic chart shots and compares the result with the camera
 * model that made them. Camera turns reference colours into measured ones, chartShot() lays out a
 * chart and its flat fields as one data set, and addShots() fills a profile with three exposures.
 * Because the falloff, glare, white balance and warp are known, the tests can ask for the
 * multipliers back and tell what the matrix and the table each contribute. Other tests feed
 * hand-made samples to gatherSamples() or spoil patches to see how a build refuses or carries on.
 */
#include "processing/profiles/KsIllumProfile.h"

#include "core/KsStatus.h"
#include "color/KsLut2x4.h"
#include "processing/profiles/KsProfileDataSet.h"
#include "processing/profiles/KsSensorProfile.h"

#include "support/ExceptionMessage.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace
{
// Records the messages and ignores progress, so a test can check what a build reported and in
// which order.
class MessageStatus : public KsStatus
{
public:
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { messages.append(msg); }
    void showProgress(int, const QString&) override {}
    void end() override {}
    QStringList messages;
};

// The ColorChecker 24 of ArgyllCMS's reference file, row by row.
struct Patch
{
    const char* name;
    float L, a, b;
};
// The order matters: chartShot() takes the column from i % 6 and the row from i / 6. Only the D
// row has a and b small enough for setReferenceLab() to call a patch neutral.
const Patch kChart[24] = {
    {"A01", 37.99f, 13.56f, 14.06f},  {"A02", 65.71f, 18.13f, 17.81f},  {"A03", 49.93f, -4.88f, -21.93f},
    {"A04", 43.14f, -13.10f, 21.91f}, {"A05", 55.11f, 8.84f, -25.40f},  {"A06", 70.72f, -33.40f, -0.20f},
    {"B01", 62.66f, 36.07f, 57.10f},  {"B02", 40.02f, 10.41f, -45.96f}, {"B03", 51.12f, 48.24f, 16.25f},
    {"B04", 30.33f, 22.98f, -21.59f}, {"B05", 72.53f, -23.71f, 57.26f}, {"B06", 71.94f, 19.36f, 67.86f},
    {"C01", 28.78f, 14.18f, -50.30f}, {"C02", 55.26f, -38.34f, 31.37f}, {"C03", 42.10f, 53.38f, 28.19f},
    {"C04", 81.73f, 4.04f, 79.82f},   {"C05", 51.94f, 49.99f, -14.57f}, {"C06", 51.04f, -28.63f, -28.64f},
    {"D01", 96.54f, -0.43f, 1.19f},   {"D02", 81.26f, -0.64f, -0.34f},  {"D03", 66.77f, -0.73f, -0.50f},
    {"D04", 50.87f, -0.15f, -0.27f},  {"D05", 35.66f, -0.42f, -1.23f},  {"D06", 20.46f, -0.08f, -0.97f},
};

// A camera that sees working RGB through a falloff plane, exposure and
// glare, then a hue-dependent warp of chromaticity that no matrix can
// undo, then a 3 x 3 matrix and the inverse white balance, with mild
// noise and a clip level.
struct Camera
{
    // Exponents per unit of offset. At dx = -750, dy = -450 the sum is -0.075 + 0.027 = -0.048, a
    // factor of about 0.953.
    float falloff[2] = {1.0e-4f, -0.6e-4f};
    float glare = 2.0f;
    // Raw channels are divided by these, so they are the multipliers a build should find.
    float whiteBalance[3] = {2.0f, 1.0f, 1.6f};
    // Each row sums to 1, so a grey stays grey through the matrix and its raw channel ratios come
    // from the white balance alone, apart from noise.
    float matrix[3][3] = {{0.8f, 0.15f, 0.05f}, {0.1f, 0.75f, 0.15f}, {0.05f, 0.2f, 0.75f}};
    float clip = 240.0f;
    float noise = 0.002f;
    // Mutable because measure() is const yet draws noise. The fixed seed makes runs repeatable,
    // but each call advances the state, so two sets of shots from one camera differ in their
    // noise.
    mutable std::mt19937 generator{11};

    // Rotates and stretches the chromaticity about the grey point (1/3, 1/3). The sum s is kept,
    // since q0 and q1 cancel in the third channel, and a grey has p0 = p1 = 0 and so comes out
    // unchanged.
    static void warp(float t[3])
    {
        const float s = t[0] + t[1] + t[2];
        // Written as a negation so that a NaN sum returns here as well as zero or less, before the
        // division.
        if (!(s > 0.0f))
            return;
        const float p0 = t[0] / s - 1.0f / 3.0f, p1 = t[1] / s - 1.0f / 3.0f;
        const float hue = std::atan2(p1, p0);
        // The turn reaches 0.15 radians either way and the gain runs from 0.92 to 1.08. Both vary
        // with hue, which is what a single matrix cannot follow.
        const float turn = 0.15f * std::sin(2.0f * hue + 0.5f), gain = 1.0f + 0.08f * std::cos(3.0f * hue);
        const float q0 = gain * (std::cos(turn) * p0 - std::sin(turn) * p1);
        const float q1 = gain * (std::sin(turn) * p0 + std::cos(turn) * p1);
        t[0] = s * (1.0f / 3.0f + q0);
        t[1] = s * (1.0f / 3.0f + q1);
        t[2] = s * (1.0f / 3.0f - q0 - q1);
    }

    KsPixel measure(const KsPixel& reference, float dx, float dy, float exposure) const
    {
        const float f = std::exp(falloff[0] * dx + falloff[1] * dy) * exposure;
        KsPixel t(reference.r * f, reference.g * f, reference.b * f, 256.0f);
        // Glare raises the mean by twice the exposure, 0.6 at exposure 0.3, so it weighs more on
        // dark patches than on bright ones.
        t = t.scaledToMean(t.average() + exposure * glare);
        float w[3] = {t.r, t.g, t.b};
        warp(w);
        std::normal_distribution<float> n(0.0f, noise);
        float out[3];
        for (int i = 0; i < 3; ++i) {
            const float raw = (matrix[i][0] * w[0] + matrix[i][1] * w[1] + matrix[i][2] * w[2]) / whiteBalance[i];
            // Noise comes before the limit, so a clipped channel sits at exactly 240 and is
            // recognised by the sensor's clip level; added afterwards, it would scatter around it.
            out[i] = std::min(raw * (1.0f + n(generator)), clip);
        }
        return KsPixel(out[0], out[1], out[2], 0.0f);
    }
};

// The set is allocated here and passed on as a raw pointer; addShots() hands it straight to the
// profile, and nothing in these tests deletes it.
KsProfileDataSet* chartShot(const Camera& camera, float exposure, const QString& source)
{
    QVector<KsColorSample> patches;
    for (int i = 0; i < 24; ++i) {
        KsColorSample s;
        s.setName(QString::fromLatin1(kChart[i].name));
        s.setReferenceLab(KsPixelLab(kChart[i].L, kChart[i].a, kChart[i].b));
        // Offsets are centred on the chart: columns from -750 to 750, rows from -450 to 450. Patch
        // 8 is in column 2, row 1, at (-150, -150). The integer division has to happen before the
        // conversion to float.
        const float dx = -750.0f + 300.0f * float(i % 6), dy = -450.0f + 300.0f * float(i / 6);
        s.setOffset(dx, dy);
        s.setMeasured(camera.measure(s.referenceRgb(), dx, dy, exposure));
        patches.append(s);
    }
    // Nine flat-field patches on a 3 x 3 grid reaching beyond the chart on all sides. They all
    // start from the same grey, so within a shot they differ only by falloff and noise.
    for (int i = 0; i < 9; ++i) {
        KsColorSample s;
        s.setName(QStringLiteral("F%1").arg(i));
        s.setFlatField(true);
        const float dx = -900.0f + 900.0f * float(i % 3), dy = -600.0f + 600.0f * float(i / 3);
        s.setOffset(dx, dy);
        s.setMeasured(camera.measure(KsPixel(128.0f, 128.0f, 128.0f, 256.0f), dx, dy, exposure));
        patches.append(s);
    }
    auto* set = new KsProfileDataSet;
    set->setSourceName(source);
    set->setPatches(patches);
    return set;
}

// A daylight profile holding three shots at exposures 1, 2 and 4.
void addShots(KsIllumProfile& profile, const Camera& camera)
{
    profile.setInfo(KsIllumProfile::Info(2));
    // Added in rising order, so data set 2 is the brightest shot.
    const float exposures[] = {0.3f, 0.6f, 1.2f};
    for (float e : exposures)
        profile.addDataSet(chartShot(camera, e, QStringLiteral("shot%1.cr2").arg(e)));
}

// Uses the camera's own clip level, so the build treats as clipped just those values that
// measure() cut off.
KsSensorProfile sensorOf(const Camera& camera)
{
    KsSensorProfile sensor;
    sensor.setClipLevels(camera.clip, camera.clip, camera.clip);
    return sensor;
}

// Returns a pointer into the set's own patches, so changes through it reach the set; it must not
// be kept once the patches are replaced. An unknown name gives null, so callers use names from
// kChart, which chartShot() puts into every set.
KsColorSample* patchNamed(KsProfileDataSet& set, const char* name)
{
    for (KsColorSample& s : set.patches())
        if (s.name() == QLatin1String(name))
            return &s;
    return nullptr;
}

// Exact comparison of all four values of every entry. The loop runs to the size of a, so both
// tables must have the same size.
bool sameTable(const KsLut2x4& a, const KsLut2x4& b)
{
    for (int i = 0; i < a.array().size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (a.array().at(i)->v[k] != b.array().at(i)->v[k])
                return false;
    return true;
}
} // namespace

TEST(KsIllumProfileBuildTest, SyntheticChartShotsBuildAnAccurateProfile)
{
    const Camera camera;
    KsIllumProfile profile;
    addShots(profile, camera);
    // Taken before the build, which has to give the profile a new ID.
    const KsGUID before = profile.info().id();
    MessageStatus status;
    const QList<QString> warnings = profile.build(sensorOf(camera), &status);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(profile.warnings(), warnings);
    EXPECT_FALSE(profile.info().id().isNull());
    EXPECT_NE(profile.info().id(), before);
    EXPECT_FALSE(profile.info().isBuiltIn());
    EXPECT_EQ(profile.info().type(), 2);
    EXPECT_EQ(profile.info().name(), QStringLiteral("Daylight/Flash"));
    EXPECT_FALSE(status.messages.isEmpty());
    EXPECT_EQ(status.messages.first(), QStringLiteral("Optimizing colors..."));

    // The brightest shot clips its white patch.
    EXPECT_TRUE(patchNamed(*profile.dataSet(2), "D01")->isClipped());
    // White balance is recovered to within 2 percent, in spite of falloff, glare, noise and the
    // clipped white patch.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(profile.info().multipliers()[c], camera.whiteBalance[c], 0.02f * camera.whiteBalance[c]) << c;
    // The neutral is the raw colour of a grey: red is divided by 2 and green by 1, hence 0.5.
    EXPECT_NEAR(profile.info().neutral().r / profile.info().neutral().g, 0.5f, 0.01f);

    // The second argument leaves out the table and the third restricts the mean to neutrals, so
    // the first two calls differ only in the table's share.
    const float withTable = profile.meanError(-1, false, false);
    const float matrixOnly = profile.meanError(-1, true, false);
    const float neutrals = profile.meanError(-1, false, true);
    std::printf("mean CIEDE2000: table %.3f, matrix only %.3f, neutrals %.3f\n", double(withTable),
                double(matrixOnly), double(neutrals));
    EXPECT_LT(withTable, 1.0f);
    EXPECT_LT(withTable, matrixOnly);
    EXPECT_GT(matrixOnly, 1.0f); // the warp is more than the matrix can take
    EXPECT_LT(neutrals, 0.5f);
    float s[3];
    profile.lut().monotonicity(&s[0], &s[1], &s[2]);
    EXPECT_GT(s[0], 0.999f);
    EXPECT_GT(s[1], 0.999f);
    EXPECT_GT(s[2], 0.995f);
}

TEST(KsIllumProfileBuildTest, GatherSamples)
{
    // Identity matrix; multipliers (2, 1, 1). Two sets share a patch name;
    // every grey of both lands in one sample.
    KsIllumProfile profile;
    KsIllumProfile::Info info(2);
    const float m[3] = {2.0f, 1.0f, 1.0f};
    info.setMultipliers(m);
    profile.setInfo(info);
    // Sets the linearised colour directly, which lets gatherSamples() run without a build.
    auto patch = [](const char* name, const KsPixelLab& lab, const KsPixel& lin) {
        KsColorSample s;
        s.setName(QString::fromLatin1(name));
        s.setReferenceLab(lab);
        s.setLinearized(lin);
        return s;
    };
    const KsPixelLab red(50.0f, 60.0f, 40.0f);
    for (int n = 0; n < 2; ++n) {
        QVector<KsColorSample> patches;
        // Linear red is 40 in the first set and 60 in the second, so averaging over the sets can
        // be told from taking just one.
        patches.append(patch("Red", red, KsPixel(40.0f + 20.0f * float(n), 20.0f, 20.0f, 0.0f)));
        patches.append(patch("Grey1", KsPixelLab(50.0f, 0.0f, 0.0f), KsPixel(25.0f, 50.0f, 50.0f, 0.0f)));
        patches.append(patch("Grey2", KsPixelLab(70.0f, 0.0f, 0.0f), KsPixel(40.0f, 80.0f, 80.0f, 0.0f)));
        // Flat-field and clipped patches must be left out. This one has a grey reference, but
        // after the multipliers it is (2, 1, 1) and would pull the neutral sample off 1/3.
        KsColorSample flat = patch("Flat", KsPixelLab(50.0f, 0.0f, 0.0f), KsPixel(1.0f, 1.0f, 1.0f, 0.0f));
        flat.setFlatField(true);
        patches.append(flat);
        KsColorSample clipped = patch("Clipped", red, KsPixel(1.0f, 1.0f, 1.0f, 0.0f));
        clipped.setClipped(true);
        patches.append(clipped);
        // Gloss does not keep a patch out: it is the third sample beside Red and Neutral.
        KsColorSample gloss = patch("Gloss", red, KsPixel(30.0f, 10.0f, 20.0f, 0.0f));
        gloss.setGloss(true);
        patches.append(gloss);
        auto* set = new KsProfileDataSet;
        set->setSourceName(QStringLiteral("shot%1").arg(n));
        set->setPatches(patches);
        profile.addDataSet(set);
    }
    const QList<KsIllumProfile::Sample> samples = profile.gatherSamples();
    ASSERT_EQ(samples.size(), 3);
    const KsIllumProfile::Sample* r = nullptr;
    const KsIllumProfile::Sample* n = nullptr;
    for (const KsIllumProfile::Sample& s : samples) {
        if (s.name == QStringLiteral("Red"))
            r = &s;
        if (s.name == QStringLiteral("Neutral"))
            n = &s;
    }
    ASSERT_NE(r, nullptr);
    ASSERT_NE(n, nullptr);
    // Red occurs once in each set; the two greys in two sets make the neutral count 4.
    EXPECT_EQ(r->count, 2);
    EXPECT_FALSE(r->neutral);
    EXPECT_EQ(n->count, 4);
    EXPECT_TRUE(n->neutral);
    // Red after the multipliers: (80, 20, 20) and (120, 20, 20).
    EXPECT_NEAR(r->u, (80.0f / 120.0f + 120.0f / 160.0f) / 2.0f, 1e-6f);
    // Each set is normalised by its own sum before averaging: u is (0.6667 + 0.75) / 2 = 0.7083,
    // where pooling the sums first would give 200 / 280 = 0.7143.
    EXPECT_NEAR(r->v, (20.0f / 120.0f + 20.0f / 160.0f) / 2.0f, 1e-6f);
    const KsPixel& t = profile.dataSet(0)->patches()[0].target();
    // The difference from target to measured is divided by the measured sum of its set, 120 or
    // 160, and then averaged. The target is the same in both sets because the reference is.
    EXPECT_NEAR(r->d0, ((t.r - 80.0f) / 120.0f + (t.r - 120.0f) / 160.0f) / 2.0f, 1e-5f);
    EXPECT_NEAR(r->targetChromaticity[0], r->u + r->d0, 1e-6f);
    EXPECT_NEAR(r->targetChromaticity[2], 1.0f - r->u - r->v + r->d2, 1e-6f);
    EXPECT_EQ(r->targetChromaticity[3], 256.0f);
    // The Lab value comes from the first set alone, scaled to a mean of 100; it is not averaged
    // like u and v.
    const KsPixelLab first = KsPixel(80.0f, 20.0f, 20.0f, 256.0f).scaledToMean(100.0f).toLab();
    EXPECT_NEAR(r->lab.L, first.L, 1e-3f);
    EXPECT_NEAR(r->lab.a, first.a, 1e-3f);
    // Greys balanced by the multipliers sit at the neutral point.
    EXPECT_NEAR(n->u, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(n->v, 1.0f / 3.0f, 1e-6f);
}

TEST(KsIllumProfileBuildTest, ExcludedPatchTakesNoPart)
{
    // The build keeps the user's exclusion: moving the excluded patch's
    // colour far off target changes nothing.
    const Camera camera;
    KsIllumProfile plain, moved;
    addShots(plain, camera);
    // Copied, not shot again: a second addShots() would draw other noise, and the exact
    // comparisons below could not hold.
    moved = plain;
    for (KsIllumProfile* p : {&plain, &moved})
        for (KsProfileDataSet* set : p->dataSets())
            patchNamed(*set, "B03")->setExcluded(true);
    for (KsProfileDataSet* set : moved.dataSets()) {
        KsColorSample* s = patchNamed(*set, "B03");
        const KsPixel m = s->measured();
        // Red falls to a fifth and green triples, far enough that any influence of the patch would
        // show in the matrix or the table.
        s->setMeasured(KsPixel(0.2f * m.r, 3.0f * m.g, m.b, 0.0f));
    }
    plain.build(sensorOf(camera), nullptr);
    moved.build(sensorOf(camera), nullptr);
    EXPECT_TRUE(patchNamed(*moved.dataSet(0), "B03")->isExcluded());
    // The inputs that count are identical, so matrix, table and error must match exactly, not
    // nearly.
    EXPECT_EQ(plain.matrixTransform(), moved.matrixTransform());
    EXPECT_TRUE(sameTable(plain.lut(), moved.lut()));
    EXPECT_EQ(plain.meanError(-1, false, false), moved.meanError(-1, false, false));
    for (const KsIllumProfile::Sample& s : moved.gatherSamples())
        EXPECT_NE(s.name, QStringLiteral("B03"));
}

TEST(KsIllumProfileBuildTest, BuildsThatCannotStart)
{
    const Camera camera;
    // Every grey excluded: the white balance has nothing to go on.
    KsIllumProfile profile;
    addShots(profile, camera);
    // Flat fields stay in although they are neutral by default, which shows that the white balance
    // does not accept them in place of a grey patch.
    for (KsProfileDataSet* set : profile.dataSets())
        for (KsColorSample& s : set->patches())
            if (s.isNeutral() && !s.isFlatField())
                s.setExcluded(true);
    EXPECT_TRUE(messageOf([&] { profile.build(sensorOf(camera), nullptr); }).startsWith("No usable neutral patch"));
    // No data sets at all.
    KsIllumProfile empty;
    EXPECT_TRUE(messageOf([&] { empty.build(sensorOf(camera), nullptr); }).startsWith("No usable neutral patch"));
}

TEST(KsIllumProfileBuildTest, FailedMatrixFitLeavesIdentity)
{
    // A glossy patch whose reference is not a number fails the glare and
    // matrix fits: both become warnings and the matrices stay identity;
    // the sample gathering then refuses the patch by name.
    const Camera camera;
    KsIllumProfile profile;
    addShots(profile, camera);
    KsColorSample* bad = patchNamed(*profile.dataSet(1), "B03");
    bad->setGloss(true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bad->setReferenceLab(KsPixelLab(nan, nan, nan));
    // The build throws, so its list of warnings is never returned; those collected up to then are
    // read from the profile.
    const QString message = messageOf([&] { profile.build(sensorOf(camera), nullptr); });
    EXPECT_TRUE(message.contains(QStringLiteral("B03"))) << message.toStdString();
    ASSERT_EQ(profile.warnings().size(), 2);
    EXPECT_TRUE(profile.warnings().at(0).startsWith(QStringLiteral("Glare correction failed: ")));
    EXPECT_TRUE(profile.warnings().at(1).startsWith(QStringLiteral("Color correction failed for sensor profile: ")));
    EXPECT_EQ(profile.matrixTransform(), KsMatrix::identity(3, 3));
    EXPECT_EQ(profile.inverseMatrixTransform(), KsMatrix::identity(3, 3));

    // With identity matrices the table alone takes up the colour error.
    bad->setExcluded(true);
    const KsMatrix identity = KsMatrix::identity(3, 3);
    // Starts the table afresh, so the gain measured below comes from optimize() alone.
    profile.lut().init(KsIllumProfile::kTableSize);
    // Matrix-only error with an identity matrix, which is the error the table has to reduce.
    const float before = profile.meanError(-1, true, false);
    // Gathering works now because the bad patch is excluded; before that it would throw as the
    // build did.
    profile.lut().optimize(profile.gatherSamples(), true, nullptr);
    EXPECT_EQ(profile.matrixTransform(), identity);
    // The table has to remove more than half the error while the matrix stays as it was.
    EXPECT_LT(profile.meanError(-1, false, false), 0.5f * before);
}
