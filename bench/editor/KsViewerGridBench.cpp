// The viewer grid switching between the single layout and 2 x 2 with four
// open 4000 x 3000 JPEGs: once while every shown pane is still rendering
// (the images' cached tiles dropped before each change, so the panes are
// busy when the next change comes), once with every pane idle. Only the
// layout change itself is timed.

#include "EditorBenchSetup.h"

#include "core/KsWriteLocker.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"

#include <benchmark/benchmark.h>

namespace {

struct FourImages
{
    QList<KsImageRef> images;
    FourImages()
    {
        benchSetUp();
        for (int i = 0; i < 4; ++i)
            images << benchOpen(benchJpeg(QStringLiteral("grid%1.jpg").arg(i), 4000, 3000));
    }
    ~FourImages()
    {
        images.clear();
        benchCloseAll();
    }
};

void settle(KsViewerGrid& grid)
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        for (KsRasterViewer* viewer : grid.viewers())
            viewer->viewport()->waitForIdle();
    }
}

// Drops the rendered tiles of every image and lets the panes ask for them
// again, so that their viewports are busy.
void startRendering(const QList<KsImageRef>& images)
{
    for (const KsImageRef& image : images) {
        KsWriteLocker locker(image->lock());
        if (KsViewportRaster* raster = image->viewportRaster())
            raster->invalidate(locker);
    }
    QCoreApplication::processEvents();
}

void layoutChanges(benchmark::State& state, bool busy)
{
    FourImages open;
    KsViewerGrid grid;
    grid.resize(1600, 1000);
    grid.show();
    settle(grid);
    bool split = false;
    int64_t busyAtChange = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (busy) {
            startRendering(open.images);
            for (KsRasterViewer* viewer : grid.viewers())
                busyAtChange += viewer->viewport()->isBusy() ? 1 : 0;
        } else {
            settle(grid);
        }
        split = !split;
        state.ResumeTiming();
        grid.setLayout(split ? 2 : 1, split ? 2 : 1);
    }
    settle(grid);
    state.counters["busy_panes"] = benchmark::Counter(double(busyAtChange), benchmark::Counter::kAvgIterations);
}

void BM_LayoutChangeBusy(benchmark::State& state)
{
    layoutChanges(state, true);
}
BENCHMARK(BM_LayoutChangeBusy)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_LayoutChangeIdle(benchmark::State& state)
{
    layoutChanges(state, false);
}
BENCHMARK(BM_LayoutChangeIdle)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
