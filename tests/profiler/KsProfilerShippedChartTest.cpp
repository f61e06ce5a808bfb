// The profiler as it comes with the program: the chart definition that the
// build puts beside the program, found by the program's own chart search,
// placed on a chart shot and built into a light-source profile; and the
// chart row's menu, through which charts are installed and removed.

#include "ProfilerTestApp.h"
#include "SampleFolder.h"
#include "ShippedCharts.h"
#include "SyntheticChartShot.h"

#include "core/KsReadLocker.h"
#include "editor/KsRasterViewer.h"
#include "image/document/KsImage.h"
#include "numerics/KsXmpToolkit.h"
#include "pixel/KsPixelLab.h"
#include "processing/profiles/KsColorChart.h"
#include "processing/profiles/KsIllumProfile.h"
#include "profiler/KsProfilerDialog.h"
#include "profiler/KsProfilerTool.h"
#include "raster/KsLayer.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsLineEditControl.h"
#include "widgets/KsMenu.h"
#include "widgets/KsPushButton.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstdio>

namespace {

// The largest chroma (CIELAB C*) of a grey patch developed by a light
// source built on the synthetic shot: its camera sees the chart through a
// known matrix, so the light's fit makes the greys neutral but for the
// shot's noise, which shows most in the dark greys.
constexpr float kSyntheticGreyChroma = 2.0f;
// The same on the real shot: a chart lit by a mixed indoor light, slightly
// out of focus, whose greys are fitted together with every colour patch.
constexpr float kSampleGreyChroma = 3.0f;

// The dialog over a real viewer on a chart shot, with every box recorded
// and answered; the chart folder is the program's own unless a test sets
// another.
class ShippedChart : public ProfilerFixture
{
protected:
    void SetUp() override
    {
        ProfilerFixture::SetUp();
        initXmpToolkit();
        KsProfilerDialog::setChartDirectory(programChartDirectory());
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        dialog = std::make_unique<KsProfilerDialog>();
    }
    void TearDown() override
    {
        if (dialog->isVisible())
            dialog->cancelButtonClicked();
        dialog.reset();
        viewer.reset();
        image = KsImageRef();
        KsProfilerDialog::setChartDirectory(QString());
        ProfilerFixture::TearDown();
    }

    // Opens the file in the viewer; the chart tool finds the corners stored
    // for it.
    void openImage(const QString& file, const KsPointF (&corners)[4])
    {
        QSettings settings;
        for (int i = 0; i < 4; ++i) {
            settings.setValue(QStringLiteral("editor/profiler_tool/chart_x%1").arg(i), double(corners[i].x));
            settings.setValue(QStringLiteral("editor/profiler_tool/chart_y%1").arg(i), double(corners[i].y));
        }
        image = KsImageRef(new KsImage);
        image->openFile(file, -1, nullptr, nullptr);
        ASSERT_TRUE(image->isRaw()) << file.toStdString();
        {
            KsReadLocker locker(image->lock());
            base = image->activeLayer()->baseRaster();
        }
        viewer->setImage(image);
    }

    // Opens the dialog for a new custom light, picks the ColorChecker in the
    // chart combo as a user would, checks that the tool placed it at the
    // stored corners and builds.
    void buildLight(const KsPointF (&corners)[4])
    {
        dialog->profileIlluminant(nullptr, image.get(), base, viewer.get());
        const int row = chartRows().indexOf(QStringLiteral("ColorChecker 24"));
        ASSERT_GE(row, 0) << chartRows().join(QLatin1Char(',')).toStdString();
        dialog->chartControl()->setCurrentIndex(row);
        KsColorChart* chart = dialog->tool()->chart();
        ASSERT_TRUE(chart);
        ASSERT_EQ(QFileInfo(shippedColorChecker()).absoluteFilePath(), chart->filePath());
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(corners[i].x, chart->corner(i).x) << i;
            EXPECT_FLOAT_EQ(corners[i].y, chart->corner(i).y) << i;
        }
        dialog->lightControl()->setCurrentIndex(1);
        dialog->nameControl()->setText(QStringLiteral("Chart light"));
        dialog->buildButton()->click();
        ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    }

    // The largest chroma of the built light's grey patches, each developed
    // by the light: its white balance, matrix and table.
    float largestGreyChroma()
    {
        const KsIllumProfile* light = dialog->workingProfile().findIllumProfile(100, QStringLiteral("Chart light"));
        if (!light || light->dataSetCount() != 1) {
            ADD_FAILURE() << "no light with one data set";
            return 1e9f;
        }
        float largest = 0.0f;
        int greys = 0;
        for (const KsColorSample& patch : light->dataSet(0)->patches()) {
            if (!patch.isNeutral() || !patch.isUsable())
                continue;
            const KsPixelLab lab = light->transform(patch.linearized(), light->info().multipliers(), -1.0f).toLab();
            const float chroma = std::hypot(lab.a, lab.b);
            std::printf("  %s: L* %.1f, C* %.2f\n", qPrintable(patch.name()), double(lab.L), double(chroma));
            largest = std::max(largest, chroma);
            ++greys;
        }
        EXPECT_GE(greys, 5) << "grey patches developed";
        return largest;
    }

    QStringList chartRows() const
    {
        QStringList rows;
        for (int i = 0; i < dialog->chartControl()->count(); ++i)
            rows << dialog->chartControl()->comboBox()->itemText(i);
        return rows;
    }

    ModalAnswerScope answers{[this](QDialog* d) {
        if (auto* chooser = qobject_cast<QFileDialog*>(d))
            return choosePaths(chooser, choose);
        QString text = boxText(d);
        if (text.startsWith(QLatin1String("<p>")) && text.endsWith(QLatin1String("</p>")))
            text = text.mid(3, text.size() - 7);
        boxes << text;
        if (text.startsWith(QStringLiteral("<p>Choose 'Internet'")))
            return finish(d, sourceAnswer);
        return finish(d, KsDialog::Yes);
    }};
    QStringList boxes;
    QStringList choose;
    int sourceAnswer = KsDialog::No;
    KsImageRef image;
    KsRaster* base = nullptr;
    std::unique_ptr<KsRasterViewer> viewer;
    std::unique_ptr<KsProfilerDialog> dialog;
};

// Opens the chart row's menu with the mouse, as a user does, and chooses
// the entry; false when the entry is not there or is disabled.
bool chooseFromChartMenu(KsProfilerDialog& dialog, const QString& entry)
{
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() != entry)
                continue;
            chosen = action->isEnabled();
            if (chosen) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        }
        if (!chosen)
            menu->close();
    });
    QToolButton* button = dialog.chartControl()->menuButton();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    QCoreApplication::processEvents();
    return chosen;
}

} // namespace

// The build puts the ColorChecker beside the program, where the program's
// chart search finds it first; its patches carry the published colours.
TEST_F(ShippedChart, TheProgramsChartFolderHoldsThePublishedColorChecker)
{
    EXPECT_EQ(QStringLiteral(SORVANE_PROGRAM_DIR "/chartdefs"), programChartDirectory());
    ASSERT_TRUE(QFileInfo::exists(shippedColorChecker())) << shippedColorChecker().toStdString();
    KsColorChart chart;
    chart.load(shippedColorChecker());
    EXPECT_EQ(QStringLiteral("ColorChecker 24"), chart.name());
    ASSERT_EQ(24, chart.sampleCount());
    int greys = 0;
    for (int i = 0; i < 24; ++i) {
        const ColorCheckerPatch& published = colorCheckerPatches()[i];
        const KsColorSample& patch = chart.sample(i);
        EXPECT_EQ(QLatin1String(published.name), patch.name());
        EXPECT_NEAR(published.L, patch.referenceLab().L, 0.05f) << published.name;
        EXPECT_NEAR(published.a, patch.referenceLab().a, 0.05f) << published.name;
        EXPECT_NEAR(published.b, patch.referenceLab().b, 0.05f) << published.name;
        greys += patch.isNeutral() ? 1 : 0;
        // Row by row, six to a row, with gaps between the patches.
        const KsRectF& r = patch.rect();
        EXPECT_NEAR((i % 6) * 10.0f / 58.8f, r.x1, 1e-4f) << published.name;
        EXPECT_NEAR((i / 6) * 10.0f / 38.8f, r.y1, 1e-4f) << published.name;
    }
    EXPECT_EQ(6, greys) << "the bottom row";
}

// From the program's own chart folder, without a copy: the dialog opens
// on the synthetic chart shot, the ColorChecker is chosen and placed, and
// the light source built with it develops the chart's greys neutral.
TEST_F(ShippedChart, ALightBuiltWithTheProgramsChartDevelopsTheGreysNeutral)
{
    SyntheticChartShot shot;
    const QString file = path(QStringLiteral("shot.dng"));
    ASSERT_TRUE(shot.fixture().write(file));
    openImage(file, shot.corners);
    ASSERT_NO_FATAL_FAILURE(buildLight(shot.corners));
    const float chroma = largestGreyChroma();
    std::printf("synthetic shot: largest grey chroma %.2f\n", double(chroma));
    EXPECT_LT(chroma, kSyntheticGreyChroma);
}

// The same on the sample shot of a ColorChecker Passport, whose classic
// side is the 24-patch chart; its corners were found on a rendering of the
// shot.
TEST_F(ShippedChart, TheSampleChartShotBuildsWithTheProgramsChart)
{
    const QString samples = ksSampleFolder();
    const QString file = samples + QStringLiteral("/raw/Canon/EOS_Kiss_X4_colorchart.dng");
    if (!QFileInfo::exists(file))
        GTEST_SKIP() << "sample missing: " << qPrintable(samples) << "/raw/Canon";
    const KsPointF corners[4] = {KsPointF(667.0f, 582.0f), KsPointF(1297.0f, 570.0f), KsPointF(1302.0f, 968.0f),
                                 KsPointF(657.0f, 976.0f)};
    openImage(file, corners);
    ASSERT_NO_FATAL_FAILURE(buildLight(corners));
    const float chroma = largestGreyChroma();
    std::printf("EOS Kiss X4 shot: largest grey chroma %.2f\n", double(chroma));
    EXPECT_LT(chroma, kSampleGreyChroma);
}

// The chart row's menu holds "Install chart definitions...", which asks
// where from and installs the chosen file, and "Remove chart", which
// deletes the selected chart's file and is offered only while a chart is
// selected.
TEST_F(ShippedChart, TheChartMenuInstallsAndRemovesCharts)
{
    const QString charts = path(QStringLiteral("charts"));
    KsProfilerDialog::setChartDirectory(charts);
    SyntheticChartShot shot;
    const QString file = path(QStringLiteral("shot.dng"));
    ASSERT_TRUE(shot.fixture().write(file));
    openImage(file, shot.corners);
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 10000));
    EXPECT_EQ(QStringList{QStringLiteral("Unable to locate chart definition files")}, boxes);
    EXPECT_FALSE(dialog->removeChartAction()->isEnabled());
    EXPECT_FALSE(chooseFromChartMenu(*dialog, QStringLiteral("Remove chart"))) << "nothing to remove";

    // Installed from disk: the program's ColorChecker.
    boxes.clear();
    choose = QStringList{shippedColorChecker()};
    EXPECT_TRUE(chooseFromChartMenu(*dialog, QStringLiteral("Install chart definitions...")));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("<p>Choose 'Internet'"))) << boxes.first().toStdString();
    EXPECT_EQ(QStringList{QStringLiteral("ColorChecker 24")}, chartRows());
    EXPECT_EQ(QStringList{QStringLiteral("ColorChecker24.chartdef")}, QDir(charts).entryList(QDir::Files));
    ASSERT_TRUE(dialog->tool()->chart());
    EXPECT_TRUE(dialog->removeChartAction()->isEnabled());

    // Removed again, after the question.
    boxes.clear();
    EXPECT_TRUE(chooseFromChartMenu(*dialog, QStringLiteral("Remove chart")));
    EXPECT_EQ(QStringList{QStringLiteral("Are you sure you want to delete the chart definition file "
                                         "'ColorChecker 24'")},
              boxes);
    EXPECT_TRUE(QDir(charts).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(chartRows().isEmpty());
    EXPECT_EQ(nullptr, dialog->tool()->chart());
    EXPECT_FALSE(dialog->removeChartAction()->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(shippedColorChecker())) << "the program's own file stays";
}
