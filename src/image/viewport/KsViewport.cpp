/*
 * Keeps zoom, level, origin and extent of a view in step while pool threads paint it. A zoom runs
 * through applyZoom, which picks the level and the extent, then recenter and clampOrigin, which
 * place the origin, update the queue's filter and mark the tiles stale; a scroll enters at
 * clampOrigin. The mapping functions read the same state under the read lock. A change of raster
 * and the destructor first cancel the work and wait for the queue to empty. Signals of the raster
 * arrive as queued slots that cancel, refit where needed and refresh.
 */
#include "image/viewport/KsViewport.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsDisplayScaling.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"
#include "core/KsWriteLocker.h"
#include "image/viewport/KsViewportRaster.h"
#include "widgets/KsStyleManager.h"

#include <QImage>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>

// Must stay in ascending order: zoomIn takes the first step above the zoom, zoomOut the last one
// below it. The ends equal kMinZoom and kMaxZoom.
const float KsViewport::kZoomSteps[KsViewport::kZoomStepCount] = {
    0.0078125f, 0.01041667f, 0.015625f, 0.02083f, 0.03125f, 0.041667f, 0.0625f, 0.08333f,
    0.125f,     0.16667f,    0.25f,     0.3333f,  0.5f,     0.75f,     1.0f,    1.5f,
    2.0f,       3.0f,        4.0f,      6.0f,     8.0f,     12.0f,     16.0f};

namespace {

// 0 means no override. A new value takes effect when readDeviceScale next runs, as in setWidget
// and setBackBuffer.
std::atomic<int32_t> g_deviceScaleOverride{0};

} // namespace

KsViewport::KsViewport(KsWorkPool* pool, QObject* parent)
    : QObject(parent)
    , m_lock(new KsReadWriteLock)
    , m_pool(pool)
    , m_queue(new KsWorkQueue(QStringLiteral("Viewport")))
{
    // Made here on the GUI thread: the paints on pool threads ask it for
    // the background colour.
    KsStyleManager::instance();
    m_queue->setFilter(&m_filter, false);
    // Queued, since pool threads emit this signal and a widget may be updated only on the GUI
    // thread.
    connect(this, &KsViewport::requestUpdate, this, &KsViewport::onUpdateRequested, Qt::QueuedConnection);
    connect(m_queue.get(), &KsWorkQueue::exceptionRaised, this, &KsViewport::onBackgroundException,
            Qt::QueuedConnection);
}

// Nothing of this viewport may run once the queue goes: cancel, wait until
// the requests in flight have left, then detach.
KsViewport::~KsViewport()
{
    cancelRendering();
    waitForIdle();
    detachQueue();
    // m_filter is declared after m_queue, so it would be destroyed first. Taking it out and
    // deleting the queue here keeps the queue from outliving a filter it points to.
    m_queue->setFilter(nullptr, false);
    m_queue.reset();
}

// --- Set-up ------------------------------------------------------------------------

void KsViewport::setDeviceScaleOverride(int32_t scale)
{
    g_deviceScaleOverride.store(scale == 1 || scale == 2 ? scale : 0);
}

void KsViewport::readDeviceScale()
{
    const int32_t forced = g_deviceScaleOverride.load();
    if (forced != 0)
        m_deviceScale = forced;
    else
        m_deviceScale = ksHighDpiMode() == 1 && ksRetinaEnabled() ? 2 : 1;
    m_inverseDeviceScale = 1.0f / float(m_deviceScale);
}

void KsViewport::setWidget(QWidget* widget)
{
    KsWriteLocker locker(m_lock);
    // The size is copied under the write lock, so that widgetWidth and widgetHeight can answer
    // without touching the widget.
    m_widget = widget;
    m_widgetWidth = widget ? widget->width() : 0;
    m_widgetHeight = widget ? widget->height() : 0;
    readDeviceScale();
    reapplyView();
}

void KsViewport::setBackBuffer(QImage* image)
{
    KsWriteLocker locker(m_lock);
    m_backBuffer = image;
    // The non-const bits() detaches a shared QImage, so the pointer is taken here, once, before
    // any paint uses it.
    m_backBits = image ? image->bits() : nullptr;
    m_backStride = image ? int32_t(image->bytesPerLine()) : 0;
    m_backWidth = image ? image->width() : 0;
    m_backHeight = image ? image->height() : 0;
    if (m_widget) {
        m_widgetWidth = m_widget->width();
        m_widgetHeight = m_widget->height();
    }
    readDeviceScale();
    reapplyView();
}

// With a raster and a back buffer: the zoom again at the same origin.
void KsViewport::reapplyView()
{
    if (!m_raster || !m_backBuffer)
        return;
    const KsPoint origin = m_origin;
    applyZoom(m_zoom);
    m_origin = origin;
    clampOrigin();
    // The centre follows the clamped origin here, the reverse of recenter, which derives the
    // origin from the centre.
    updateCenter();
}

KsViewportRaster* KsViewport::viewportRaster() const
{
    KsReadLocker locker(m_lock);
    // The lock covers only the reading of the pointer; the caller gets no reference that keeps the
    // raster alive.
    return m_raster.get();
}

void KsViewport::attachQueue()
{
    if (m_queueAttached)
        return;
    (m_pool ? m_pool : KsWorkPool::instance())->addQueue(m_queue.get());
    m_queueAttached = true;
}

void KsViewport::detachQueue()
{
    if (!m_queueAttached)
        return;
    (m_pool ? m_pool : KsWorkPool::instance())->removeQueue(m_queue.get());
    m_queueAttached = false;
}

void KsViewport::reconnectRaster(KsViewportRaster* oldRaster, KsViewportRaster* newRaster)
{
    // The null signal and slot drop each connection from the old raster to this viewport, so its
    // later signals no longer refit the view.
    if (oldRaster)
        disconnect(oldRaster, nullptr, this, nullptr);
    if (!newRaster)
        return;
    // Queued like the two below: the slots run from this object's event loop, outside the emitting
    // call, and so can take the viewport's write lock in their own order.
    connect(newRaster, qOverload<QList<KsRect>>(&KsViewportRaster::regionsInvalidated), this,
            &KsViewport::onRegionsInvalidated, Qt::QueuedConnection);
    connect(newRaster, &KsViewportRaster::dimensionsChanged, this, &KsViewport::onViewportRasterResized,
            Qt::QueuedConnection);
    connect(newRaster, &KsViewportRaster::orientationChanged, this, &KsViewport::onOrientationChanged,
            Qt::QueuedConnection);
}

void KsViewport::setViewportRaster(KsViewportRaster* raster)
{
    // Both calls come before the write lock. Requests in flight paint under the read lock, so
    // waiting for them while holding the lock for writing would never end.
    cancelRendering();
    waitForIdle();
    {
        KsWriteLocker locker(m_lock);
        m_filter.update(nullptr, 0, KsRect());
        m_queue->setFilter(&m_filter, true);
        detachQueue();
        // Needs the old raster, so it has to run before the assignment below.
        reconnectRaster(m_raster.get(), raster);
        m_raster = raster;
        resetTileState();
        reapplyView();
    }
    // The constructor leaves the queue detached; it joins the pool here, once the new raster and
    // view are in place and the lock is released.
    attachQueue();
}

// --- Zoom ----------------------------------------------------------------------------

int32_t KsViewport::widgetWidth() const
{
    return m_widgetWidth;
}

int32_t KsViewport::widgetHeight() const
{
    return m_widgetHeight;
}

// 1 + the largest view position c whose level pixel trunc(c s / Zl) lies
// inside a level of the size.
int32_t KsViewport::extentFor(int32_t levelSize) const
{
    if (levelSize <= 0)
        return 0;
    const float s = float(m_deviceScale);
    const int32_t last = levelSize - 1;
    auto inside = [&](int64_t c) { return int64_t(float(c) * s / m_levelZoom) <= last; };
    // A first guess, put right by the loops. For 100 level pixels at level zoom 2 and device scale
    // 1 it gives 198, where the last pixel, 99, begins; position 199 still shows 99 and 200 does
    // not, so the extent is 200.
    int64_t c = int64_t(float(last) * m_levelZoom / s);
    while (inside(c + 1))
        ++c;
    // Float rounding can put the guess too far out; this steps back to a position inside.
    while (c > 0 && !inside(c))
        --c;
    return int32_t(c + 1);
}

void KsViewport::applyZoom(float zoom)
{
    if (!m_raster)
        return;
    // The image's lock comes second, inside the viewport's lock that the caller holds.
    KsReadLocker image(m_raster->imageLock());
    m_zoom = zoom;
    m_levelZoom = zoom;
    m_level = 0;
    // Halves the image until the level zoom exceeds 0.5 or the levels run out. Zoom 0.3 ends at
    // level 1 with 0.6; zoom 0.25 passes 0.5, which still counts, and ends at level 2 with 1.0.
    while (m_levelZoom <= 0.5f && m_level < m_raster->levelCount() - 1) {
        ++m_level;
        m_levelZoom *= 2.0f;
    }
    m_inverseZoom = 1.0f / m_zoom;
    m_inverseLevelZoom = 1.0f / m_levelZoom;
    // An empty raster has no level to measure, so the extent is zero and clampOrigin centres
    // nothing.
    if (m_raster->levelCount() == 0) {
        m_extent = KsPoint();
        return;
    }
    m_extent = KsPoint(extentFor(m_raster->levelWidth(m_level)), extentFor(m_raster->levelHeight(m_level)));
}

KsRect KsViewport::visibleLevelRect() const
{
    const float s = float(m_deviceScale);
    const int32_t left = int32_t(float(m_origin.x) * s / m_levelZoom);
    const int32_t top = int32_t(float(m_origin.y) * s / m_levelZoom);
    const int32_t right = left + int32_t(std::ceil(float(widgetWidth()) * s / m_levelZoom));
    const int32_t bottom = top + int32_t(std::ceil(float(widgetHeight()) * s / m_levelZoom));
    // The margin makes up for the truncated left and top edges. At level zoom 2, origin 1 and
    // width 2 the span is 0 to 1, yet view position 2 already shows level pixel 1.
    return KsRect(left, top, right, bottom).expanded(1);
}

void KsViewport::clampOrigin()
{
    const int32_t ww = widgetWidth();
    const int32_t wh = widgetHeight();
    // An image smaller than the widget is centred through a negative origin: extent 200 in a width
    // of 500 gives -150. A larger one is held inside: extent 800 allows 0 to 300.
    if (m_extent.x < ww)
        m_origin.x = -((ww - m_extent.x) / 2);
    else
        m_origin.x = std::min(std::max(m_origin.x, 0), m_extent.x - ww);
    if (m_extent.y < wh)
        m_origin.y = -((wh - m_extent.y) / 2);
    else
        m_origin.y = std::min(std::max(m_origin.y, 0), m_extent.y - wh);
    // Runs after the origin is final, because the filter takes the rectangle now visible.
    if (m_filter.update(m_raster.get(), m_level, visibleLevelRect()))
        m_queue->setFilter(&m_filter, true);
    markAllStale();
}

void KsViewport::updateCenter()
{
    const int32_t s = m_deviceScale;
    // Truncated before the multiplication, so at device scale 2 the centre is an even pixel: view
    // position 201 at zoom 4 gives 50, then 100.
    m_center = KsPoint(s * int32_t(float(m_origin.x + widgetWidth() / 2) / m_zoom),
                       s * int32_t(float(m_origin.y + widgetHeight() / 2) / m_zoom));
}

void KsViewport::recenter()
{
    const float s = float(m_deviceScale);
    m_origin = KsPoint(int32_t(float(m_center.x) * m_zoom / s) - widgetWidth() / 2,
                       int32_t(float(m_center.y) * m_zoom / s) - widgetHeight() / 2);
    clampOrigin();
}

void KsViewport::zoomTo(float zoom)
{
    KsWriteLocker locker(m_lock);
    if (!m_raster)
        return;
    // Takes the zoom as given; the limits are applied in setZoom.
    applyZoom(zoom);
    // The centre is left as it was, so a run of zooms keeps aiming at the same raster pixel and
    // does not gather the truncation and clamping of each step.
    recenter();
}

void KsViewport::setZoom(float zoom)
{
    // std::max and std::min would hand a NaN first argument on, so the clamp below cannot catch
    // it.
    if (std::isnan(zoom))
        return;
    zoomTo(std::min(std::max(zoom, kMinZoom), kMaxZoom));
}

void KsViewport::zoomIn()
{
    if (!viewportRaster() || zoom() >= kMaxZoom)
        return;
    const float z = zoom();
    float next = kZoomSteps[kZoomStepCount - 1];
    for (float step : kZoomSteps) {
        // The tolerance makes a zoom that differs from a step only by rounding count as that step;
        // otherwise the click would hardly move the view.
        if (step > z + 0.00001f) {
            next = step;
            break;
        }
    }
    const float fit = fitZoom();
    // The fitting zoom serves as an extra stop when it lies on the way and is over 3 percent away.
    // From 0.5 with fit 0.6 it replaces 0.75; with fit 0.51 it is passed over.
    if (next > fit && fit > z * 1.03f)
        next = fit;
    zoomTo(next);
}

void KsViewport::zoomOut()
{
    if (!viewportRaster() || !canZoomOut())
        return;
    const float z = zoom();
    float next = kZoomSteps[0];
    for (float step : kZoomSteps) {
        if (step < z - 0.00001f)
            next = step;
    }
    const float fit = fitZoom();
    // The same stop on the way down: from 0.75 towards 0.5, a fit of 0.6 is taken because it is
    // below 0.75 / 1.03, about 0.728.
    if (next < fit && fit < z / 1.03f)
        next = fit;
    zoomTo(next);
}

void KsViewport::zoomToFit()
{
    // A small image is not magnified: a fit of 3 gives 1.
    zoomTo(std::min(fitZoom(), 1.0f));
}

void KsViewport::zoomActual()
{
    zoomTo(1.0f);
}

void KsViewport::setOrigin(const KsPoint& origin)
{
    KsWriteLocker locker(m_lock);
    m_origin = origin;
    clampOrigin();
    updateCenter();
}

KsViewport::View KsViewport::view() const
{
    KsReadLocker locker(m_lock);
    View now;
    now.zoom = m_zoom;
    now.levelZoom = m_levelZoom;
    now.level = m_level;
    now.origin = m_origin;
    now.center = m_center;
    now.deviceScale = m_deviceScale;
    now.extent = m_extent;
    now.maxOrigin = KsPoint(m_extent.x - widgetWidth(), m_extent.y - widgetHeight());
    return now;
}

float KsViewport::zoom() const
{
    KsReadLocker locker(m_lock);
    return m_zoom;
}

float KsViewport::levelZoom() const
{
    KsReadLocker locker(m_lock);
    return m_levelZoom;
}

int32_t KsViewport::level() const
{
    KsReadLocker locker(m_lock);
    return m_level;
}

KsPoint KsViewport::origin() const
{
    KsReadLocker locker(m_lock);
    return m_origin;
}

KsPoint KsViewport::center() const
{
    KsReadLocker locker(m_lock);
    return m_center;
}

int32_t KsViewport::deviceScale() const
{
    KsReadLocker locker(m_lock);
    return m_deviceScale;
}

KsPoint KsViewport::extent() const
{
    KsReadLocker locker(m_lock);
    return m_extent;
}

KsPoint KsViewport::maxOrigin() const
{
    KsReadLocker locker(m_lock);
    return KsPoint(m_extent.x - widgetWidth(), m_extent.y - widgetHeight());
}

float KsViewport::fitZoomLocked() const
{
    int32_t w = 0;
    int32_t h = 0;
    if (m_raster) {
        KsReadLocker image(m_raster->imageLock());
        if (m_raster->levelCount() > 0) {
            w = m_raster->levelWidth(0);
            h = m_raster->levelHeight(0);
        }
    }
    const float s = float(m_deviceScale);
    // Leaves 5 device pixels free on each axis and takes the tighter one: a widget of 805 x 605 at
    // scale 1 fits 1600 x 1200 at 0.5. The divisor of at least 1 covers a missing or empty raster.
    float fit = std::min((float(widgetWidth()) * s - 5.0f) / float(std::max(w, 1)),
                         (float(widgetHeight()) * s - 5.0f) / float(std::max(h, 1)));
    // Reached when a widget side is 5 device pixels or less, as before the first layout; the zoom
    // must stay positive because it is divided by.
    if (fit <= 0.0f)
        fit = 0.01f;
    return std::min(fit, kMaxZoom);
}

float KsViewport::fitZoom() const
{
    KsReadLocker locker(m_lock);
    return fitZoomLocked();
}

bool KsViewport::canZoomIn() const
{
    return zoom() < kMaxZoom;
}

bool KsViewport::canZoomOut() const
{
    KsReadLocker locker(m_lock);
    if (m_zoom > 1.0f)
        return true;
    if (!m_raster)
        return false;
    KsReadLocker image(m_raster->imageLock());
    if (m_raster->levelCount() == 0)
        return false;
    // At zoom 1 or below, one side has to measure at least 100 device pixels: a 400-pixel side
    // passes at 0.25, where it shows 100, but not at 0.24.
    return float(m_raster->levelWidth(0)) * m_zoom >= 100.0f || float(m_raster->levelHeight(0)) * m_zoom >= 100.0f;
}

KsPoint KsViewport::scaleToView(const KsPoint& length) const
{
    KsReadLocker locker(m_lock);
    const float s = float(m_deviceScale);
    return KsPoint(int32_t(float(length.x) * m_zoom / s), int32_t(float(length.y) * m_zoom / s));
}

bool KsViewport::isBusy() const
{
    return !m_queue->isIdle();
}

// --- Mapping -------------------------------------------------------------------------

KsPointF KsViewport::mapToImage(const KsPointF& widgetPoint, KsRaster* target) const
{
    KsReadLocker locker(m_lock);
    if (!m_raster)
        return widgetPoint;
    const float s = float(m_deviceScale);
    // Undoes the scroll, then the scale: origin 100, widget position 20, device scale 2 and zoom
    // 0.5 give 120 x 2 / 0.5 = 480.
    const KsPointF raster((float(m_origin.x) + widgetPoint.x) * s / m_zoom,
                          (float(m_origin.y) + widgetPoint.y) * s / m_zoom);
    // A null target means the viewport raster itself, so no walk along the chain is needed.
    if (!target || target == m_raster.get())
        return raster;
    KsReadLocker image(m_raster->imageLock());
    return ksMapPointToUpstream(raster, target, m_raster.get(), image);
}

KsPoint KsViewport::mapToImage(const KsPoint& widgetPoint, KsRaster* target) const
{
    const KsPointF p = mapToImage(KsPointF(float(widgetPoint.x), float(widgetPoint.y)), target);
    // Truncates toward zero, so a position just before the image, such as -0.4, becomes pixel 0.
    return KsPoint(int32_t(p.x), int32_t(p.y));
}

KsPointF KsViewport::mapFromImage(const KsPointF& point, KsRaster* target) const
{
    KsReadLocker locker(m_lock);
    if (!m_raster)
        return point;
    KsPointF raster = point;
    if (target && target != m_raster.get()) {
        KsReadLocker image(m_raster->imageLock());
        // The chain is walked first, to reach pixels of the viewport raster; only those can be
        // scaled by the zoom below.
        raster = ksMapPointFromUpstream(point, target, m_raster.get(), image);
    }
    const float s = float(m_deviceScale);
    return KsPointF(raster.x * m_zoom / s - float(m_origin.x), raster.y * m_zoom / s - float(m_origin.y));
}

KsPoint KsViewport::mapFromImage(const KsPoint& point, KsRaster* target) const
{
    const KsPointF p = mapFromImage(KsPointF(float(point.x), float(point.y)), target);
    return KsPoint(int32_t(p.x), int32_t(p.y));
}

namespace {

// From the smaller coordinates, truncated toward zero, to the ceilings of
// the larger ones.
KsRect spanOf(const KsPointF& a, const KsPointF& b)
{
    return KsRect(int32_t(std::min(a.x, b.x)), int32_t(std::min(a.y, b.y)), int32_t(std::ceil(std::max(a.x, b.x))),
                  int32_t(std::ceil(std::max(a.y, b.y))));
}

KsRectF normalised(const KsPointF& a, const KsPointF& b)
{
    // Sorts the corners in case the mapping swapped them, and keeps the fractions: (30, 5) and
    // (10, 8) give 10, 5 to 30, 8.
    return KsRectF(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

} // namespace

KsRect KsViewport::mapRectFromImage(const KsRect& rect, KsRaster* target) const
{
    return spanOf(mapFromImage(KsPointF(float(rect.left), float(rect.top)), target),
                  mapFromImage(KsPointF(float(rect.right - 1), float(rect.bottom - 1)), target));
}

KsRect KsViewport::mapRectToImage(const KsRect& widgetRect, KsRaster* target) const
{
    return spanOf(mapToImage(KsPointF(float(widgetRect.left), float(widgetRect.top)), target),
                  mapToImage(KsPointF(float(widgetRect.right - 1), float(widgetRect.bottom - 1)), target));
}

KsRectF KsViewport::mapRectFromImage(const KsRectF& rect, KsRaster* target) const
{
    return normalised(mapFromImage(KsPointF(rect.x1, rect.y1), target),
                      mapFromImage(KsPointF(rect.x2, rect.y2), target));
}

KsRectF KsViewport::mapRectToImage(const KsRectF& widgetRect, KsRaster* target) const
{
    return normalised(mapToImage(KsPointF(widgetRect.x1, widgetRect.y1), target),
                      mapToImage(KsPointF(widgetRect.x2, widgetRect.y2), target));
}

// --- Rendering control ---------------------------------------------------------------

void KsViewport::cancelQueue()
{
    m_queue->cancelAll(true);
}

void KsViewport::cancelRendering()
{
    // Queued requests go first, then the paints under way are told to stop. Neither is waited for;
    // a caller that needs quiet calls waitForIdle next.
    cancelQueue();
    abortActivePaints();
}

void KsViewport::suspendRendering()
{
    // Set before the cancelling, so that tiles asked for in between are refused instead of
    // slipping in behind it.
    m_suspended.store(true, std::memory_order_release);
    cancelRendering();
}

void KsViewport::resumeRendering()
{
    // Cleared first, because requestTiles does nothing while the flag is set, and cleared even
    // without a raster.
    m_suspended.store(false, std::memory_order_release);
    if (!viewportRaster())
        return;
    if (m_widget)
        paintRect(QRect(0, 0, m_widget->width(), m_widget->height()), 0);
    refresh();
}

void KsViewport::waitForIdle()
{
    // Idleness is checked again after the wait, as new work may have arrived; the short sleep
    // keeps the loop from spinning.
    while (!m_queue->isIdle()) {
        m_queue->waitForIdle();
        if (!m_queue->isIdle())
            QThread::usleep(200);
    }
}

// --- Slots ---------------------------------------------------------------------------

void KsViewport::onUpdateRequested(QRect rect)
{
    if (m_widget)
        m_widget->update(rect);
}

void KsViewport::onBackgroundException(QString message)
{
    // The tile stays stale; the next refresh or paint asks for it again.
    Q_UNUSED(message);
}

// The tiles go stale at once; the refresh waits for the reports queued
// with this one. The viewport raster reports each change of its chain
// twice, and a change of several stages reports each: one refresh after
// the last of them asks for the tiles once, where a refresh per report
// let each report cancel the work that the one before had just started.
void KsViewport::onRegionsInvalidated(QList<KsRect> rects)
{
    cancelRendering();
    invalidateTiles(rects);
    if (m_refreshPosted)
        return;
    m_refreshPosted = true;
    // Invoked by name, so refreshAfterInvalidation has to remain a slot; a mismatch would show
    // only at run time.
    QMetaObject::invokeMethod(this, "refreshAfterInvalidation", Qt::QueuedConnection);
}

void KsViewport::refreshAfterInvalidation()
{
    // Cleared before the refresh, so that a later invalidation can post another one.
    m_refreshPosted = false;
    refresh();
}

// Rendering pauses while the view is fitted to the changed raster. A pause
// that a caller asked for (a profile build, say) outlasts the change: its
// resume paints the view anew.
void KsViewport::afterRasterChange(bool resetTiles)
{
    // The exchange pauses rendering and tells in one step whether a caller had already paused it.
    const bool wasSuspended = m_suspended.exchange(true, std::memory_order_acq_rel);
    cancelRendering();
    if (resetTiles)
        resetTileState();
    {
        KsWriteLocker locker(m_lock);
        reapplyView();
    }
    // The flag stays set here, which leaves the pause to the caller who asked for it.
    if (wasSuspended)
        return;
    m_suspended.store(false, std::memory_order_release);
    if (!viewportRaster())
        return;
    // Repaints the whole widget at quality 0 before refresh runs, so the new view does not wait
    // for it.
    if (m_widget)
        paintRect(QRect(0, 0, m_widget->width(), m_widget->height()), 0);
    refresh();
}

void KsViewport::onViewportRasterResized()
{
    afterRasterChange(true);
}

void KsViewport::onOrientationChanged()
{
    afterRasterChange(false);
}
