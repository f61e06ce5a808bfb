// Shows the profiler's dialogs on the display it is given (Xvfb in the
// tests) with synthesized profiles: the noise, sensor and light-source
// inspectors, the profile browser in both of its modes, and the profiler
// dialog in both of its modes beside its chart tool on a chart shot. Each dialog is
// captured with ImageMagick's import while its modal run goes on; one line
// per capture is written.
#include "profiler/ProfilerTestApp.h"

#include "app/KsProcessSetup.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "editor/KsRasterViewer.h"
#include "formats/imageio/DngFixture.h"
#include "formats/metadata/KsMetadata.h"
#include "image/KsImage.h"
#include "profiler/KsIllumInspector.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/profiles/KsColorChart.h"
#include "profiler/KsNoiseInspector.h"
#include "profiler/KsProfileBrowser.h"
#include "profiler/KsProfilerDialog.h"
#include "profiler/KsProfilerTool.h"
#include "raster/KsLayer.h"
#include "profiler/KsSensorInspector.h"
#include "raster/KsTileCache.h"
#include "support/StillScreen.h"
#include "widgets/KsListWidget.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Waits until the shown windows have painted (the screen stops changing)
// and captures the screen into the file.
bool grabScreen(const QString& file)
{
    if (!ksWaitForStillScreen())
        std::fprintf(stderr, "the screen still changes before %s\n", qPrintable(file));
    const bool ok =
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}) == 0;
    if (ok)
        out() << file << '\n';
    out().flush();
    return ok;
}

// Shows the dialog, lets it paint and captures the screen into the file.
bool capture(QDialog* dialog, const QString& file)
{
    dialog->resize(dialog->size().expandedTo(QSize(760, 520)));
    dialog->move(30, 30);
    dialog->show();
    return QTest::qWaitForWindowExposed(dialog, 10000) && grabScreen(file);
}

// Shows the screen as it is now (the modeless profiler dialog beside the
// viewer) and captures it.
bool captureScreen(QWidget* first, QWidget* second, const QString& file)
{
    for (QWidget* w : {first, second})
        if (!QTest::qWaitForWindowExposed(w, 10000))
            return false;
    // The rendered tiles arrive while events are handled.
    return grabScreen(file);
}

// A 1200 x 800 raw shot of the grid chart at its default place.
uint16_t chartShot(int row, int column, int)
{
    const float u = (float(column) / 1200.0f - 0.15f) / 0.7f;
    const float v = (float(row) / 800.0f - 0.15f) / 0.7f;
    float level = 0.05f;
    if (u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f)
        level = 0.9f - 0.15f * float(int(u * 6.0f)) + 0.02f * float(int(v * 4.0f));
    const float gain = (row % 2 == 0 && column % 2 == 0) ? 0.6f : (row % 2 == 1 && column % 2 == 1) ? 0.8f : 1.0f;
    return uint16_t(512 + int(level * gain * 12000.0f));
}

// The profiler dialog in both modes beside the chart tool, one patch
// excluded and one clipped.
bool captureProfilerDialog(const QString& outDir, const QString& shot)
{
    initXmpToolkit();
    const QString charts = outDir + QStringLiteral("/profiler_screen_charts");
    QDir(charts).removeRecursively();
    QDir().mkpath(charts);
    QFile chart(charts + QStringLiteral("/grid.chartdef"));
    if (!chart.open(QIODevice::WriteOnly))
        return false;
    chart.write(gridChartText(QStringLiteral("Grid chart")).toUtf8());
    chart.close();
    KsProfilerDialog::setChartDirectory(charts);
    DngFixture fixture;
    fixture.width = 1200;
    fixture.height = 800;
    fixture.value = &chartShot;
    const QString file = outDir + QStringLiteral("/profiler_screen_shot.dng");
    if (!fixture.write(file))
        return false;
    KsImageRef image(new KsImage);
    image->openFile(file, -1, nullptr, nullptr);
    KsRaster* base = nullptr;
    {
        KsReadLocker locker(image->lock());
        base = image->activeLayer()->baseRaster();
    }
    bool ok = true;
    // The viewer renders on the pool.
    KsWorkPool::instance()->setThreadCount(2, false);
    {
        KsRasterViewer viewer;
        viewer.displayWidget()->setFixedSize(760, 520);
        viewer.move(10, 10);
        viewer.show();
        viewer.setActive(true);
        viewer.setImage(image);
        KsProfilerDialog dialog;
        KsDialog::setModalAnswer([](QDialog* d) { return finish(d, KsDialog::Yes); });
        const struct
        {
            const char* name;
            bool sensor;
        } modes[] = {{"dialog_sensor", true}, {"dialog_light", false}};
        for (const auto& mode : modes) {
            if (mode.sensor)
                dialog.profileSensor(nullptr, image.get(), base, &viewer);
            else
                dialog.profileIlluminant(nullptr, image.get(), base, &viewer);
            dialog.move(800, 40);
            if (KsColorChart* c = dialog.tool()->chart()) {
                c->sample(3).setExcluded(true);
                c->sample(9).setMeasured(KsPixel(40.0f, -1.0f, 40.0f, 256.0f));
            }
            viewer.displayWidget()->update();
            ok = captureScreen(&viewer, &dialog, shot.arg(QLatin1String(mode.name))) && ok;
            dialog.cancelButtonClicked();
        }
        KsDialog::setModalAnswer(nullptr);
    }
    KsProfilerDialog::setChartDirectory(QString());
    image = KsImageRef();
    KsWorkPool::instance()->stop();
    return ok;
}

void installProfiles()
{
    KsCameraProfile profile;
    profile.setInfo(cameraInfo(QStringLiteral("Canon"), QStringLiteral("EOS 5D Mark III"), QStringLiteral("DNG")));
    for (int iso : {100, 200, 1600})
        profile.appendSensorProfile(fullSensorProfile(iso));
    profile.appendIllumProfile(lightSource(2, QString()));
    profile.appendIllumProfile(lightSource(100, QStringLiteral("Studio"), 2));
    profile.save(profile.info().installPath(), false, false);
    KsCameraProfile other;
    other.setInfo(cameraInfo(QStringLiteral("Acme"), QStringLiteral("Snapper 5"), QStringLiteral("NEF")));
    other.appendSensorProfile(fullSensorProfile(100));
    other.save(other.info().installPath(), false, false);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: profiler_screen OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString shot = outDir + QStringLiteral("/profiler_%1_xvfb.png");
    QSettings().clear();
    ksRegisterLowerLibraries(outDir + QStringLiteral("/profiler_screen_profiles"));
    KsTileCache::configure(int64_t(64) << 20, 524288);
    QDir(KsCameraProfile::profileDirectory()).removeRecursively();
    installProfiles();
    bool ok = true;

    std::unique_ptr<KsSensorProfile> sensor(fullSensorProfile(400));
    {
        KsNoiseInspector inspector;
        KsDialog::setModalAnswer([&](QDialog* d) {
            ok = capture(d, shot.arg(QStringLiteral("noise"))) && ok;
            return finish(d, KsDialog::Yes);
        });
        inspector.inspect(nullptr, &sensor->noiseProfile());
    }
    {
        KsSensorInspector inspector;
        KsDialog::setModalAnswer([&](QDialog* d) {
            ok = capture(d, shot.arg(QStringLiteral("sensor"))) && ok;
            return finish(d, KsDialog::Yes);
        });
        inspector.inspect(nullptr, sensor.get(), KsSensorInspector::Response);
    }
    std::unique_ptr<KsIllumProfile> light(lightSource(100, QStringLiteral("Studio"), 2));
    light->dataSet(0)->patches()[3].setExcluded(true);
    light->dataSet(0)->patches()[8].setClipped(true);
    {
        KsIllumInspector inspector;
        KsDialog::setModalAnswer([&](QDialog* d) {
            ok = capture(d, shot.arg(QStringLiteral("light"))) && ok;
            return finish(d, KsDialog::Yes);
        });
        inspector.inspectDataSet(nullptr, light.get(), 0, nullptr);
    }
    {
        KsProfileBrowser browser;
        KsDialog::setModalAnswer([&](QDialog* d) {
            if (auto* b = qobject_cast<KsProfileBrowser*>(d)) {
                b->show();
                ok = QTest::qWaitForWindowExposed(b, 10000) && ok;
                pressRow(b->cameraList(), 1);
                pressRow(b->illumList(), 3);
                ok = capture(d, shot.arg(QStringLiteral("manage"))) && ok;
            }
            return finish(d, KsDialog::Yes);
        });
        browser.manageProfiles(nullptr);
    }
    {
        KsImageRef image(new KsImage);
        KsMetadata& md = image->metadataRecord();
        md.output.formatKey = QStringLiteral("DNG");
        md.tiff.Make.set(QStringLiteral("Canon"), 1);
        md.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 1);
        KsProfileBrowser browser;
        KsDialog::setModalAnswer([&](QDialog* d) {
            if (qobject_cast<KsProfileBrowser*>(d))
                ok = capture(d, shot.arg(QStringLiteral("select"))) && ok;
            return finish(d, KsDialog::Cancel);
        });
        KsCameraProfile chosen;
        browser.selectProfile(nullptr, *image, cameraInfo(QStringLiteral("Canon"), QStringLiteral("EOS 5D Mark III"),
                                                          QStringLiteral("DNG")),
                              chosen);
    }
    KsDialog::setModalAnswer(nullptr);
    ok = captureProfilerDialog(outDir, shot) && ok;
    return ok ? 0 : 1;
}
