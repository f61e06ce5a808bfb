#include "editor/KsCaptureText.h"

#include "formats/metadata/KsMetadata.h"

#include <gtest/gtest.h>

#include <limits>

TEST(KsCaptureText, ShutterTimes)
{
    struct Case
    {
        float seconds;
        const char* text;
    };
    const Case cases[] = {
        {1.0f / 250.0f, "1/250"}, {0.25f, "1/4"}, {0.3f, "0.3s"}, {2.0f, "2.0s"}, {1.0f / 3.0f, "0.3s"},
        {1.0f / 8000.0f, "1/8000"}, {0.0f, "0.0s"},
    };
    for (const Case& c : cases) {
        KsMetadata metadata;
        metadata.exif.ExposureTime.set(c.seconds, 1);
        EXPECT_EQ(QString::fromLatin1(c.text), ksShutterText(metadata)) << c.seconds;
    }
    EXPECT_EQ(QStringLiteral("? sec"), ksShutterText(KsMetadata()));
}

TEST(KsCaptureText, ExposureLineWithAndWithoutData)
{
    KsMetadata empty;
    EXPECT_EQ(QStringLiteral("f/?"), ksApertureText(empty));
    EXPECT_EQ(QStringLiteral("+0.0"), ksExposureCompText(empty));
    EXPECT_EQ(QStringLiteral("ISO?"), ksIsoText(empty));
    EXPECT_EQ(QStringLiteral("0.0mm"), ksFocalLengthText(empty));

    KsMetadata shot;
    shot.exif.FNumber.set(2.8f, 1);
    shot.exif.ExposureBiasValue.set(-1.3333f, 1);
    shot.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(200, 400, 0), 1);
    shot.exif.FocalLength.set(24.0f, 1);
    EXPECT_EQ(QStringLiteral("f/2.8"), ksApertureText(shot));
    EXPECT_EQ(QStringLiteral("-1.3"), ksExposureCompText(shot));
    EXPECT_EQ(QStringLiteral("ISO200"), ksIsoText(shot));
    EXPECT_EQ(QStringLiteral("24.0mm"), ksFocalLengthText(shot));

    shot.exif.ExposureBiasValue.set(0.7f, 1);
    shot.exif.FNumber.set(11.0f, 1);
    shot.exif.FocalLength.set(-1.0f, 1);
    EXPECT_EQ(QStringLiteral("+0.7"), ksExposureCompText(shot));
    EXPECT_EQ(QStringLiteral("f/11.0"), ksApertureText(shot));
    EXPECT_EQ(QStringLiteral("?mm"), ksFocalLengthText(shot));
}

TEST(KsCaptureText, LensSubtitle)
{
    KsMetadata metadata;
    metadata.exif.FocalLength.set(24.0f, 1);
    metadata.exif.FNumber.set(2.8f, 1);
    metadata.aux.ApproximateFocusDistance.set(3.0f, 1);
    EXPECT_EQ(QStringLiteral("24.0mm f/2.8 3.0m"), ksLensSubtitle(metadata));

    metadata.aux.ApproximateFocusDistance.set(std::numeric_limits<float>::infinity(), 1);
    EXPECT_EQ(QStringLiteral("24.0mm f/2.8 inf"), ksLensSubtitle(metadata));
    metadata.aux.ApproximateFocusDistance.set(std::numeric_limits<float>::quiet_NaN(), 1);
    EXPECT_EQ(QStringLiteral("24.0mm f/2.8 inf"), ksLensSubtitle(metadata));
    metadata.aux.ApproximateFocusDistance.set(0.0f, 1);
    EXPECT_EQ(QStringLiteral("24.0mm f/2.8 ?m"), ksLensSubtitle(metadata));

    // Without a focal length the exposure line says 0.0mm, the subtitle ?mm;
    // the distance then falls back to the metadata's own estimate.
    KsMetadata bare;
    EXPECT_EQ(QStringLiteral("0.0mm"), ksFocalLengthText(bare));
    EXPECT_TRUE(ksLensSubtitle(bare).startsWith(QStringLiteral("?mm f/? ")));
}
