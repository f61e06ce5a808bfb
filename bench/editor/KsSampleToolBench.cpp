// Latency of one sample-tool move (a 21 x 21 block through the raster
// chain, on the GUI thread) over a real photograph with noise reduction
// switched on: cold (every tile computed again) and warm (tiles cached).
#include "app/KsProcessSetup.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsSampleTool.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"
#include "raster/KsLayer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <benchmark/benchmark.h>

namespace {

// The macro must expand to a string literal, because the path is joined to it at compile time.
const char kPhoto[] = SORVANE_SAMPLES_DIR "/jpeg/Canon_5DMkIII__K6A7945.jpg";

struct SampleSetup
{
    // Members are destroyed in reverse order, so the viewer, a widget, is gone before the
    // QApplication, and the temporary folder is removed last.
    QTemporaryDir home;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<KsRasterViewer> viewer;
    std::unique_ptr<KsSampleTool> tool;
    KsImageRef image;
    bool ready = false;

    SampleSetup()
    {
        // Set before the application object and the process setup exist, so that paths looked up
        // from these variables lead into the temporary folder and not into the user's own.
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString dir = home.path() + QLatin1Char('/') + QLatin1String(var);
            QDir().mkpath(dir);
            qputenv(var, QFile::encodeName(dir));
        }
        // A platform chosen by the caller is kept. The choice has to stand before QApplication is
        // constructed, which loads the platform plugin.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for its whole life, so they must outlive
        // this constructor.
        static int argc = 1;
        static char name[] = "bench_editor";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
        KsProcessSettings settings;
        settings.scratchDir = home.path();
        settings.profilesDir = home.path();
        ksSetupProcess(settings);
        ksRegisterLowerLibraries(settings.profilesDir);
        if (!QFile::exists(QString::fromLatin1(kPhoto)))
            return;
        KsImageManager::instance()->openImage(KsImageProxy::forPath(QString::fromLatin1(kPhoto), 0), nullptr);
        image = KsImageManager::instance()->activeImage();
        if (!image)
            return;
        {
            // The write lock ends with this block, before the viewer is created and before the
            // same lock is taken for reading further down.
            KsWriteLocker locker(image->lock());
            image->activeLayer()->activateRaster(QStringLiteral("KsNoiseRaster"), 0, nullptr, locker);
        }
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        viewer->setImage(image);
        QCoreApplication::processEvents();
        tool = std::make_unique<KsSampleTool>();
        KsRaster* top = nullptr;
        {
            // Asked for after the noise raster was activated, so the tool samples the chain as it
            // stands with that stage in it.
            KsReadLocker locker(image->lock());
            top = image->activeLayer()->topRaster();
        }
        tool->setSampleRaster(top);
        viewer->setTool(tool.get());
        tool->mousePress(QPoint(400, 300));
        // Reached only when the photograph was opened. The early returns leave it false, and then
        // viewer and tool are null.
        ready = true;
    }

};

SampleSetup& setup()
{
    // Built on the first call and shared by the cold and warm runs, as a process can have only one
    // QApplication.
    static SampleSetup s;
    return s;
}

void BM_SampleMove(benchmark::State& state)
{
    SampleSetup& s = setup();
    if (!s.ready) {
        state.SkipWithError("the sample photograph could not be opened");
        return;
    }
    // Cold: every move lands on a part of the photograph not sampled
    // before (a grid 30 widget pixels apart over the fitted view, far more
    // than a tile); warm: one place again and again.
    const bool cold = state.range(0) != 0;
    // Static, so a later call of this function goes on along the grid and does not start again on
    // tiles already cached.
    static int next = 0;
    for (auto _ : state) {
        QPoint at(400, 300);
        if (cold) {
            const int k = next++;
            // The grid has 26 x 20 = 520 places and stays inside the 800 x 600 pane: k = 27 gives
            // (45, 45), k = 519 gives (765, 585), and k = 520 is back at (15, 15).
            at = QPoint(15 + (k % 26) * 30, 15 + (k / 26 % 20) * 30);
        }
        s.tool->mouseMove(at);
    }
    state.SetLabel(cold ? "cold" : "warm");
}
// The fixed 200 moves stay below the 520 places of the grid. The warm run has no such limit, so
// the library picks its count.
BENCHMARK(BM_SampleMove)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleMove)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
