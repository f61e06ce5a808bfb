// From a slider step to the updated preview: the tone stage's "Exposure
// offset" row is moved by QTest in 50 steps on a 24-megapixel image shown at
// fit zoom in a 1200 x 800 pane; each step is timed from the key press on
// the row's slider to the repaint of the pane after every visible tile is
// current again (the pane is repainted at once then: the offscreen platform
// paints only when asked). The full-resolution tiles that the view computes
// in the background after the visible ones are not waited for: a step
// supersedes what is still pending of the one before. The reference, in
// the same run, is the tone stage's own computation of the same visible
// tiles at the shown level, called directly on this thread with its source
// tiles resident. Besides the complete steps ("first_ms" is the first of
// them), each step's first visible update is timed: from the key press to
// the first visible tile painted with the new value ("update_*").

#include "EditorBenchApp.h"
#include "EditorBenchView.h"

#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsEditBrowser.h"
#include "editor/KsEditorTool.h"
#include "editor/KsFilterPanel.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsSliderParamControl.h"
#include "editor/KsViewerGrid.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "params/KsFloatParam.h"
#include "params/KsParamSet.h"
#include "pixel/KsChunkyData.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsLayer.h"
#include "raster/KsRaster.h"
#include "widgets/KsMarkedSlider.h"
#include "widgets/KsTreeWidget.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kImageWidth = 6000;
constexpr int kImageHeight = 4000;
constexpr int kSteps = 50;

QString bigJpeg(const QTemporaryDir& dir)
{
    const QString file = dir.filePath(QStringLiteral("big.jpg"));
    QImage image(kImageWidth, kImageHeight, QImage::Format_RGB32);
    for (int y = 0; y < kImageHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kImageWidth; ++x)
            row[x] = qRgb((x / 8) & 255, (y / 8) & 255, ((x + y) / 16) & 255);
    }
    image.save(file, "JPEG", 85);
    return file;
}

struct Scene
{
    QTemporaryDir dir;
    KsImageRef image;
    KsViewerGrid grid;
    KsEditBrowser browser;
    KsRaster* tone = nullptr;
    KsFloatParam* offset = nullptr;
    KsMarkedSlider* slider = nullptr;

    Scene()
    {
        KsImageManager::instance()->openImage(KsImageProxy::forPath(bigJpeg(dir), 0), nullptr);
        image = KsImageManager::instance()->activeImage();
        grid.activeViewer()->displayWidget()->setFixedSize(1200, 800);
        grid.show();
        grid.activeViewer()->setImage(image);
        // The pane has its final size only once the shown grid's events are
        // handled; the fit taken when the image was bound may be that of a
        // smaller pane.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        grid.activeViewer()->zoomFit();
        browser.setViewerGrid(&grid);
        QTreeWidgetItem* item = browser.findItem(QStringLiteral("ToneCurve"));
        if (item->checkState(1) != Qt::Checked) {
            item->setCheckState(1, Qt::Checked);
            emit browser.tree()->itemClicked(item, 1);
        }
        emit browser.tree()->itemClicked(browser.findItem(QStringLiteral("ToneCurve")), 0);
        tone = browser.adjustedRaster();
        offset = static_cast<KsFloatParam*>(tone->paramSet(0)->findParam(QStringLiteral("White")));
        slider = static_cast<KsSliderParamControl*>(browser.filterPanel()->control(offset))->slider();
        waitUntilShown();
    }
    ~Scene()
    {
        browser.finishFilterAdjustment(true);
        grid.activeViewer()->setImage(KsImageRef());
        KsImageManager::instance()->removeImage(image);
        KsImageManager::instance()->setActiveImage(KsImageRef());
        QCoreApplication::sendPostedEvents();
    }

    KsViewport* viewport() const { return grid.activeViewer()->viewport(); }

    KsRect visibleLevelRect() const { return benchVisibleLevelRect(grid.activeViewer()); }
    bool complete() const { return benchVisibleTilesCurrent(grid.activeViewer()); }
    void spin() const { benchSpin(); }
    // Every visible tile current, then the pane's repaint from the back
    // buffer (the offscreen platform paints only when asked).
    void waitUntilShown()
    {
        while (!complete())
            spin();
        spin();
        grid.activeViewer()->displayWidget()->repaint();
    }
    // The time of each step until the view asked for its first tile (the
    // GUI thread's share: the parameter's way to the stage, invalidation,
    // cancelling the previous step's work).
    std::vector<double> requested;
    // The time of each step until the first visible tile of the new value
    // was painted.
    std::vector<double> firstUpdates;
    // One slider step until the pane has repainted the complete view.
    double step(bool up)
    {
        const int64_t submitted = viewport()->submittedCount();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(slider, up ? Qt::Key_Right : Qt::Key_Left);
        while (viewport()->submittedCount() == submitted)
            spin();
        requested.push_back(double(timer.nsecsElapsed()) / 1e6);
        while (!benchSomeVisibleTileCurrent(grid.activeViewer()))
            spin();
        firstUpdates.push_back(double(timer.nsecsElapsed()) / 1e6);
        waitUntilShown();
        return double(timer.nsecsElapsed()) / 1e6;
    }
    // The tone stage's computation of the visible tiles at the shown level.
    double reference()
    {
        const int level = viewport()->level();
        const KsRect visible = visibleLevelRect();
        QElapsedTimer timer;
        timer.start();
        KsReadLocker locker(image->lock());
        const KsRect range = tone->tileRange(level, visible, locker);
        for (int r = range.top; r < range.bottom; ++r)
            for (int c = range.left; c < range.right; ++c) {
                const KsRect rect = tone->tileRect(r, c);
                KsRefPtr<KsChunkyData> data(new KsChunkyData(rect.width(), rect.height()));
                KsCalcStatus status;
                tone->calcRectContents(level, rect, data, status, locker);
            }
        return double(timer.nsecsElapsed()) / 1e6;
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void BM_SliderToPreview(benchmark::State& state)
{
    editorBenchApp();
    Scene scene;
    std::vector<double> steps;
    std::vector<double> references;
    for (auto _ : state) {
        steps.clear();
        scene.requested.clear();
        scene.firstUpdates.clear();
        references.clear();
        for (int i = 0; i < kSteps; ++i)
            steps.push_back(scene.step(i % 10 < 5));
        // The reference runs alone: the background work of the last step
        // ends first.
        while (scene.viewport()->isBusy())
            scene.spin();
        for (int i = 0; i < 11; ++i)
            references.push_back(scene.reference());
        state.SetIterationTime(percentile(steps, 0.5) / 1000.0);
    }
    const double reference = percentile(references, 0.5);
    state.counters["first_ms"] = steps.front();
    state.counters["median_ms"] = percentile(steps, 0.5);
    state.counters["p95_ms"] = percentile(steps, 0.95);
    state.counters["reference_ms"] = reference;
    state.counters["target_ms"] = 1.5 * reference + 30.0;
    state.counters["level"] = scene.viewport()->level();
    state.counters["requested_median_ms"] = percentile(scene.requested, 0.5);
    state.counters["update_median_ms"] = percentile(scene.firstUpdates, 0.5);
    state.counters["update_p95_ms"] = percentile(scene.firstUpdates, 0.95);
    state.counters["update_max_ms"] = percentile(scene.firstUpdates, 1.0);
}

BENCHMARK(BM_SliderToPreview)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
