/*
 * Checks the profile fits on small hand-made data sets whose results can be worked out on paper,
 * and then on shots from a simulated camera with known parameters. The first tests take one fit at
 * a time, with edge cases such as a single set or no usable patches. SyntheticChartShots chains
 * the fits, and there the order counts: clip points, clipped marks, falloff, white balance,
 * exposures, glare, matrix. The fits store results in the data sets, so a test reads them back
 * from the set it added.
 */
#include "processing/profiles/KsProfileFits.h"

#include "pixel/KsColorDifference.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const float kNoBalance[3] = {1.0f, 1.0f, 1.0f};

KsColorSample patch(const KsPixelLab& lab, const KsPixel& measured)
{
    KsColorSample s;
    s.setReferenceLab(lab);
    s.setMeasured(measured);
    return s;
}

KsPixel grey(float v)
{
    return KsPixel(v, v, v, 0.0f);
}

// Owns the data sets of one test and hands them out as the fits take them.
class Shots
{
public:
    // Each set lives in its own heap block, so the returned reference and the pointer in m_list
    // stay valid when m_sets grows with a later call.
    KsProfileDataSet& add(const QVector<KsColorSample>& patches)
    {
        m_sets.push_back(std::make_unique<KsProfileDataSet>());
        m_sets.back()->setPatches(patches);
        m_list.append(m_sets.back().get());
        return *m_sets.back();
    }
    const KsProfileDataSetList& list() const { return m_list; }

private:
    std::vector<std::unique_ptr<KsProfileDataSet>> m_sets;
    KsProfileDataSetList m_list;
};

// A dark and a bright neutral patch with the given measurements.
QVector<KsColorSample> darkAndBright(const KsPixel& dark, const KsPixel& bright)
{
    return {patch(KsPixelLab(20.0f, 0.0f, 0.0f), dark), patch(KsPixelLab(95.0f, 0.0f, 0.0f), bright)};
}

} // namespace

TEST(KsProfileFits, ClipPoints)
{
    struct Case
    {
        KsPixel brightLow, brightHigh;
        float red, green, blue;
    } cases[] = {
        // Only red grows markedly less than the darkest patch.
        {grey(100.0f), KsPixel(150.0f, 200.0f, 200.0f, 0.0f), 150.0f, 150.0f, 150.0f},
        // Red and green compressed, blue not.
        {KsPixel(160.0f, 160.0f, 100.0f, 0.0f), KsPixel(250.0f, 230.0f, 200.0f, 0.0f), 250.0f, 230.0f, 250.0f},
        // Green compressed far below red's level takes red's.
        {KsPixel(160.0f, 120.0f, 100.0f, 0.0f), KsPixel(250.0f, 180.0f, 200.0f, 0.0f), 250.0f, 250.0f, 250.0f},
        // Nothing compressed.
        {grey(100.0f), grey(200.0f), 256.0f, 256.0f, 256.0f},
    };
    for (const Case& c : cases) {
        Shots shots;
        // The dark patch doubles from 10 to 20 and sets the growth an unclipped channel should
        // show. In the first case red goes from 100 to 150, a factor of 1.5 against 2, so 150
        // counts as its clip point, and the two unclipped channels take it as well. In the second
        // case red grows 1.56 times and green 1.44 times; both keep their own level, and blue,
        // which doubled, takes the higher one, 250.
        shots.add(darkAndBright(grey(10.0f), c.brightLow));
        KsProfileDataSet& high = shots.add(darkAndBright(grey(20.0f), c.brightHigh));
        const KsPixel clip = ksEstimateClipPoints(shots.list());
        EXPECT_EQ(clip.r, c.red);
        EXPECT_EQ(clip.g, c.green);
        EXPECT_EQ(clip.b, c.blue);
        EXPECT_EQ(clip.a, 256.0f);
        EXPECT_EQ(high.clipPoint()[1], c.green);
        EXPECT_EQ(shots.list().first()->clipPoint()[2], c.blue);
    }
    Shots one;
    KsProfileDataSet& only = one.add(darkAndBright(grey(20.0f), grey(150.0f)));
    // The value 1 is a marker: a single set has no second exposure to compare with, and 256 must
    // still be written over an older clip point.
    only.setClipPoint(1.0f, 1.0f, 1.0f);
    const KsPixel clip = ksEstimateClipPoints(one.list());
    EXPECT_EQ(clip.r, 256.0f);
    EXPECT_EQ(only.clipPoint()[0], 256.0f);
    EXPECT_FALSE(ksShowsClipping(20.0f, 200.0f, 5.0f, 50.0f)); // the darkest grew beyond 2.5 times
}

TEST(KsProfileFits, SingleSetClipEstimate)
{
    // A bright patch stuck at the channel's top while the reference says
    // it is far brighter than its neighbours.
    QVector<KsColorSample> p;
    // The three brightest readings lie within 2 of each other although L* runs from 95 down to 80.
    p.append(patch(KsPixelLab(95.0f, 0.0f, 0.0f), grey(230.0f)));
    p.append(patch(KsPixelLab(85.0f, 0.0f, 0.0f), grey(229.0f)));
    p.append(patch(KsPixelLab(80.0f, 20.0f, 10.0f), grey(228.0f)));
    p.append(patch(KsPixelLab(40.0f, 0.0f, 0.0f), grey(40.0f)));
    KsProfileDataSet set;
    set.setPatches(p);
    EXPECT_EQ(ksEstimateClipPoint(set, 1), 230.0f);
    // Measurements that follow the reference show no clipping.
    for (KsColorSample& s : set.patches())
        s.setMeasured(KsPixel(s.referenceRgb().r, s.referenceRgb().g, s.referenceRgb().b, 0.0f));
    EXPECT_EQ(ksEstimateClipPoints(set).g, 256.0f);
}

TEST(KsProfileFits, FalloffNeedsFlatFields)
{
    Shots shots;
    KsProfileDataSet& set = shots.add(darkAndBright(grey(10.0f), grey(100.0f)));
    // Neither patch is marked as a flat field, so the offset of 500 gives the fit nothing to work
    // with. The target of 77 is a marker that must survive the call.
    set.patches()[0].setOffset(500.0f, 0.0f);
    set.patches()[1].setTarget(grey(77.0f));
    ksFitFalloff(shots.list());
    EXPECT_EQ(set.patches()[1].target().r, 77.0f);
    EXPECT_EQ(set.falloffHorizontal(), 0.0f);
}

TEST(KsProfileFits, WhiteBalanceFromNeutralMedians)
{
    Shots shots;
    QVector<KsColorSample> p;
    // Red ratios 0.4, 0.5, 0.6 and blue ratios 1.5, 2, 3.
    const float red[] = {0.6f, 0.4f, 0.5f}, blue[] = {3.0f, 1.5f, 2.0f};
    // Each reading is 100 divided by the ratio, so green over red gives back 0.6, 0.4 and 0.5. The
    // ratios are out of order, and blue's mean of 2.17 differs from its median of 2, so an average
    // would miss the expected factor.
    for (int i = 0; i < 3; ++i)
        p.append(patch(KsPixelLab(50.0f + 10.0f * float(i), 0.0f, 0.0f),
                       KsPixel(100.0f / red[i], 100.0f, 100.0f / blue[i], 0.0f)));
    // Neither a coloured patch nor a clipped grey counts.
    p.append(patch(KsPixelLab(50.0f, 40.0f, 0.0f), KsPixel(1.0f, 100.0f, 1.0f, 0.0f)));
    p.append(patch(KsPixelLab(30.0f, 0.0f, 0.0f), KsPixel(1.0f, 100.0f, 1.0f, 0.0f)));
    p.last().setClipped(true);
    shots.add(p);
    float wb[3];
    // The greys' reference RGB is neutral to about 2e-4.
    EXPECT_NEAR(ksEstimateWhiteBalance(shots.list(), wb), 2.0f, 2e-3f);
    // The medians 0.5, 1 and 2 are divided by the smallest, which gives 1, 2 and 4. The return
    // value checked above is the green factor.
    EXPECT_EQ(wb[0], 1.0f);
    EXPECT_NEAR(wb[1], 2.0f, 2e-3f);
    EXPECT_NEAR(wb[2], 4.0f, 4e-3f);
}

TEST(KsProfileFits, NegativeGlareIsLimited)
{
    // Targets 50, 100, 150 against measurements 20, 40, 90: the fit wants
    // -60, which would take the darkest target below half its measurement.
    Shots shots;
    QVector<KsColorSample> p;
    // Measurement minus target is -30, -60 and -60, with -60 as the median.
    const float targets[] = {50.0f, 100.0f, 150.0f}, measured[] = {20.0f, 40.0f, 90.0f};
    for (int i = 0; i < 3; ++i) {
        p.append(patch(KsPixelLab(50.0f, 30.0f, 0.0f), grey(measured[i])));
        p[i].setTarget(KsPixel(targets[i], targets[i], targets[i], 256.0f));
    }
    KsProfileDataSet& set = shots.add(p);
    ksFitGlare(shots.list(), kNoBalance);
    // The limit comes from the darkest patch: half its measurement of 20 is 10, and 10 - 50 = -40.
    // The other targets move by the same amount, so 150 ends at 110.
    EXPECT_NEAR(set.glare(), -40.0f, 1e-3f);
    EXPECT_NEAR(set.patches()[0].target().average(), 10.0f, 1e-3f);
    EXPECT_NEAR(set.patches()[2].target().average(), 110.0f, 1e-3f);
}

TEST(KsProfileFits, NoRowsToFit)
{
    Shots shots;
    KsProfileDataSet& set = shots.add(darkAndBright(grey(10.0f), grey(100.0f)));
    // With both patches excluded the fits have no data. White balance and matrix then throw, while
    // the exposure stays at 1 and the glare at 0.
    for (KsColorSample& s : set.patches())
        s.setExcluded(true);
    float wb[3];
    EXPECT_TRUE(messageOf([&] { ksEstimateWhiteBalance(shots.list(), wb); }).startsWith("No usable neutral patch"));
    ksFitExposures(shots.list(), kNoBalance);
    ksFitGlare(shots.list(), kNoBalance);
    EXPECT_EQ(set.exposure(), 1.0f);
    EXPECT_EQ(set.glare(), 0.0f);
    EXPECT_TRUE(messageOf([&] { ksFitColorMatrix(shots.list(), kNoBalance, true); })
                    .startsWith("No usable patch for the colour matrix"));
}

namespace {

// Shots of a 24-patch chart with nine flat fields through a known camera:
// falloff, exposure and glare make the targets, a matrix whose rows and
// columns sum to 1 and the inverse white balance make the camera values,
// and green clips at 230.
struct Camera
{
    float falloff[3] = {1.0e-4f, -0.6e-4f, 4.0e-8f}; // per pixel, natural log
    float glare = 2.0f;                               // at exposure 1
    float whiteBalance[3] = {2.0f, 1.0f, 1.6f};
    // Because the rows sum to 1, a neutral colour stays neutral and the white balance can be found
    // apart from the matrix. Because the columns sum to 1, the matrix keeps the sum of the
    // channels, and with it the mean that carries the glare.
    float matrix[3][3] = {{1.3f, -0.2f, -0.1f}, {-0.2f, 1.4f, -0.2f}, {-0.1f, -0.2f, 1.3f}};
    float clip = 230.0f;

    KsPixel measure(const KsPixel& reference, float dx, float dy, float exposure) const
    {
        const float f = std::exp(falloff[0] * dx + falloff[1] * dy + falloff[2] * (dx * dx + dy * dy));
        KsPixel t(reference.r * f * exposure, reference.g * f * exposure, reference.b * f * exposure, 256.0f);
        t = t.scaledToMean(t.average() + exposure * glare);
        const float in[3] = {t.r, t.g, t.b};
        float out[3];
        for (int i = 0; i < 3; ++i)
            out[i] = (matrix[i][0] * in[0] + matrix[i][1] * in[1] + matrix[i][2] * in[2]) / whiteBalance[i];
        return KsPixel(out[0], std::min(out[1], clip), out[2], 0.0f);
    }
};

QVector<KsColorSample> chartShot(const Camera& camera, float exposure)
{
    static const float lab[24][3] = {
        {37.99f, 13.56f, 14.06f},  {65.71f, 18.13f, 17.81f},  {49.93f, -4.88f, -21.93f}, {43.14f, -13.10f, 21.91f},
        {55.11f, 8.84f, -25.40f},  {70.72f, -33.40f, -0.20f}, {62.66f, 36.07f, 57.10f},  {40.02f, 10.41f, -45.96f},
        {51.12f, 48.24f, 16.25f},  {30.33f, 22.98f, -21.59f}, {72.53f, -23.71f, 57.26f}, {71.94f, 19.36f, 67.86f},
        {28.78f, 14.18f, -50.30f}, {55.26f, -38.34f, 31.37f}, {42.10f, 53.38f, 28.19f},  {81.73f, 4.04f, 79.82f},
        {51.94f, 49.99f, -14.57f}, {51.04f, -28.63f, -28.64f}, {96.54f, 0.0f, 0.0f},     {81.26f, 0.0f, 0.0f},
        {66.77f, 0.0f, 0.0f},      {50.87f, 0.0f, 0.0f},      {35.66f, 0.0f, 0.0f},      {20.46f, 0.0f, 0.0f},
    };
    QVector<KsColorSample> patches;
    for (int i = 0; i < 24; ++i) {
        KsColorSample s;
        s.setReferenceLab(KsPixelLab(lab[i][0], lab[i][1], lab[i][2]));
        const float dx = -750.0f + 300.0f * float(i % 6), dy = -450.0f + 300.0f * float(i / 6);
        s.setOffset(dx, dy);
        s.setMeasured(camera.measure(s.referenceRgb(), dx, dy, exposure));
        patches.append(s);
    }
    for (int i = 0; i < 9; ++i) {
        KsColorSample s;
        s.setFlatField(true);
        const float dx = -900.0f + 900.0f * float(i % 3), dy = -600.0f + 600.0f * float(i / 3);
        s.setOffset(dx, dy);
        // The flat fields reach further out than the chart. Even at exposure 1.4 the strongest
        // falloff takes green only to about 216, so none of them clips at 230.
        s.setMeasured(camera.measure(KsPixel(128.0f, 128.0f, 128.0f, 256.0f), dx, dy, exposure));
        patches.append(s);
    }
    return patches;
}

} // namespace

TEST(KsProfileFits, SyntheticChartShots)
{
    const Camera camera;
    const float exposures[] = {0.35f, 0.7f, 1.4f};
    Shots shots;
    for (float e : exposures)
        shots.add(chartShot(camera, e));
    for (KsProfileDataSet* set : shots.list()) {
        set->resetFits();
        set->resetSamples();
        set->countSimilar(1.0f);
    }
    // Only green clips in the camera, but red and blue take its level, so 230 is expected in each
    // channel.
    const KsPixel clip = ksEstimateClipPoints(shots.list());
    EXPECT_EQ(clip.r, 230.0f);
    EXPECT_EQ(clip.g, 230.0f);
    EXPECT_EQ(clip.b, 230.0f);
    // The limit of 228.85 lies just under the clip point. The marks have to be set before the
    // fits, which would otherwise take clipped readings as data.
    for (KsProfileDataSet* set : shots.list())
        set->markClipped(0.995f * clip.r, 0.995f * clip.g, 0.995f * clip.b);

    ksFitFalloff(shots.list());
    float wb[3];
    const float green = ksEstimateWhiteBalance(shots.list(), wb);
    ksFitExposures(shots.list(), wb);
    ksFitGlare(shots.list(), wb);
    const KsMatrix m = ksFitColorMatrix(shots.list(), wb, true);

    EXPECT_EQ(green, wb[1]);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(wb[c], camera.whiteBalance[c], 0.01f * camera.whiteBalance[c]);
    // The camera states falloff as a natural logarithm and the sets hold it in stops, hence the
    // division by ln 2: 1.0e-4 becomes about 1.44e-4 per pixel.
    const float ln2 = std::log(2.0f);
    for (int i = 0; i < 3; ++i) {
        const KsProfileDataSet& set = *shots.list().at(i);
        EXPECT_NEAR(set.falloffHorizontal(), camera.falloff[0] / ln2, 0.03f * camera.falloff[0] / ln2);
        EXPECT_NEAR(set.falloffVertical(), camera.falloff[1] / ln2, 0.03f * std::fabs(camera.falloff[1]) / ln2);
        EXPECT_NEAR(set.falloffRadial(), camera.falloff[2] / ln2, 0.03f * camera.falloff[2] / ln2);
        EXPECT_NEAR(set.exposure(), exposures[i], 0.03f * exposures[i]);
        EXPECT_NEAR(set.glare() / set.exposure(), camera.glare, 0.03f * camera.glare);
    }

    float sum = 0.0f;
    int count = 0;
    for (KsProfileDataSet* set : shots.list()) {
        for (const KsColorSample* s : set->usableSamples(false, true)) {
            const KsPixel& lin = s->linearized();
            const float in[3] = {lin.r * wb[0], lin.g * wb[1], lin.b * wb[2]};
            float out[3];
            m.map3(in, out);
            sum += ksDeltaE2000(KsPixel(out[0], out[1], out[2], 256.0f).toLab(), s->targetLab());
            ++count;
        }
    }
    // This keeps the average from resting on a handful of patches, and stops the test before a
    // division by zero.
    ASSERT_GT(count, 60);
    EXPECT_LT(sum / float(count), 0.5f);
}
