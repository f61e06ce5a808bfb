// A light-source profile built from a real ColorChecker shot, measured
// through the demosaic stage with the chart's corners fixed, against the
// camera's standard-matrix profile on the same patches.
#include "ColorCheckerShot.h"

#include "core/KsStatus.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsLut2x4.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsProfileDataSet.h"
#include "processing/profiles/KsSensorProfile.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// ColorChecker 24 reference Lab (D50) of ArgyllCMS's reference file, in
// the chart's reading order: four rows of six, the grey row last.
const float kReference[24][3] = {
    {37.99f, 13.56f, 14.06f},  {65.71f, 18.13f, 17.81f},  {49.93f, -4.88f, -21.93f},  {43.14f, -13.10f, 21.91f},
    {55.11f, 8.84f, -25.40f},  {70.72f, -33.40f, -0.20f}, {62.66f, 36.07f, 57.10f},   {40.02f, 10.41f, -45.96f},
    {51.12f, 48.24f, 16.25f},  {30.33f, 22.98f, -21.59f}, {72.53f, -23.71f, 57.26f},  {71.94f, 19.36f, 67.86f},
    {28.78f, 14.18f, -50.30f}, {55.26f, -38.34f, 31.37f}, {42.10f, 53.38f, 28.19f},   {81.73f, 4.04f, 79.82f},
    {51.94f, 49.99f, -14.57f}, {51.04f, -28.63f, -28.64f}, {96.54f, -0.43f, 1.19f},   {81.26f, -0.64f, -0.34f},
    {66.77f, -0.73f, -0.50f},  {50.87f, -0.15f, -0.27f},  {35.66f, -0.42f, -1.23f},   {20.46f, -0.08f, -0.97f},
};

// Counts the messages a build reports and drops ranges, progress and end calls. The count is
// printed below as the number of fits; no expectation depends on it, so a build that reports more
// or less often can't fail the test through it.
class CountingStatus : public KsStatus
{
public:
    int messages = 0;
    void setRange(int, int) override {}
    void showMessage(const QString&) override { ++messages; }
    void showProgress(int, const QString&) override {}
    void end() override {}
};

class KsIllumProfileOnRaw : public ::testing::Test
{
protected:
    // The toolkit is started once for the suite and shut down after its last test, while SetUp()
    // registers the parsers before each test. Both have run by the time the test body constructs
    // the shot.
    static void SetUpTestSuite() { initXmpToolkit(); }
    static void TearDownTestSuite() { terminateXmpToolkit(); }
    void SetUp() override { ksRegisterFileParsers(); }
};
} // namespace

TEST_F(KsIllumProfileOnRaw, ChartProfileBeatsTheStandardMatrix)
{
    ColorCheckerShot shot(true);
    if (!shot.skipReason.isEmpty())
        GTEST_SKIP() << shot.skipReason.toStdString();
    const QString& path = shot.path;
    const KsMetadata& record = shot.record;
    QVector<KsColorSample> patches = shot.chart.samples();
    // Stops on any other count, since the loop writes patches[0] to patches[23] and would run past
    // the end of a shorter list. Targets are paired by index alone: patches[18], the first of the
    // last row, gets the entry with L 96.54, so samples() has to follow the table's reading order.
    ASSERT_EQ(patches.size(), 24);
    for (int i = 0; i < 24; ++i)
        patches[i].setReferenceLab(KsPixelLab(kReference[i][0], kReference[i][1], kReference[i][2]));

    KsIllumProfile built;
    built.setInfo(KsIllumProfile::Info(2));
    auto* set = new KsProfileDataSet;
    set->setSourceName(path);
    set->setPatches(patches);
    built.addDataSet(set);
    CountingStatus status;
    const QList<QString> warnings = built.build(KsSensorProfile(), &status);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QStringLiteral(" | ")).toStdString();

    // The standard matrix with the same white balance, on the same
    // patches and targets.
    KsIllumProfile standard;
    ASSERT_TRUE(standard.fromCameraMatrix(record));
    // This is a local copy, so the new multipliers reach the profile through setInfo(). They are
    // taken from the built profile, which is why build() has to come first.
    KsIllumProfile::Info info = standard.info();
    info.setMultipliers(built.info().multipliers());
    standard.setInfo(info);
    // A copy, so that each profile is handed a data set object of its own with the same patches
    // and targets.
    standard.addDataSet(new KsProfileDataSet(*built.dataSet(0)));

    float builtMax = 0.0f, standardMax = 0.0f;
    const float builtError = built.meanError(-1, false, false, &builtMax);
    const float standardError = standard.meanError(-1, false, false, &standardMax);
    // Differs from the call for builtError in the second argument, which gives the figure printed
    // as matrix only.
    const float matrixOnly = built.meanError(-1, true, false);
    std::printf("%s %s: mean CIEDE2000 over the chart: built %.3f (max %.3f, matrix only %.3f, %d fits), "
                "standard matrix %.3f (max %.3f)\n",
                qPrintable(record.tiff.displayMake(QString())), qPrintable(record.tiff.displayModel(QString())), double(builtError),
                double(builtMax), double(matrixOnly), status.messages, double(standardError), double(standardMax));
    EXPECT_LT(builtError, standardError);
    // A strict comparison: a build that does no better than its own matrix fails here, even when
    // it beats the standard one.
    EXPECT_LT(builtError, matrixOnly);
}
