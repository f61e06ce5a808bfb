#include "processing/profiles/KsSensorProfile.h"

#include "numerics/KsVLUT.h"
#include "processing/profiles/KsColorSample.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The camera of the synthetic shots: raw values fall gently behind
// linear light (0 to 256 scale). A pure power law would not do: with the
// exposures known only from the shots, any power of the response fits the
// same ratios.
float trueRaw(float linear)
{
    return linear - linear * linear / 2500.0f;
}

// The linear value of a raw value, scaled as the fit scales its curves:
// 46.08 at raw 46.08.
float trueLinear(float raw)
{
    auto unscaled = [](float r) { return 1250.0f * (1.0f - std::sqrt(1.0f - r / 625.0f)); };
    return unscaled(raw) * 46.08f / unscaled(46.08f);
}

// A chart of patches at L* 8 to 96 in 15 steps with a* and b* each -30,
// 0 or 30 (those whose reference has a component below 0.5 left out), shot
// at the exposure through the true response.
KsProfileDataSet* chartShot(float exposure, const QString& source)
{
    auto* set = new KsProfileDataSet;
    set->setSourceName(source);
    QVector<KsColorSample> patches;
    for (int i = 0; i < 15; ++i)
        for (int ab = 0; ab < 9; ++ab) {
            KsColorSample s;
            s.setName(QStringLiteral("P%1").arg(patches.size()));
            const float a = 30.0f * float(ab % 3 - 1), b = 30.0f * float(ab / 3 - 1);
            s.setReferenceLab(KsPixelLab(8.0f + 88.0f * float(i) / 14.0f, a, b));
            const KsPixel& ref = s.referenceRgb();
            if (std::min(ref.r, std::min(ref.g, ref.b)) < 0.5f)
                continue;
            auto raw = [&](float v) { return trueRaw(0.3f * exposure * v); };
            s.setMeasured(KsPixel(raw(ref.r), raw(ref.g), raw(ref.b), 0.0f));
            patches.append(s);
        }
    set->setPatches(patches);
    return set;
}

KsSensorProfile::ResponsePoint point(float value, float exposure, const char* patch)
{
    return {value, exposure, QString::fromLatin1(patch), 1.0f};
}

} // namespace

TEST(KsSensorProfileBuild, ExposureSpreadNeedsRatio185)
{
    const struct
    {
        float a, b;
        bool spread;
    } cases[] = {{1.0f, 1.8f, false}, {1.0f, 1.85f, true}, {2.0f, 1.0f, true}, {0.0f, 1e-7f, true}};
    for (const auto& c : cases) {
        KsSensorProfile profile;
        profile.addDataSet(chartShot(1.0f, "a"));
        EXPECT_FALSE(profile.hasExposureSpread());
        profile.addDataSet(chartShot(1.0f, "b"));
        profile.dataSet(0)->setExposure(c.a);
        profile.dataSet(1)->setExposure(c.b);
        EXPECT_EQ(profile.hasExposureSpread(), c.spread) << c.a << " " << c.b;
    }
}

TEST(KsSensorProfileBuild, ResponsePointsWithinRange)
{
    KsSensorProfile profile;
    KsProfileDataSet* set = chartShot(1.0f, "a");
    QVector<KsColorSample>& p = set->patches();
    p.resize(6);
    profile.addDataSet(set);
    profile.setClipLevels(200.0f, 200.0f, 200.0f);
    const float top = 0.995f * 200.0f;
    p[0].setMeasured(KsPixel(top, 0.0001f, std::nextafter(top, 300.0f), 0.0f));
    p[1].setFlatField(true);
    p[2].setExcluded(true);
    p[3].setEnabled(false);
    p[4].setInSensorSet(false);
    p[5].setClipped(true); // clipped patches still give points
    set->setExposure(1.5f);
    KsSensorProfile::ResponsePoints points[3];
    profile.collectResponsePoints(0, points);
    ASSERT_EQ(points[0].size(), 2);
    EXPECT_EQ(points[0][0].value, top);
    EXPECT_EQ(points[0][0].exposure, 1.5f);
    EXPECT_EQ(points[0][0].patch, QStringLiteral("P0"));
    EXPECT_EQ(points[0][1].patch, QStringLiteral("P5"));
    EXPECT_EQ(points[1].size(), 1); // 0.0001 is not used
    EXPECT_EQ(points[2].size(), 1); // just above 0.995 times the clip level

    // A shot whose raw data saturate below the profile's clip level gives
    // no points from there on.
    set->setRawClipLevels(256.0f, 150.0f, 256.0f);
    const KsPixel m = p[5].measured();
    p[5].setMeasured(KsPixel(m.r, 150.0f, m.b, 0.0f));
    KsSensorProfile::ResponsePoints capped[3];
    profile.collectResponsePoints(0, capped);
    EXPECT_EQ(capped[0].size(), 2);
    EXPECT_EQ(capped[1].size(), 0);
}

TEST(KsSensorProfileBuild, SamePatchNameSharesOneColumn)
{
    KsSensorProfile profile;
    // One patch seen at twice the exposure reads twice the value: a linear
    // response. Under different names nothing ties the values together
    // and the response stays flat.
    const KsSensorProfile::ResponsePoints shared = {point(40.0f, 1.0f, "A"), point(80.0f, 2.0f, "A")};
    const KsSensorProfile::ResponsePoints apart = {point(40.0f, 1.0f, "A"), point(80.0f, 2.0f, "B")};
    KsVLUT model;
    profile.fitResponse(model, shared, 250.0f);
    ASSERT_EQ(model.size(), 32);
    EXPECT_NEAR(model(80.0f) / model(40.0f), 2.0f, 0.01f);
    EXPECT_NEAR(model(46.08f), 46.08f, 1e-3f);
    profile.fitResponse(model, apart, 250.0f);
    EXPECT_NEAR(model(80.0f) / model(40.0f), 1.0f, 0.01f);
    EXPECT_NEAR(model(46.08f), 46.08f, 1e-3f);
}

TEST(KsSensorProfileBuild, ExtensionToOrigin)
{
    KsVLUT rising;
    rising.addPoint(10.0f, 8.0f);
    rising.addPoint(20.0f, 20.0f);
    KsSensorProfile::extendResponseToOrigin(rising);
    ASSERT_EQ(rising.size(), 6);
    EXPECT_EQ(rising.x(0), 0.0f);
    EXPECT_EQ(rising.y(0), 0.0f);
    // Slope 1.2 reaches 0 at 3.33: control point (10 - 0.75 * 8 / 1.2, 2).
    EXPECT_FLOAT_EQ(rising.x(2), 0.5f * 5.0f + 0.25f * 10.0f);
    EXPECT_FLOAT_EQ(rising.y(2), 0.5f * 2.0f + 0.25f * 8.0f);

    KsVLUT flat;
    flat.addPoint(10.0f, 8.0f);
    flat.addPoint(20.0f, 10.0f);
    KsSensorProfile::extendResponseToOrigin(flat);
    // The line stays above 0 at the origin: control point (2.5, 6.5).
    EXPECT_FLOAT_EQ(flat.x(2), 0.5f * 2.5f + 0.25f * 10.0f);
    EXPECT_FLOAT_EQ(flat.y(2), 0.5f * 6.5f + 0.25f * 8.0f);

    KsVLUT nearOrigin;
    nearOrigin.addPoint(0.0005f, 1.0f);
    nearOrigin.addPoint(1.0f, 2.0f);
    KsSensorProfile::extendResponseToOrigin(nearOrigin);
    EXPECT_EQ(nearOrigin.size(), 3);
    EXPECT_EQ(nearOrigin.y(0), 0.0f);
}

TEST(KsSensorProfileBuild, KnotsWithoutRoomAreRefused)
{
    KsSensorProfile profile;
    KsVLUT model;
    const KsSensorProfile::ResponsePoints bright = {point(160.0f, 1.0f, "A"), point(200.0f, 2.0f, "A")};
    EXPECT_FALSE(messageOf([&] { profile.fitResponse(model, bright, 250.0f); }).isEmpty());
    const KsSensorProfile::ResponsePoints dark = {point(40.0f, 1.0f, "A"), point(80.0f, 2.0f, "A")};
    EXPECT_FALSE(messageOf([&] { profile.fitResponse(model, dark, 160.0f); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { profile.fitResponse(model, dark, 150.0f); }).isEmpty());
    EXPECT_FALSE(messageOf([&] { profile.fitResponse(model, {}, 250.0f); }).isEmpty());
}

TEST(KsSensorProfileBuild, BracketedShotsRecoverTheResponse)
{
    KsSensorProfile profile;
    profile.addDataSet(chartShot(1.0f, "1"));
    profile.addDataSet(chartShot(2.0f, "2"));
    profile.addDataSet(chartShot(4.0f, "4"));
    const QStringList errors = profile.build();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral("; ")).toStdString();
    ASSERT_TRUE(profile.curvesValid());
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(profile.responseCurve(c).y(0), 0.0f);
        for (float raw = 5.0f; raw <= 0.9f * profile.clipLevel(c); raw *= 1.1f)
            EXPECT_NEAR(profile.linearise(c, raw) / trueLinear(raw), 1.0f, 0.02f) << c << " " << raw;
    }
    EXPECT_NEAR(profile.dataSet(2)->exposure() / profile.dataSet(0)->exposure(), 4.0f, 0.08f);
}

TEST(KsSensorProfileBuild, SingleShotKeepsIdentity)
{
    KsSensorProfile profile;
    KsProfileDataSet* set = chartShot(1.0f, "1");
    set->setG0Adjust(1.03f, 0.5f);
    profile.addDataSet(set);
    EXPECT_TRUE(profile.build().isEmpty());
    EXPECT_FALSE(profile.curvesValid());
    EXPECT_EQ(profile.g0Gain(), 1.03f);
    EXPECT_EQ(profile.g0Offset(), 0.5f);
    EXPECT_NEAR(profile.linearise(1, 100.0f), 100.0f, 0.01f);
}

// A single shot leaves the clip points at 256; a patch at the shot's raw
// clip level is clipped all the same and stays out of the fits, which
// then find what they find with the patch left out by hand.
TEST(KsSensorProfileBuild, SingleShotPatchAtTheRawClipLevelIsClipped)
{
    // The brightest neutral patch driven into saturation at 200, and the
    // first one's red just below 0.995 of that.
    int saturated = -1;
    auto shot = [&saturated](float rawClip) {
        KsProfileDataSet* set = chartShot(1.0f, "1");
        set->setRawClipLevels(rawClip, rawClip, rawClip);
        QVector<KsColorSample>& p = set->patches();
        for (int i = 0; i < p.size(); ++i)
            if (p[i].isNeutral())
                saturated = i;
        p[saturated].setMeasured(KsPixel(200.0f, 200.0f, 200.0f, 0.0f));
        p[0].setMeasured(KsPixel(198.9f, p[0].measured().g, p[0].measured().b, 0.0f));
        return set;
    };
    KsSensorProfile byHand;
    byHand.addDataSet(shot(256.0f));
    ASSERT_GE(saturated, 0);
    byHand.dataSet(0)->patches()[saturated].setExcluded(true);
    ASSERT_TRUE(byHand.build().isEmpty());

    const struct
    {
        float rawClip;
        bool clipped;
    } cases[] = {{200.0f, true}, {256.0f, false}};
    for (const auto& c : cases) {
        KsSensorProfile profile;
        KsProfileDataSet* set = shot(c.rawClip);
        profile.addDataSet(set);
        const QStringList errors = profile.build();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(profile.clipLevel(1), 256.0f);
        EXPECT_EQ(set->patches()[saturated].isClipped(), c.clipped) << c.rawClip;
        EXPECT_FALSE(set->patches()[0].isClipped()) << c.rawClip;
        if (c.clipped) {
            EXPECT_FLOAT_EQ(set->exposure(), byHand.dataSet(0)->exposure());
            EXPECT_FLOAT_EQ(set->glare(), byHand.dataSet(0)->glare());
        }
    }
}

TEST(KsSensorProfileBuild, G0AdjustFromNearestAndDarkest)
{
    KsSensorProfile profile;
    profile.g0AdjustFromDataSets();
    EXPECT_EQ(profile.g0Gain(), 1.0f);
    EXPECT_EQ(profile.g0Offset(), 0.0f);
    const float exposures[] = {2.0f, 0.5f, 1.5f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        KsProfileDataSet* set = chartShot(1.0f, QString::number(i));
        set->setG0Adjust(1.0f + float(i), float(i));
        profile.addDataSet(set);
        set->setExposure(exposures[i]);
    }
    profile.g0AdjustFromDataSets();
    EXPECT_EQ(profile.g0Gain(), 2.0f);   // 0.5 and 1.5 are as near 1: the first
    EXPECT_EQ(profile.g0Offset(), 1.0f); // the first of the smallest
}

TEST(KsSensorProfileBuild, FailedCurvesResetTheProfile)
{
    // Only patches read at 160 or more take part: no room for the knots.
    KsSensorProfile profile;
    for (float e : {1.0f, 4.0f}) {
        KsProfileDataSet* set = chartShot(e, QString::number(double(e)));
        for (KsColorSample& s : set->patches()) {
            const KsPixel& m = s.measured();
            s.setInSensorSet(std::min(m.r, std::min(m.g, m.b)) >= 160.0f);
        }
        profile.addDataSet(set);
    }
    const QStringList errors = profile.build();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error building linearization tables: "))) << errors[0].toStdString();
    EXPECT_FALSE(profile.curvesValid());
    EXPECT_NEAR(profile.linearise(0, 200.0f), 200.0f, 0.01f);
}
