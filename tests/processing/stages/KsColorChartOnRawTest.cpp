// A real ColorChecker shot measured through the demosaic stage: raw
// planes at half scale when the stage offers them, else its output.
#include "ColorCheckerShot.h"

#include <gtest/gtest.h>

TEST(KsColorChartOnRaw, ColorCheckerGreyRowFallsFromWhiteToBlack)
{
    ColorCheckerShot shot(false);
    if (!shot.skipReason.isEmpty())
        GTEST_SKIP() << shot.skipReason.toStdString();
    KsColorChart& chart = shot.chart;
    ASSERT_EQ(chart.sampleCount(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_TRUE(chart.sample(i).isUsable()) << i;
    for (int i = 18; i < 23; ++i)
        EXPECT_GT(chart.sample(i).measured().g, chart.sample(i + 1).measured().g) << i;
    // White well above black.
    EXPECT_GT(chart.sample(18).measured().g, 4.0f * chart.sample(23).measured().g);
}
