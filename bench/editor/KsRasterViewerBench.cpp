// The editor pane over a cached 3840 x 2160 view of a 6000 x 4000 JPEG at
// 100 %: one scroll step (the back buffer shifted by 64 pixels each way and
// the two exposed strips redrawn) beside a full redraw of the same view,
// both from tiles already in the cache; a run of steps down the view and
// back; and the image chooser's rebuild
// with 16 open images that have their previews.

#include "EditorBenchSetup.h"

#include "editor/KsImageChooser.h"
#include "editor/KsRasterViewer.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Renders the view at both origins of the step, so that every tile the
// step shows is in the cache.
struct CachedView
{
    std::unique_ptr<KsRasterViewer> viewer;
    KsImageRef image;

    CachedView()
    {
        benchSetUp();
        image = benchOpen(benchJpeg(QStringLiteral("view.jpg"), 6000, 4000));
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(3840, 2160);
        viewer->show();
        viewer->setActive(true);
        viewer->setImage(image);
        QCoreApplication::processEvents();
        viewer->setZoomAndOrigin(1.0f, KsPoint(0, 0));
        for (const KsPoint& origin : {KsPoint(64, 64), KsPoint(0, 0)}) {
            viewer->scrollTo(origin);
            viewer->viewport()->waitForIdle();
            QCoreApplication::processEvents();
        }
    }
    ~CachedView()
    {
        viewer.reset();
        image = KsImageRef();
        benchCloseAll();
    }
};

void BM_ScrollStep(benchmark::State& state)
{
    CachedView view;
    bool there = false;
    for (auto _ : state) {
        there = !there;
        view.viewer->scrollTo(there ? KsPoint(64, 64) : KsPoint(0, 0));
    }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The step with the paint it asks for: the pane's whole display drawn from
// the back buffer into the window's backing store (its contents moved).
void BM_ScrollStepPainted(benchmark::State& state)
{
    CachedView view;
    bool there = false;
    for (auto _ : state) {
        there = !there;
        view.viewer->scrollTo(there ? KsPoint(64, 64) : KsPoint(0, 0));
        view.viewer->displayWidget()->repaint();
    }
}
BENCHMARK(BM_ScrollStepPainted)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Steps of 64 rows down the view and back up, each strip's tiles from the
// cache after the first pass: the mean includes the back buffer's
// occasional copy back to the middle of its store.
void BM_ScrollRun(benchmark::State& state)
{
    CachedView view;
    const int last = view.viewer->viewport()->maxOriginY();
    for (int y = 0; y <= last; y += 64)
        view.viewer->scrollTo(KsPoint(0, y));
    view.viewer->viewport()->waitForIdle();
    int y = 0;
    int step = 64;
    for (auto _ : state) {
        if (y + step < 0 || y + step > last)
            step = -step;
        y += step;
        view.viewer->scrollTo(KsPoint(0, y));
    }
}
BENCHMARK(BM_ScrollRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FullRedraw(benchmark::State& state)
{
    CachedView view;
    KsViewport* viewport = view.viewer->viewport();
    const QRect whole(0, 0, 3840, 2160);
    for (auto _ : state)
        viewport->paintRect(whole, 0);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ChooserWith16Images(benchmark::State& state)
{
    benchSetUp();
    for (int i = 0; i < 16; ++i) {
        const KsImageRef image = benchOpen(benchJpeg(QStringLiteral("open%1.jpg").arg(i), 1600, 1200));
        image->updateThumbnail();
    }
    KsImageChooser chooser;
    for (auto _ : state)
        emit chooser.aboutToShow();
    state.counters["entries"] = double(chooser.actions().size());
    benchCloseAll();
}
BENCHMARK(BM_ChooserWith16Images)->Unit(benchmark::kMillisecond);

} // namespace
