#include "ProfilerTestApp.h"
#include "SampleFolder.h"
#include "ShippedCharts.h"
#include "SyntheticChartShot.h"

#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsRasterViewer.h"
#include "formats/imageio/DngFixture.h"
#include "formats/metadata/KsMetadata.h"
#include "image/document/KsImage.h"
#include "image/viewport/KsViewport.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsXmpToolkit.h"
#include "pixel/KsColorDifference.h"
#include "pixel/KsColorTemperature.h"
#include "pixel/KsPixelXYZ.h"
#include "processing/profiles/KsColorChart.h"
#include "processing/profiles/KsProfileDataSet.h"
#include "processing/profiles/KsSensorProfile.h"
#include "profiler/KsProfilerDialog.h"
#include "profiler/KsProfilerTool.h"
#include "profiler/KsSessionProfileValidator.h"
#include "raster/KsLayer.h"
#include "widgets/KsButtonControl.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsLineEditControl.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsTextBox.h"
#include "widgets/KsTextBrowser.h"
#include "widgets/KsVPaneGroup.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <cstdio>

namespace {

// The dialog over a real viewer showing a 1200 x 800 raw image, with a
// chart folder of three charts; every box is recorded and answered.
class ProfilerDialog : public ProfilerFixture
{
protected:
    void SetUp() override
    {
        ProfilerFixture::SetUp();
        initXmpToolkit();
        KsProfilerDialog::setChartDirectory(path(QStringLiteral("charts")));
        for (const char* name : {"a", "b", "c"}) {
            QDir().mkpath(path(QStringLiteral("charts")));
            QFile file(path(QStringLiteral("charts/%1.chartdef").arg(QLatin1String(name))));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(gridChartText(QStringLiteral("Chart %1").arg(QLatin1String(name))).toUtf8());
        }
        QDir().mkpath(path(QStringLiteral("shots")));
        imageFile = path(QStringLiteral("shots/shot.dng"));
        ASSERT_TRUE(shotFixture().write(imageFile));
        image = KsImageRef(new KsImage);
        image->openFile(imageFile, -1, nullptr, nullptr);
        ASSERT_TRUE(image->isRaw());
        {
            KsReadLocker locker(image->lock());
            base = image->activeLayer()->baseRaster();
        }
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        viewer->setImage(image);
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

    // The image: 1200 x 800 photosites of the shot's values.
    virtual DngFixture shotFixture() const
    {
        DngFixture fixture;
        fixture.width = 1200;
        fixture.height = 800;
        fixture.make = "Nobody";
        fixture.model = "Profiled 1";
        fixture.value = shotValue ? shotValue
                                  : [](int row, int column, int) { return uint16_t(2000 + (row * 7 + column * 3) % 900); };
        return fixture;
    }

    KsCameraProfile::Info cameraInfo() const
    {
        KsCameraProfile::Info info;
        info.make = image->metadataRecord().tiff.displayMake(QString());
        info.model = image->metadataRecord().tiff.displayModel(QString());
        info.format = image->metadataRecord().output.formatKey;
        return info;
    }
    // Installs a camera profile for the image with an ISO 0 sensor profile
    // holding one data set, and the given lights.
    QString installProfile(const QList<KsIllumProfile*>& lights)
    {
        KsCameraProfile profile;
        profile.setInfo(cameraInfo());
        auto* sensor = new KsSensorProfile;
        KsSensorProfile::Info info;
        info.megapixels = 1;
        sensor->setInfo(info);
        sensor->addDataSet(chartDataSet(QStringLiteral("old.dng"), 1.0f, QSizeF(600, 400)));
        profile.appendSensorProfile(sensor);
        for (KsIllumProfile* light : lights)
            profile.appendIllumProfile(light);
        const QString file = cameraInfo().installPath();
        profile.save(file, false, true);
        return file;
    }

    static QStringList rows(KsComboControl* control)
    {
        QStringList list;
        for (int i = 0; i < control->count(); ++i)
            list << control->comboBox()->itemText(i);
        return list;
    }
    static bool rowEnabled(KsComboControl* control, int row)
    {
        auto* model = qobject_cast<QStandardItemModel*>(control->comboBox()->model());
        return !model || model->item(row)->isEnabled();
    }
    QString box(int i) const
    {
        QString text = boxes.value(i);
        if (text.startsWith(QLatin1String("<p>")) && text.endsWith(QLatin1String("</p>")))
            text = text.mid(3, text.size() - 7);
        return text;
    }

    // Each box is recorded with whether the viewer's rendering was paused
    // and the wait cursor up while it waited for an answer.
    ModalAnswerScope answers{[this](QDialog* d) {
        boxes << boxText(d);
        if (auto* page = qobject_cast<KsTextBox*>(d))
            boxes.last() = page->browser()->toPlainText();
        KsViewport* view = viewer ? viewer->viewport() : nullptr;
        pausedAtBox << (view && view->isSuspended());
        waitingAtBox << (QApplication::overrideCursor() != nullptr);
        return finish(d, answer);
    }};
    QStringList boxes;
    QList<bool> pausedAtBox;
    QList<bool> waitingAtBox;
    int answer = KsDialog::Yes;
    std::function<uint16_t(int, int, int)> shotValue;
    QString imageFile;
    KsImageRef image;
    KsRaster* base = nullptr;
    std::unique_ptr<KsRasterViewer> viewer;
    std::unique_ptr<KsProfilerDialog> dialog;
};

} // namespace

TEST_F(ProfilerDialog, SensorModeCreatesFirstThenOffersReplaceAndExtend)
{
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    EXPECT_EQ(QStringLiteral("Profile camera sensor"), dialog->title());
    EXPECT_EQ(QStringLiteral("editor/create_sensor_profile.htm"), dialog->helpPage());
    EXPECT_FALSE(dialog->lightGroup()->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->actionControl()->isVisibleTo(dialog.get()));
    EXPECT_EQ((QStringList{QStringLiteral("Create ISO 0 profile"), QStringLiteral("Extend ISO 0 profile")}),
              rows(dialog->actionControl()));
    EXPECT_EQ(0, dialog->actionControl()->currentIndex());
    EXPECT_FALSE(rowEnabled(dialog->actionControl(), 1));
    EXPECT_FALSE(dialog->yesButton()->isEnabled());
    EXPECT_FALSE(dialog->inspectButton()->isEnabled());
    EXPECT_TRUE(dialog->rotateControl()->isEnabled());
    EXPECT_EQ(dialog->tool(), viewer->activeTool());
    EXPECT_EQ(dialog->chart(0), dialog->tool()->chart());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    dialog->cancelButtonClicked();
    EXPECT_EQ(nullptr, viewer->activeTool());
    EXPECT_EQ(nullptr, dialog->tool()->chart());

    installProfile({});
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    EXPECT_EQ((QStringList{QStringLiteral("Replace ISO 0 profile"), QStringLiteral("Extend ISO 0 profile")}),
              rows(dialog->actionControl()));
    EXPECT_EQ(1, dialog->actionControl()->currentIndex());
    EXPECT_TRUE(rowEnabled(dialog->actionControl(), 1));
    ASSERT_TRUE(dialog->sensorProfile());
    EXPECT_EQ(1, dialog->sensorProfile()->dataSetCount());
}

TEST_F(ProfilerDialog, AnUnreadableProfileOpensEmptyWithItsMessage)
{
    const QString file = cameraInfo().installPath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a profile");
    broken.close();
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    ASSERT_EQ(1, boxes.size());
    EXPECT_TRUE(box(0).startsWith(QStringLiteral("Unable to load existing profile: "))) << box(0).toStdString();
    EXPECT_TRUE(box(0).endsWith(QStringLiteral("  Using empty profile."))) << box(0).toStdString();
    EXPECT_EQ(1, dialog->workingProfile().sensorProfileCount());
    EXPECT_EQ(QStringLiteral("Create ISO 0 profile"), rows(dialog->actionControl()).value(0));
    EXPECT_EQ(cameraInfo(), dialog->workingProfile().info());
}

TEST_F(ProfilerDialog, LightSourceModeListsStandardAndStoredLightsAndGatesItsRows)
{
    installProfile({lightSource(100, QStringLiteral("Studio")), lightSource(2, QString())});
    dialog->profileIlluminant(nullptr, image.get(), base, viewer.get());
    EXPECT_EQ(QStringLiteral("Profile light source"), dialog->title());
    EXPECT_TRUE(dialog->lightGroup()->isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->actionControl()->isVisibleTo(dialog.get()));
    const QStringList expected{QStringLiteral("New session light"),     QStringLiteral("New custom light"),
                               QStringLiteral("--- Standard lights ---"), QStringLiteral("Tungsten"),
                               QStringLiteral("Daylight/Flash"),          QStringLiteral("Shade/Skylight"),
                               QStringLiteral("Standard fluorescent"),    QStringLiteral("High CRI fluorescent"),
                               QStringLiteral("Narrowband fluorescent"),  QStringLiteral("--- Custom lights ---"),
                               QStringLiteral("Studio")};
    EXPECT_EQ(expected, rows(dialog->lightControl()));
    EXPECT_FALSE(rowEnabled(dialog->lightControl(), 2));
    EXPECT_FALSE(rowEnabled(dialog->lightControl(), 9));

    // Rows: light source, white point; then name, white point and
    // temperature enabled.
    const struct
    {
        int light;
        int white;
        bool name;
        bool whitePoint;
        bool temperature;
    } cases[] = {
        {0, 1, true, false, false}, {1, 0, true, true, false}, {1, 1, true, true, true}, {4, 1, false, true, true},
        {10, 0, false, true, false},
    };
    for (const auto& c : cases) {
        dialog->lightControl()->setCurrentIndex(c.light);
        dialog->whitePointControl()->setCurrentIndex(c.white);
        dialog->updateControlStates();
        EXPECT_EQ(c.name, dialog->nameControl()->isEnabled()) << c.light << " " << c.white;
        EXPECT_EQ(c.whitePoint, dialog->whitePointControl()->isEnabled()) << c.light << " " << c.white;
        EXPECT_EQ(c.temperature, dialog->temperatureControl()->isEnabled()) << c.light << " " << c.white;
    }
}

TEST(ProfilerNames, TheValidatorTakesLettersNumbersBlanksAndThreeSigns)
{
    profilerTestApp();
    KsSessionProfileValidator validator;
    const struct
    {
        QString text;
        QValidator::State state;
    } cases[] = {
        {QString(), QValidator::Acceptable},
        {QStringLiteral("My light 2"), QValidator::Acceptable},
        {QStringLiteral("Crème_brûlée-1+\t\u5149"), QValidator::Acceptable},
        {QStringLiteral("a.b"), QValidator::Invalid},
        {QStringLiteral("a/b"), QValidator::Invalid},
        {QStringLiteral("a\\b"), QValidator::Invalid},
    };
    for (const auto& c : cases) {
        QString text = c.text;
        int position = 0;
        EXPECT_EQ(c.state, validator.validate(text, position)) << c.text.toStdString();
    }
}

TEST(ProfilerNames, SessionFileNamesStayInTheImageFolder)
{
    const struct
    {
        QString name;
        QString file;
    } cases[] = {
        {QStringLiteral("My light"), QStringLiteral("My_light.colorprof")},
        {QStringLiteral("  two   blanks "), QStringLiteral("two_blanks.colorprof")},
        {QStringLiteral("../x"), QStringLiteral("x.colorprof")},
        {QStringLiteral("a/../../b\\c"), QStringLiteral("a.bc.colorprof")},
        {QStringLiteral("tab\there\n"), QStringLiteral("tabhere.colorprof")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.file, KsProfilerDialog::sessionProfileFileName(c.name)) << c.name.toStdString();
}

TEST_F(ProfilerDialog, TheChosenChartIsRememberedAndABeyondIndexTakesTheLast)
{
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    dialog->chartControl()->setCurrentIndex(1);
    EXPECT_EQ(dialog->chart(1), dialog->tool()->chart());
    dialog->cancelButtonClicked();
    EXPECT_EQ(1, QSettings().value(QStringLiteral("editor/profiler_dlg/chart_type")).toInt());
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    EXPECT_EQ(1, dialog->chartControl()->currentIndex());
    EXPECT_EQ(dialog->chart(1), dialog->tool()->chart());
    dialog->cancelButtonClicked();

    QSettings().setValue(QStringLiteral("editor/profiler_dlg/chart_type"), 7);
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    EXPECT_EQ(2, dialog->chartControl()->currentIndex());
    dialog->cancelButtonClicked();

    QDir(path(QStringLiteral("charts"))).removeRecursively();
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    EXPECT_EQ(QStringList{QStringLiteral("Unable to locate chart definition files")}, QStringList{box(0)});
    EXPECT_EQ(nullptr, dialog->tool()->chart());
    EXPECT_FALSE(dialog->rotateControl()->isEnabled());
}

TEST_F(ProfilerDialog, SaveExitWritesTheCameraProfileAndReportsAFailedSave)
{
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    dialog->yesButtonClicked();
    EXPECT_FALSE(dialog->isVisible());
    KsCameraProfile written;
    written.load(cameraInfo().installPath(), QString(), 2);
    EXPECT_EQ(cameraInfo(), written.info());
    EXPECT_EQ(1, written.sensorProfileCount());

    // The camera's folder taken by a file: the save fails, the dialog stays.
    const QString folder = QFileInfo(cameraInfo().installPath()).absolutePath();
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    dialog->yesButtonClicked();
    ASSERT_EQ(1, boxes.size());
    EXPECT_TRUE(box(0).startsWith(QStringLiteral("Error while saving profile: "))) << box(0).toStdString();
    EXPECT_TRUE(dialog->isVisible());
}

namespace {

// The same dialog over a shot of the grid chart: each patch of the chart at
// its default place (15 % to 85 % of the image) holds the raw level of its
// reflectance, with a little deterministic noise.
class ProfilerBuild : public ProfilerDialog
{
protected:
    void SetUp() override
    {
        shotValue = &chartShotValue;
        ProfilerDialog::SetUp();
    }

    static uint16_t chartShotValue(int row, int column, int)
    {
        return gridChartShot(row, column, 1200, 800);
    }

    const KsCameraProfile& imageProfile() const
    {
        KsReadLocker locker(image->lock());
        return image->cameraProfile(locker);
    }
    int imageSensorCount() const
    {
        KsReadLocker locker(image->lock());
        return image->cameraProfile(locker).sensorProfileCount();
    }
    KsRaster* activeRaster() const
    {
        KsReadLocker locker(image->lock());
        return image->activeRaster();
    }
    // Gives the image a camera profile made "Marked", to tell it apart.
    void markImageProfile()
    {
        KsWriteLocker locker(image->lock());
        KsCameraProfile marked;
        KsCameraProfile::Info info;
        info.make = QStringLiteral("Marked");
        marked.setInfo(info);
        image->setCameraProfile(marked, locker, false);
    }
};

} // namespace

TEST_F(ProfilerBuild, ASensorBuildGoesIntoTheImageAndCancelPutsThePreviousProfileBack)
{
    const int before = imageSensorCount();
    KsRaster* active = activeRaster();
    QSignalSpy changed(image.get(), &KsImageCore::cameraProfileChanged);
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    dialog->buildButton()->click();
    ASSERT_TRUE(dialog->isVisible()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialog->yesButton()->isEnabled());
    EXPECT_TRUE(dialog->inspectButton()->isEnabled());
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(active, activeRaster());
    EXPECT_EQ(1, imageSensorCount());
    ASSERT_TRUE(dialog->sensorProfile());
    EXPECT_EQ(1, dialog->sensorProfile()->dataSetCount());
    EXPECT_EQ(QStringLiteral("shot.dng"), dialog->sensorProfile()->dataSet(0)->sourceName());
    EXPECT_EQ(QStringLiteral("Chart a"), dialog->sensorProfile()->dataSet(0)->chartName());

    // A second build replaces the first one's data; Cancel then puts back
    // the first build's profile.
    dialog->buildButton()->click();
    EXPECT_EQ(1, dialog->sensorProfile()->dataSetCount());
    boxes.clear();
    dialog->cancelButtonClicked();
    EXPECT_EQ(QStringLiteral("<p>You have not saved the profile that you created.  Are you sure you want to cancel?"),
              boxes.value(0));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(1, imageSensorCount());

    // A single build cancelled leaves the image with what it had.
    markImageProfile();
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    dialog->buildButton()->click();
    EXPECT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(1, imageSensorCount());
    dialog->cancelButtonClicked();
    EXPECT_EQ(0, imageSensorCount());
    EXPECT_EQ(QStringLiteral("Marked"), imageProfile().info().make);
    EXPECT_EQ(0, before);
}

TEST_F(ProfilerBuild, LightChoicesAreCheckedBeforeAnythingIsBuilt)
{
    dialog->profileIlluminant(nullptr, image.get(), base, viewer.get());
    const struct
    {
        int light;
        QString name;
        int white;
        QString temperature;
        QString message;
    } cases[] = {
        {0, QStringLiteral("  "), 0, QString(),
         QStringLiteral("Please enter a name for the session light source, or select a standard light source.")},
        {1, QString(), 0, QString(),
         QStringLiteral("Please enter a name for the custom light source, or select a standard light source.")},
        {1, QStringLiteral("Lamp"), 1, QStringLiteral("abc"),
         QStringLiteral("Please enter the color temperature of the light source, or choose 'Not measured' if it is "
                        "not known.")},
        {4, QString(), 1, QStringLiteral(" 0 "),
         QStringLiteral("Please enter the color temperature of the light source, or choose 'Not measured' if it is "
                        "not known.")},
    };
    for (const auto& c : cases) {
        boxes.clear();
        dialog->lightControl()->setCurrentIndex(c.light);
        dialog->nameControl()->setText(c.name);
        dialog->whitePointControl()->setCurrentIndex(c.white);
        dialog->temperatureControl()->setText(c.temperature);
        dialog->buildButton()->click();
        EXPECT_EQ(QStringList{c.message}, QStringList{box(0)});
        EXPECT_FALSE(dialog->isBuilt());
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(ProfilerBuild, ASessionLightIsSavedBesideTheImageOnly)
{
    dialog->profileIlluminant(nullptr, image.get(), base, viewer.get());
    dialog->lightControl()->setCurrentIndex(0);
    dialog->nameControl()->setText(QStringLiteral("My light"));
    dialog->buildButton()->click();
    ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    dialog->yesButtonClicked();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("shots/My_light.colorprof"))));
    EXPECT_FALSE(QFileInfo::exists(cameraInfo().installPath()));
}

TEST_F(ProfilerBuild, ExtendingWithAnotherChartIsRefusedNamingBothCharts)
{
    installProfile({});
    const int before = imageSensorCount();
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    ASSERT_EQ(1, dialog->actionControl()->currentIndex());
    dialog->buildButton()->click();
    EXPECT_EQ(QStringLiteral("Previous data sets for this profile use the chart named 'Test chart'.  The currently "
                             "selected chart is 'Chart a'.  All data sets in a sensor profile must use the same chart. "),
              box(0));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(before, imageSensorCount());
}

TEST_F(ProfilerBuild, ABuildWithoutAChartClosesWithThePreviousProfile)
{
    KsCameraProfile previous;
    markImageProfile();
    KsRaster* active = activeRaster();
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    for (int i = 0; i < 3; ++i)
        dialog->removeChart();
    ASSERT_EQ(0, dialog->chartCount());
    dialog->buildButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(QStringLiteral("Marked"), imageProfile().info().make);
    EXPECT_EQ(active, activeRaster());
}

TEST_F(ProfilerBuild, AFailedFitShowsItsMessageAndLeavesTheImageAsItWas)
{
    markImageProfile();
    KsRaster* active = activeRaster();
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    KsColorChart* chart = dialog->tool()->chart();
    ASSERT_TRUE(chart);
    for (int i = 0; i < chart->sampleCount(); ++i)
        chart->sample(i).setExcluded(true);
    dialog->buildButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isBuilt());
    ASSERT_EQ(1, boxes.size()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(box(0).startsWith(QStringLiteral("No usable neutral patch"))) << box(0).toStdString();
    // The message waits with the viewer rendering again and the cursor back.
    EXPECT_EQ(QList<bool>{false}, pausedAtBox);
    EXPECT_EQ(QList<bool>{false}, waitingAtBox);
    EXPECT_EQ(QStringLiteral("Marked"), imageProfile().info().make);
    EXPECT_EQ(active, activeRaster());
}

// Fit errors leave the build standing: they are listed on one page, which
// waits once the viewer renders again and the wait cursor is gone. Here a
// chart whose sensor set names none of its patches gives the response fit
// of two shots far apart in exposure nothing to fit.
TEST_F(ProfilerBuild, FitErrorsAreListedOnceTheViewerRendersAgain)
{
    QString text = gridChartText(QStringLiteral("Chart s"));
    text.insert(text.indexOf(QLatin1Char('\n')) + 1, QStringLiteral("sprof: [Nothing]\n"));
    {
        QFile file(path(QStringLiteral("charts/s.chartdef")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    dialog->chartControl()->setCurrentIndex(3);
    ASSERT_EQ(QStringLiteral("Chart s"), dialog->tool()->chart()->name());
    dialog->buildButton()->click();
    ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    dialog->yesButtonClicked();
    ASSERT_FALSE(dialog->isVisible());

    // The same chart a little over two stops darker, from another file.
    DngFixture dark = shotFixture();
    dark.value = [](int row, int column, int) {
        return uint16_t(512 + (chartShotValue(row, column, 0) - 512) / 5);
    };
    const QString darkFile = path(QStringLiteral("shots/dark.dng"));
    ASSERT_TRUE(dark.write(darkFile));
    viewer->setImage(KsImageRef());
    image = KsImageRef(new KsImage);
    image->openFile(darkFile, -1, nullptr, nullptr);
    {
        KsReadLocker locker(image->lock());
        base = image->activeLayer()->baseRaster();
    }
    viewer->setImage(image);
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    EXPECT_EQ(1, dialog->actionControl()->currentIndex()) << "extend";
    dialog->chartControl()->setCurrentIndex(3);
    boxes.clear();
    pausedAtBox.clear();
    waitingAtBox.clear();
    dialog->buildButton()->click();
    EXPECT_TRUE(dialog->isBuilt());
    EXPECT_EQ(2, dialog->sensorProfile()->dataSetCount());
    const int page = int(std::find_if(boxes.begin(), boxes.end(),
                                      [](const QString& b) { return b.contains(QLatin1String("*** ERRORS:")); }) -
                         boxes.begin());
    ASSERT_LT(page, boxes.size()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(boxes[page].contains(QStringLiteral("No usable patch values for a response curve.")))
        << boxes[page].toStdString();
    EXPECT_FALSE(pausedAtBox[page]);
    EXPECT_FALSE(waitingAtBox[page]);
}

TEST_F(ProfilerBuild, AMeasuredWhitePointKeepsItsTemperature)
{
    dialog->profileIlluminant(nullptr, image.get(), base, viewer.get());
    dialog->lightControl()->setCurrentIndex(3);
    dialog->whitePointControl()->setCurrentIndex(1);
    dialog->temperatureControl()->setText(QStringLiteral("4500"));
    dialog->buildButton()->click();
    ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    const KsIllumProfile* light = dialog->workingProfile().findIllumProfileOfType(1);
    ASSERT_TRUE(light);
    const KsPixelXYZ expected = ksTemperatureToXYZ(4500.0f);
    EXPECT_TRUE(light->info().hasWhite());
    EXPECT_NEAR(expected.X, light->info().white().X, 1e-3f);
    EXPECT_NEAR(expected.Z, light->info().white().Z, 1e-3f);
    EXPECT_EQ(QStringLiteral("shot.dng"), light->dataSet(0)->sourceName());
}

TEST_F(ProfilerBuild, SaveExitWritesTheBuiltSensorProfileAndReopeningOffersExtend)
{
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    dialog->buildButton()->click();
    ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    dialog->yesButtonClicked();
    EXPECT_FALSE(dialog->isVisible());
    KsCameraProfile written;
    written.load(cameraInfo().installPath(), QString(), 2);
    ASSERT_EQ(1, written.sensorProfileCount());
    EXPECT_EQ(1, written.sensorProfileAt(0)->dataSetCount());
    EXPECT_EQ(1, written.sensorProfileAt(0)->info().megapixels);

    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    EXPECT_EQ((QStringList{QStringLiteral("Replace ISO 0 profile"), QStringLiteral("Extend ISO 0 profile")}),
              rows(dialog->actionControl()));
    EXPECT_EQ(1, dialog->actionControl()->currentIndex());
    // Extending from the same image asks first; Cancel builds nothing.
    answer = KsDialog::Cancel;
    boxes.clear();
    dialog->buildButton()->click();
    EXPECT_EQ(QStringLiteral("The profile already contains measurements from image 'shot.dng'.  Do you want to "
                             "replace the previous measurements?"),
              box(0));
    EXPECT_FALSE(dialog->isBuilt());
    EXPECT_TRUE(dialog->isVisible());
    answer = KsDialog::Yes;
}

namespace {

// The dialog over the ColorChecker shot with a known answer (see
// SyntheticChartShot), the chart's corners stored where the tool finds
// them, and the program's ColorChecker among the chart definitions.
class ProfilerChartShot : public ProfilerDialog
{
protected:
    void SetUp() override
    {
        ProfilerDialog::SetUp();
        // The program's own ColorChecker joins the test's charts.
        ASSERT_TRUE(QFile::copy(shippedColorChecker(), path(QStringLiteral("charts/colorchecker.chartdef"))));
        shot.storeCorners();
    }
    DngFixture shotFixture() const override { return shot.fixture(); }

    KsCameraProfile imageProfileCopy() const
    {
        KsReadLocker locker(image->lock());
        return KsCameraProfile(image->cameraProfile(locker));
    }
    // Picks the chart by its name in the combo, as a user would.
    void pickChart(const QString& name)
    {
        const int row = rows(dialog->chartControl()).indexOf(name);
        ASSERT_GE(row, 0) << rows(dialog->chartControl()).join(QLatin1Char(',')).toStdString();
        dialog->chartControl()->setCurrentIndex(row);
        ASSERT_TRUE(dialog->tool()->chart());
        ASSERT_EQ(name, dialog->tool()->chart()->name());
    }

    // The build's camera profile and sensor profile against what the shot
    // was made of: the camera matrix and white balance, the published
    // colours of the patches and the noise.
    void expectTheShotsAnswer(const KsCameraProfile& profile)
    {
        // The XYZ-to-camera matrix: the camera's on the pipeline's scale, the
        // green channel of the D50 white at 256, within 0.1 (4e-4 of that: the
        // DNG holds the matrix as rationals).
        float m[9];
        shot.cameraMatrix(m);
        const KsPixelXYZ d50 = whitePointD50();
        const float green = m[3] * d50.X + m[4] * d50.Y + m[5] * d50.Z;
        const KsMatrix inferred = profile.xyzToCameraMatrix();
        float matrixError = 0.0f;
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(256.0f * m[i] / green, inferred(i / 3, i % 3), 0.1f) << "entry " << i;
            matrixError = std::max(matrixError, std::fabs(256.0f * m[i] / green - inferred(i / 3, i % 3)));
        }
        // Its white balance: the camera's response to D50, green first.
        const KsPixel balance = profile.whiteBalance();
        EXPECT_NEAR(shot.whiteBalance[0], balance.g / balance.r, 2e-3f);
        EXPECT_NEAR(shot.whiteBalance[2], balance.g / balance.b, 2e-3f);

        // The patches developed: the profile's linearised measurement taken to
        // XYZ by the profile, at the exposure that best matches the references'
        // luminance, against the published values.
        const KsSensorProfile* sensor = dialog->sensorProfile();
        ASSERT_TRUE(sensor);
        ASSERT_EQ(1, sensor->dataSetCount());
        const QVector<KsColorSample>& patches = sensor->dataSet(0)->patches();
        ASSERT_EQ(24, patches.size());
        // Patches driven into the raw white level are clipped, in the data
        // set and on the chart the tool shows, and are not developed.
        std::vector<KsPixel> developed;
        double yy = 0.0, yr = 0.0;
        int counted = 0;
        for (int i = 0; i < 24; ++i) {
            const ColorCheckerPatch& p = colorCheckerPatches()[i];
            ASSERT_EQ(QLatin1String(p.name), patches[i].name());
            const bool clipped = isLeftOut(i);
            EXPECT_EQ(clipped, patches[i].isClipped()) << p.name;
            EXPECT_EQ(!clipped, patches[i].isUsable()) << p.name;
            EXPECT_EQ(clipped, dialog->tool()->chart()->sample(i).isClipped()) << p.name;
            developed.push_back(profile.cameraToXYZ(patches[i].linearized()));
            if (clipped)
                continue;
            yy += double(developed.back().g) * developed.back().g;
            yr += double(developed.back().g) * KsPixelLab(p.L, p.a, p.b).toXYZ(d50).Y;
            ++counted;
        }
        const float scale = float(yr / yy);
        float sum = 0.0f, largest = 0.0f;
        for (int i = 0; i < 24; ++i) {
            if (isLeftOut(i))
                continue;
            const ColorCheckerPatch& p = colorCheckerPatches()[i];
            const KsPixel& x = developed[size_t(i)];
            const KsPixelLab lab(KsPixelXYZ(x.r * scale, x.g * scale, x.b * scale), d50);
            const float e = ksDeltaE2000(KsPixelLab(p.L, p.a, p.b), lab);
            EXPECT_LT(e, 1.0f) << p.name;
            sum += e;
            largest = std::max(largest, e);
        }
        std::printf("chart shot %d x %d: mean dE2000 %.3f, largest %.3f\n", shot.width, shot.height,
                    double(sum / float(counted)), double(largest));
        EXPECT_LT(sum / float(counted), 2.0f);

        // The noise model against the shot's: on the raw scale of 256 over the
        // raw range, sigma^2 = level / (g k) + (r / k)^2 with k = range / 256,
        // g electrons per raw unit and r the read noise. The profile measures
        // the deviation of a high-pass residual in the quietest blocks of each
        // level, a few per cent below the whole noise: the fitted table stays
        // within 10 % of the model at every measured level above 1 (below it
        // the raw values are cut at black and the noise looks smaller).
        // Every block measured lies on the chart: its centre, carried from
        // the photosites to the image, inside the chart's bounding box.
        const KsNoiseProfile& noise = sensor->noiseProfile();
        EXPECT_TRUE(noise.isValid());
        const KsRectF onChart =
            KsPolygon(shot.corners[0], shot.corners[1], shot.corners[2], shot.corners[3]).boundingRect();
        const float k = float(shot.white - shot.black) / 256.0f;
        float lowest = 2.0f, highest = 0.0f;
        for (int c = 0; c < 3; ++c) {
            int counted = 0;
            for (const KsNoiseProfileSample& s : noise.samples(c)) {
                const KsPointF centre(0.5f * float(s.block.left + s.block.right) * shot.pixelAspect,
                                      0.5f * float(s.block.top + s.block.bottom));
                EXPECT_TRUE(onChart.contains(centre)) << "channel " << c << " block at " << centre.x << ", "
                                                      << centre.y;
                if (s.level < 1.0f)
                    continue;
                const float expected =
                    std::sqrt(s.level / (shot.electronsPerUnit * k) + shot.readNoise * shot.readNoise / (k * k));
                const float ratio = noise.lut(c)(16.0f * std::sqrt(s.level)) / expected;
                EXPECT_NEAR(1.0f, ratio, 0.1f) << "channel " << c << " level " << s.level;
                lowest = std::min(lowest, ratio);
                highest = std::max(highest, ratio);
                ++counted;
            }
            EXPECT_GE(counted, 10) << "channel " << c;
        }
        std::printf("chart shot: matrix within %.4f, noise table %.3f to %.3f of the model\n", double(matrixError),
                    double(lowest), double(highest));
    }

    bool isDrivenToWhite(int patch) const
    {
        return std::find(shot.clippedPatches.begin(), shot.clippedPatches.end(), patch) != shot.clippedPatches.end();
    }

    // Driven to white, or its sample area not wholly on the image.
    bool isLeftOut(int patch) const
    {
        return isDrivenToWhite(patch) ||
               std::find(offImagePatches.begin(), offImagePatches.end(), patch) != offImagePatches.end();
    }

    SyntheticChartShot shot;
    std::vector<int> offImagePatches;
};

QByteArray sensorBytes(const KsSensorProfile& sensor)
{
    KsMemoryStream out;
    sensor.write(out, true);
    return QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
}

} // namespace

TEST_F(ProfilerChartShot, TheBuiltProfileDevelopsTheChartAsShotAndKeepsItsNoise)
{
    QSignalSpy changed(image.get(), &KsImageCore::cameraProfileChanged);
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    pickChart(QStringLiteral("ColorChecker 24"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(shot.corners[i].x, dialog->tool()->chart()->corner(i).x) << i;
        EXPECT_FLOAT_EQ(shot.corners[i].y, dialog->tool()->chart()->corner(i).y) << i;
    }
    EXPECT_EQ((QStringList{QStringLiteral("Create ISO 100 profile"), QStringLiteral("Extend ISO 100 profile")}),
              rows(dialog->actionControl()));
    EXPECT_EQ(0, dialog->actionControl()->currentIndex());
    boxes.clear();
    dialog->buildButton()->click();
    ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(1, boxes.size()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QStringLiteral("A builtin Daylight profile was located and added."), box(0));
    EXPECT_GE(changed.count(), 1);
    const KsCameraProfile profile = imageProfileCopy();

    expectTheShotsAnswer(profile);

    // Save/Exit writes the profile; read back, its sensor profile is the
    // one built, data sets and noise samples included.
    ASSERT_TRUE(dialog->sensorProfile());
    const QByteArray built = sensorBytes(*dialog->sensorProfile());
    dialog->yesButtonClicked();
    EXPECT_FALSE(dialog->isVisible());
    const QString written = cameraInfo().installPath();
    EXPECT_TRUE(written.startsWith(profileDir())) << written.toStdString();
    EXPECT_TRUE(written.endsWith(QLatin1String(".PROF"), Qt::CaseInsensitive)) << written.toStdString();
    KsCameraProfile read;
    read.load(written, QString(), 2);
    ASSERT_EQ(1, read.sensorProfileCount());
    EXPECT_EQ(100, read.sensorProfileAt(0)->info().iso);
    EXPECT_EQ(built, sensorBytes(*read.sensorProfileAt(0)));

    // Opened again, the dialog offers to replace or extend the ISO 100
    // profile, extending first.
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    EXPECT_EQ((QStringList{QStringLiteral("Replace ISO 100 profile"), QStringLiteral("Extend ISO 100 profile")}),
              rows(dialog->actionControl()));
    EXPECT_EQ(1, dialog->actionControl()->currentIndex());
}

namespace {

// The same shot from photosites half again as wide as high, which the image
// stretches to square pixels: 800 x 800 photosites make the 1200 x 800
// image, and the chart and its noise are measured on the photosites that
// lie under the chart's place in the image.
class ProfilerStretchedChartShot : public ProfilerChartShot
{
protected:
    void SetUp() override
    {
        shot.pixelAspect = 1.5f;
        ProfilerChartShot::SetUp();
    }
};

} // namespace

TEST_F(ProfilerStretchedChartShot, TheChartIsMeasuredWhereTheImageShowsIt)
{
    {
        KsReadLocker locker(image->lock());
        ASSERT_EQ(1200, base->levelWidth(0));
        ASSERT_EQ(800, base->levelHeight(0));
    }
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    pickChart(QStringLiteral("ColorChecker 24"));
    dialog->buildButton()->click();
    ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    expectTheShotsAnswer(imageProfileCopy());
}

namespace {

// The same shot with its white patch (D01) driven into the raw white level,
// where the raw planes stop: a single shot shows no compression for the
// fits to find a clip point by.
class ProfilerClippedChartShot : public ProfilerChartShot
{
protected:
    void SetUp() override
    {
        shot.clippedPatches = {18};
        ProfilerChartShot::SetUp();
    }

    // The image written and opened again from the shot as it is now, in a
    // new viewer and dialog.
    void reopenShot()
    {
        if (dialog->isVisible())
            dialog->cancelButtonClicked();
        dialog.reset();
        viewer.reset();
        image = KsImageRef();
        ASSERT_TRUE(shot.fixture().write(imageFile));
        image = KsImageRef(new KsImage);
        image->openFile(imageFile, -1, nullptr, nullptr);
        {
            KsReadLocker locker(image->lock());
            base = image->activeLayer()->baseRaster();
        }
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        viewer->setImage(image);
        dialog = std::make_unique<KsProfilerDialog>();
    }

    // Lays the chosen chart over the shot before a build; the tool's own
    // placement by default.
    virtual void placeChart() {}

    // Builds the custom light "Lamp" on the shot; its colour matrix.
    KsMatrix buildLight()
    {
        dialog->profileIlluminant(nullptr, image.get(), base, viewer.get());
        pickChart(QStringLiteral("ColorChecker 24"));
        placeChart();
        dialog->lightControl()->setCurrentIndex(1);
        dialog->nameControl()->setText(QStringLiteral("Lamp"));
        dialog->buildButton()->click();
        EXPECT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
        KsReadLocker locker(image->lock());
        const KsIllumProfile* light = image->cameraProfile(locker).findIllumProfile(100, QStringLiteral("Lamp"));
        EXPECT_TRUE(light);
        return light ? light->matrixTransform() : KsMatrix(3, 3);
    }
};

} // namespace

TEST_F(ProfilerClippedChartShot, APatchAtTheRawWhiteLevelIsClippedAndLeftOutOfTheFits)
{
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    pickChart(QStringLiteral("ColorChecker 24"));
    dialog->buildButton()->click();
    ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(dialog->sensorProfile());
    ASSERT_EQ(1, dialog->sensorProfile()->dataSetCount());
    const KsProfileDataSet& set = *dialog->sensorProfile()->dataSet(0);
    EXPECT_GT(set.patches()[18].measured().g, 247.0f);
    EXPECT_EQ(256.0f, dialog->sensorProfile()->clipLevel(1));
    expectTheShotsAnswer(imageProfileCopy());

    // Stored with the profile, the shot keeps the levels its raw data
    // saturate at: rebuilt from the file, the patch is clipped again.
    QByteArray built = sensorBytes(*dialog->sensorProfile());
    KsMemoryStream in(built.data(), uint32_t(built.size()));
    KsSensorProfile read;
    read.read(in, true);
    ASSERT_EQ(1, read.dataSetCount());
    EXPECT_TRUE(read.build().isEmpty());
    EXPECT_TRUE(read.dataSet(0)->patches()[18].isClipped());
    EXPECT_FALSE(read.dataSet(0)->patches()[17].isClipped());
}

// A light source built on the shot: the patch is clipped on the tool's chart
// and in the light's data set, and the colour matrix fitted without it is
// the one fitted on the same shot with nothing clipped.
TEST_F(ProfilerClippedChartShot, TheLightSourceFitLeavesTheClippedPatchOut)
{
    const KsMatrix clipped = buildLight();
    EXPECT_TRUE(dialog->tool()->chart()->sample(18).isClipped());
    EXPECT_FALSE(dialog->tool()->chart()->sample(17).isClipped());
    {
        KsReadLocker locker(image->lock());
        const KsIllumProfile* light = image->cameraProfile(locker).findIllumProfile(100, QStringLiteral("Lamp"));
        ASSERT_TRUE(light);
        ASSERT_EQ(1, light->dataSetCount());
        EXPECT_TRUE(light->dataSet(0)->patches()[18].isClipped());
    }

    shot.clippedPatches.clear();
    reopenShot();
    const KsMatrix unclipped = buildLight();
    EXPECT_FALSE(dialog->tool()->chart()->sample(18).isClipped());
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(unclipped(i / 3, i % 3), clipped(i / 3, i % 3), 2e-3f) << "entry " << i;
}

namespace {

// The same shot with the chart's bottom-left corner beyond the image's left
// edge: its white patch (D01) lies wholly off the image, the sample areas of
// the two next to it leave it.
class ProfilerOffImageChartShot : public ProfilerClippedChartShot
{
protected:
    void SetUp() override
    {
        shot.corners[3] = KsPointF(-300.0f, 640.0f);
        offImagePatches = {12, 18, 19};
        ProfilerChartShot::SetUp();
    }

    // The tool keeps its corners on the image: the shot's placement is
    // given to the chart.
    void placeChart() override
    {
        dialog->tool()->chart()->setCorners(shot.corners[0], shot.corners[1], shot.corners[2], shot.corners[3]);
    }
};

} // namespace

// Those three patches are clipped and stay out of every fit, also when the
// stored profile is built again, and the profile is the whole chart's.
TEST_F(ProfilerOffImageChartShot, PatchesOffTheImageStayOutOfTheFits)
{
    dialog->profileSensor(nullptr, image.get(), base, viewer.get());
    pickChart(QStringLiteral("ColorChecker 24"));
    placeChart();
    KsColorChart* chart = dialog->tool()->chart();
    for (int i = 0; i < 24; ++i) {
        const KsRectF area = chart->sample(i).innerPolygon().boundingRect();
        const bool inside = area.x1 >= 0.0f && area.y1 >= 0.0f && area.x2 <= 1200.0f && area.y2 <= 800.0f;
        ASSERT_EQ(!isLeftOut(i), inside) << i;
    }
    ASSERT_LT(chart->sample(18).bounds().x2, 0.0f);
    dialog->buildButton()->click();
    ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
    expectTheShotsAnswer(imageProfileCopy());

    // Rebuilt from the stored profile, the patches stay out.
    QByteArray built = sensorBytes(*dialog->sensorProfile());
    KsMemoryStream in(built.data(), uint32_t(built.size()));
    KsSensorProfile read;
    read.read(in, true);
    ASSERT_EQ(1, read.dataSetCount());
    EXPECT_TRUE(read.build().isEmpty());
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(isLeftOut(i), read.dataSet(0)->patches()[i].isClipped()) << i;
}

// A light source built on the shot leaves the three patches out: its colour
// matrix is the one fitted on the whole chart.
TEST_F(ProfilerOffImageChartShot, TheLightSourceFitLeavesThePatchesOffTheImageOut)
{
    const KsMatrix cut = buildLight();
    {
        KsReadLocker locker(image->lock());
        const KsIllumProfile* light = image->cameraProfile(locker).findIllumProfile(100, QStringLiteral("Lamp"));
        ASSERT_TRUE(light);
        ASSERT_EQ(1, light->dataSetCount());
        for (int i : offImagePatches)
            EXPECT_TRUE(light->dataSet(0)->patches()[i].isClipped()) << i;
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(isLeftOut(i), dialog->tool()->chart()->sample(i).isClipped()) << i;
    }

    shot.corners[3] = SyntheticChartShot().corners[3];
    offImagePatches.clear();
    reopenShot();
    const KsMatrix whole = buildLight();
    for (int i = 0; i < 24; ++i)
        ASSERT_FALSE(dialog->tool()->chart()->sample(i).isClipped()) << i;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(whole(i / 3, i % 3), cut(i / 3, i % 3), 2e-3f) << "entry " << i;
}

namespace {

// The ColorChecker shots among the sample raw files. Each holds part of
// the chart, upright: the corners (top-left, top-right, bottom-right,
// bottom-left, image pixels) are where the outer edges of the 6 x 4 patch
// grid lie, found on renderings of the shots, some of them beyond the
// image.
struct RealChartShot
{
    const char* file;
    float corners[4][2];
};
const RealChartShot kRealChartShots[] = {
    // Rows 2 to 4 and columns 1 to 5 of the chart, the fifth cut by the
    // right edge; a greenish light.
    {"raw/Canon/PowerShot_G2_CRW_0305.CRW",
     {{301.0f, -520.0f}, {3106.0f, -555.0f}, {3100.0f, 1282.0f}, {295.0f, 1317.0f}}},
    // Rows 1 to 4 and columns 2 to 6, the first row and the second
    // column cut by the image's edges.
    {"raw/Kodak/DC120_P003908.KDC", {{-209.0f, -132.0f}, {792.0f, -132.0f}, {792.0f, 539.0f}, {-209.0f, 539.0f}}},
};

// The dialog over each real shot in turn, with the ColorChecker among the
// chart definitions.
class ProfilerRealShots : public ProfilerChartShot
{
protected:
    // Opens the shot in the viewer and the dialog in sensor mode over it,
    // the ColorChecker placed at the shot's corners; the patches whose
    // sample area leaves the image are the measurement's to leave out.
    void openShot(const QString& file, const RealChartShot& shot)
    {
        if (dialog->isVisible())
            dialog->cancelButtonClicked();
        image = KsImageRef(new KsImage);
        image->openFile(file, -1, nullptr, nullptr);
        ASSERT_TRUE(image->isRaw()) << file.toStdString();
        {
            KsReadLocker locker(image->lock());
            base = image->activeLayer()->baseRaster();
            width = base->levelWidth(0);
            height = base->levelHeight(0);
        }
        viewer->setImage(image);
        dialog->profileSensor(nullptr, image.get(), base, viewer.get());
        pickChart(QStringLiteral("ColorChecker 24"));
        // The tool keeps its corners on the image; these shots need the
        // chart's grid beyond it, so the placement is given to the chart.
        KsColorChart* chart = dialog->tool()->chart();
        chart->setCorners(KsPointF(shot.corners[0][0], shot.corners[0][1]),
                          KsPointF(shot.corners[1][0], shot.corners[1][1]),
                          KsPointF(shot.corners[2][0], shot.corners[2][1]),
                          KsPointF(shot.corners[3][0], shot.corners[3][1]));
    }

    int width = 0;
    int height = 0;
};

// The mean and largest ΔE2000 of the usable patches developed by the
// profile after a white balance on the grey patches: per camera channel
// the gain that best takes the measured greys to the camera values of
// their references (the exposure rides along).
void developedError(const KsCameraProfile& profile, const QVector<KsColorSample>& patches, float& mean,
                    float& largest, int& counted)
{
    const KsPixelXYZ d50 = whitePointD50();
    double num[3] = {0, 0, 0}, den[3] = {0, 0, 0};
    for (const KsColorSample& s : patches) {
        if (!s.isUsable() || !s.isNeutral())
            continue;
        const KsPixelXYZ ref = s.referenceLab().toXYZ(d50);
        const KsPixel camera = profile.xyzToCamera(KsPixel(ref.X, ref.Y, ref.Z, 256.0f));
        const float target[3] = {camera.r, camera.g, camera.b};
        const float measured[3] = {s.linearized().r, s.linearized().g, s.linearized().b};
        for (int c = 0; c < 3; ++c) {
            num[c] += double(target[c]) * measured[c];
            den[c] += double(measured[c]) * measured[c];
        }
    }
    mean = largest = 0.0f;
    counted = 0;
    if (!(den[0] > 0.0 && den[1] > 0.0 && den[2] > 0.0))
        return;
    const float gain[3] = {float(num[0] / den[0]), float(num[1] / den[1]), float(num[2] / den[2])};
    float sum = 0.0f;
    for (const KsColorSample& s : patches) {
        if (!s.isUsable())
            continue;
        const KsPixel& l = s.linearized();
        const KsPixel x = profile.cameraToXYZ(KsPixel(l.r * gain[0], l.g * gain[1], l.b * gain[2], 256.0f));
        const float e = ksDeltaE2000(s.referenceLab(), KsPixelLab(KsPixelXYZ(x.r, x.g, x.b), d50));
        std::printf("  %s: dE2000 %.2f\n", qPrintable(s.name()), double(e));
        sum += e;
        largest = std::max(largest, e);
        ++counted;
    }
    mean = counted > 0 ? sum / float(counted) : 0.0f;
}

} // namespace

// A smoke test on real shots: the build succeeds and the developed
// patches stay near the published values (a loose bound: the shots'
// lights are not D50, the cameras' matrices are the program's built-in
// ones, and the chart's print has aged).
TEST_F(ProfilerRealShots, SensorBuildsOnTheSampleChartShotsDevelopTheChart)
{
    for (const RealChartShot& shot : kRealChartShots) {
        const QString file = ksSamplePath(QLatin1String(shot.file));
        if (!QFileInfo::exists(file)) {
            std::printf("skipped, sample missing: %s\n", qPrintable(file));
            continue;
        }
        SCOPED_TRACE(shot.file);
        openShot(file, shot);
        boxes.clear();
        dialog->buildButton()->click();
        ASSERT_TRUE(dialog->isBuilt()) << boxes.join(QLatin1Char('\n')).toStdString();
        const KsSensorProfile* sensor = dialog->sensorProfile();
        ASSERT_TRUE(sensor);
        ASSERT_EQ(1, sensor->dataSetCount());
        float mean = 0.0f, largest = 0.0f;
        int counted = 0;
        std::printf("%s (%d x %d):\n", shot.file, width, height);
        developedError(imageProfileCopy(), sensor->dataSet(0)->patches(), mean, largest, counted);
        std::printf("%s: %d patches, mean dE2000 %.2f, largest %.2f\n", shot.file, counted, double(mean),
                    double(largest));
        EXPECT_GE(counted, 10);
        EXPECT_LT(mean, 10.0f);
        dialog->cancelButtonClicked();
    }
}
