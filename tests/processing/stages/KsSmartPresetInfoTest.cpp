/*
 * Checks how image metadata is turned into the record keys and optical values used to look up
 * trained presets. fillNikon supplies a complete set of metadata; one test expects the normalised
 * names, the other overwrites values with unusable ones and expects empty strings or NaN in their
 * place.
 */
#include "processing/stages/KsSmartPresetInfo.h"

#include "formats/metadata/KsMetadata.h"
#include "params/KsCAPresetMgr.h"
#include "params/KsNoisePresetMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void fillNikon(KsMetadata& m)
{
    m.output.formatKey = "NEF";
    m.tiff.Make.set("NIKON CORPORATION", 0);
    m.tiff.Model.set("NIKON D800", 0);
    // Two candidates are given so that the test also shows that the first one names the lens.
    m.aux.LensCandidates.set({"AF-S Nikkor 50mm f/1.8G", "Other"}, 0);
    m.exif.FocalLength.set(50.0f, 0);
    m.exif.FNumber.set(1.8f, 0);
    m.aux.ApproximateFocusDistance.set(2.5f, 0);
    m.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(800, 0, 0), 0);
}

}  // namespace

// The record keys are the stores' on-disk names: the display names are
// normalised the way every trained record was keyed.
TEST(KsSmartPresetInfo, FillsNormalisedNamesAndOpticalValues)
{
    KsMetadata m;
    fillNikon(m);
    const KsSmartPresetMgr::ImageInfo info = ksSmartPresetInfo(&m);
    EXPECT_EQ(info.fileFormat, "NEF");
    EXPECT_EQ(info.make, "Ni");
    EXPECT_EQ(info.model, "D800");
    // Normalising drops the spaces, the dot and the "mm", and turns the hyphen and the slash into
    // underscores.
    EXPECT_EQ(info.lens, "AF_SNikkor50_f18G");
    EXPECT_FLOAT_EQ(info.focalLength, 50.0f);
    EXPECT_FLOAT_EQ(info.aperture, 1.8f);
    EXPECT_FLOAT_EQ(info.focusDistance, 2.5f);
    EXPECT_FLOAT_EQ(info.iso, 800.0f);
    // The noise key stops at the camera model, while the chromatic aberration key goes on with the
    // lens.
    EXPECT_EQ(KsNoisePresetMgr(4).recordName(info), "NEF_Ni_D800");
    EXPECT_EQ(KsCAPresetMgr().recordName(info), "NEF_Ni_D800_AF_SNikkor50_f18G");
}

TEST(KsSmartPresetInfo, MissingOrUnusableValuesAreUnknown)
{
    const KsSmartPresetMgr::ImageInfo none = ksSmartPresetInfo(nullptr);
    EXPECT_TRUE(none.make.isEmpty() && none.model.isEmpty() && none.lens.isEmpty());
    EXPECT_TRUE(std::isnan(none.iso) && std::isnan(none.focalLength) && std::isnan(none.focusDistance));
    EXPECT_TRUE(KsNoisePresetMgr(3).recordName(none).isEmpty());

    KsMetadata m;
    fillNikon(m);
    m.tiff.Model.set("", 1);
    m.aux.LensCandidates.set({}, 1);
    m.exif.FocalLength.set(std::numeric_limits<float>::quiet_NaN(), 1);
    m.exif.FNumber.set(-2.0f, 1);
    m.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(0, 0, 0), 1);
    m.aux.ApproximateFocusDistance.set(std::numeric_limits<float>::infinity(), 1);
    const KsSmartPresetMgr::ImageInfo info = ksSmartPresetInfo(&m);
    EXPECT_TRUE(info.model.isEmpty());
    EXPECT_TRUE(info.lens.isEmpty());
    // NaN stands for unknown and never compares equal, not even to itself, so isnan is needed.
    EXPECT_TRUE(std::isnan(info.focalLength));
    EXPECT_TRUE(std::isnan(info.aperture));
    EXPECT_TRUE(std::isnan(info.iso));
    // Focused at infinity is a value the lens stores key on.
    EXPECT_TRUE(std::isinf(info.focusDistance));
    // Format and make are still known here, but without a model no key is formed.
    EXPECT_TRUE(KsNoisePresetMgr(4).recordName(info).isEmpty());
}
