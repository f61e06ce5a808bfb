/*
 * Sends one changed settings field at a time through copying, XMP, reset and the parameters, and
 * reports the field that gets lost. The cases are tables of FieldCase entries built by macros, one
 * table for a raw image and one for a JPEG. checkField derives three records from the raster's
 * settings (the original, one with the case's context, one with the change on top) and hands the
 * last two to the check functions. Some of these write to the raster, so checkField puts the
 * original back at the end. Separate tests compare the raw cases with the stages' own field tables
 * and watch which parameters an edit shows again.
 */
#include "ImageStackFixture.h"

#include "core/KsMutexLocker.h"
#include "processing/stages/KsPackedRaster.h"
#include "params/KsExposureParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsParamSet.h"
#include "processing/stages/KsBWRaster.h"
#include "processing/stages/KsColorCorrectionRaster.h"
#include "processing/stages/KsColorToneRaster.h"
#include "processing/stages/KsCropRaster.h"
#include "processing/stages/KsNoiseRaster.h"
#include "processing/stages/KsRGGBConverter.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// For every persisted field of every stage: a change of that one field
// reaches each path a record travels (assign, equality where the record
// has one, the XMP round trip, the group mask, the image's group copy,
// reset, and the parameters and back). A field that one path forgets
// fails here with its name.

namespace {

using Base = KsRaster::SettingsBase;

// One field, how to change it and how to recognise the change. The functions take the base record,
// so cases for different stages fit in one vector.
struct FieldCase
{
    // The stage's name in the image's stage table, not its class. Two stages can share a class:
    // RGGBConverter and RawCA are both KsRGGBConverter and differ by instance.
    const char* stage;
    const char* field;
    // The XMP property whose presence shows that the field was written. A colour map is written as
    // several properties, so its case names the count, as in ColorCMap_Count.
    const char* key;
    // Empty: written and copied with every group of the stage.
    KsSettingsGroups group;
    // Must give a value that differs both from the opened image's and from the one a reset gives;
    // otherwise checkField or checkReset fails.
    std::function<void(Base&)> change;
    // Compares this one field and ignores the rest of the record.
    std::function<bool(const Base&, const Base&)> same;
    // What the record must hold for the field to count (for example the
    // manual mode whose values the field is); applied before the change.
    std::function<void(Base&)> context;
    // False where no parameter shows the field on its own.
    bool bound = true;
    // False where reading and showing rebuild the field from others (then
    // only its writing and copying are checked).
    bool exact = true;

    // The three trailing arguments have defaults, so a plain case ends after its comparison. To
    // set only the flags, a case passes nullptr for the context.
    FieldCase(const char* stage, const char* field, const char* key, KsSettingsGroups group, std::function<void(Base&)> change,
              std::function<bool(const Base&, const Base&)> same, std::function<void(Base&)> context = nullptr,
              bool bound = true, bool exact = true)
        : stage(stage), field(field), key(key), group(group), change(std::move(change)), same(std::move(same)),
          context(std::move(context)), bound(bound), exact(exact)
    {
    }
};

// One overload for each field type, so that the macro below can use the same call for all fields.
// Floats are compared exactly: a value that comes back from XMP slightly rounded counts as lost.
bool equalValue(float a, float b) { return a == b; }
bool equalValue(int32_t a, int32_t b) { return a == b; }
bool equalValue(bool a, bool b) { return a == b; }
bool equalValue(const QString& a, const QString& b) { return a == b; }
bool equalValue(const KsRect& a, const KsRect& b) { return a == b; }
// The fourth component is left out, so a difference there alone goes unnoticed.
bool equalValue(const KsPixel& a, const KsPixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool equalValue(const QList<QList<KsPointF>>& a, const QList<QList<KsPointF>>& b) { return a == b; }
// Profiles are named in packets by their description.
bool equalValue(const KsColorProfileRef& a, const KsColorProfileRef& b)
{
    // A null profile compares equal to one whose description is empty.
    return (a ? a->description() : QString()) == (b ? b->description() : QString());
}
bool equalValue(const KsColorMap& a, const KsColorMap& b)
{
    // The counts must agree before the loop, which uses one index for both maps.
    if (a.count() != b.count())
        return false;
    for (int i = 0; i < a.count(); ++i)
        if (KsColorMap::recordText(a.at(i)) != KsColorMap::recordText(b.at(i)))
            return false;
    return true;
}

// The first parameter is a non-const reference, so the member's type alone picks the overload, and
// the value is converted to suit: an int32_t field cannot end up in the float version. A field of
// a new type needs an overload here and in equalValue before its case compiles.
void setValue(float& member, float v) { member = v; }
void setValue(int32_t& member, int32_t v) { member = v; }
void setValue(bool& member, bool v) { member = v; }
void setValue(QString& member, const QString& v) { member = v; }
void setValue(KsRect& member, const KsRect& v) { member = v; }
void setValue(KsPixel& member, const KsPixel& v) { member = v; }
void setValue(KsColorProfileRef& member, const KsColorProfileRef& v) { member = v; }
void setValue(QList<QList<KsPointF>>& member, const QList<QList<KsPointF>>& v) { member = v; }

// A function and not a literal in the table, because braces do not protect commas from the
// preprocessor: the comma between the two points would split the macro argument.
QList<QList<KsPointF>> oneGuideLine() { return {{KsPointF(1.0, 2.0), KsPointF(30.0, 4.0)}}; }

// A colour map one hue away from what it was.
struct ShiftedHue
{
};
void setValue(KsColorMap& map, ShiftedHue)
{
    // An empty map has no record 0 to change, so it is filled with the defaults first.
    if (map.count() == 0)
        map.setEnhancementDefaults();
    // Relative to the present hue, so the result differs from whatever the image had: 0 becomes 7,
    // and 7 becomes 14.
    map.record(0).setHue(map.at(0).hueShift() + 7.0f);
}

// The cast is on a reference, so a record of the wrong class throws std::bad_cast instead of being
// read as something else.
template <class S>
const S& as(const Base& b)
{
    return dynamic_cast<const S&>(b);
}

// Builds a case's context: a function that runs one assignment on the stage's own record type, for
// example caMode = 2 before a manual shift is tested.
#define KS_IN(Class, statement) [](Base& b) { dynamic_cast<Class::Settings&>(b).statement; }

// Spells the member once and uses it for the name in messages, the change and the comparison; an
// array element such as redShift[0] works too. The value is an expression inside the lambda,
// evaluated when the change is applied and not when the table is built. Context and flags follow
// as the variable arguments. Without them the list ends in a comma, which braces allow and a
// parenthesised constructor call would not.
#define KS_FIELD(Class, stage, member, key, group, value, ...)                                                        \
    FieldCase                                                                                                         \
    {                                                                                                                 \
        stage, #member, key, group, [](Base& b) { setValue(dynamic_cast<Class::Settings&>(b).member, value); },       \
            [](const Base& a, const Base& b) {                                                                        \
                return equalValue(as<Class::Settings>(a).member, as<Class::Settings>(b).member);                      \
            },                                                                                                        \
            __VA_ARGS__                                                                                               \
    }

// Cases for the stages of a raw image. Each one starts from the image's own settings, so their
// order does not matter. A new row in a stage's field table needs an entry here with the same XMP
// name, instance and group.
std::vector<FieldCase> rawFieldCases()
{
    using G = KsSettingsGroup;
    using RG = KsRGGBConverter;
    using CC = KsColorCorrectionRaster;
    using NR = KsNoiseRaster;
    using BW = KsBWRaster;
    using CT = KsColorToneRaster;
    using CR = KsCropRaster;
    // Where a context is given, the field counts only in that mode: the shifts are tested with
    // caMode = 2, the noise strengths with mode = 1. An empty group means that the field is
    // written whatever the mask, as with NRMode.
    return {
        KS_FIELD(RG, "RGGBConverter", quality, "RGGBQuality", G::Demosaic, 2),
        KS_FIELD(RG, "RGGBConverter", direction, "RGGBDirection", G::Demosaic, 1),
        KS_FIELD(RG, "RGGBConverter", balanceGreens, "RGGBBalanceG", G::Demosaic, false),
        KS_FIELD(RG, "RawCA", caMode, "RawCAMode", G::ChromaticAberration, 1),
        KS_FIELD(RG, "RawCA", redMultizoned, "RawCARedMultizoned", G::ChromaticAberration, false),
        KS_FIELD(RG, "RawCA", blueMultizoned, "RawCABlueMultizoned", G::ChromaticAberration, false),
        KS_FIELD(RG, "RawCA", redShift[0], "RawCARed0", G::ChromaticAberration, 0.5f, KS_IN(RG, caMode = 2)),
        KS_FIELD(RG, "RawCA", redShift[1], "RawCARed1", G::ChromaticAberration, -0.75f, KS_IN(RG, caMode = 2)),
        KS_FIELD(RG, "RawCA", redShift[2], "RawCARed2", G::ChromaticAberration, 1.25f, KS_IN(RG, caMode = 2)),
        KS_FIELD(RG, "RawCA", blueShift[0], "RawCABlue0", G::ChromaticAberration, -0.5f, KS_IN(RG, caMode = 2)),
        KS_FIELD(RG, "RawCA", blueShift[1], "RawCABlue1", G::ChromaticAberration, 0.75f, KS_IN(RG, caMode = 2)),
        KS_FIELD(RG, "RawCA", blueShift[2], "RawCABlue2", G::ChromaticAberration, -1.25f, KS_IN(RG, caMode = 2)),
        // Manual white: the raw white is the truth; the temperature and tint
        // are computed from it (with the camera profile) whenever it is read.
        KS_FIELD(CC, "ColorCorrection", rawWhite, "WBRawWhite", G::ColorCorrection, KsPixel(0.5f, 1.0f, 0.75f, 0.0f),
                 KS_IN(CC, mode = 3), false),
        KS_FIELD(CC, "ColorCorrection", mode, "WBMode", G::ColorCorrection, 3),
        // The light source follows the image's list of light sources.
        KS_FIELD(CC, "ColorCorrection", lightSource, "WBLightSource", G::ColorCorrection, 3, nullptr, false, false),
        KS_FIELD(CC, "ColorCorrection", lightSourceName, "WBLightSourceName", G::ColorCorrection, QStringLiteral("Tungsten"), nullptr,
                 false, false),
        KS_FIELD(CC, "ColorCorrection", temperature, "WBTemp", G::ColorCorrection, 3200.0f, KS_IN(CC, mode = 3), false, false),
        KS_FIELD(CC, "ColorCorrection", tint, "WBTint", G::ColorCorrection, 12.0f, KS_IN(CC, mode = 3), false, false),
        KS_FIELD(CC, "ColorCorrection", colorRecovery, "ColorRecovery", G::ColorRecovery, 40),
        KS_FIELD(CC, "PlainCA", caMode, "CAMode", G::ChromaticAberration, 1),
        KS_FIELD(CC, "PlainCA", redMultizoned, "CARedMultizoned", G::ChromaticAberration, false),
        KS_FIELD(CC, "PlainCA", blueMultizoned, "CABlueMultizoned", G::ChromaticAberration, false),
        KS_FIELD(CC, "PlainCA", redShift[0], "CARed0", G::ChromaticAberration, 0.5f, KS_IN(CC, caMode = 2)),
        KS_FIELD(CC, "PlainCA", redShift[1], "CARed1", G::ChromaticAberration, -0.75f, KS_IN(CC, caMode = 2)),
        KS_FIELD(CC, "PlainCA", redShift[2], "CARed2", G::ChromaticAberration, 1.25f, KS_IN(CC, caMode = 2)),
        KS_FIELD(CC, "PlainCA", blueShift[0], "CABlue0", G::ChromaticAberration, -0.5f, KS_IN(CC, caMode = 2)),
        KS_FIELD(CC, "PlainCA", blueShift[1], "CABlue1", G::ChromaticAberration, 0.75f, KS_IN(CC, caMode = 2)),
        KS_FIELD(CC, "PlainCA", blueShift[2], "CABlue2", G::ChromaticAberration, -1.25f, KS_IN(CC, caMode = 2)),
        KS_FIELD(NR, "NoiseReduction", mode, "NRMode", KsSettingsGroups(), 1),
        KS_FIELD(NR, "NoiseReduction", quality, "NRQuality", KsSettingsGroups(), 2),
        KS_FIELD(NR, "NoiseReduction", lumEnabled, "NRLumEnabled", G::LuminanceNoise, true),
        KS_FIELD(NR, "NoiseReduction", lumSmoothing, "NRLumSmoothing", G::LuminanceNoise, 60, KS_IN(NR, mode = 1)),
        KS_FIELD(NR, "NoiseReduction", lumResidStrength, "NRLumResidStrength", G::LuminanceNoise, 30, KS_IN(NR, mode = 1)),
        KS_FIELD(NR, "NoiseReduction", chromaStrength, "NRChromaStrength", G::ChromaNoise, 80, KS_IN(NR, mode = 1)),
        KS_FIELD(NR, "NoiseReduction", defringeStrength, "DefringeStrength", G::ChromaNoise, 40, KS_IN(NR, mode = 1)),
        KS_FIELD(NR, "Sharpening", sharpenStrength, "SharpenStrength", G::Sharpening, 120),
        KS_FIELD(NR, "Sharpening", sharpenRadius, "SharpenRadius", G::Sharpening, 1.5f),
        KS_FIELD(NR, "Sharpening", sharpenMasking, "SharpenMasking", G::Sharpening, 50),
        KS_FIELD(BW, "BlackAndWhite", baseFilter, "BWBaseFilter", G::BWFilter, 3),
        KS_FIELD(BW, "BlackAndWhite", filterMap, "BWCMap_Count", G::BWFilter, ShiftedHue()),
        // The toning colours reach their parameter as hue and chroma at a
        // fixed lightness: not the same colour, so not checked there.
        KS_FIELD(BW, "BlackAndWhite", shadowColor, "BWShadowColor", G::BWToning, KsPixel(100.0f, 110.0f, 120.0f, 256.0f),
                 nullptr, false),
        KS_FIELD(BW, "BlackAndWhite", highlightColor, "BWHighlightColor", G::BWToning,
                 KsPixel(200.0f, 190.0f, 180.0f, 256.0f), nullptr, false),
        KS_FIELD(BW, "BlackAndWhite", splitPoint, "BWToningSplitPoint", G::BWToning, 90.0f),
        KS_FIELD(BW, "BlackAndWhite", splitWidth, "BWToningSplitWidth", G::BWToning, 0.75f),
        KS_FIELD(CT, "ToneAndContrast", WhiteOffset, "WhiteOffset", G::Exposure, 0.75f),
        KS_FIELD(CT, "ToneAndContrast", BlackOffset, "BlackOffset", G::Exposure, 0.25f),
        KS_FIELD(CT, "ToneAndContrast", ExposureMode, "ExposureMode", G::Exposure, 2),
        KS_FIELD(CT, "ToneAndContrast", ExposureCompPolicy, "ExposureCompPolicy", G::Exposure, 1),
        KS_FIELD(CT, "ToneAndContrast", IllumStrength, "IllumStrength", G::Illumination, 30),
        // No parameter shows the tone-curve mode.
        KS_FIELD(CT, "ToneAndContrast", ToneCurveMode, "ToneCurveMode", G::ToneCurve, 1, nullptr, false),
        KS_FIELD(CT, "ToneAndContrast", GlobalContrast, "GlobalContrast", G::ToneCurve, ksContrastFromSlider(50)),
        KS_FIELD(CT, "ToneAndContrast", ContrastToe, "ContrastToe", G::ToneCurve, -0.25f),
        KS_FIELD(CT, "ToneAndContrast", ContrastShoulder, "ContrastShoulder", G::ToneCurve, -0.5f),
        KS_FIELD(CT, "ToneAndContrast", LocalContrast, "LocalContrast", G::LocalContrast, 25),
        KS_FIELD(CT, "ColorEnhancement", ColorStyle, "ColorStyle", G::ColorEnhancement, 1),
        KS_FIELD(CT, "ColorEnhancement", ColorIntensity, "ColorIntensity", G::ColorEnhancement, 70),
        KS_FIELD(CT, "ColorEnhancement", ColorCMap, "ColorCMap_Count", G::ColorEnhancement, ShiftedHue()),
        KS_FIELD(CR, "Vignetting", vigMode, "VigMode", G::Vignetting, 1),
        KS_FIELD(CR, "Vignetting", vigR1, "VigR1", G::Vignetting, 0.25f, KS_IN(CR, vigMode = 2)),
        KS_FIELD(CR, "Vignetting", vigR2, "VigR2", G::Vignetting, 0.75f, KS_IN(CR, vigMode = 2)),
        KS_FIELD(CR, "Vignetting", vigCornerFalloff, "VigCornerFalloff", G::Vignetting, ksFalloffFromSlider(30.0f),
                 KS_IN(CR, vigMode = 2)),
        KS_FIELD(CR, "DistortionAndGeometry", resample, "Resample", KsSettingsGroups(), true),
        KS_FIELD(CR, "DistortionAndGeometry", distortionMode, "DistortionMode", G::LensDistortion, 1),
        KS_FIELD(CR, "DistortionAndGeometry", fisheye, "FisheyeDistortion", G::LensDistortion, 0.25f, KS_IN(CR, distortionMode = 1)),
        KS_FIELD(CR, "DistortionAndGeometry", distortion1, "Distortion1", G::LensDistortion, 0.125f, KS_IN(CR, distortionMode = 1)),
        KS_FIELD(CR, "DistortionAndGeometry", distortion2, "Distortion2", G::LensDistortion, 0.5f, KS_IN(CR, distortionMode = 1)),
        KS_FIELD(CR, "DistortionAndGeometry", guideLines, "DistortionGuideLines", G::LensDistortion,
                 oneGuideLine(), nullptr, false),
        KS_FIELD(CR, "DistortionAndGeometry", horizPerspective, "HorizPerspective", G::Perspective, 0.1f),
        KS_FIELD(CR, "DistortionAndGeometry", vertPerspective, "VertPerspective", G::Perspective, -0.1f),
        KS_FIELD(CR, "DistortionAndGeometry", rotation, "Rotation", G::Rotation, 3.0f),
        KS_FIELD(CR, "Crop", cropRect, "CropRect", G::Crop, KsRect(2, 3, 40, 30)),
        KS_FIELD(CR, "Crop", cropMode, "CropMode", G::Crop, 1),
        KS_FIELD(CR, "Crop", cropModeWidth, "CropModeWidth", G::Crop, 3),
        KS_FIELD(CR, "Crop", cropModeHeight, "CropModeHeight", G::Crop, 2),
    };
}

// Cases for the stage that a raw image does not use; they run on the JPEG.
std::vector<FieldCase> plainFieldCases()
{
    // The profile is compared by description, so the object read back from XMP need not be the
    // same one.
    return {
        // Written whatever the mask (the stage owns one group), and chosen
        // together with the profile: no parameter shows the mode alone.
        KS_FIELD(KsPackedRaster, "PackedRaster", iccProfileMode, "ICCProfileMode", KsSettingsGroups(), 1, nullptr, false),
        // A chosen profile counts (and is written) only in the chosen mode.
        KS_FIELD(KsPackedRaster, "PackedRaster", inputIccProfile, "InputICCProfile", KsSettingsGroups(),
                 KsColorProfile::adobeRGB(), KS_IN(KsPackedRaster, iccProfileMode = 1)),
    };
}

#undef KS_FIELD
#undef KS_IN

// Finds a stage's row by name. ADD_FAILURE is used because the ASSERT macros return without a
// value and so cannot stand in a function that returns a reference. An unknown name is reported,
// and the first row is returned so that the caller can go on.
const KsStageInfo& stageRow(const QString& name)
{
    for (const KsStageInfo& row : KsImage::stageTable())
        if (row.stageName == name)
            return row;
    ADD_FAILURE() << "no stage " << name.toStdString();
    return KsImage::stageTable().first();
}

// The stage's own groups: what the image copies for a field of every
// group.
KsSettingsGroups copyMask(const FieldCase& c, const KsStageInfo& row)
{
    // For example, NRMode has no group of its own, so the copy is made with all groups of the
    // NoiseReduction row.
    return c.group.isEmpty() ? row.groups : c.group;
}

// A separate record of the raster's own settings class, owned by the caller. Changes to it do not
// reach the raster until it is passed to setSettings.
std::unique_ptr<Base> copyOf(KsRaster* raster, const Base& from)
{
    std::unique_ptr<Base> record(raster->newSettings());
    KsMutexLocker locker(record->mutex());
    // Instance -1 copies the record as a whole, where a stage's instance would limit the copy to
    // that stage's fields. The mutex held is that of the new record.
    record->assign(from, -1, locker);
    return record;
}

// Equality where the record defines one.
void checkEquality(const FieldCase& c, int32_t instance, const Base& changed, const Base& before)
{
    // Of the records here only the tone record is compared through sameAs; for the others the cast
    // gives null and nothing is checked.
    if (const auto* tone = dynamic_cast<const KsColorToneRaster::Settings*>(&changed)) {
        EXPECT_FALSE(tone->sameAs(as<KsColorToneRaster::Settings>(before), instance)) << c.field;
        // The record must also equal itself, or a comparison that finds a difference everywhere
        // would pass the check above.
        EXPECT_TRUE(tone->sameAs(*tone, instance)) << c.field;
    }
}

// Writes the changed record to an empty packet, reads it into a copy of the old one and looks for
// the field. Then it writes once more without the field's group, which must leave the property
// out.
void checkXmp(const FieldCase& c, KsRaster* raster, int32_t instance, const Base& changed, const Base& before)
{
    const char* ns = kXmpNsSv;
    KsXMP xmp;
    {
        // The block releases the mutex before the same record is locked again for the masked write
        // further down.
        KsMutexLocker locker(changed.mutex());
        const_cast<Base&>(changed).writeXmp(ns, xmp, instance, KsSettingsGroups::all(), locker);
    }
    EXPECT_TRUE(xmp.hasProperty(ns, c.key)) << c.field << ": " << c.key << " not written";
    // Starts from the record before the change, context included, so the new value can come only
    // from the packet.
    std::unique_ptr<Base> read = copyOf(raster, before);
    {
        KsMutexLocker locker(read->mutex());
        read->readXmp(ns, xmp, instance, locker);
    }
    // A field that is rebuilt from others while reading is not compared; for it, the property's
    // presence above is the whole test.
    EXPECT_TRUE(!c.exact || c.same(*read, changed)) << c.field << ": the XMP round trip loses it";

    // The complement keeps all groups but this one. A field without a group is written under any
    // mask, so there is nothing to leave out.
    if (!c.group.isEmpty()) {
        KsXMP without;
        KsMutexLocker locker(changed.mutex());
        const_cast<Base&>(changed).writeXmp(ns, without, instance, ~c.group, locker);
        EXPECT_FALSE(without.hasProperty(ns, c.key)) << c.field << ": written outside its group";
    }
}

// Follows a field through the copy from packet to packet: the record is written with all groups,
// only the field's group is copied to an empty packet, and that one is read back.
void checkGroupCopy(const FieldCase& c, const KsStageInfo& row, KsRaster* raster, bool raw, const Base& changed,
                    const Base& before)
{
    const char* ns = kXmpNsSv;
    KsXMP source;
    {
        KsMutexLocker locker(changed.mutex());
        const_cast<Base&>(changed).writeXmp(ns, source, row.instance, KsSettingsGroups::all(), locker);
    }
    // The packet also states that the stage is switched on, under the stage's own name; the test
    // sets this itself, apart from what the record writes.
    source.setBool(ns, row.stageName.toLatin1().constData(), true);
    KsXMP destination;
    KsImage::copySettingsGroups(ns, source, copyMask(c, row), ns, destination, raw);
    // The destination was empty, so the property can have come only from the copy.
    EXPECT_TRUE(destination.hasProperty(ns, c.key)) << c.field << ": the group copy misses " << c.key;
    std::unique_ptr<Base> read = copyOf(raster, before);
    {
        KsMutexLocker locker(read->mutex());
        read->readXmp(ns, destination, row.instance, locker);
    }
    EXPECT_TRUE(!c.exact || c.same(*read, changed)) << c.field << ": the group copy loses it";
}

// Reset gives the values of a new record (which the raster may then fit
// to the image, as the crop rectangle to the image's bounds).
void checkReset(const FieldCase& c, KsRaster* raster, int32_t instance, const Base& changed, KsReadLocker& lock)
{
    raster->setSettings(changed, instance, lock);
    EXPECT_TRUE(!c.exact || c.same(*raster->settings(), changed)) << c.field << ": setSettings misses it";
    raster->resetSettings(lock);
    // Applies to inexact fields as well, so each case needs a value that a reset does not produce.
    // The crop case uses (2, 3, 40, 30), which differs from the image's bounds.
    EXPECT_FALSE(c.same(*raster->settings(), changed)) << c.field << ": reset keeps it";
}

// The record goes to the parameters, the raster's record goes back to
// what it was, and one parameter hands its value back: some parameter
// must bring the field back. (A parameter's change pushes the whole
// record to the parameters again, so each parameter is tried on its own.)
void checkBinding(const FieldCase& c, KsRaster* raster, int32_t instance, const Base& changed, const Base& before,
                  KsReadLocker& lock)
{
    // Collected from all of the raster's sets, since a case does not say which parameter shows its
    // field.
    QList<KsParamSpec*> params;
    for (KsParamSet* set : raster->paramSets())
        set->collectParams(params);
    bool bound = false;
    for (KsParamSpec* param : params) {
        // Repeated for each parameter, because the attempt before it has altered both the record
        // and the parameters.
        raster->setSettings(changed, instance, lock);
        {
            KsMutexLocker locker(raster->settings()->mutex());
            // Assigned straight to the record and not through setSettings, which would push the
            // old values to the parameters too. From here on the change exists only in the
            // parameters.
            raster->settings()->assign(before, -1, locker);
        }
        raster->paramToSettings(param, lock);
        // Only the case's field is looked at; what else the parameter brought along does not
        // matter. One parameter that restores it is enough.
        if (c.same(*raster->settings(), changed)) {
            bound = true;
            break;
        }
    }
    EXPECT_TRUE(bound) << c.field << ": no parameter brings it back";
}

// Runs one case through all checks. Its ASSERT macros leave this function only, so the caller's
// loop goes on with the next field.
void checkField(const FieldCase& c, KsImage* image, bool raw)
{
    SCOPED_TRACE(std::string(c.stage) + " " + c.field);
    const KsStageInfo& row = stageRow(QString::fromLatin1(c.stage));
    // Held until the end, since the raster is read and changed throughout and the later checks
    // pass this lock on.
    KsReadLocker lock(image->lock());
    KsRaster* raster = image->activeLayer()->findRaster(row.className);
    ASSERT_TRUE(raster) << c.stage;
    // Kept untouched for the restore at the end. The context goes into a second copy, so that it
    // does not remain in the raster.
    const std::unique_ptr<Base> original = copyOf(raster, *raster->settings());
    const std::unique_ptr<Base> before = copyOf(raster, *original);
    if (c.context)
        c.context(*before);
    const std::unique_ptr<Base> changed = copyOf(raster, *before);
    c.change(*changed);
    // Equal values would make the later comparisons pass without testing anything. The raster has
    // not been touched at this point, so leaving here needs no restore.
    ASSERT_FALSE(c.same(*changed, *before)) << c.field << ": the case changes nothing";

    const std::unique_ptr<Base> assigned = copyOf(raster, *before);
    {
        KsMutexLocker locker(assigned->mutex());
        // Uses the stage's own instance, unlike copyOf, so a field assigned under the wrong
        // instance is found.
        assigned->assign(*changed, row.instance, locker);
    }
    EXPECT_TRUE(c.same(*assigned, *changed)) << c.field << ": assign misses it";

    // These three checks work on separate records and packets. checkReset and checkBinding then
    // write to the raster, so they come last.
    checkEquality(c, row.instance, *changed, *before);
    checkXmp(c, raster, row.instance, *changed, *before);
    checkGroupCopy(c, row, raster, raw, *changed, *before);
    checkReset(c, raster, row.instance, *changed, lock);
    if (c.bound)
        checkBinding(c, raster, row.instance, *changed, *before, lock);
    // Instance -1 puts back the whole record, including any fields of other stages that the checks
    // moved, so the next case starts from the image's own settings.
    raster->setSettings(*original, -1, lock);
}

} // namespace

class KsStageSettingsFields : public ImageStackTest
{
protected:
    // checkField requires each stage's raster to be found in the active layer, so the stages are
    // switched on before the loop. Source rows are left out of the list.
    static void everyStageOn(KsImage* image)
    {
        QStringList names;
        for (const KsStageInfo& row : KsImage::stageTable())
            if (!row.source)
                names.append(row.stageName);
        switchOn(image, names);
    }
};

namespace {

// Every row of a stage's field table has its case above, under the row's
// name, instance and group: a row added to a table without a case fails.
template <class S, size_t N>
void checkTableCovered(const char* className, const KsSettingsFields<S, N>& table,
                       const std::vector<FieldCase>& cases)
{
    // Goes from table row to case, so it finds rows without a case. In the other direction, a case
    // whose key is never written fails in checkXmp.
    for (const KsSettingsField<S>& row : table.rows) {
        bool covered = false;
        for (const FieldCase& c : cases) {
            // The class alone is not enough to identify a row: the case's stage supplies the
            // instance, which tells RawCA from RGGBConverter within one class.
            const KsStageInfo& stage = stageRow(QString::fromLatin1(c.stage));
            // A negative instance in the row fits any stage of the class. Groups must match
            // exactly, and a row without groups needs a case without one; a case under the right
            // name but in the wrong group does not count.
            if (stage.className == QLatin1String(className) && qstrcmp(c.key, row.xmpName) == 0
                && (row.instance < 0 || row.instance == stage.instance)
                && (c.group.isEmpty() ? row.groups.isEmpty() : c.group == row.groups))
                covered = true;
        }
        EXPECT_TRUE(covered) << className << " " << row.xmpName << " has no case";
    }
}

} // namespace

// Needs no image, as it only compares tables. The class names given here must be spelled as in the
// stage table, or none of the rows would be matched.
TEST(KsStageSettingsFieldTables, EveryRowHasItsCase)
{
    const std::vector<FieldCase> cases = rawFieldCases();
    checkTableCovered("KsRGGBConverter", KsRGGBConverter::Settings::fields(), cases);
    checkTableCovered("KsColorCorrectionRaster", KsColorCorrectionRaster::Settings::fields(), cases);
    checkTableCovered("KsNoiseRaster", KsNoiseRaster::Settings::fields(), cases);
    checkTableCovered("KsBWRaster", KsBWRaster::Settings::fields(), cases);
    checkTableCovered("KsColorToneRaster", KsColorToneRaster::Settings::fields(), cases);
    checkTableCovered("KsCropRaster", KsCropRaster::Settings::fields(), cases);
}

TEST_F(KsStageSettingsFields, EveryFieldTravelsEveryPathOnARawImage)
{
    KsRefPtr<KsImage> image = open(rawFile());
    // The cases name stages that depend on the kind of image, so a wrong file stops the test here
    // instead of failing field by field.
    ASSERT_TRUE(image->isRaw());
    everyStageOn(image.get());
    for (const FieldCase& c : rawFieldCases())
        checkField(c, image.get(), true);
    // Lets go of the image first and then delivers the events still posted, so that they do not
    // wait until a later test.
    image.reset();
    QCoreApplication::sendPostedEvents();
}

TEST_F(KsStageSettingsFields, EveryFieldTravelsEveryPathOnAJpeg)
{
    KsRefPtr<KsImage> image = open(jpegFile());
    ASSERT_FALSE(image->isRaw());
    everyStageOn(image.get());
    // The last argument is the raw flag for the group copy and must agree with the image opened
    // above.
    for (const FieldCase& c : plainFieldCases())
        checkField(c, image.get(), false);
    image.reset();
    QCoreApplication::sendPostedEvents();
}

// An edit shows again only the rows it changed: the white point's row and
// the exposure mode its hook makes custom. A parameter that differs from
// the record (here the illumination, as a queued edit would leave it) is
// not overwritten by the push.
TEST_F(KsStageSettingsFields, AnEditShowsOnlyTheRowsItsHookChanged)
{
    KsRefPtr<KsImage> image = open(rawFile());
    everyStageOn(image.get());
    {
        // The block ends the lock before the image is released below; the lock belongs to the
        // image and must not outlive it.
        KsReadLocker lock(image->lock());
        KsRaster* raster = image->activeLayer()->findRaster(QStringLiteral("KsColorToneRaster"));
        auto* tone = qobject_cast<KsColorToneRaster*>(raster);
        // Also covers a raster that was not found, since qobject_cast passes a null pointer
        // through.
        ASSERT_TRUE(tone);
        auto* settings = static_cast<KsColorToneRaster::Settings*>(tone->settings());
        {
            KsMutexLocker locker(settings->mutex());
            // A definite mode to start from, so that the later change to -1 can only be the edit's
            // doing.
            settings->ExposureMode = 1;
            settings->IllumStrength = 0;
        }
        // Brings the parameters in line with the record, after which the two differ only where the
        // test makes them differ.
        tone->settingsToParams(lock);
        QList<KsParamSpec*> params;
        for (KsParamSet* set : tone->paramSets())
            set->collectParams(params);
        auto* illum = qobject_cast<KsIntParam*>(ksFindParam(tone->paramSets(), "IllumStrength"));
        auto* white = qobject_cast<KsFloatParam*>(ksFindParam(tone->paramSets(), "White"));
        ASSERT_TRUE(illum && white);
        // Puts the parameter at 17 while the record stays at 0. If the edit pushed the whole
        // record, this value would fall back to 0.
        illum->setValue(17, tone);
        white->setValue(white->value() + 0.5f, nullptr);

        QStringList shown;
        // Connected only after the two setValue calls, so their signals are not in the list. No
        // ASSERT follows, so the test cannot return with a spy still connected.
        QList<QMetaObject::Connection> spies;
        for (KsParamSpec* param : params)
            spies << QObject::connect(param, &KsParamSpec::paramChanged, [&shown, tone](KsParamSpec* p, void* caller) {
                // Counts only changes the raster itself makes, which is how a push from the record
                // is told from other edits.
                if (caller == tone)
                    shown << p->name();
            });
        tone->paramToSettings(white, lock);
        EXPECT_EQ(shown, QStringList{QStringLiteral("ExposureMode")});
        // With a custom exposure no entry is selected, and the record below holds -1 as well.
        EXPECT_EQ(tone->exposureParam()->currentIndex(), -1);
        EXPECT_EQ(illum->value(), 17);
        KsMutexLocker locker(settings->mutex());
        EXPECT_EQ(settings->ExposureMode, -1);
        EXPECT_EQ(settings->IllumStrength, 0);
        // The offset is stored with the opposite sign: a white point of 0.5 is kept as -0.5.
        EXPECT_FLOAT_EQ(settings->WhiteOffset, -white->value());
        // The spies write to the local list by reference, and the parameters can outlive it; a
        // signal after this block would use a list that is gone.
        for (const QMetaObject::Connection& spy : spies)
            QObject::disconnect(spy);
    }
    image.reset();
    QCoreApplication::sendPostedEvents();
}
