/*
 * Pins the exact strings of both image kinds, which must compare unequal, and the two names for
 * last saved settings. The preset manager tests build file names from these extensions and expect
 * these kinds inside the files.
 */
#include "params/KsPresetType.h"

#include <gtest/gtest.h>

TEST(KsPresetType, ImageKinds)
{
    EXPECT_EQ(ksRawPresetKind.kind(), QStringLiteral("RawImage"));
    EXPECT_EQ(ksRawPresetKind.shortName(), QStringLiteral("raw"));
    EXPECT_EQ(ksRawPresetKind.extension(), QStringLiteral("raw_preset"));
    EXPECT_EQ(ksNonRawPresetKind.kind(), QStringLiteral("NonRawImage"));
    EXPECT_EQ(ksNonRawPresetKind.shortName(), QStringLiteral("cooked"));
    EXPECT_EQ(ksNonRawPresetKind.extension(), QStringLiteral("cooked_preset"));
    EXPECT_NE(ksRawPresetKind, ksNonRawPresetKind);
    EXPECT_EQ(ksLastSavedSettingsName(), QStringLiteral("Last saved settings"));
    EXPECT_EQ(ksLastSavedWithCropName(), QStringLiteral("Last saved with crop"));
}
