// The editor pane over a cached 3840 x 2160 view of a 6000 x 4000 JPEG at
// 100 %: one scroll step (the back buffer shifted by 64 pixels each way and
// the two exposed strips redrawn) beside a full redraw of the same view,
// both from tiles already in the cache; and the image chooser's rebuild
// with 16 open images that have their previews.

#include "EditorBenchSetup.h"

#include "editor/KsImageChooser.h"
#include "editor/KsRasterViewer.h"
#include "image/KsImageManager.h"
#include "image/KsViewport.h"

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
