// Scrolling a thumbnail grid of 1,000 items on a 1920 x 1080 offscreen
// canvas whose thumbnails all come from the memory caches: the time of
// each wheel step (the scroll, the exposed band's cells painted, the
// canvas brought up to date) over 200 steps down and 200 up, as median
// and 95th percentile. The reference in the same run is one full-canvas
// QPainter::drawImage of a 1920 x 1080 RGB32 image.
#include "browser/KsBrowserCache.h"
#include "browser/KsThumbLayoutBase.h"
#include "image/document/KsImageProxy.h"
#include "color/KsColorManager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

namespace {

const int kItems = 1000;
const int kSteps = 200;
const QSize kCanvas(1920, 1080);

// QApplication keeps references to argc and argv, hence the statics; the object is never deleted.
// The platform variable is set first because the constructor reads it. An application that already
// exists is left as it is.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_browser";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

// 37 shares no factor with 360, so 360 successive items get different hues: 0, 37, 74 and so on,
// with item 10 at 370 % 360 = 10.
QImage picture(int i)
{
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
    return image;
}

// Handling one event can post others, such as a repaint after a scroll, so the queue is run three
// times.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The delta is in eighths of a degree: -120 is one notch down, 120 one up. sendEvent calls the
// handler before it returns, so the event can live on the stack.
void wheel(QWidget& widget, int delta)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &event);
}

// Nearest rank on a sorted copy; the caller's order is kept. For 400 steps, p = 0.95 gives 0.95 *
// 399 + 0.5 = 379.55, so index 379.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

class ScrollGrid : public KsThumbLayoutBase
{
public:
    ScrollGrid() : KsThumbLayoutBase(GridForm) {}
    using KsThumbLayoutBase::addMulti;
};

void BM_ThumbGridScrollStep(benchmark::State& state)
{
    ensureApplication();
    QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path() + "/settings");
    KsBrowserCache* cache = KsBrowserCache::instance();
    cache->open(folder.path() + "/appdata");
    cache->setMemoryCacheSize(std::min(256 << 20, KsBrowserCache::maxMemoryCacheSize()));
    const KsColorProfileRef profile = KsColorManager::instance()->displayProfile();
    QList<KsImageProxy> proxies;
    // No file is written: the paths serve as cache keys, and image and properties go straight into
    // memory. Each picture holds 120 x 90 x 4 = 43,200 bytes, about 43 million in all.
    for (int i = 0; i < kItems; ++i) {
        const QString path = folder.path() + QString("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        proxies << KsImageProxy::forPath(path, 0);
        cache->insertImage(path, profile, picture(i));
        KsCachedProperties properties;
        properties.setValid(true);
        properties.setRating(float(i % 6));
        cache->insertMemoryProperties(path, properties);
    }
    ScrollGrid grid;
    grid.show();
    // Grows the widget by what the canvas lacks: a canvas of 980 in a widget of 1000 asks for
    // 1940. A resize can change the layout, hence up to three rounds.
    for (int round = 0; round < 3 && grid.canvas()->size() != kCanvas; ++round) {
        grid.resize(grid.width() + kCanvas.width() - grid.canvas()->width(),
                    grid.height() + kCanvas.height() - grid.canvas()->height());
        settle();
    }
    grid.addMulti(proxies);
    settle();

    std::vector<double> steps;
    for (auto _ : state) {
        // Cleared each time, so the percentiles cover the 400 steps of the last iteration.
        steps.clear();
        for (int direction : {-120, 120}) {
            for (int i = 0; i < kSteps; ++i) {
                QElapsedTimer clock;
                clock.start();
                wheel(grid, direction);
                settle();
                steps.push_back(double(clock.nsecsElapsed()) / 1e6);
            }
        }
    }
    state.counters["median_ms"] = percentile(steps, 0.5);
    state.counters["p95_ms"] = percentile(steps, 0.95);
    // Every cell must have been served from the memory caches.
    int hits = 0;
    // Looked up after the scrolling, so an entry evicted on the way lowers the count below 1,000.
    for (const KsImageProxy& proxy : qAsConst(proxies))
        hits += cache->lookupImage(proxy.filePath(), profile, grid.thumbSize()).isNull() ? 0 : 1;
    state.counters["cached_items"] = hits;
    state.counters["canvas_w"] = grid.canvas()->width();
    state.counters["canvas_h"] = grid.canvas()->height();
    // The cache instance outlives this function but its directory does not, so it is closed before
    // the folder is deleted.
    cache->close();
}
BENCHMARK(BM_ThumbGridScrollStep)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullCanvasDrawImage(benchmark::State& state)
{
    ensureApplication();
    QImage source(kCanvas, QImage::Format_RGB32);
    source.fill(QColor(40, 60, 80));
    QImage target(kCanvas, QImage::Format_RGB32);
    for (auto _ : state) {
        // Both images are RGB32 of one size, so the draw needs no scaling or format conversion.
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FullCanvasDrawImage)->Unit(benchmark::kMillisecond);

} // namespace
