/*
 * Checks the subtitle that filterSubtitleText builds from a filter's name and the capture
 * metadata, first with nothing set and then with a full set of values. Names with no subtitle of
 * their own give an empty string in both states.
 */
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
    std::optional<float> fNumber;
    std::optional<float> exposure;
    std::optional<float> compensation;
    std::optional<int> iso;
    std::optional<float> focal;
    std::optional<float> distance;
};

void fill(KsMetadata& m, const Capture& c)
{
    // An unset value leaves its metadata field untouched rather than writing a zero.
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

TEST(KsEditBrowserSubtitle, ByFilterName)
{
    const KsMetadata none;
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("NoiseReduction", none), QString());
    // Missing values show as question marks, except the compensation, which reads as +0.0.
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("ToneCurve", none), QStringLiteral("f/?  ? sec  +0.0  ISO?"));
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("Crop", none), QString());

    KsMetadata shot;
    fill(shot, {2.8f, 1.0f / 60, -0.3f, 1600, 24.0f, 3.0f});
    // Here the number is formatted by the current locale, possibly with a group separator, while
    // the ToneCurve text keeps the plain digits 1600.
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("NoiseReduction", shot), QStringLiteral("ISO ") + QLocale().toString(1600));
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("ToneCurve", shot), QStringLiteral("f/2.8  1/60  -0.3  ISO1600"));
    for (const char* lens : {"RawCA", "NonRawCA", "Vignetting", "LensCorrection"})
        EXPECT_EQ(KsEditBrowser::filterSubtitleText(lens, shot), QStringLiteral("24.0mm f/2.8 3.0m")) << lens;
    EXPECT_EQ(KsEditBrowser::filterSubtitleText("Sharpening", shot), QString());
}
