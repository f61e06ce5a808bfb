#include "ViewportFixture.h"

#include "core/KsEx.h"
#include "core/KsWorkQueue.h"
#include "image/viewport/KsViewportBicubic.h"
#include "image/viewport/KsViewportScaling.h"
#include "image/viewport/KsViewportWorkFilter.h"
#include "image/viewport/KsViewportWorkRequestBody.h"
#include "pixel/KsRowKernels.h"
#include "raster/KsEllipseOverlayItem.h"
#include "raster/KsGridOverlayItem.h"
#include "raster/KsOverlayClipRect.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

// The widgets need the GUI application from the start: it is made while
// the program starts, before a test environment could make a plain core
// application under it. The tile cache gets room for every level of the
// viewport raster of a 24-megapixel image (the source computes its pixels
// on demand and keeps no tiles), which the background prefetch fills.
QApplication* makeApplication()
{
    QApplication* app = widgetTestApp();
    if (ksTileCache()->tileBytes() == 0)
        KsTileCache::configure(int64_t(448) << 20, 524288);
    return app;
}

[[maybe_unused]] QApplication* const g_application = makeApplication();
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);

// A pool of the test's own, a viewport on it and its widget, shown
// offscreen at a size.
class ViewportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pool.setThreadCount(3, false);
        view = std::make_unique<KsViewport>(&m_pool);
        widget = std::make_unique<ViewTestWidget>(view.get());
    }

    void TearDown() override
    {
        view->setViewportRaster(nullptr);
        widget.reset();
        view.reset();
        m_pool.stop();
        KsViewport::setDeviceScaleOverride(0);
        QCoreApplication::sendPostedEvents();
    }

    void show(int width, int height)
    {
        widget->resize(width, height);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    }

    // What the viewer does to show an image.
    void open(ViewTestImage& image)
    {
        view->setViewportRaster(image.viewport.get());
        view->setOrigin(KsPoint(0, 0));
        view->zoomToFit();
    }

    // Repaints the whole view from what is resident, asks for the rest and
    // waits until every request has been served.
    void repaintAndWait()
    {
        view->paintRect(widget->rect(), 0);
        view->refresh();
        view->waitForIdle();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<KsViewport> view;
    std::unique_ptr<ViewTestWidget> widget;

private:
    KsWorkPool m_pool;
};

struct KernelPathScope
{
    explicit KernelPathScope(KsKernelPath path) { ksSetKernelPath(path); }
    ~KernelPathScope() { ksSetKernelPath(ksBestKernelPath()); }
};

int channelOf(QRgb c, int i)
{
    return i == 0 ? qRed(c) : i == 1 ? qGreen(c) : qBlue(c);
}

// The view's rule written out independently: device pixel X shows level
// position X / Zl, the nearest pixel at Zl >= 1, else the bilinear blend,
// in floats on the scalar path and with 8-bit weights on the vector path.
QRgb expectedPixel(const QImage& level, int levelX, int levelY, int deviceX, int deviceY, float zl)
{
    const bool vector = ksKernelPath() != KsKernelPath::Scalar;
    const auto at = [&](int x, int y) {
        x = std::min(std::max(x - levelX, 0), level.width() - 1);
        y = std::min(std::max(y - levelY, 0), level.height() - 1);
        return level.pixel(x, y);
    };
    const float px = float(deviceX) / zl;
    const float py = float(deviceY) / zl;
    if (zl >= 1.0f)
        return at(int(px), int(py));
    const int ix = int(std::floor(px));
    const int iy = int(std::floor(py));
    const float fx = px - float(ix);
    const float fy = py - float(iy);
    int out[3];
    const int wx = int(fx * 256.0f);
    const int wy = int(fy * 256.0f);
    const auto blend = [](int a, int b, int w) { return (a * (256 - w) + b * w) >> 8; };
    for (int c = 0; c < 3; ++c) {
        if (vector) {
            const int left = blend(channelOf(at(ix, iy), c), channelOf(at(ix, iy + 1), c), wy);
            const int right = blend(channelOf(at(ix + 1, iy), c), channelOf(at(ix + 1, iy + 1), c), wy);
            out[c] = blend(left, right, wx);
            continue;
        }
        const float left = float(channelOf(at(ix, iy), c)) * (1 - fy) + float(channelOf(at(ix, iy + 1), c)) * fy;
        const float right =
            float(channelOf(at(ix + 1, iy), c)) * (1 - fy) + float(channelOf(at(ix + 1, iy + 1), c)) * fy;
        out[c] = int(left * (1 - fx) + right * fx);
    }
    return qRgb(out[0], out[1], out[2]);
}

// The back buffer against the reference over the image area, and the
// background colour around it.
void expectViewMatches(KsViewport& view, ViewTestImage& image, const QImage& buffer)
{
    const int level = view.level();
    const float zl = view.levelZoom();
    const int s = view.deviceScale();
    const KsPoint o(view.origin().x * s, view.origin().y * s);
    const KsPoint e(view.extent().x * s, view.extent().y * s);
    const int left = int(float(std::max(o.x, 0)) / zl);
    const int top = int(float(std::max(o.y, 0)) / zl);
    const KsRect levelRect(left, top, std::min(image.viewport->levelWidth(level), left + int(buffer.width() / zl) + 3),
                           std::min(image.viewport->levelHeight(level), top + int(buffer.height() / zl) + 3));
    const QImage reference = image.levelPixels(level, levelRect);
    const QRgb background = KsStyleManager::instance()->viewportBackgroundBrush().color().rgb();
    int wrong = 0;
    for (int y = 0; y < buffer.height() && wrong < 5; ++y) {
        for (int x = 0; x < buffer.width() && wrong < 5; ++x) {
            const int vx = o.x + x;
            const int vy = o.y + y;
            const QRgb got = buffer.pixel(x, y);
            if (vx < 0 || vy < 0 || vx >= e.x || vy >= e.y) {
                if (got != background) {
                    ++wrong;
                    ADD_FAILURE() << "outside the image at " << x << "," << y;
                }
                continue;
            }
            const QRgb want = expectedPixel(reference, levelRect.left, levelRect.top, vx, vy, zl);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(channelOf(got, c) - channelOf(want, c)) > 1) {
                    ++wrong;
                    ADD_FAILURE() << "at " << x << "," << y << " channel " << c << ": " << channelOf(got, c)
                                  << " instead of " << channelOf(want, c);
                    break;
                }
            }
        }
    }
}

void expectVisibleTilesCurrent(KsViewport& view, ViewTestImage& image, int width, int height)
{
    const int level = view.level();
    const float zl = view.levelZoom();
    const KsPoint o = view.origin();
    const KsRect visible(int(float(std::max(o.x, 0)) / zl), int(float(std::max(o.y, 0)) / zl),
                         std::min(image.viewport->levelWidth(level), int(float(o.x + width) / zl)),
                         std::min(image.viewport->levelHeight(level), int(float(o.y + height) / zl)));
    KsReadLocker locker(image.image->lock());
    const KsRect range = image.viewport->tileRange(level, visible, locker);
    for (int r = range.top; r < range.bottom; ++r)
        for (int c = range.left; c < range.right; ++c)
            EXPECT_TRUE(view.isTileCurrent(r, c)) << "tile " << r << "," << c;
}

} // namespace

// --- Zoom ----------------------------------------------------------------------------

TEST_F(ViewportTest, ZoomPicksTheLevelThatServesIt)
{
    ViewTestImage image(6000, 4000);
    show(800, 600);
    open(image);
    struct Case {
        float zoom;
        int level;
        float levelZoom;
    };
    for (const Case& c : {Case{0.2f, 2, 0.8f}, Case{0.5f, 1, 1.0f}, Case{0.51f, 0, 0.51f}, Case{3.0f, 0, 3.0f},
                          Case{0.0f, 0, 0.0f}, Case{-4.0f, 0, 0.0f}, Case{1e9f, 0, 16.0f}}) {
        SCOPED_TRACE(c.zoom);
        view->setZoom(c.zoom);
        if (c.zoom > 0.0f) {
            EXPECT_FLOAT_EQ(view->levelZoom(), c.levelZoom);
            EXPECT_EQ(view->level(), c.level);
        } else {
            // Clamped to the smallest zoom, served by the coarsest level.
            EXPECT_FLOAT_EQ(view->zoom(), KsViewport::kMinZoom);
            EXPECT_EQ(view->level(), image.viewport->levelCount() - 1);
        }
    }
    view->setZoom(2.0f);
    view->setZoom(std::nanf(""));
    view->setZoom(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(view->zoom(), 16.0f);
    view->setZoom(std::nanf(""));
    EXPECT_FLOAT_EQ(view->zoom(), 16.0f);
}

TEST_F(ViewportTest, ZoomStepsAndTheFitZoom)
{
    // Fit of 1000 x 600 in 625 x 400: min(620 / 1000, 395 / 600) = 0.62.
    ViewTestImage image(1000, 600);
    show(625, 400);
    open(image);
    EXPECT_FLOAT_EQ(view->fitZoom(), 0.62f);
    EXPECT_FLOAT_EQ(view->zoom(), 0.62f);

    struct Step {
        float from;
        bool in;
        float to;
    };
    for (const Step& s : {Step{1.0f, true, 1.5f}, Step{0.3f, true, 0.3333f}, Step{16.0f, true, 16.0f},
                          Step{0.5f, true, 0.62f}, Step{0.75f, false, 0.62f}, Step{1.0f, false, 0.75f},
                          Step{0.125f, false, 0.08333f}, Step{0.08333f, false, 0.08333f}}) {
        SCOPED_TRACE(testing::Message() << s.from << (s.in ? " in" : " out"));
        view->setZoom(s.from);
        if (s.in)
            view->zoomIn();
        else
            view->zoomOut();
        EXPECT_FLOAT_EQ(view->zoom(), s.to);
    }
    // At 0.08333 the image is 83 x 50 view pixels: no further out.
    EXPECT_FALSE(view->canZoomOut());
    EXPECT_TRUE(view->canZoomIn());
    view->setZoom(16.0f);
    EXPECT_FALSE(view->canZoomIn());
    view->zoomActual();
    EXPECT_FLOAT_EQ(view->zoom(), 1.0f);
}

TEST_F(ViewportTest, FitZoomOfTinyImagesAndWidgets)
{
    ViewTestImage dot(1, 1);
    show(100, 100);
    open(dot);
    EXPECT_FLOAT_EQ(view->fitZoom(), 16.0f);
    EXPECT_FLOAT_EQ(view->zoom(), 1.0f) << "zoomToFit stops at 1";
    widget->resize(5, 100);
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(view->fitZoom(), 0.01f);
}

TEST_F(ViewportTest, SmallImagesAreCentredAndOriginsClamped)
{
    ViewTestImage image(600, 3000);
    show(1000, 500);
    open(image);
    view->zoomActual();
    EXPECT_EQ(view->extent(), KsPoint(600, 3000));
    view->setOrigin(KsPoint(50, 99999));
    EXPECT_EQ(view->origin(), KsPoint(-200, 2500));
    EXPECT_EQ(view->maxOrigin(), KsPoint(-400, 2500));
    view->setOrigin(KsPoint(0, -10));
    EXPECT_EQ(view->origin().y, 0);
    // The centre holds through a zoom: the raster pixel at the widget's
    // centre stays there.
    view->setOrigin(KsPoint(0, 1000));
    const KsPoint centre = view->center();
    view->setZoom(2.0f);
    EXPECT_EQ(view->mapToImage(KsPoint(500, 250), nullptr).y, centre.y);

    // The snapshot holds every field of one view.
    const KsViewport::View now = view->view();
    EXPECT_EQ(now.zoom, view->zoom());
    EXPECT_EQ(now.levelZoom, view->levelZoom());
    EXPECT_EQ(now.level, view->level());
    EXPECT_EQ(now.origin, view->origin());
    EXPECT_EQ(now.center, view->center());
    EXPECT_EQ(now.deviceScale, view->deviceScale());
    EXPECT_EQ(now.extent, view->extent());
    EXPECT_EQ(now.maxOrigin, view->maxOrigin());
}

TEST_F(ViewportTest, MappingsRunThroughTheChain)
{
    ViewTestImage image(6000, 4000);
    show(800, 600);
    open(image);
    view->setZoom(0.5f);
    view->setOrigin(KsPoint(100, 40));
    const KsPoint p = view->mapFromImage(KsPoint(1000, 500), image.source.get());
    EXPECT_EQ(p, KsPoint(400, 210));
    EXPECT_EQ(view->mapToImage(KsPoint(400, 210), image.source.get()), KsPoint(1000, 500));
    // Corners (l, t) and (r - 1, b - 1): from the truncation to the ceiling.
    EXPECT_EQ(view->mapRectFromImage(KsRect(1001, 501, 1101, 601), image.source.get()),
              KsRect(400, 210, 450, 260));
    const KsRectF f = view->mapRectFromImage(KsRectF(1000, 500, 1100, 600), image.source.get());
    EXPECT_FLOAT_EQ(f.x1, 400.0f);
    EXPECT_FLOAT_EQ(f.x2, 450.0f);
    // A quarter turn of the shown picture moves the source's points.
    {
        KsWriteLocker locker(image.image->lock());
        image.viewport->setOrientation(1, locker);
    }
    QCoreApplication::sendPostedEvents();
    const KsPoint turned = view->mapFromImage(KsPoint(0, 0), image.source.get());
    const KsPoint direct = view->mapFromImage(KsPoint(4000, 0), image.viewport.get());
    EXPECT_EQ(turned, direct);
    KsViewport empty;
    EXPECT_EQ(empty.mapFromImage(KsPoint(7, 9), nullptr), KsPoint(7, 9));
}

// --- Painting ------------------------------------------------------------------------

TEST_F(ViewportTest, PaintsTheLevelPixelsAtFitAndAtActualSize)
{
    ViewTestImage image(6000, 4000);
    show(800, 600);
    open(image);
    repaintAndWait();
    ASSERT_LT(view->levelZoom(), 1.0f) << "fit zoom blends";
    expectVisibleTilesCurrent(*view, image, 800, 600);
    expectViewMatches(*view, image, *widget->backBuffer());
    // The scalar blend of the same view, from the resident tiles.
    {
        KernelPathScope scalar(KsKernelPath::Scalar);
        view->paintRect(widget->rect(), 3);
        expectViewMatches(*view, image, *widget->backBuffer());
    }

    view->zoomActual();
    view->setOrigin(KsPoint(2900, 1700));
    repaintAndWait();
    EXPECT_EQ(view->level(), 0);
    expectVisibleTilesCurrent(*view, image, 800, 600);
    expectViewMatches(*view, image, *widget->backBuffer());
}

TEST_F(ViewportTest, DeviceScaleTwoPaintsEveryViewPixelTwice)
{
    KsViewport::setDeviceScaleOverride(2);
    ViewTestImage image(1200, 900);
    view->setWidget(widget.get());
    show(300, 200);
    open(image);
    ASSERT_EQ(view->deviceScale(), 2);
    EXPECT_EQ(widget->backBuffer()->width(), 600);
    view->zoomActual();
    // At zoom 1 and s = 2 a raster pixel covers half a view pixel: the
    // extent is half the level.
    EXPECT_EQ(view->extent(), KsPoint(600, 450));
    view->setOrigin(KsPoint(100, 50));
    repaintAndWait();
    expectViewMatches(*view, image, *widget->backBuffer());
    EXPECT_EQ(view->mapFromImage(KsPoint(400, 300), nullptr), KsPoint(100, 100));
}

TEST_F(ViewportTest, WithoutARasterThePaintIsTheBackground)
{
    show(200, 100);
    widget->backBuffer()->fill(Qt::red);
    view->paintRect(widget->rect(), 3);
    const QRgb background = KsStyleManager::instance()->viewportBackgroundBrush().color().rgb();
    EXPECT_EQ(widget->backBuffer()->pixel(0, 0), background);
    EXPECT_EQ(widget->backBuffer()->pixel(199, 99), background);
}

// On picture-like data: neighbours a few steps apart. (Between extreme
// neighbours the 8-bit weights of the vector form may lose one step more.)
TEST(KsViewportScaling, VectorAndScalarBlendsAgree)
{
    std::mt19937 random(7);
    QImage src(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.setPixel(x, y, qRgb(int(x * 6 + random() % 16), int(y * 8 + random() % 16), int((x + y) * 3 + random() % 16)));
    for (float zl : {0.51f, 0.62f, 0.8f, 0.99f}) {
        SCOPED_TRACE(zl);
        QImage a(30, 20, QImage::Format_RGB32);
        QImage b(30, 20, QImage::Format_RGB32);
        KsViewportScaleJob job;
        job.src = reinterpret_cast<const uint32_t*>(src.constBits());
        job.srcStride = src.bytesPerLine() / 4;
        job.srcWidth = src.width();
        job.srcHeight = src.height();
        job.levelX = 3;
        job.levelY = 5;
        job.dstStride = a.bytesPerLine() / 4;
        job.width = 30;
        job.height = 20;
        job.deviceX = int(std::ceil(3 * zl));
        job.deviceY = int(std::ceil(5 * zl));
        job.levelZoom = zl;
        job.dst = reinterpret_cast<uint32_t*>(a.bits());
        ksViewportScaleBilinearVector(job);
        job.dst = reinterpret_cast<uint32_t*>(b.bits());
        ksViewportScaleBilinearScalar(job);
        int worst = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(channelOf(a.pixel(x, y), c) - channelOf(b.pixel(x, y), c)));
        EXPECT_LE(worst, 1);
    }
}

// --- Requests ------------------------------------------------------------------------

TEST(KsViewportWorkFilter, DropsWhatLeftTheViewAndKeysByDistance)
{
    ViewTestImage image(6000, 4000);
    ViewTestImage other(600, 400);
    KsViewportWorkFilter filter;
    const KsRect visible(0, 0, 512, 512);
    ASSERT_TRUE(filter.update(image.viewport.get(), 2, visible));
    EXPECT_FALSE(filter.update(image.viewport.get(), 2, visible));
    const auto request = [&](KsViewportRaster* raster, int level, const KsRect& rect, int weight) {
        return KsWorkRequestBase(new KsViewportWorkRequestBody(nullptr, raster, level, rect, 0, 0, 2, weight, visible));
    };
    EXPECT_TRUE(filter.rejects(request(other.viewport.get(), 2, KsRect(0, 0, 257, 257), 2)));
    EXPECT_TRUE(filter.rejects(request(image.viewport.get(), 1, KsRect(0, 0, 257, 257), 2)));
    EXPECT_TRUE(filter.rejects(request(image.viewport.get(), 2, KsRect(768, 0, 1025, 257), 2)));
    EXPECT_FALSE(filter.rejects(request(image.viewport.get(), 2, KsRect(256, 256, 513, 513), 2)));
    EXPECT_FALSE(filter.rejects(request(image.viewport.get(), 0, KsRect(5000, 3000, 5257, 3257), 0)));

    // weight x 10000 - the distance of the centres, re-keyed as the view moves.
    const KsWorkRequestBase near = request(image.viewport.get(), 2, KsRect(256, 256, 513, 513), 2);
    auto* body = static_cast<KsViewportWorkRequestBody*>(near.body());
    EXPECT_EQ(body->priorityKey(), 1);
    EXPECT_EQ(body->thirdKey(), 20000 - 181);
    filter.update(image.viewport.get(), 2, KsRect(256, 256, 513, 513));
    EXPECT_FALSE(filter.rejects(near));
    EXPECT_EQ(body->thirdKey(), 20000);
    // Visible quality-2 work runs before full quality, heavier before
    // lighter, nearer before farther.
    const KsWorkRequestBase full(
        new KsViewportWorkRequestBody(nullptr, image.viewport.get(), 2, KsRect(256, 256, 513, 513), 1, 1, 3, 2, visible));
    EXPECT_TRUE(near->runsBefore(*full));
    EXPECT_TRUE(body->equals(*request(image.viewport.get(), 2, KsRect(256, 256, 513, 513), 0)));
    EXPECT_FALSE(body->equals(*full));
}

// Pending requests that left the view are dropped when the view moves.
TEST(KsViewportWorkFilter, TheQueueDropsPendingRequestsThatLeftTheView)
{
    ViewTestImage image(6000, 4000);
    KsWorkPool idlePool; // no threads: everything stays pending
    KsWorkQueue queue(QStringLiteral("ViewportFilterTest"));
    idlePool.addQueue(&queue);
    KsViewportWorkFilter filter;
    filter.update(image.viewport.get(), 1, KsRect(0, 0, 600, 600));
    queue.setFilter(&filter, false);
    std::vector<KsWorkRequestBase> requests;
    for (int column = 0; column < 3; ++column) {
        requests.emplace_back(new KsViewportWorkRequestBody(nullptr, image.viewport.get(), 1,
                                                            KsRect(column * 256, 0, column * 256 + 257, 257), column,
                                                            0, 2, 2, KsRect(0, 0, 600, 600)));
        queue.submit(requests.back());
    }
    for (const KsWorkRequestBase& rq : requests)
        EXPECT_FALSE(rq->cancelled());
    // The view moves right: the first column left it.
    filter.update(image.viewport.get(), 1, KsRect(300, 0, 900, 600));
    queue.setFilter(&filter, true);
    EXPECT_TRUE(requests[0]->cancelled());
    EXPECT_FALSE(requests[1]->cancelled());
    EXPECT_FALSE(requests[2]->cancelled());
    queue.cancelAll(true);
    queue.setFilter(nullptr, false);
    idlePool.removeQueue(&queue);
}

// Once the first view is complete the background prefetch has made all of
// level 0 resident: a scroll by one tile and a zoom in compute nothing
// more, and the repaints reach the widget on the GUI thread.
TEST_F(ViewportTest, ScrollAndZoomReuseWhatIsResident)
{
    ViewTestImage image(3000, 2000);
    show(640, 480);
    open(image);
    view->zoomActual();
    repaintAndWait();
    const auto first = image.source->computed();
    ASSERT_FALSE(first.empty());
    const int paints = widget->paintCount();
    view->setOrigin(KsPoint(256, 0));
    repaintAndWait();
    expectVisibleTilesCurrent(*view, image, 640, 480);
    view->setZoom(2.0f);
    repaintAndWait();
    expectVisibleTilesCurrent(*view, image, 640, 480);
    EXPECT_EQ(image.source->computed(), first);
    EXPECT_GT(widget->paintCount(), paints);
    EXPECT_FALSE(widget->paintedOffGuiThread());
}

// The viewport raster's report of changed regions reaches the view through
// its queued signal: the tiles they touch are stale until painted again.
TEST_F(ViewportTest, InvalidatedRegionsArePaintedAgain)
{
    ViewTestImage image(1200, 900);
    show(400, 300);
    open(image);
    view->zoomActual();
    repaintAndWait();
    ASSERT_TRUE(view->isTileCurrent(0, 0));
    view->suspendRendering();
    {
        KsReadLocker locker(image.image->lock());
        image.viewport->regionsInvalidated(QList<KsRect>{KsRect(300, 10, 310, 20)}, locker);
    }
    QCoreApplication::sendPostedEvents();
    // Widened one pixel up and left, the rectangle touches tile (0, 1) only.
    EXPECT_TRUE(view->isTileCurrent(0, 0));
    EXPECT_FALSE(view->isTileCurrent(0, 1));
    view->resumeRendering();
    view->waitForIdle();
    EXPECT_TRUE(view->isTileCurrent(0, 1));
}

// The viewport raster reports each change of its chain twice (and a change
// of several stages once per stage): the reports queued together make the
// tiles stale at once and share one refresh, so the second report neither
// cancels what the first refresh started nor asks for the tiles again.
TEST_F(ViewportTest, ReportsQueuedTogetherShareOneRefresh)
{
    ViewTestImage image(1200, 900);
    show(400, 300);
    open(image);
    view->zoomActual();
    repaintAndWait();
    const auto report = [&](int times) {
        const int64_t before = view->submittedCount();
        {
            KsReadLocker locker(image.image->lock());
            for (int i = 0; i < times; ++i)
                image.viewport->regionsInvalidated(QList<KsRect>{KsRect(0, 0, 1200, 900)}, locker);
        }
        // The reports, then the refresh they queued.
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(view->isTileCurrent(0, 0));
        QCoreApplication::sendPostedEvents();
        view->waitForIdle();
        QCoreApplication::sendPostedEvents();
        // Counted once the work is done: requests go out as earlier ones
        // finish, so a count taken midway depends on the machine's load.
        const int64_t submitted = view->submittedCount() - before;
        expectVisibleTilesCurrent(*view, image, 400, 300);
        return submitted;
    };
    // A refresh per report would ask for every tile again each time; how
    // many requests one refresh makes moves a little with the timing of
    // the work, so the counts are compared with room for that.
    const int64_t once = report(1);
    EXPECT_GT(once, 0);
    EXPECT_LT(report(2), once * 3 / 2);
    EXPECT_LT(report(3), once * 3 / 2);
}

// --- Versions and suspension ------------------------------------------------------------

// A paint that computes its tile on demand (quality 3, nothing resident
// yet) is held in the source while the tile is invalidated: it finishes,
// the tile stays stale, and the next refresh paints it again.
TEST_F(ViewportTest, ATileInvalidatedWhileItIsPaintedStaysStale)
{
    ViewTestImage image(1000, 800);
    show(400, 300);
    open(image);
    view->zoomActual();
    image.source->hold(0);
    KsViewportWorkRequestBody request(view.get(), image.viewport.get(), 0, KsRect(0, 0, 257, 257), 0, 0, 3, 2,
                                      KsRect(0, 0, 400, 300));
    std::thread painter([&] { request.execute(); });
    image.source->waitUntilHeld();
    view->invalidateTiles({KsRect(10, 10, 20, 20)});
    image.source->release();
    painter.join();
    EXPECT_FALSE(view->isTileCurrent(0, 0));
    repaintAndWait();
    EXPECT_TRUE(view->isTileCurrent(0, 0));
}

TEST_F(ViewportTest, NothingIsQueuedWhileSuspendedAndResultsInBetweenAreDiscarded)
{
    ViewTestImage image(2000, 1500);
    show(500, 400);
    open(image);
    view->zoomActual();
    image.source->hold(0);
    view->refresh();
    image.source->waitUntilHeld();
    view->suspendRendering();
    const int64_t before = view->submittedCount();
    view->refresh();
    view->requestTiles(0, KsRect(0, 0, 2000, 1500), 3, false, 2);
    EXPECT_EQ(view->submittedCount(), before);
    image.source->release();
    view->waitForIdle();
    EXPECT_FALSE(view->isTileCurrent(0, 0)) << "a result of the cancelled generation was shown";
    EXPECT_TRUE(view->workQueue()->isIdle());

    view->resumeRendering();
    view->waitForIdle();
    expectVisibleTilesCurrent(*view, image, 500, 400);
    expectViewMatches(*view, image, *widget->backBuffer());
}

// A change of the raster's size or orientation while rendering is paused
// leaves the pause in place: nothing is asked for until the resume.
TEST_F(ViewportTest, ARasterChangeWhileSuspendedKeepsThePause)
{
    ViewTestImage image(1200, 900);
    show(400, 300);
    open(image);
    view->zoomActual();
    repaintAndWait();
    view->suspendRendering();
    const int64_t before = view->submittedCount();
    view->onViewportRasterResized();
    view->onOrientationChanged();
    EXPECT_TRUE(view->isSuspended());
    view->refresh();
    EXPECT_EQ(view->submittedCount(), before);

    view->resumeRendering();
    view->waitForIdle();
    EXPECT_FALSE(view->isSuspended());
    expectVisibleTilesCurrent(*view, image, 400, 300);
}

// Each viewport aborts only its own paints.
TEST_F(ViewportTest, SuspendingOneViewLeavesTheOthersPaints)
{
    ViewTestImage first(1000, 800);
    ViewTestImage second(1000, 800);
    show(400, 300);
    open(first);
    view->zoomActual();
    KsWorkPool otherPool;
    otherPool.setThreadCount(2, false);
    auto otherView = std::make_unique<KsViewport>(&otherPool);
    auto otherWidget = std::make_unique<ViewTestWidget>(otherView.get());
    otherWidget->resize(400, 300);
    otherWidget->show();
    QCoreApplication::processEvents();
    otherView->setViewportRaster(second.viewport.get());
    otherView->zoomActual();

    second.source->hold(0);
    KsViewportWorkRequestBody request(otherView.get(), second.viewport.get(), 0, KsRect(0, 0, 257, 257), 0, 0, 3, 2,
                                      KsRect(0, 0, 400, 300));
    std::thread painter([&] { request.execute(); });
    second.source->waitUntilHeld();
    view->suspendRendering();
    second.source->release();
    painter.join();
    EXPECT_TRUE(otherView->isTileCurrent(0, 0)) << "the other view's paint was aborted";
    view->resumeRendering();

    otherView->setViewportRaster(nullptr);
    otherWidget.reset();
    otherView.reset();
    otherPool.stop();
}

// --- Bicubic steps -------------------------------------------------------------------

namespace {

// Scales rows of a test picture by the bicubic steps at one scale.
std::vector<uint32_t> bicubicRun(float scale)
{
    const KsViewportBicubic bicubic(scale);
    std::vector<uint32_t> picture(64 * 16);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = 0xff000000u | uint32_t((i * 2654435761u) & 0xffffffu);
    std::vector<uint32_t> out;
    std::vector<float> column(64 * 4);
    for (int round = 0; round < 50; ++round) {
        for (int y = 0; y + 8 <= 16; ++y) {
            const uint32_t* rows[8];
            for (int k = 0; k < 8; ++k)
                rows[k] = &picture[size_t((y + k) * 64)];
            bicubic.verticalPass(rows, 64, float(y % 10) / 10.0f, column.data());
            for (int x = 0; x + 8 <= 64; ++x)
                out.push_back(bicubic.horizontalPass(&column[size_t(4 * x)], float(x % 10) / 10.0f + 0.05f));
        }
    }
    return out;
}

} // namespace

TEST(KsViewportBicubic, TablesArePerScaleAndSafeOnTwoThreadsAtOnce)
{
    const std::vector<uint32_t> aloneA = bicubicRun(0.75f);
    const std::vector<uint32_t> aloneB = bicubicRun(2.0f);
    EXPECT_NE(aloneA, aloneB);
    std::vector<uint32_t> togetherA;
    std::vector<uint32_t> togetherB;
    std::thread a([&] { togetherA = bicubicRun(0.75f); });
    std::thread b([&] { togetherB = bicubicRun(2.0f); });
    a.join();
    b.join();
    EXPECT_EQ(togetherA, aloneA);
    EXPECT_EQ(togetherB, aloneB);

    // Each phase row sums to one, its taps centred.
    const KsViewportBicubic one(1.0f);
    EXPECT_EQ(one.tapCount(), 4);
    const float* row = one.phaseRow(0.0f);
    EXPECT_EQ(row[0], 0.0f);
    EXPECT_EQ(row[1], 0.0f);
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k)
        sum += row[k];
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    // A flat picture stays flat.
    uint32_t grey[8];
    std::fill(std::begin(grey), std::end(grey), 0xff808080u);
    const uint32_t* rows[8];
    for (auto& r : rows)
        r = grey;
    float column[4 * 8];
    one.verticalPass(rows, 8, 0.3f, column);
    EXPECT_EQ(one.horizontalPass(column, 0.7f), 0xff808080u);
}

TEST(KsViewportBicubic, RefusesScalesWhoseTapsDoNotFitARow)
{
    for (float scale : {0.0f, -1.0f, 0.4f, 2.5f, 8.0f, std::nanf("")}) {
        SCOPED_TRACE(scale);
        EXPECT_THROW(KsViewportBicubic{scale}, KsEx);
    }
}

// --- Overlays through the view and the screenshots -------------------------------------------

TEST_F(ViewportTest, OverlaysMapThroughTheViewAndScreenshots)
{
    ViewTestImage image(6000, 4000);
    show(800, 600);
    open(image);
    repaintAndWait();
    KsGridOverlayItem grid(KsRect(0, 0, 6000, 4000), 50);
    grid.setRaster(image.source.get());
    KsOverlayClipRect clip(KsRect(1000, 1000, 5000, 3000));
    clip.setRaster(image.source.get());
    KsEllipseOverlayItem ellipse(KsRect(500, 500, 5500, 3500), QStringLiteral("guide"));
    ellipse.setRaster(image.source.get());
    ellipse.setPenWidth(2);
    widget->overlays = {&ellipse, &clip, &grid};
    // The shots are checked here; with SORVANE_SCREENSHOT_DIR set they are
    // also kept there for a look.
    const QString shotDir = qEnvironmentVariable("SORVANE_SCREENSHOT_DIR");
    const auto shoot = [&](const QString& name) {
        const QImage shot = widget->grab().toImage();
        if (!shotDir.isEmpty()) {
            const QString path = QDir(shotDir).absoluteFilePath(name);
            EXPECT_TRUE(shot.save(path)) << path.toStdString();
        }
        return shot;
    };
    const KsRect mapped = view->mapRectFromImage(KsRect(0, 0, 6000, 4000), image.source.get());
    EXPECT_EQ(mapped.left, -view->origin().x);
    const QImage fit = shoot(QStringLiteral("viewport_fit_offscreen.png"));
    // A grid line half a spacing in, drawn only inside the clip.
    const KsRect c = view->mapRectFromImage(KsRect(1000, 1000, 5000, 3000), image.source.get());
    const int x = mapped.left + 25 + 50 * ((c.left - mapped.left) / 50 + 1);
    EXPECT_EQ(fit.pixel(x, (c.top + c.bottom) / 2), qRgb(192, 192, 192));
    EXPECT_NE(fit.pixel(x, c.top - 3), qRgb(192, 192, 192));

    view->zoomActual();
    view->setOrigin(KsPoint(700, 500));
    repaintAndWait();
    shoot(QStringLiteral("viewport_actual_offscreen.png"));
}
