/*
 * Checks the short capture texts built from photo metadata and the subtitles the edit browser
 * gives its filters. A table row holds capture values and the texts expected for them; fill()
 * copies the set values into a KsMetadata, which the formatters then read. The subtitle test
 * compares an empty metadata object with one filled the same way.
 */
#include "editor/KsCaptureText.h"
#include "editor/KsEditBrowser.h"
#include "formats/metadata/KsMetadata.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// The capture values a case sets; an empty one stays unset.
struct Capture
{
    // The table rows initialise these fields by position, so a change of order would put values
    // into the wrong tags.
    std::optional<float> fNumber;
    std::optional<float> exposure;
    std::optional<float> compensation;
    std::optional<int> iso;
    std::optional<float> focal;
    std::optional<float> distance;
};

// An unset optional leaves its tag untouched, which keeps "not recorded" apart from a recorded 0.
void fill(KsMetadata& m, const Capture& c)
{
    if (c.fNumber)
        m.exif.FNumber.set(*c.fNumber, 1);
    if (c.exposure)
        m.exif.ExposureTime.set(*c.exposure, 1);
    if (c.compensation)
        m.exif.ExposureBiasValue.set(*c.compensation, 1);
    if (c.iso)
        m.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(*c.iso, 0, 0), 1);
    if (c.focal)
        m.exif.FocalLength.set(*c.focal, 1);
    if (c.distance)
        m.aux.ApproximateFocusDistance.set(*c.distance, 1);
}

} // namespace

TEST(KsCaptureText, FormattersByCase)
{
    struct Case
    {
        Capture capture;
        const char* aperture;
        const char* shutter;
        const char* compensation;
        const char* iso;
        const char* focal;
        const char* lens;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Missing and zero can read differently: no aperture gives "f/?", an aperture of 0 gives
    // "f/0.0", yet the lens text shows "f/?" for both. Exposure 0.25 becomes "1/4" while 0.3 stays
    // "0.3s". A distance of infinity or NaN prints "inf", 0 prints "?m".
    const Case cases[] = {
        {{2.8f, 1.0f / 250, 0.7f, 400, 24.0f, 3.0f}, "f/2.8", "1/250", "+0.7", "ISO400", "24.0mm", "24.0mm f/2.8 3.0m"},
        {{11.0f, 0.25f, -1.0f, 100, 50.0f, inf}, "f/11.0", "1/4", "-1.0", "ISO100", "50.0mm", "50.0mm f/11.0 inf"},
        {{5.6f, 0.3f, 0.0f, 200, 35.0f, 0.0f}, "f/5.6", "0.3s", "+0.0", "ISO200", "35.0mm", "35.0mm f/5.6 ?m"},
        {{4.0f, 2.0f, {}, {}, {}, {}}, "f/4.0", "2.0s", "+0.0", "ISO?", "0.0mm", "?mm f/4.0 3.0m"},
        {{{}, {}, {}, {}, {}, std::numeric_limits<float>::quiet_NaN()}, "f/?", "? sec", "+0.0", "ISO?", "0.0mm",
         "?mm f/? inf"},
        {{0.0f, 0.0f, {}, {}, -1.0f, {}}, "f/0.0", "0.0s", "+0.0", "ISO?", "?mm", "?mm f/? 1.0m"},
    };
    for (const Case& c : cases) {
        // A reused object would carry tags over from the previous row wherever this row leaves
        // them unset.
        KsMetadata m;
        fill(m, c.capture);
        EXPECT_EQ(ksApertureText(m), QString::fromUtf8(c.aperture));
        EXPECT_EQ(ksShutterText(m), QString::fromUtf8(c.shutter));
        EXPECT_EQ(ksExposureCompText(m), QString::fromUtf8(c.compensation));
        EXPECT_EQ(ksIsoText(m), QString::fromUtf8(c.iso));
        EXPECT_EQ(ksFocalLengthText(m), QString::fromUtf8(c.focal));
        EXPECT_EQ(ksLensSubtitle(m), QString::fromUtf8(c.lens));
    }
}

TEST(KsCaptureText, FilterSubtitles)
{
    const KsMetadata none;
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("NoiseReduction", none), QString());
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("ToneCurve", none), QStringLiteral("f/?  ? sec  +0.0  ISO?"));
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("Crop", none), QString());

    KsMetadata shot;
    fill(shot, {2.8f, 1.0f / 60, -0.3f, 1600, 24.0f, 3.0f});
    // The digits are grouped by the default locale, so a fixed string would fail on some machines;
    // the tone curve text has plain "1600".
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("NoiseReduction", shot), QStringLiteral("ISO ") + QLocale().toString(1600));
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("ToneCurve", shot), QStringLiteral("f/2.8  1/60  -0.3  ISO1600"));
    for (const char* lens : {"RawCA", "NonRawCA", "Vignetting", "LensCorrection"})
        EXPECT_EQ(KsEditBrowser::filterSubtitleText(lens, shot), QStringLiteral("24.0mm f/2.8 3.0m")) << lens;
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("Sharpening", shot), QString());
}
