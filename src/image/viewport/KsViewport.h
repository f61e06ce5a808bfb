#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsReadWriteLock.h"
#include "core/KsRefPtr.h"
#include "image/viewport/KsViewportWorkFilter.h"
#include "numerics/KsPoint.h"
#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"
#include "numerics/KsRectF.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "raster/KsViewMapping.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KsRaster;
class KsReadLocker;
class KsViewportRaster;
class KsViewportWorkRequestBody;
class KsWorkPool;
class KsWorkQueue;
struct KsCalcStatus;
class QImage;
class QWidget;

// One on-screen view of an image: it turns the top of the image's raster
// chain (its viewport raster) into the pixels of a back buffer that the
// view's widget paints, maps points and rectangles between the widget and
// any raster of the chain, and schedules the tiles that the view needs on
// a work queue of its own, nearest the view's centre first.
//
// Coordinate spaces (s = device scale): view pixels are widget pixels plus
// the origin, device pixels are view pixels x s; raster pixels are level-0
// pixels of the viewport raster, and raster pixel r lies at view position
// r x Z / s; level pixels are pixels of the level that serves the zoom, and
// device pixel d shows level pixel trunc(d / Zl).
//
// Threads and locks: the GUI thread sets up, zooms, scrolls, suspends and
// resumes, under the viewport's write lock for every change of the view
// state. Pool threads paint finished tiles into the back buffer under the
// read lock, each into its own cells, and emit requestUpdate, which reaches
// the widget through a queued connection. Lock order: the viewport's lock,
// then the image's lock, then the tile-state lock; the list of paints in
// progress and the stores into the back buffer have leaf locks of their own. The caller never calls the viewport
// while it holds the image's write lock.
class KsViewport : public QObject, public KsViewMapping
{
    Q_OBJECT

public:
    static constexpr int kZoomStepCount = 23;
    static const float kZoomSteps[kZoomStepCount];
    static constexpr float kMinZoom = 0.0078125f;
    static constexpr float kMaxZoom = 16.0f;

    // The queue is served by the pool (the global work pool when null).
    explicit KsViewport(KsWorkPool* pool = nullptr, QObject* parent = nullptr);
    ~KsViewport() override;

    // --- Set-up (GUI thread) -------------------------------------------------

    void setWidget(QWidget* widget);
    QWidget* widget() const { return m_widget; }
    // The caller owns the image (32-bit RGB, the widget's size in device
    // pixels) and deletes the old one only after handing over the new one.
    void setBackBuffer(QImage* image);
    QImage* backBuffer() const { return m_backBuffer; }
    void setViewportRaster(KsViewportRaster* raster);
    KsViewportRaster* viewportRaster() const;

    // --- Zoom and scroll (GUI thread) ----------------------------------------

    void zoomIn();
    void zoomOut();
    // min(fitZoom, 1).
    void zoomToFit();
    void zoomActual();
    // Clamped to kMinZoom..kMaxZoom; NaN is ignored.
    void setZoom(float zoom);
    void setOrigin(const KsPoint& origin);

    // The view's geometry read under one hold of the lock, so that a zoom
    // and an origin read together belong to the same view.
    struct View
    {
        float zoom = 1.0f;
        float levelZoom = 1.0f;
        int32_t level = 0;
        KsPoint origin{0, 0};
        KsPoint center{0, 0};
        int32_t deviceScale = 1;
        KsPoint extent{0, 0};
        KsPoint maxOrigin{0, 0};
    };
    View view() const;
    // Each field of view() on its own.
    float zoom() const;
    float levelZoom() const;
    int32_t level() const;
    KsPoint origin() const;
    // The raster pixel held at the widget's centre.
    KsPoint center() const;
    int32_t deviceScale() const;
    // (ew, eh): the current level's size in view pixels.
    KsPoint extent() const;
    // (ew - widget width, eh - widget height).
    KsPoint maxOrigin() const;
    float fitZoom() const;
    bool canZoomIn() const;
    bool canZoomOut() const;
    KsPoint scaleToView(const KsPoint& length) const;
    bool isBusy() const;
    bool isRenderingVisible() const { return m_renderingVisible.load(std::memory_order_relaxed) != 0; }

    // --- Mapping (any thread; without a raster points come back unchanged) ---

    KsPointF mapToImage(const KsPointF& widgetPoint, KsRaster* target) const;
    KsPoint mapToImage(const KsPoint& widgetPoint, KsRaster* target) const;
    KsPointF mapFromImage(const KsPointF& point, KsRaster* target) const;
    KsPoint mapFromImage(const KsPoint& point, KsRaster* target) const override;
    KsRect mapRectFromImage(const KsRect& rect, KsRaster* target) const override;
    KsRect mapRectToImage(const KsRect& widgetRect, KsRaster* target) const;
    KsRectF mapRectFromImage(const KsRectF& rect, KsRaster* target) const;
    KsRectF mapRectToImage(const KsRectF& widgetRect, KsRaster* target) const;

    // --- Rendering control -----------------------------------------------------

    void suspendRendering();
    void resumeRendering();
    bool isSuspended() const { return m_suspended.load(std::memory_order_acquire); }
    void cancelRendering();
    // Waits until the queue has nothing pending or running (GUI thread,
    // never from a request of this viewport).
    void waitForIdle();
    void refresh();
    // Requests the tiles of a rectangle of level pixels (below); nothing
    // while suspended.
    void requestTiles(int32_t level, const KsRect& rect, int32_t quality, bool onlyStale, int32_t weight);
    // Repaints a widget rectangle of the back buffer at a required quality.
    void paintRect(const QRect& widgetRect, int32_t quality);

    // --- Tile versions ----------------------------------------------------------

    // Whether tile (row, column) of the current level shows what it should.
    bool isTileCurrent(int32_t row, int32_t column) const;
    // Marks the tiles that the rectangles (raster pixels) touch stale.
    void invalidateTiles(const QList<KsRect>& rects);
    // Run by a finished request on a pool thread.
    void tileReady(const KsViewportWorkRequestBody& request);

    // --- Checkerboard colours --------------------------------------------------

    KsPixel checkerColor1() const { return m_checker1; }
    KsPixel checkerColor2() const { return m_checker2; }
    void setCheckerColor1(const KsPixel& color) { m_checker1 = color; }
    void setCheckerColor2(const KsPixel& color) { m_checker2 = color; }

    // --- Accessors of the editor's panes -------------------------------------

    // The scaled image's size in view pixels at the current zoom.
    int32_t contentWidth() const { return extent().x; }
    int32_t contentHeight() const { return extent().y; }
    // Content size minus the widget's (negative when the image fits).
    int32_t maxOriginX() const { return maxOrigin().x; }
    int32_t maxOriginY() const { return maxOrigin().y; }
    // A level-0 raster point in view pixels before the origin is taken off:
    // point x zoom / device scale, truncated.
    KsPoint imageToViewport(const KsPoint& point) const
    {
        const View now = view();
        const float factor = now.zoom / float(now.deviceScale);
        return KsPoint(int32_t(float(point.x) * factor), int32_t(float(point.y) * factor));
    }
    // The lock under which the viewport writes into the back buffer; a pane
    // holds it for writing while it copies the buffer to the screen.
    const KsRefPtr<KsReadWriteLock>& lock() const { return m_lock; }

    // --- Diagnostics -------------------------------------------------------------

    // Requests handed to the queue since construction (the filter and the
    // queue may still drop them).
    int64_t submittedCount() const { return m_submitted.load(std::memory_order_relaxed); }
    KsWorkQueue* workQueue() const { return m_queue.get(); }
    // For tests: a device scale (1 or 2) in place of the screen's; 0 goes
    // back to the screen's.
    static void setDeviceScaleOverride(int32_t scale);

signals:
    // A widget rectangle of the back buffer was repainted.
    void requestUpdate(QRect rect);

public slots:
    void onUpdateRequested(QRect rect);
    void onBackgroundException(QString message);
    void onRegionsInvalidated(QList<KsRect> rects);
    void onViewportRasterResized();
    void onOrientationChanged();

private slots:
    // The refresh that the invalidations queued together share.
    void refreshAfterInvalidation();

private:
    friend class KsViewportWorkRequestBody;

    // The paints of this viewport in progress, so that cancelling stops
    // them at their next cell. One list per viewport: suspending one pane
    // leaves the paints of the others alone. A leaf lock of its own.
    class ActivePaints
    {
    public:
        void add(KsCalcStatus* status);
        void remove(KsCalcStatus* status);
        void abortAll();

    private:
        KsCriticalSection m_section;
        std::vector<KsCalcStatus*> m_statuses;
    };

    // With the viewport's write lock held.
    void applyZoom(float zoom);
    void clampOrigin();
    void updateCenter();
    void recenter();
    void readDeviceScale();
    int32_t widgetWidth() const;
    int32_t widgetHeight() const;
    float fitZoomLocked() const;
    void zoomTo(float zoom);
    void reapplyView();
    void resetTileState();
    void markAllStale();
    void abortActivePaints();
    void cancelQueue();
    void attachQueue();
    void detachQueue();
    void reconnectRaster(KsViewportRaster* oldRaster, KsViewportRaster* newRaster);
    void afterRasterChange(bool resetTiles);

    // With the viewport's read lock held.
    KsRect visibleLevelRect() const;
    int32_t extentFor(int32_t levelSize) const;
    // Each returns false when a paint was aborted before it finished.
    bool paintRectLocked(const QRect& widgetRect, int32_t quality);
    bool renderRect(const KsRect& area, int32_t quality);
    bool renderCell(const KsRect& cell, int32_t quality, QImage& scratch, KsRefPtr<KsChunkyData>& chunky);
    int32_t cellBandRows(const KsRect& levelRect, KsReadLocker& imageLock) const;
    void storeBandDirect(const KsChunkyData& band, int32_t firstRow, const KsRect& cell);
    void fillBackground(const KsRect& deviceRect);
    KsRect imageAreaLocked() const;
    int32_t tileIndex(int32_t row, int32_t column) const;
    void requestTilesLocked(int32_t level, const KsRect& rect, int32_t quality, bool onlyStale, int32_t weight,
                            KsReadLocker& imageLock);
    KsRect tileWidgetArea(const KsRect& levelRect) const;

    // Painting at 1:1 straight from resident tiles: false when the raster
    // cannot give the cell that way (then nothing counts as painted).
    bool storeCellResident(const KsRect& cell, const KsRect& levelRect, KsCalcStatus& status,
                           KsReadLocker& imageLock);

    KsRefPtr<KsReadWriteLock> m_lock;
    KsWorkPool* m_pool;
    QWidget* m_widget = nullptr;
    int32_t m_widgetWidth = 0;
    int32_t m_widgetHeight = 0;
    QImage* m_backBuffer = nullptr;
    // Taken once on the GUI thread: a worker that asked the image for its
    // bits would detach it, a write of the image's own state.
    uchar* m_backBits = nullptr;
    int32_t m_backStride = 0;
    int32_t m_backWidth = 0;
    int32_t m_backHeight = 0;
    // Orders the writes of pixels into the back buffer: a paint of the
    // whole view on the GUI thread overlaps the cells that pool threads
    // paint. A leaf lock, held only while pixels are stored.
    KsCriticalSection m_backWrite;
    int32_t m_deviceScale = 1;
    float m_inverseDeviceScale = 1.0f;
    KsRefPtr<KsViewportRaster> m_raster;
    mutable KsCriticalSection m_tileLock;
    std::vector<uint64_t> m_shown;
    std::vector<uint64_t> m_wanted;
    int32_t m_tilesAcross = 0;
    int32_t m_tilesDown = 0;
    std::unique_ptr<KsWorkQueue> m_queue;
    KsViewportWorkFilter m_filter;
    bool m_queueAttached = false;
    std::atomic<bool> m_suspended{false};
    int32_t m_level = 0;
    std::atomic<int32_t> m_renderingVisible{0};
    float m_zoom = 1.0f;
    float m_inverseZoom = 1.0f;
    float m_levelZoom = 1.0f;
    float m_inverseLevelZoom = 1.0f;
    KsPoint m_origin;
    KsPoint m_center;
    KsPoint m_extent;
    KsPixel m_checker1{200.0f, 200.0f, 200.0f, 256.0f};
    KsPixel m_checker2{256.0f, 256.0f, 256.0f, 256.0f};
    ActivePaints m_activePaints;
    std::atomic<int64_t> m_submitted{0};
    // GUI thread: a refresh after invalidations is queued.
    bool m_refreshPosted = false;
};
