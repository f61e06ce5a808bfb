// Shows the profiler's dialogs on the display it is given (Xvfb in the
// tests) with synthesized profiles: the noise, sensor and light-source
// inspectors, the profile browser in both of its modes, and the profiler
// dialog in both of its modes beside its chart tool on a synthesized chart
// shot. Each dialog is captured with ImageMagick's import while its modal
// run goes on; one line per capture is written.
#include "profiler/ProfilerTestApp.h"
#include "profiler/ShippedCharts.h"
#include "profiler/SyntheticChartShot.h"

#include "app/KsProcessSetup.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "editor/KsRasterViewer.h"
#include "formats/imageio/DngFixture.h"
#include "formats/metadata/KsMetadata.h"
#include "image/document/KsImage.h"
#include "image/viewport/KsViewport.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/profiles/KsColorChart.h"
#include "profiler/KsIllumInspector.h"
#include "profiler/KsNoiseInspector.h"
#include "profiler/KsProfileBrowser.h"
#include "profiler/KsProfilerDialog.h"
#include "profiler/KsProfilerTool.h"
#include "profiler/KsSensorInspector.h"
#include "raster/KsLayer.h"
#include "raster/KsTileCache.h"
#include "support/StillScreen.h"
#include "widgets/KsLineEditControl.h"
#include "widgets/KsListWidget.h"
#include "widgets/KsPushButton.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTextStream>

#include <qwt_plot.h>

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
// viewer) and captures it once the viewer has rendered its tiles.
bool captureScreen(KsRasterViewer& viewer, QWidget* dialog, const QString& file)
{
    for (QWidget* w : {static_cast<QWidget*>(&viewer), dialog})
        if (!QTest::qWaitForWindowExposed(w, 10000))
            return false;
    // The rendered tiles arrive while events are handled; a build makes the
    // viewer render the whole image again with the new profile.
    if (!QTest::qWaitFor([&viewer] { return !viewer.viewport()->isBusy(); }, 30000))
        std::fprintf(stderr, "the viewer still renders before %s\n", qPrintable(file));
    return grabScreen(file);
}

// The pixels of the capture inside the widget that look like the colour of
// a curve: that channel strong, the other two weak.
int curvePixels(const QString& file, const QWidget* widget, int channel)
{
    const QImage shot(file);
    const QRect area = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) & shot.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const int v[3] = {c.red(), c.green(), c.blue()};
            if (v[channel] > 150 && v[(channel + 1) % 3] < 110 && v[(channel + 2) % 3] < 110)
                ++count;
        }
    return count;
}

// "Inspect profile" after the sensor build: the sensor inspector on its
// response curves, captured; one line gives the number of curve-coloured
// pixels inside the plot's canvas (a single shot leaves the fitted curves
// linear, the same for every channel, so green, drawn last, covers the
// other two).
bool captureBuiltSensorCurves(KsProfilerDialog& dialog, const QString& file)
{
    bool ok = false;
    KsDialog::setModalAnswer([&](QDialog* d) {
        if (auto* inspector = qobject_cast<KsSensorInspector*>(d)) {
            capture(d, file);
            out() << file << " curve pixels " << curvePixels(file, inspector->plot()->canvas(), 1) << '\n';
            out().flush();
            ok = true;
        }
        return finish(d, KsDialog::Yes);
    });
    dialog.inspectProfile();
    KsDialog::setModalAnswer([](QDialog* d) { return finish(d, KsDialog::Yes); });
    return ok;
}

// The profiler dialog in both modes beside the chart tool on the
// synthesized ColorChecker shot, each after a build: one patch excluded
// (the purple, B04) and one clipped (the white, D01, driven into the raw
// white level and shown as the tool shows a clipped measurement).
bool captureProfilerDialog(const QString& outDir, const QString& shot)
{
    initXmpToolkit();
    // The charts that come with the program, from beside it.
    KsProfilerDialog::setChartDirectory(programChartDirectory());
    SyntheticChartShot chartShot;
    chartShot.clippedPatches = {18};
    chartShot.storeCorners();
    const QString file = outDir + QStringLiteral("/profiler_screen_shot.dng");
    if (!chartShot.fixture().write(file))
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
            if (KsColorChart* c = dialog.tool()->chart())
                c->sample(9).setExcluded(true);
            if (!mode.sensor)
                dialog.nameControl()->setText(QStringLiteral("Studio"));
            dialog.buildButton()->click();
            if (!dialog.isBuilt()) {
                std::fprintf(stderr, "the %s build failed\n", mode.name);
                ok = false;
            }
            // The white patch lies at the raw white level; the tool marks a
            // patch clipped when its measurement has a negative channel.
            if (KsColorChart* c = dialog.tool()->chart())
                c->sample(18).setMeasured(KsPixel(256.0f, -1.0f, 256.0f, 256.0f));
            viewer.displayWidget()->update();
            ok = captureScreen(viewer, &dialog, shot.arg(QLatin1String(mode.name))) && ok;
            if (mode.sensor)
                ok = captureBuiltSensorCurves(dialog, shot.arg(QStringLiteral("sensor_built"))) && ok;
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
