// A 1920 x 1080 view of a 24-megapixel synthetic image through the
// viewport: a full repaint from resident tiles at fit zoom and at 100 %, and
// a pan by 64 pixels until the view is complete; beside QPainter::drawImage
// of the same view from a 24-megapixel QImage (smooth at fit, 1:1 at 100 %),
// the reference. Also the time to the first complete screen with the tile
// cache cold (nothing computed) and warm (a second view of the same image).
// The viewport runs on a pool of three threads of its own.

#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "core/KsWriteLocker.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"
#include "raster/KsTileCache.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

// Made while the program starts, so that the other benchmarks of this
// program find an application and make none of their own.
QApplication* makeApplication()
{
    static int argc = 1;
    static char name[] = "bench_image";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return qobject_cast<QApplication*>(QCoreApplication::instance());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
}

[[maybe_unused]] QApplication* const g_application = makeApplication();

class SyntheticSource : public KsRaster
{
public:
    SyntheticSource(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
    {
        init(lock);
        setDimensions(kWidth, kHeight, lock);
    }
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus&,
                              KsReadLocker&) override
    {
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x) {
                const int u = rect.left + x;
                const int v = rect.top + y;
                *destination->pixelAt(y, x) =
                    KsPixel(float((u / 3) & 255), float((v / 2) & 255), float((u + v + level) & 255), 256.0f);
            }
    }
};

struct Picture
{
    Picture() : image(new KsImageCore)
    {
        KsWriteLocker locker(image->lock());
        source = new SyntheticSource(image.get(), locker);
        viewport = new KsViewportRaster(image.get(), locker);
        viewport->setSource(source.get(), locker);
    }
    KsRefPtr<KsImageCore> image;
    KsRefPtr<SyntheticSource> source;
    KsRefPtr<KsViewportRaster> viewport;
};

struct View
{
    explicit View(KsWorkPool* pool) : view(pool), buffer(kViewWidth, kViewHeight, QImage::Format_RGB32)
    {
        widget.resize(kViewWidth, kViewHeight);
        view.setWidget(&widget);
        view.setBackBuffer(&buffer);
    }
    ~View()
    {
        view.setViewportRaster(nullptr);
        view.setBackBuffer(nullptr);
        view.setWidget(nullptr);
    }
    void show(Picture& picture, bool fit)
    {
        view.setViewportRaster(picture.viewport.get());
        view.setOrigin(KsPoint(0, 0));
        if (fit) {
            view.zoomToFit();
        } else {
            view.zoomActual();
            view.setOrigin(KsPoint((kWidth - kViewWidth) / 2, (kHeight - kViewHeight) / 2));
        }
    }
    // Every tile of the visible rectangle shows what it should.
    bool complete(Picture& picture)
    {
        const int level = view.level();
        const float zl = view.levelZoom();
        const KsPoint o = view.origin();
        const KsRect visible(int(float(std::max(o.x, 0)) / zl), int(float(std::max(o.y, 0)) / zl),
                             std::min(picture.viewport->levelWidth(level), int(float(o.x + kViewWidth) / zl) + 1),
                             std::min(picture.viewport->levelHeight(level), int(float(o.y + kViewHeight) / zl) + 1));
        KsReadLocker locker(picture.image->lock());
        const KsRect range = picture.viewport->tileRange(level, visible, locker);
        for (int r = range.top; r < range.bottom; ++r)
            for (int c = range.left; c < range.right; ++c)
                if (!view.isTileCurrent(r, c))
                    return false;
        return true;
    }
    void waitUntilComplete(Picture& picture)
    {
        while (!complete(picture)) {
            QCoreApplication::sendPostedEvents();
            std::this_thread::yield();
        }
    }

    QWidget widget;
    KsViewport view;
    QImage buffer;
};

struct Setup
{
    Setup()
    {
        pool.setThreadCount(3, false);
        // Everything resident: level 0 and the pyramid above it.
        View warmer(&pool);
        warmer.show(picture, true);
        warmer.view.paintRect(warmer.widget.rect(), 0);
        warmer.view.refresh();
        warmer.view.waitForIdle();
        warmer.show(picture, false);
        warmer.view.refresh();
        warmer.view.waitForIdle();
        reference = QImage(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(reference.scanLine(y));
            for (int x = 0; x < kWidth; ++x)
                row[x] = 0xff000000u | uint32_t((x / 3) & 255) << 16 | uint32_t((y / 2) & 255) << 8
                    | uint32_t((x + y) & 255);
        }
    }
    ~Setup() { pool.stop(); }

    KsWorkPool pool;
    Picture picture;
    QImage reference;
};

// The cache holds every level of the source and of the viewport raster; it
// is configured before the first raster exists.
Setup& setup()
{
    static Setup* s = [] {
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(1400) << 20, 524288);
        return new Setup;
    }();
    return *s;
}

void repaint(benchmark::State& state, bool fit)
{
    Setup& s = setup();
    View view(&s.pool);
    view.show(s.picture, fit);
    for (auto _ : state) {
        view.view.paintRect(view.widget.rect(), 3);
        benchmark::DoNotOptimize(view.buffer.constBits());
    }
    QCoreApplication::sendPostedEvents();
    state.SetItemsProcessed(state.iterations() * kViewWidth * kViewHeight);
}

void BM_ViewportRepaintFit(benchmark::State& state)
{
    repaint(state, true);
}
BENCHMARK(BM_ViewportRepaintFit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewportRepaintActual(benchmark::State& state)
{
    repaint(state, false);
}
BENCHMARK(BM_ViewportRepaintActual)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each step moves the view 64 pixels right (back to the start at the
// edge), repaints what is resident and waits until every visible tile has
// been painted again.
void BM_ViewportPan64(benchmark::State& state)
{
    Setup& s = setup();
    View view(&s.pool);
    view.show(s.picture, false);
    int x = 0;
    for (auto _ : state) {
        x = x + 64 > kWidth - kViewWidth ? 0 : x + 64;
        view.view.setOrigin(KsPoint(x, view.view.origin().y));
        view.view.paintRect(view.widget.rect(), 0);
        view.view.refresh();
        view.waitUntilComplete(s.picture);
    }
    view.view.waitForIdle();
    QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_ViewportPan64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceDrawImageFit(benchmark::State& state)
{
    Setup& s = setup();
    QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
    const float fit = std::min(float(kViewWidth - 5) / kWidth, float(kViewHeight - 5) / kHeight);
    const QRect to(0, 0, int(kWidth * fit), int(kHeight * fit));
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(to, s.reference);
    }
    state.SetItemsProcessed(state.iterations() * kViewWidth * kViewHeight);
}
BENCHMARK(BM_ReferenceDrawImageFit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceDrawImageActual(benchmark::State& state)
{
    Setup& s = setup();
    QImage target(kViewWidth, kViewHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, s.reference, (kWidth - kViewWidth) / 2, (kHeight - kViewHeight) / 2, kViewWidth,
                          kViewHeight);
    }
    state.SetItemsProcessed(state.iterations() * kViewWidth * kViewHeight);
}
BENCHMARK(BM_ReferenceDrawImageActual)->Unit(benchmark::kMillisecond)->UseRealTime();

// From showing the image to the first complete screen at fit zoom: cold on
// a new image whose tiles are all still to compute, warm on the resident
// one.
void firstScreen(benchmark::State& state, bool cold)
{
    Setup& s = setup();
    for (auto _ : state) {
        std::unique_ptr<Picture> fresh;
        if (cold) {
            state.PauseTiming();
            fresh = std::make_unique<Picture>();
            state.ResumeTiming();
        }
        Picture& picture = cold ? *fresh : s.picture;
        View view(&s.pool);
        view.show(picture, true);
        view.view.paintRect(view.widget.rect(), 0);
        view.view.refresh();
        view.waitUntilComplete(picture);
        state.PauseTiming();
        view.view.cancelRendering();
        view.view.waitForIdle();
        view.view.setViewportRaster(nullptr);
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
}

void BM_ViewportFirstScreenCold(benchmark::State& state)
{
    firstScreen(state, true);
}
BENCHMARK(BM_ViewportFirstScreenCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ViewportFirstScreenWarm(benchmark::State& state)
{
    firstScreen(state, false);
}
BENCHMARK(BM_ViewportFirstScreenWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
