/*
 * Checks KsImage::copySettingsGroups, which copies chosen groups of settings from one XMP packet
 * to another and changes their namespace on the way. A table of cases drives the first test: each
 * fills a source, copies with a mask and looks for names that must or must not arrive. The second
 * test covers properties that change their name or are structured. No image or file is needed,
 * since only packets are involved.
 */
#include "image/document/KsImage.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/profiles/KsColorMap.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each case fills a source packet in the own namespace, copies the groups
// of the mask into the linked namespace of a destination that already
// holds two properties of its own, and names what must and must not
// arrive there.
struct GroupCase
{
    const char* name;
    // Bits of KsSettingsGroups. Zero does not mean nothing: it copies the groups of every stage
    // that suits the kind of source.
    uint32_t mask;
    // Whether the source counts as raw. It decides between the raw converter's stages and
    // PackedRaster, whichever of them the packet holds.
    bool raw;
    std::function<void(KsXMP&)> fill;
    // Names are looked up by has(), so they are meant in the linked namespace, except for
    // tiff:Orientation.
    QStringList present;
    QStringList absent;
};

void setBools(KsXMP& x, std::initializer_list<const char*> names, bool value = true)
{
    for (const char* name : names)
        x.setBool(kXmpNsSv, name, value);
}

// The value is arbitrary, as the cases look only at whether a property arrives.
void setInts(KsXMP& x, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        x.setInt(kXmpNsSv, name, 3);
}

void setFloats(KsXMP& x, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        x.setFloat(kXmpNsSv, name, 0.25);
}

// Every stage on with a property of each of its groups.
void fillAll(KsXMP& x)
{
    // PackedRaster and the raw stages are switched on side by side, so only the raw flag of the
    // case can keep one of them out.
    setBools(x, {"PackedRaster", "RGGBConverter", "RawCA", "ColorCorrection", "PlainCA", "NoiseReduction",
                 "Sharpening", "BlackAndWhite", "ToneAndContrast", "ColorEnhancement", "Vignetting",
                 "DistortionAndGeometry", "Crop", "PSFilterRaster"});
    setInts(x, {"ICCProfileMode", "RGGBQuality", "RawCAMode", "CAMode", "WBMode", "ColorRecovery", "NRMode",
                "NRQuality", "NRLumSmoothing", "NRChromaStrength", "SharpenStrength", "BWBaseFilter", "ColorStyle",
                "ExposureMode", "IllumStrength", "HighlightCompression", "ToneVersion", "LocalContrast", "VigMode",
                "DistortionMode", "CropMode"});
    setFloats(x, {"WhiteOffset", "GlobalContrast", "VigR1", "Distortion1", "HorizPerspective", "Rotation",
                  "BWToningSplitPoint"});
    x.setBool(kXmpNsSv, "Resample", true);
    x.setString(kXmpNsSv, "IllumProfile", QStringLiteral("profile text"));
    x.setString(kXmpNsSv, "CropRect", QStringLiteral("0 0 1 1"));
    x.setInt(kXmpNsSv, "OriginalOrientation", 6);
    x.setInt(kXmpNsTiff, "Orientation", 8);
}

bool has(const KsXMP& x, const QString& name)
{
    const QByteArray key = name.toLatin1();
    // The one name with a prefix; it stands for a property of the TIFF namespace and is not a key
    // of the linked one.
    if (name == QLatin1String("tiff:Orientation"))
        return x.hasProperty(kXmpNsTiff, "Orientation");
    return x.hasProperty(kXmpNsSvLink, key.constData());
}

} // namespace

TEST(KsImageSettingsGroups, CopiesTheGroupsOfTheMaskStageByStage)
{
    // A stage's switch is written whenever one of its groups is asked for, even if the source
    // lacks it: with 0x800 and only SharpenStrength filled in, Sharpening arrives as false and the
    // strength stays behind. The names in present are checked for existence alone, not for their
    // value.
    const GroupCase cases[] = {
        {"mask 0 on a raw source", 0, true, fillAll,
         {"RGGBConverter", "RGGBQuality", "RawCA", "RawCAMode", "ColorCorrection", "WBMode", "IllumProfile",
          "SharpenStrength", "CropRect", "Resample", "OriginalOrientation", "tiff:Orientation"},
         {"PackedRaster", "ICCProfileMode", "PSFilterRaster"}},
        {"mask 0 on a non-raw source", 0, false, fillAll,
         {"PackedRaster", "ICCProfileMode", "PlainCA", "CAMode", "NRMode", "Rotation"},
         {"RGGBConverter", "RGGBQuality", "RawCA", "RawCAMode", "PSFilterRaster"}},
        {"an absent Sharpening is written false",
         0x800, false,
         [](KsXMP& x) { setInts(x, {"SharpenStrength"}); },
         {"Sharpening"},
         {"SharpenStrength", "NoiseReduction"}},
        {"0x40 takes only the illumination of the tone stage", 0x40, true, fillAll,
         {"ToneAndContrast", "IllumStrength", "HighlightCompression"},
         {"WhiteOffset", "ExposureMode", "ToneVersion", "GlobalContrast", "LocalContrast", "ColorEnhancement",
          "ColorStyle", "ColorCorrection", "tiff:Orientation"}},
        {"0x400000 takes colour recovery and the light-source profile", 0x400000, true, fillAll,
         {"ColorCorrection", "ColorRecovery", "IllumProfile"},
         {"WBMode", "PlainCA", "CAMode", "RawCA"}},
        {"0x4000 takes the vignetting and Resample", 0x4000, true, fillAll,
         {"Vignetting", "VigMode", "VigR1", "Resample"},
         {"DistortionAndGeometry", "DistortionMode", "Rotation", "Crop", "CropRect"}},
        {"noise reduction brings its mode and quality with any of its groups", 0x400, true, fillAll,
         {"NoiseReduction", "NRMode", "NRQuality", "NRChromaStrength"},
         {"NRLumSmoothing", "Sharpening", "SharpenStrength"}},
        {"sharpening alone brings no noise mode", 0x800, true, fillAll,
         {"Sharpening", "SharpenStrength"},
         {"NoiseReduction", "NRMode", "NRQuality"}},
        {"a stage that is off copies none of its settings", 0x4000, true,
         [](KsXMP& x) {
             // The switch is overwritten after fillAll, so VigMode, VigR1 and Resample are still
             // in the source and only the stage being off can hold them back.
             fillAll(x);
             x.setBool(kXmpNsSv, "Vignetting", false);
         },
         {"Vignetting"},
         {"VigMode", "VigR1", "Resample"}},
        {"0x200000 alone takes only the orientation", 0x200000, true, fillAll,
         {"OriginalOrientation", "tiff:Orientation"},
         {"ColorCorrection", "RGGBConverter", "Crop", "Resample", "IllumProfile"}},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        KsXMP source;
        c.fill(source);
        KsXMP destination;
        // fillAll writes 3 under the same name, so the value found afterwards tells whether the
        // group was copied: 77 means it was left alone.
        destination.setInt(kXmpNsSvLink, "LocalContrast", 77);
        destination.setString(kXmpNsSvLink, "Unrelated", QStringLiteral("kept"));
        KsImage::copySettingsGroups(kXmpNsSv, source, KsSettingsGroups::fromBits(c.mask), kXmpNsSvLink, destination, c.raw);
        for (const QString& name : c.present)
            EXPECT_TRUE(has(destination, name)) << name.toStdString();
        for (const QString& name : c.absent) {
            // This property is in the destination from the start, so its absence cannot be tested;
            // its value is compared below instead.
            if (name != QLatin1String("LocalContrast")) {
                EXPECT_FALSE(has(destination, name)) << name.toStdString();
            }
        }
        // Nothing outside the mask is removed.
        EXPECT_TRUE(destination.hasProperty(kXmpNsSvLink, "Unrelated"));
        int contrast = 0;
        EXPECT_TRUE(destination.getInt(kXmpNsSvLink, "LocalContrast", contrast));
        // Mask 0 includes the tone stage and may replace the 77; with any other mask of the table
        // it must survive.
        EXPECT_TRUE(c.mask == 0 || contrast == 77);
        // Whatever is copied must have changed its namespace; none may slip through under the
        // source's.
        EXPECT_FALSE(destination.hasNamespace(kXmpNsSv));
    }
}

TEST(KsImageSettingsGroups, OlderNamesAndColourMapsAreWrittenInTheirCurrentForm)
{
    KsXMP source;
    setBools(source, {"ToneAndContrast", "ColorEnhancement", "BlackAndWhite"});
    // The values are sums of powers of two, so they convert to text and back without rounding.
    // They must arrive as WhiteOffset and BlackOffset.
    source.setFloat(kXmpNsSv, "AutoWhite", 0.75);
    source.setFloat(kXmpNsSv, "AutoBlack", 0.125);
    KsColorMap map;
    map.setDefaultColors();
    map.writeXmp(kXmpNsSv, QStringLiteral("ColorCMap"), source);
    map.writeXmp(kXmpNsSv, QStringLiteral("BWCMap"), source);

    KsXMP destination;
    // Each group here belongs to a different stage, and all three stages were switched on above; a
    // stage that is off would copy nothing.
    KsImage::copySettingsGroups(kXmpNsSv, source, KsSettingsGroup::ColorEnhancement | KsSettingsGroup::Exposure | KsSettingsGroup::BWFilter, kXmpNsSvLink, destination, true);
    double white = 0.0;
    double black = 0.0;
    EXPECT_TRUE(destination.getFloat(kXmpNsSvLink, "WhiteOffset", white));
    EXPECT_TRUE(destination.getFloat(kXmpNsSvLink, "BlackOffset", black));
    EXPECT_DOUBLE_EQ(white, 0.75);
    EXPECT_DOUBLE_EQ(black, 0.125);
    EXPECT_FALSE(destination.hasProperty(kXmpNsSvLink, "AutoWhite"));
    // A colour map is more than one plain value, so it is read back as a map and its number of
    // entries is compared with the original.
    for (const char* key : {"ColorCMap", "BWCMap"}) {
        KsColorMap back;
        back.readXmp(kXmpNsSvLink, QLatin1String(key), destination);
        EXPECT_EQ(back.count(), map.count()) << key;
    }
}
