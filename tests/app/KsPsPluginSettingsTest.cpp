/*
 * Checks the plug-in settings through their free getter and setter functions and, for the file
 * plug-in, against the keys in QSettings. Each test first puts the settings it uses into a known
 * state and clears them at its end, because they are shared by the whole test program. The format
 * plug-in's switches are views of one suffix list, so setting a switch edits the list and setting
 * the list changes the switches.
 */
#include "AppTestApp.h"

#include "app/KsPsPluginSettings.h"
#include "bridge/protocol/KsbSettings.h"

#include <gtest/gtest.h>

TEST(KsPsPluginSettings, KeysAndDefaults)
{
    appTestApp();
    clearAppSettings();
    struct Case
    {
        const char* key;
        int fallback;
        std::function<int()> read;
        std::function<void(int)> write;
    };
    // Resolution and unit share one setter, so each of their rows varies one argument and holds
    // the other fixed, at unit 3 or resolution 300.
    const Case cases[] = {
        {"ps_file_plugin/termination_policy", 0, psFilePluginTerminationPolicy, setPsFilePluginTerminationPolicy},
        {"ps_file_plugin/bit_depth", 16, psFilePluginBitDepth, setPsFilePluginBitDepth},
        {"ps_file_plugin/size_factor", 0, psFilePluginSizeFactor, setPsFilePluginSizeFactor},
        {"ps_file_plugin/res", 240, psFilePluginResolution, [](int v) { setPsFilePluginResolution(v, 3); }},
        {"ps_file_plugin/res_unit", 2, psFilePluginResolutionUnit, [](int v) { setPsFilePluginResolution(300, v); }},
    };
    for (const Case& c : cases) {
        clearAppSettings();
        EXPECT_EQ(c.fallback, c.read()) << c.key;
        // Differs from the default in each case, so a setter that did nothing would fail; for a
        // default of 16 it writes 8.
        c.write(c.fallback == 8 ? 16 : 8);
        EXPECT_EQ(c.fallback == 8 ? 16 : 8, c.read()) << c.key;
        // Reading the store directly ties the value to its key, which the getter alone would not
        // show.
        EXPECT_EQ(c.read(), QSettings().value(QLatin1String(c.key)).toInt()) << c.key;
    }
    clearAppSettings();
}

TEST(KsPsPluginSettings, IccProfileFallsBackToAdobeRgbAndIsKept)
{
    appTestApp();
    clearAppSettings();
    resetPsFilePluginIccProfile();
    const KsColorProfileRef adobe = KsColorProfile::adobeRGB();
    EXPECT_EQ(adobe->description(), psFilePluginIccProfile()->description()) << "\"---\" names no profile";

    const KsColorProfileRef srgb = KsColorProfile::sRGB();
    setPsFilePluginIccProfile(srgb);
    EXPECT_EQ(srgb->description(), psFilePluginIccProfile()->description()) << "replaced at once";
    EXPECT_EQ(srgb->description(), QSettings().value(QStringLiteral("ps_file_plugin/icc_profile")).toString());
    resetPsFilePluginIccProfile();
    clearAppSettings();
}

TEST(KsPsPluginSettings, FormatPluginSuffixSwitches)
{
    appTestApp();
    setPsFormatPluginFileExtensions({});
    EXPECT_FALSE(psFormatPluginOpensRaw());
    EXPECT_FALSE(psFormatPluginOpensJpeg());
    EXPECT_FALSE(psFormatPluginOpensTiff());

    setPsFormatPluginFileExtensions({QStringLiteral("CR2"), QStringLiteral("JPG"), QStringLiteral("psd")});
    EXPECT_TRUE(psFormatPluginOpensRaw()) << "letter case ignored";
    EXPECT_TRUE(psFormatPluginOpensJpeg());
    EXPECT_FALSE(psFormatPluginOpensTiff());

    setPsFormatPluginOpensTiff(true);
    setPsFormatPluginOpensJpeg(false);
    setPsFormatPluginOpensRaw(true);
    const QStringList list = psFormatPluginFileExtensions();
    EXPECT_EQ(QStringLiteral("psd"), list.first()) << "other suffixes stay";
    EXPECT_FALSE(list.contains(QStringLiteral("JPG")));
    EXPECT_EQ(1, list.count(QStringLiteral("cr2")));
    EXPECT_FALSE(list.contains(QStringLiteral("CR2")));
    // psd is the one suffix kept from before. JPG went with its switch, so the other 22 are the
    // raw and TIFF suffixes, where CR2 has given way to a single cr2.
    EXPECT_EQ(20 + 2 + 1, list.size());
    EXPECT_TRUE(psFormatPluginOpensTiff());
    EXPECT_FALSE(psFormatPluginOpensJpeg());
    setPsFormatPluginFileExtensions({});
}
