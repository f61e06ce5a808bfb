/*
 * Checks how the settings record of the crop stage is written to XMP packets, copied between them
 * by group and read back, and how slider values reach that record. The first tests use bare
 * KsCropRaster::Settings objects: writeAll() or copySettingsGroups() fills a packet, readAll()
 * loads it and the members are compared. The later ones build a CropStage, move its parameters and
 * look at the stored settings under their mutex, or edit the settings and look at the parameters.
 */
#include "CropStageFixture.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsBoolParam.h"
#include "params/KsCropParam.h"
#include "params/KsDistortionParam.h"
#include "params/KsFloatParam.h"
#include "params/KsModeParam.h"
#include "processing/stages/KsStageDefaults.h"

#include <gtest/gtest.h>


#include <limits>

using namespace croptest;

namespace {

const char* const kNs = kXmpNsSv;

// Holds the settings mutex for the whole call, since writeXmp() takes the locker as an argument. A
// group is written only if the instance and its mask bit both select it; instance -1 takes in all
// instances.
void writeAll(KsCropRaster::Settings& s, KsXMP& xmp, int32_t instance, uint32_t mask)
{
    KsMutexLocker locker(s.mutex());
    s.writeXmp(kNs, xmp, instance, KsSettingsGroups::fromBits(mask), locker);
}

void readAll(KsCropRaster::Settings& s, KsXMP& xmp, int32_t instance)
{
    KsMutexLocker locker(s.mutex());
    s.readXmp(kNs, xmp, instance, locker);
}

} // namespace

TEST(KsCropRasterSettingsTest, ResampleTravelsWithEveryPacketAndGroupCopy)
{
    ensureApp();
    KsXMP xmp;
    KsCropRaster::Settings s(nullptr);
    s.resample = true;
    s.rotation = 3.0f;
    writeAll(s, xmp, 0, 0x4000);
    bool resample = false;
    EXPECT_TRUE(xmp.getBool(kNs, "Resample", resample));
    EXPECT_TRUE(resample);
    EXPECT_TRUE(xmp.hasProperty(kNs, "VigR1"));
    EXPECT_FALSE(xmp.hasProperty(kNs, "Rotation"));
    EXPECT_FALSE(xmp.hasProperty(kNs, "CropRect"));

    KsXMP all;
    writeAll(s, all, -1, 0xffffffff);
    struct Case
    {
        int32_t instance;
        uint32_t mask;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // Instance and mask must agree: instance 2 with 0x4000 asks for vignetting where the crop
    // rectangle lives, so just Resample is copied. Within instance 1 the bits separate the groups,
    // so 0x20000 brings Rotation but neither HorizPerspective nor Distortion1.
    const std::vector<Case> cases = {
        {0, 0x4000, {"Resample", "VigMode", "VigCornerFalloff"}, {"Rotation", "CropRect"}},
        {1, 0x20000, {"Resample", "Rotation"}, {"HorizPerspective", "Distortion1", "VigR1"}},
        {1, 0x8000, {"Resample", "DistortionMode", "FisheyeDistortion"}, {"Rotation"}},
        {2, 0x40000, {"Resample", "CropRect", "CropModeHeight"}, {"VigR2", "Rotation"}},
        {2, 0x4000, {"Resample"}, {"VigR1", "CropRect"}},
        {-1, 0x10000, {"Resample", "VertPerspective"}, {"CropRect", "VigMode"}},
    };
    for (const Case& c : cases) {
        KsXMP copy;
        KsCropRaster::copySettingsGroups(kNs, all, c.instance, KsSettingsGroups::fromBits(c.mask), kNs, copy);
        for (const char* name : c.present)
            EXPECT_TRUE(copy.hasProperty(kNs, name)) << name << " " << c.instance;
        for (const char* name : c.absent)
            EXPECT_FALSE(copy.hasProperty(kNs, name)) << name << " " << c.instance;
    }
}

TEST(KsCropRasterSettingsTest, CropRectTextIsParsedAndChecked)
{
    ensureApp();
    struct Case
    {
        const char* text;
        KsRect expected;
    };
    const KsRect before(1, 2, 3, 4);
    // Four integers are read as left, top, right, bottom and put in order: in 10 20 5 8 both pairs
    // are reversed, which gives (5, 8, 10, 20). Three numbers, a non-number or a coordinate too
    // large in either direction leave the old rectangle in place; -1073741825, one below -2^30,
    // still fits 32 bits and is refused all the same.
    const std::vector<Case> cases = {
        {"10 20 5 8", KsRect(5, 8, 10, 20)},
        {"  -4\t0  30 \n 40 ", KsRect(-4, 0, 30, 40)},
        {"10 20 5", before},
        {"10 20 5 x", before},
        {"", before},
        {"0 0 2000000000 50", before},
        {"-1073741825 0 10 10", before},
    };
    for (const Case& c : cases) {
        KsXMP xmp;
        xmp.setString(kNs, "CropRect", QString::fromLatin1(c.text));
        xmp.setInt(kNs, "CropMode", 1);
        KsCropRaster::Settings s(nullptr);
        s.cropRect = before;
        readAll(s, xmp, 2);
        EXPECT_EQ(s.cropRect, c.expected) << c.text;
    }

    // A rectangle without a crop mode resets the mode.
    KsXMP xmp;
    xmp.setString(kNs, "CropRect", QStringLiteral("0 0 10 10"));
    KsCropRaster::Settings s(nullptr);
    s.cropMode = 2;
    readAll(s, xmp, 2);
    EXPECT_EQ(s.cropMode, 0);

    // Round trip of the written text.
    KsCropRaster::Settings w(nullptr);
    w.cropRect = KsRect(-10, 0, 100, 50);
    KsXMP out;
    writeAll(w, out, 2, 0x40000);
    QString text;
    ASSERT_TRUE(out.getString(kNs, "CropRect", text));
    EXPECT_EQ(text, QStringLiteral("-10 0 100 50"));
}

TEST(KsCropRasterSettingsTest, ReadValuesAreBroughtIntoRange)
{
    ensureApp();
    KsXMP xmp;
    // Finite values out of range go to the nearest end: 50 becomes 1, -3 becomes -1, a falloff of
    // 0 becomes 0.0625 and mode 9 becomes 2. Values that are not finite are skipped and the member
    // keeps what it had.
    xmp.setFloat(kNs, "HorizPerspective", 50.0);
    xmp.setFloat(kNs, "VertPerspective", -3.0);
    xmp.setFloat(kNs, "Rotation", std::numeric_limits<double>::quiet_NaN());
    xmp.setString(kNs, "Distortion1", QStringLiteral("inf"));
    xmp.setFloat(kNs, "FisheyeDistortion", -1.0);
    // Equal radii break the rule that the second lies at least 0.02 beyond the first, so the
    // second moves to 0.5 + 0.02 = 0.52.
    xmp.setFloat(kNs, "VigR1", 0.5);
    xmp.setFloat(kNs, "VigR2", 0.5);
    xmp.setFloat(kNs, "VigCornerFalloff", 0.0);
    xmp.setInt(kNs, "VigMode", 9);
    xmp.setInt(kNs, "DistortionMode", -4);
    KsCropRaster::Settings s(nullptr);
    // Starting values for the two members with input that is not finite: finding 7 and 0.25 again
    // shows the input was skipped and not replaced by a default.
    s.rotation = 7.0f;
    s.distortion1 = 0.25f;
    readAll(s, xmp, -1);
    EXPECT_FLOAT_EQ(s.horizPerspective, 1.0f);
    EXPECT_FLOAT_EQ(s.vertPerspective, -1.0f);
    EXPECT_FLOAT_EQ(s.rotation, 7.0f);
    EXPECT_FLOAT_EQ(s.distortion1, 0.25f);
    EXPECT_FLOAT_EQ(s.fisheye, 0.0f);
    EXPECT_FLOAT_EQ(s.vigR1, 0.5f);
    EXPECT_NEAR(s.vigR2, 0.52f, 1e-6f);
    EXPECT_FLOAT_EQ(s.vigCornerFalloff, 0.0625f);
    EXPECT_EQ(s.vigMode, 2);
    EXPECT_EQ(s.distortionMode, 0);

    // Radii at the top of the range stay apart below it.
    KsXMP top;
    // The second radius cannot pass 1.0, so here the first gives way: 1.0 - 0.02 = 0.98.
    top.setFloat(kNs, "VigR1", 1.0);
    top.setFloat(kNs, "VigR2", 1.0);
    readAll(s, top, 0);
    EXPECT_NEAR(s.vigR1, 0.98f, 1e-6f);
    EXPECT_FLOAT_EQ(s.vigR2, 1.0f);
}

TEST(KsCropRasterSettingsTest, NewRecordsTakeTheCropPreferences)
{
    ensureApp();
    // A Settings object takes these shared defaults when it is constructed, so they must be
    // changed before s exists.
    ksUpdateStageDefaults([](KsStageDefaults& d) {
        d.cropMode = 2;
        d.cropModeWidth = 3;
        d.cropModeHeight = 2;
    });
    KsCropRaster::Settings s(nullptr);
    EXPECT_EQ(s.cropMode, 2);
    EXPECT_EQ(s.cropModeWidth, 3);
    EXPECT_EQ(s.cropModeHeight, 2);
    // Without this reset, records made later in the same process would start with crop mode 2. The
    // checks above are non-fatal, so a failure there still gets here.
    ksSetStageDefaults(KsStageDefaults());
    KsCropRaster::Settings plain(nullptr);
    EXPECT_EQ(plain.cropMode, 0);
    EXPECT_EQ(plain.cropModeWidth, 1);
    EXPECT_EQ(plain.cropModeHeight, 1);
}

TEST(KsCropRasterSettingsTest, FalloffSliderConversions)
{
    // The pairs lie on two straight pieces that meet at slider 0 and factor 1. Towards 100 the
    // factor falls to 0.0625, so 50 gives 1 - 0.5 * 0.9375 = 0.53125; towards -100 it climbs to
    // 16, so -50 gives 1 + 0.5 * 15 = 8.5.
    const std::vector<std::pair<float, float>> cases = {
        {50.0f, 0.53125f}, {-50.0f, 8.5f}, {100.0f, 0.0625f}, {0.0f, 1.0f}, {-100.0f, 16.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(ksFalloffFromSlider(c.first), c.second) << c.first;
        EXPECT_NEAR(ksFalloffToSlider(c.second), c.first, 1e-4f) << c.second;
    }
}

TEST(KsCropRasterSettingsTest, PerspectiveFollowsTheOrientation)
{
    // Stored (h, v) = (0.2, 0.1) as displayed (H, V) for orientations 1 to 8.
    const float expected[9][2] = {{20, 10}, {20, 10}, {-20, 10}, {-20, -10}, {20, -10},
                                  {10, 20}, {-10, 20}, {-10, -20}, {10, -20}};
    // Orientation 0 counts as 1, hence nine rows. From 5 on the two axes trade places, and
    // displayed values are a hundred times the stored ones.
    for (int o = 0; o <= 8; ++o) {
        float H = 0.0f, V = 0.0f;
        ksPerspectiveToDisplay(o, 0.2f, 0.1f, H, V);
        EXPECT_FLOAT_EQ(H, expected[o][0]) << o;
        EXPECT_FLOAT_EQ(V, expected[o][1]) << o;
        float h = 0.0f, v = 0.0f;
        ksPerspectiveFromDisplay(o, H, V, h, v);
        EXPECT_FLOAT_EQ(h, 0.2f) << o;
        EXPECT_FLOAT_EQ(v, 0.1f) << o;
    }

    CropStage stage(200, 100, false, true, true, gridPixel, 6);
    stage.edit([](KsCropRaster::Settings& s) {
        s.horizPerspective = 0.2f;
        s.vertPerspective = 0.1f;
    });
    EXPECT_FLOAT_EQ(stage.crop->vPerspectiveParam()->value(), 20.0f);
    EXPECT_FLOAT_EQ(stage.crop->hPerspectiveParam()->value(), -10.0f);
    // Any change stores them back from the parameters.
    stage.crop->rotateParam()->setValue(12.5f, nullptr);
    // At orientation 6 the displayed H is -100 times the stored vertical value, so -30 is stored
    // as vertPerspective 0.3, while the untouched V of 20 goes back to horizPerspective 0.2.
    stage.crop->hPerspectiveParam()->setValue(-30.0f, nullptr);
    stage.move(stage.crop->resampleParam(), true);
    KsMutexLocker locker(stage.settings().mutex());
    EXPECT_FLOAT_EQ(stage.settings().rotation, 12.5f);
    EXPECT_FLOAT_EQ(stage.settings().vertPerspective, 0.3f);
    EXPECT_FLOAT_EQ(stage.settings().horizPerspective, 0.2f);
    EXPECT_TRUE(stage.settings().resample);
}

TEST(KsCropRasterSettingsTest, VignettingParametersKeepTheRadiiApart)
{
    CropStage stage(200, 100, true, false);
    struct Case
    {
        float r1, r2;
        bool moveFirst;
        float storedR1, storedR2;
    };
    // The slider that was moved gives way and the other keeps its place. Moving r1 to 70 with r2
    // at 60 stores 0.60 - 0.02 = 0.58; moving r2 to 40 with r1 at 50 stores 0.50 + 0.02 = 0.52.
    // With r1 at 100 the second would need 1.02 and stops at 1.0.
    const std::vector<Case> cases = {
        {70.0f, 60.0f, true, 0.58f, 0.60f},
        {50.0f, 40.0f, false, 0.50f, 0.52f},
        {100.0f, 90.0f, false, 1.0f, 1.0f},
        {30.0f, 80.0f, true, 0.30f, 0.80f},
    };
    for (const Case& c : cases) {
        stage.crop->vigR1Param()->setValue(c.r1, nullptr);
        stage.crop->vigR2Param()->setValue(c.r2, nullptr);
        stage.move(c.moveFirst ? stage.crop->vigR1Param() : stage.crop->vigR2Param(),
                   c.moveFirst ? c.r1 : c.r2);
        KsMutexLocker locker(stage.settings().mutex());
        EXPECT_NEAR(stage.settings().vigR1, c.storedR1, 1e-5f) << c.r1;
        EXPECT_NEAR(stage.settings().vigR2, c.storedR2, 1e-5f) << c.r2;
        EXPECT_EQ(stage.settings().vigMode, 2);
    }
    stage.move(stage.crop->vigFalloffParam(), 50.0f);
    {
        KsMutexLocker locker(stage.settings().mutex());
        EXPECT_FLOAT_EQ(stage.settings().vigCornerFalloff, 0.53125f);
    }
    stage.move(stage.crop->vigFalloffParam(), -50.0f);
    KsMutexLocker locker(stage.settings().mutex());
    EXPECT_FLOAT_EQ(stage.settings().vigCornerFalloff, 8.5f);
}

TEST(KsCropRasterSettingsTest, LensSlidersSwitchToManual)
{
    CropStage stage(200, 100, false, true);
    EXPECT_EQ(stage.crop->distortionModeParam()->mode(), 0);
    // One move has to reach the stored value and mode, the mode parameter and the distortion
    // model; the slider's -25 is stored as -0.25.
    stage.move(stage.crop->distortion1Param(), -25.0f);
    {
        KsMutexLocker locker(stage.settings().mutex());
        EXPECT_EQ(stage.settings().distortionMode, 1);
        EXPECT_FLOAT_EQ(stage.settings().distortion1, -0.25f);
    }
    EXPECT_EQ(stage.crop->distortionModeParam()->mode(), 1);
    EXPECT_EQ(stage.crop->distortionModeParam()->status(), 3);
    EXPECT_FLOAT_EQ(stage.crop->distortionModel().distortion1(), -0.25f);
}

// Guide lines travel with the lens distortion in the packet and in group
// copies; a text that no tool can have written leaves the lines alone.
TEST(KsCropRasterSettingsTest, GuideLinesAreStoredWithTheDistortion)
{
    ensureApp();
    // Fractions such as 20.25 and 55.125 are exact in binary, so the lists can be compared for
    // equality after the trip through text.
    const QList<QList<KsPointF>> lines = {{{10.5f, 20.25f}, {100.0f, 21.0f}, {190.0f, 20.0f}},
                                          {{-3.0f, 50.0f}, {60.0f, 55.125f}}};
    KsCropRaster::Settings w(nullptr);
    w.guideLines = lines;
    KsXMP xmp;
    writeAll(w, xmp, 1, 0x8000);
    KsCropRaster::Settings r(nullptr);
    readAll(r, xmp, 1);
    EXPECT_EQ(lines, r.guideLines);

    KsXMP copy;
    KsCropRaster::copySettingsGroups(kNs, xmp, 1, KsSettingsGroup::LensDistortion, kNs, copy);
    KsCropRaster::Settings c(nullptr);
    readAll(c, copy, 1);
    EXPECT_EQ(lines, c.guideLines);

    // Written without the distortion group: no lines.
    KsXMP without;
    // Bit 0x10000 is the perspective group of the same instance, so choosing the instance alone
    // does not bring the lines along.
    writeAll(w, without, 1, 0x10000);
    QString text;
    EXPECT_FALSE(without.getString(kNs, "DistortionGuideLines", text));

    // A text is taken whole or not at all. The entries cover a point without its second
    // coordinate, one with three, a non-number, values that are not finite, a finite one far too
    // large and empty lines between semicolons.
    const char* const hostile[] = {"1,2 3", "1,2,3", "x,1", "nan,1", "1,inf", "1e12,0", "1,2;;;3;"};
    for (const char* bad : hostile) {
        KsXMP x;
        x.setString(kNs, "DistortionGuideLines", QString::fromLatin1(bad));
        KsCropRaster::Settings s(nullptr);
        s.guideLines = lines;
        readAll(s, x, 1);
        EXPECT_EQ(lines, s.guideLines) << bad;
    }
    KsXMP many;
    QStringList parts;
    for (int i = 0; i < 65; ++i)
        parts << QStringLiteral("1,2");
    many.setString(kNs, "DistortionGuideLines", parts.join(QLatin1Char(';')));
    KsCropRaster::Settings s(nullptr);
    readAll(s, many, 1);
    EXPECT_TRUE(s.guideLines.isEmpty());
}

// Lines stored without a fit reach the settings and leave the image as it
// was; loading settings shows their lines in the parameter.
TEST(KsCropRasterSettingsTest, GuideLinesStoredSilentlyReachTheSettings)
{
    CropStage stage(200, 100, false, true);
    const QList<QList<KsPointF>> lines = {{{20.0f, 30.0f}, {100.0f, 31.0f}, {180.0f, 30.0f}}};
    const uint64_t before = stage.crop->generation();
    // Notification is off while the lines are set, so the change is not announced and
    // storeGuideLines() is the step that carries them into the settings. The unchanged generation
    // then shows that the image was not invalidated.
    stage.crop->distortionParam()->setNotify(false);
    stage.crop->distortionParam()->setLines(lines, nullptr);
    stage.crop->distortionParam()->setNotify(true);
    {
        KsReadLocker lock(stage.image->lock());
        stage.crop->storeGuideLines(lock);
    }
    {
        KsMutexLocker locker(stage.settings().mutex());
        EXPECT_EQ(lines, stage.settings().guideLines);
    }
    EXPECT_EQ(before, stage.crop->generation());

    const QList<QList<KsPointF>> other = {{{1.0f, 2.0f}, {150.0f, 2.0f}}};
    stage.edit([&](KsCropRaster::Settings& s) { s.guideLines = other; });
    EXPECT_EQ(other, stage.crop->distortionParam()->lines());
}
