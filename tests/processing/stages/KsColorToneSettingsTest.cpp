/*
 * Checks how the settings record of the colour and tone stage travels: into and out of XMP
 * packets, from one record to another, and from preferences and a colour preset into a new stage.
 * Reading, writing and assigning run under a record's mutex and take an instance number, where 1
 * limits the work to the colour half and -1 covers both halves. Writing and group copying also
 * take a group mask, and an empty mask lets the tone and colour groups through alike. Preferences
 * and the preset database are shared by the process, so the last test puts them back.
 */
#include "ToneStageFixture.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPreset.h"
#include "processing/stages/KsColorToneRaster.h"
#include "processing/stages/KsStageDefaults.h"

#include <gtest/gtest.h>

using namespace tonetest;
using Settings = KsColorToneRaster::Settings;

namespace {

// Reads the packet under the record's own mutex, which readXmp expects as a held locker. The
// default instance reads the tone and colour halves together.
void readInto(Settings& s, KsXMP& xmp, int instance = -1)
{
    KsMutexLocker locker(s.mutex());
    s.readXmp(kXmpNsSv, xmp, instance, locker);
}

// A packet without ToneVersion carries the older ranges. The toe rows fit stored / 0.65 - 1 with a
// ceiling of 0: 0.325 gives -0.5, and 0.8 would give 0.23 but stops at 0. The shoulder rows fit
// stored - 1 with the same ceiling, so 0.4 gives -0.6. With ToneVersion 1 the number is taken as
// stored.
TEST(KsColorToneSettings, OlderToneVersionConvertsToeAndShoulder)
{
    ensureApp();
    const struct
    {
        bool versioned;
        const char* key;
        double stored;
        float expected;
    } cases[] = {{false, "ContrastToe", 0.325, -0.5f},     {false, "ContrastToe", 0.8, 0.0f},
                 {false, "ContrastToe", 0.0, -1.0f},       {false, "ContrastShoulder", 0.4, -0.6f},
                 {false, "ContrastShoulder", 1.3, 0.0f},   {true, "ContrastToe", 0.4, 0.4f},
                 {true, "ContrastShoulder", -0.3, -0.3f}};
    for (const auto& c : cases) {
        KsXMP xmp;
        if (c.versioned)
            xmp.setInt(kXmpNsSv, "ToneVersion", 1);
        xmp.setFloat(kXmpNsSv, c.key, c.stored);
        Settings s(nullptr, false);
        readInto(s, xmp);
        const float got = std::string(c.key) == "ContrastToe" ? s.ContrastToe : s.ContrastShoulder;
        EXPECT_NEAR(got, c.expected, 1e-6f) << c.key << " " << c.stored << " versioned " << c.versioned;
    }
}

TEST(KsColorToneSettings, WrittenPacketReadsBackEqual)
{
    ToneStage stage(true, 64, 64);
    Settings a(stage.tone.get(), false);
    // Values such as white offset 0.75 and curve mode 2 lie away from their defaults of 0, so a
    // key lost in writing or reading would leave b at the default and fail the comparison below.
    a.ExposureMode = -1;
    a.ExposureCompPolicy = 2;
    a.WhiteOffset = 0.75f;
    a.BlackOffset = -0.25f;
    a.ToneCurveMode = 2;
    a.GlobalContrast = 2.2f;
    a.ContrastToe = 0.3f;
    a.ContrastShoulder = -0.4f;
    a.ColorStyle = 2;
    a.ColorIntensity = 77;
    a.ColorCMap.record(3).setEnabled(false);
    a.IllumStrength = -12;
    a.LocalContrast = 9;
    KsXMP xmp;
    {
        KsMutexLocker locker(a.mutex());
        a.writeXmp(kXmpNsSv, xmp, -1, KsSettingsGroups(), locker);
    }
    int version = 0;
    // The version mark lets the toe of 0.3 come back unchanged: without it the reader would take
    // 0.3 for the older range and turn it into 0.3 / 0.65 - 1, about -0.54.
    EXPECT_TRUE(xmp.getInt(kXmpNsSv, "ToneVersion", version));
    EXPECT_EQ(version, 1);
    Settings b(stage.tone.get(), false);
    readInto(b, xmp);
    EXPECT_TRUE(b.sameAs(a, -1));

    // Only the groups in the mask are written.
    KsXMP colorOnly;
    {
        KsMutexLocker locker(a.mutex());
        a.writeXmp(kXmpNsSv, colorOnly, -1, KsSettingsGroup::ColorEnhancement, locker);
    }
    EXPECT_TRUE(colorOnly.hasProperty(kXmpNsSv, "ColorStyle"));
    EXPECT_FALSE(colorOnly.hasProperty(kXmpNsSv, "WhiteOffset"));
    // The version mark goes with the tone keys, so a packet holding colour alone carries none.
    EXPECT_FALSE(colorOnly.hasProperty(kXmpNsSv, "ToneVersion"));
}

// The reader accepts AutoWhite and AutoBlack in place of WhiteOffset and BlackOffset, but a
// WhiteOffset in the same packet takes precedence. copyToneColorGroups resolves the names while
// copying, so the target receives the offset names.
TEST(KsColorToneSettings, WhiteOffsetWinsOverAutoWhiteAndGroupCopyRenames)
{
    ensureApp();
    KsXMP onlyAuto;
    onlyAuto.setFloat(kXmpNsSv, "AutoWhite", 0.5);
    onlyAuto.setFloat(kXmpNsSv, "AutoBlack", 0.25);
    onlyAuto.setInt(kXmpNsSv, "HighlightCompression", 3);
    Settings s(nullptr, false);
    readInto(s, onlyAuto);
    EXPECT_FLOAT_EQ(s.WhiteOffset, 0.5f);
    EXPECT_FLOAT_EQ(s.BlackOffset, 0.25f);

    KsXMP both;
    both.setFloat(kXmpNsSv, "AutoWhite", 0.5);
    both.setFloat(kXmpNsSv, "WhiteOffset", -1.5);
    Settings t(nullptr, false);
    readInto(t, both);
    EXPECT_FLOAT_EQ(t.WhiteOffset, -1.5f);

    KsXMP copy;
    KsColorToneRaster::copyToneColorGroups(kXmpNsSv, onlyAuto, -1, KsSettingsGroups(), kXmpNsSvLink, copy);
    double white = 0.0;
    EXPECT_TRUE(copy.getFloat(kXmpNsSvLink, "WhiteOffset", white));
    EXPECT_DOUBLE_EQ(white, 0.5);
    EXPECT_TRUE(copy.hasProperty(kXmpNsSvLink, "BlackOffset"));
    EXPECT_FALSE(copy.hasProperty(kXmpNsSvLink, "AutoWhite"));
    int compression = 0;
    EXPECT_TRUE(copy.getInt(kXmpNsSvLink, "HighlightCompression", compression));
    EXPECT_EQ(compression, 3);
    // Keys absent from the source stay absent.
    EXPECT_FALSE(copy.hasProperty(kXmpNsSvLink, "ExposureMode"));

    // Groups outside the mask are not copied; the colour map goes whole.
    Settings colored(nullptr, false);
    colored.ColorIntensity = 12;
    KsXMP source;
    {
        KsMutexLocker locker(colored.mutex());
        colored.writeXmp(kXmpNsSv, source, -1, KsSettingsGroups(), locker);
    }
    KsXMP colorCopy;
    KsColorToneRaster::copyToneColorGroups(kXmpNsSv, source, -1, KsSettingsGroup::ColorEnhancement, kXmpNsSv, colorCopy);
    EXPECT_FALSE(colorCopy.hasProperty(kXmpNsSv, "WhiteOffset"));
    Settings back(nullptr, false);
    // Emptied first, so that map records found after the read must have come from the packet and
    // not from the constructor.
    back.ColorCMap.clear();
    readInto(back, colorCopy);
    EXPECT_TRUE(back.sameAs(colored, 1));
}

// Each row puts one unusable text into the packet: not a number, an infinity, a decimal too large
// for a double (1e999), or a mode index outside its range. Such a key must leave the field as it
// was, not clamp it: curve mode 3 stays at 0 rather than becoming 2.
TEST(KsColorToneSettings, ValuesThatCannotBeShownCountAsAbsent)
{
    const struct
    {
        const char* key;
        const char* text;
    } cases[] = {{"WhiteOffset", "nan"},        {"BlackOffset", "inf"},       {"GlobalContrast", "-inf"},
                 {"GlobalContrast", "1e999"},    {"ToneCurveMode", "3"},       {"ToneCurveMode", "-1"},
                 {"ExposureMode", "4"},          {"ExposureMode", "-2"},       {"ExposureShadowMode", "7"},
                 {"ExposureCompPolicy", "4"},    {"ColorStyle", "3"},          {"ContrastToe", "nan"}};
    for (const auto& c : cases) {
        ToneStage stage(true, 32, 32);
        Settings s(stage.tone.get(), false);
        // Set to 2 beforehand so that keeping the current value can be told from falling back to a
        // default such as the 1 or -1 of a raw image.
        s.ExposureMode = 2;
        const int base = stage.tone->baseExposureMode();
        KsXMP xmp;
        // Marks the packet as current, so the toe row checks the rejection itself and not the
        // conversion of older ranges.
        xmp.setInt(kXmpNsSv, "ToneVersion", 1);
        xmp.setString(kXmpNsSv, c.key, QString::fromLatin1(c.text));
        readInto(s, xmp);
        EXPECT_EQ(s.ExposureMode, 2) << c.key << "=" << c.text;
        EXPECT_EQ(s.ExposureCompPolicy, 0) << c.key << "=" << c.text;
        EXPECT_EQ(s.ToneCurveMode, 0) << c.key << "=" << c.text;
        EXPECT_EQ(s.ColorStyle, 0) << c.key << "=" << c.text;
        EXPECT_EQ(s.WhiteOffset, 0.0f) << c.key << "=" << c.text;
        EXPECT_EQ(s.BlackOffset, 0.0f) << c.key << "=" << c.text;
        EXPECT_EQ(s.GlobalContrast, 1.45f) << c.key << "=" << c.text;
        EXPECT_EQ(s.ContrastToe, 0.0f) << c.key << "=" << c.text;
        EXPECT_EQ(stage.tone->baseExposureMode(), base) << c.key << "=" << c.text;
    }
}

TEST(KsColorToneSettings, ColourReadStillRequestsAnchorsAndForeignAssignIsIgnored)
{
    ToneStage stage(true, 64, 64);
    // Rendering the full tile completes the analysis; from that state the read below can be seen
    // to request it again.
    stage.tile(0, KsRect(0, 0, 64, 64));
    ASSERT_FALSE(stage.tone->analysisPending());
    KsXMP xmp;
    xmp.setInt(kXmpNsSv, "ColorIntensity", 90);
    xmp.setFloat(kXmpNsSv, "WhiteOffset", 2.0);
    Settings& s = stage.settings();
    readInto(s, xmp, 1);
    EXPECT_EQ(s.ColorIntensity, 90);
    EXPECT_NE(s.WhiteOffset, 2.0f);
    EXPECT_TRUE(stage.tone->analysisPending());

    KsRaster::SettingsBase foreign;
    Settings t(nullptr, false);
    t.WhiteOffset = 1.25f;
    {
        KsMutexLocker locker(t.mutex());
        // The mutex of t is held across both calls, so assigning t to itself has to work with that
        // lock already taken.
        t.assign(foreign, -1, locker);
        t.assign(t, -1, locker);
    }
    EXPECT_EQ(t.WhiteOffset, 1.25f);

    // Instance 1 copies only the colour half.
    Settings u(nullptr, false);
    u.ColorIntensity = 5;
    u.WhiteOffset = -2.0f;
    {
        KsMutexLocker locker(t.mutex());
        t.assign(u, 1, locker);
    }
    EXPECT_EQ(t.ColorIntensity, 5);
    EXPECT_EQ(t.WhiteOffset, 1.25f);

    // A copy from another image's record keeps this record's raster.
    ToneStage other(true, 32, 32);
    {
        KsMutexLocker locker(s.mutex());
        s.assign(other.settings(), -1, locker);
    }
    EXPECT_EQ(s.owner, stage.tone.get());
    // A record with no raster takes over the owner of its source.
    Settings loose(nullptr, false);
    {
        KsMutexLocker locker(loose.mutex());
        loose.assign(other.settings(), -1, locker);
    }
    EXPECT_EQ(loose.owner, other.tone.get());
}

TEST(KsColorToneSettings, DefaultsFollowTheImageAndTheColourPreset)
{
    ensureApp();
    ksSetStageDefaults(KsStageDefaults());
    {
        ToneStage raw(true, 32, 32);
        EXPECT_EQ(raw.settings().ExposureMode, 1);
        EXPECT_EQ(raw.settings().ExposureCompPolicy, 0);
        EXPECT_FLOAT_EQ(raw.settings().GlobalContrast, 1.45f);
        EXPECT_EQ(raw.settings().ColorCMap.count(), 7);
        auto* def = static_cast<Settings*>(raw.tone->defaultSettings());
        // The record of defaults says -1 although a new raw stage starts at 1, and the parameter's
        // default index agrees with that record.
        EXPECT_EQ(def->ExposureMode, -1);
        EXPECT_EQ(raw.tone->exposureParam()->defaultIndex(), -1);
    }
    {
        ToneStage jpeg(false, 32, 32);
        EXPECT_EQ(jpeg.settings().ExposureMode, 0);
        EXPECT_FLOAT_EQ(jpeg.settings().GlobalContrast, 1.0f);
    }
    KsStageDefaults preferences;
    preferences.exposureMode = 2;
    preferences.exposureCompPolicy = 3;
    ksSetStageDefaults(preferences);
    {
        ToneStage raw(true, 32, 32);
        EXPECT_EQ(raw.settings().ExposureMode, 2);
        EXPECT_EQ(raw.settings().ExposureCompPolicy, 3);
    }
    ksSetStageDefaults(KsStageDefaults());

    // A raw image starts from the "Portrait" colour preset, others from
    // "Neutral"; the preset brings the colour keys only.
    KsRefPtr<KsPreset> portrait = KsPreset::create();
    portrait->setName(QStringLiteral("Portrait"));
    portrait->setKind(KsColorToneRaster::colorPresetType().kind());
    portrait->xmp().setInt(kXmpNsSv, "ColorStyle", 2);
    portrait->xmp().setInt(kXmpNsSv, "ColorIntensity", 64);
    portrait->xmp().setFloat(kXmpNsSv, "WhiteOffset", 2.0);
    KsPresetDatabase::instance().store(KsColorToneRaster::colorPresetType(), portrait);
    {
        ToneStage raw(true, 32, 32);
        EXPECT_EQ(raw.settings().ColorStyle, 2);
        EXPECT_EQ(raw.settings().ColorIntensity, 64);
        EXPECT_EQ(raw.settings().WhiteOffset, 0.0f);
        ToneStage jpeg(false, 32, 32);
        EXPECT_EQ(jpeg.settings().ColorIntensity, 50);
    }
    // The database outlives this test: a Portrait left in it would give raw stages made later
    // colour style 2 and intensity 64.
    KsPresetDatabase::instance().remove(KsColorToneRaster::colorPresetType().kind(), QStringLiteral("Portrait"));
}

} // namespace
