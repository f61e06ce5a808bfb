// A real ColorChecker shot measured through the demosaic stage: raw
// planes at half scale when the stage offers them, else its output.
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsRawReader.h"
#include "formats/metadata/KsMetadata.h"
#include "processing/profiles/KsColorChart.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

TEST(KsColorChartOnRaw, ColorCheckerGreyRowFallsFromWhiteToBlack)
{
    const QString path = QStringLiteral(SORVANE_SAMPLES_DIR "/raw/Canon/EOS_Kiss_X4_colorchart.dng");
    if (!QFile::exists(path))
        GTEST_SKIP() << "sample missing: " << path.toStdString();
    KsRefPtr<KsImageCore> image(new KsImageCore);
    KsMetadata record;
    KsRefPtr<KsRaster> raster;
    {
        KsWriteLocker lock(image->lock());
        raster = KsRawReader::openRaw(path, -1, image.get(), record, nullptr, lock);
    }
    if (!raster)
        GTEST_SKIP() << "the demosaic stage cannot open " << path.toStdString();

    // 6 x 4 patches at a 10-unit pitch; the corners hold the grid's outer
    // edges as fractions of the image.
    // Two-value spectra: only the placement matters here.
    QString text = QStringLiteral("chartname: ColorChecker\nspectrum: 380 390 10\ndata:\n");
    for (int i = 0; i < 24; ++i)
        text += QStringLiteral("[P%1 (%2 %3 8.8 8.8) (0.5 0.5)]\n").arg(i).arg((i % 6) * 10).arg((i / 6) * 10);
    KsColorChart chart;
    chart.loadText(text);
    const float w = float(raster->levelWidth(0)), h = float(raster->levelHeight(0));
    chart.setCorners(KsPointF(0.381f * w, 0.499f * h), KsPointF(0.754f * w, 0.495f * h),
                     KsPointF(0.754f * w, 0.842f * h), KsPointF(0.378f * w, 0.844f * h));
    {
        KsReadLocker lock(raster->imageLock());
        chart.measure(raster.get(), nullptr, lock);
    }
    ASSERT_EQ(chart.sampleCount(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_TRUE(chart.sample(i).isUsable()) << i;
    for (int i = 18; i < 23; ++i)
        EXPECT_GT(chart.sample(i).measured().g, chart.sample(i + 1).measured().g) << i;
    // White well above black.
    EXPECT_GT(chart.sample(18).measured().g, 4.0f * chart.sample(23).measured().g);
    raster = KsRefPtr<KsRaster>();
    QCoreApplication::sendPostedEvents();
}
