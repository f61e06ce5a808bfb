// The first editor screen after a 24-megapixel raw is handed to the
// program: KsEditorModule::openFiles on a synthetic 6000 x 4000 mosaic DNG
// (the tests' DNG fixture) in a 1600 x 1000 main window, until the active
// pane's viewport has painted the visible area at fit zoom from current
// tiles of the level it shows, and the pane has repainted (what the user
// waits on; the full-resolution tiles the view computes afterwards in the
// background are not). The counters: open_ms until openFiles returns,
// idle_ms until the view's queue is idle as well, level the level shown,
// fit 1 when the view is at fit zoom. Beside
// it the reference, LibRaw's half-size decode (dcraw_emu -h) of the same
// file, which also writes its PPM.
// Each runs with a cold file cache (the file's pages dropped with
// posix_fadvise before every run) and a warm one; medians of five runs.

#include "EditorBenchSetup.h"
#include "EditorBenchView.h"

#include "app/KsMainWindow.h"
#include "editor/KsEditorModule.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/viewport/KsViewport.h"

#include "formats/imageio/DngFixture.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

const QString& rawFile()
{
    static const QString file = [] {
        const QString path = benchFolder().filePath(QStringLiteral("open24.dng"));
        DngFixture fixture;
        fixture.width = 6000;
        fixture.height = 4000;
        fixture.value = [](int r, int c, int) {
            const float shade = 0.5f + 0.3f * std::sin(0.004f * float(c)) * std::cos(0.003f * float(r));
            const float colour = (r % 2 == 0) == (c % 2 == 0) ? 0.6f : 0.4f;
            return uint16_t(512 + 15000.0f * shade * colour + float((r * 7 + c * 13) % 97));
        };
        fixture.write(path);
        return path;
    }();
    return file;
}

// Drops the file's pages from the system's cache, or reads it whole.
void prepareFileCache(const QString& path, bool cold)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    if (cold) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    } else {
        char buffer[1 << 16];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    }
    ::close(fd);
}

struct EditorWindow
{
    std::unique_ptr<KsMainWindow> window;
    KsEditorModule* module = nullptr;

    EditorWindow()
    {
        benchSetUp();
        QSettings().setValue(QStringLiteral("app/prefer_raw_for_external_images"), false);
        window = std::make_unique<KsMainWindow>();
        module = new KsEditorModule;
        window->addModule(module);
        window->resize(1600, 1000);
        window->show();
        QCoreApplication::processEvents();
    }
    ~EditorWindow()
    {
        benchCloseAll();
        window.reset();
        QCoreApplication::sendPostedEvents();
    }
};

void runOpen(benchmark::State& state, bool cold)
{
    EditorWindow editor;
    const QString path = rawFile();
    for (auto _ : state) {
        state.PauseTiming();
        benchCloseAll();
        KsImageManager::instance()->clearInbox(false);
        prepareFileCache(path, cold);
        state.ResumeTiming();
        QElapsedTimer opening;
        opening.start();
        editor.module->openFiles(QStringList{path});
        state.counters["open_ms"] = double(opening.elapsed());
        KsRasterViewer* viewer = editor.module->viewerGrid()->activeViewer();
        if (!viewer || !viewer->image()) {
            state.SkipWithError("the raw file did not open");
            return;
        }
        while (!benchVisibleTilesCurrent(viewer))
            benchSpin();
        benchSpin();
        viewer->displayWidget()->repaint();
        const double shown = double(opening.nsecsElapsed()) / 1e6;
        state.SetIterationTime(shown / 1000.0);
        KsViewport* view = viewer->viewport();
        state.counters["level"] = view->level();
        state.counters["fit"] = std::fabs(view->zoom() - std::min(view->fitZoom(), 1.0f)) < 1e-4f ? 1 : 0;
        while (view->isBusy())
            benchSpin();
        state.counters["idle_ms"] = double(opening.nsecsElapsed()) / 1e6;
    }
}

void BM_EditorOpenRawCold(benchmark::State& state) { runOpen(state, true); }
void BM_EditorOpenRawWarm(benchmark::State& state) { runOpen(state, false); }

void runDcrawHalf(benchmark::State& state, bool cold)
{
    benchSetUp();
    const QString path = rawFile();
    if (std::system("command -v dcraw_emu >/dev/null 2>&1") != 0) {
        state.SkipWithError("dcraw_emu is not installed");
        return;
    }
    const QByteArray cmd = "dcraw_emu -h '" + QFile::encodeName(path) + "' >/dev/null 2>&1";
    for (auto _ : state) {
        state.PauseTiming();
        prepareFileCache(path, cold);
        state.ResumeTiming();
        if (std::system(cmd.constData()) != 0) {
            state.SkipWithError("dcraw_emu failed");
            return;
        }
    }
}

void BM_DcrawEmuHalfCold(benchmark::State& state) { runDcrawHalf(state, true); }
void BM_DcrawEmuHalfWarm(benchmark::State& state) { runDcrawHalf(state, false); }

BENCHMARK(BM_EditorOpenRawCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_DcrawEmuHalfCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_EditorOpenRawWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_DcrawEmuHalfWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

} // namespace
