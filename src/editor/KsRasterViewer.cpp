/*
 * Keeps a widget's back buffer, scroll bars and viewport in step with the bound image. setImage
 * stops rendering, swaps the image and binds its raster; the queued fixup then refreshes bars,
 * header and pixels. Scrolling takes a shorter path: scrollTo moves the buffer's window inside a
 * larger store and asks the viewport to paint just the uncovered strips. Rendering threads share
 * the buffer, so its pixels are moved, copied out or cleared under the viewport's write lock.
 * Where both locks are involved, the viewport's comes before the image's, which is why image locks
 * are released before calls into the viewport.
 */
#include "editor/KsRasterViewer.h"

#include "app/KsApplication.h"
#include "core/KsDisplayScaling.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsEditorPanner.h"
#include "editor/KsEditorScroller.h"
#include "editor/KsEditorTool.h"
#include "editor/KsImageChooser.h"
#include "editor/KsViewerGrid.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "numerics/KsScrollImage.h"
#include "color/KsColorManager.h"
#include "raster/KsOverlayItem.h"
#include "widgets/KsCursorFactory.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsStyleManager.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Side in pixels of the buffer kept while the pane is hidden: 16 x 16 is 256 words, so the store
// shrinks to 384.
constexpr int kHiddenBufferSize = 16;

int scrollBarThickness()
{
    return ksScaled(KsApplication::scrollBarWidth());
}

} // namespace

// The column layout has to be installed before buildDisplay, which fetches it back through
// layout(), and the header is added first so that it sits above the display.
KsRasterViewer::KsRasterViewer(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Plain);
    setLineWidth(0);
    setAutoFillBackground(true);
    // Both requests are queued: code that emits them finishes its own work first, and the repaint
    // runs from the event loop with the state as it is by then.
    connect(this, &KsRasterViewer::requestFullRepaint, this, &KsRasterViewer::fullRepaint, Qt::QueuedConnection);
    connect(this, &KsRasterViewer::requestFixup, this, &KsRasterViewer::fixup, Qt::QueuedConnection);
    m_chooser = new KsImageChooser(this);
    connect(m_chooser, &KsImageChooser::imageSelected, this, &KsRasterViewer::selectImage);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildActions();
    buildContextMenu();
    buildHeader();
    column->addWidget(m_header);
    buildDisplay();
    buildTools();
    connectServices();
    updateHeader();
}

KsRasterViewer::~KsRasterViewer()
{
    // Tools of other owners outlive the pane: they lose its connections and
    // see the pane as gone through their weak pointer.
    for (KsEditorTool* tool : {m_tool.data(), m_savedTool.data()}) {
        if (tool)
            disconnect(tool, nullptr, this, nullptr);
    }
    // The weak pointers are cleared before the rest of the teardown, so nothing that runs during
    // it can still reach a tool through the pane.
    m_tool = nullptr;
    m_savedTool = nullptr;
    // The chooser goes before its button: the button stops watching it
    // first, so no event of the dying menu reaches the button's filter.
    m_chooserButton->setPopupMenu(nullptr);
    // Rendering is cancelled and waited for before the pointers are taken away, so no pool thread
    // is still writing tiles. The buffer and its store are declared after the viewport and so die
    // before it; the viewport must not keep a pointer to them.
    m_viewport->cancelRendering();
    m_viewport->waitForIdle();
    m_viewport->setViewportRaster(nullptr);
    m_viewport->setBackBuffer(nullptr);
    m_viewport->setWidget(nullptr);
}

// --- Construction ------------------------------------------------------------------

void KsRasterViewer::buildDisplay()
{
    const int thickness = scrollBarThickness();
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_display = new QWidget(this);
    m_display->setMinimumSize(ksScaled(10), ksScaled(10));
    m_display->setMouseTracking(true);
    // Qt no longer erases the widget before a paint event, so paintDisplay has to cover the
    // exposed area itself from the back buffer.
    m_display->setAttribute(Qt::WA_NoSystemBackground);
    m_display->setAttribute(Qt::WA_OpaquePaintEvent);
    m_display->setAcceptDrops(true);
    m_display->setFocusPolicy(Qt::StrongFocus);
    m_display->grabGesture(Qt::SwipeGesture);
    m_display->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_display->installEventFilter(this);
    row->addWidget(m_display);
    m_vScroll = new KsScrollBar(Qt::Vertical, this);
    m_vScroll->setFixedWidth(thickness);
    m_vScroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_vScroll->setPageStep(120);
    row->addWidget(m_vScroll);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    m_hScroll = new KsScrollBar(Qt::Horizontal, this);
    m_hScroll->setFixedHeight(thickness);
    m_hScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_hScroll->setPageStep(120);
    bottom->addWidget(m_hScroll);
    // Leaves the corner below the vertical bar free, so the horizontal bar ends where the display
    // does.
    bottom->addSpacing(thickness);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addLayout(row, 1);
    column->addLayout(bottom);
    connect(m_hScroll, &QScrollBar::valueChanged, this, &KsRasterViewer::hScrollValueChanged);
    connect(m_vScroll, &QScrollBar::valueChanged, this, &KsRasterViewer::vScrollValueChanged);
    // The viewport must exist before the next calls: resizeBackBuffer hands it the buffer and
    // updateScrollBars reads its origin and limits.
    m_viewport = std::make_unique<KsViewport>();
    m_viewport->setWidget(m_display);
    resizeBackBuffer(kHiddenBufferSize, kHiddenBufferSize);
    m_backBuffer->fill(KsStyleManager::instance()->viewportBackgroundColor());
    updateScrollBars();
}

void KsRasterViewer::buildTools()
{
    m_clickPanner = std::make_unique<KsEditorPanner>();
    m_actionScroller = std::make_unique<KsEditorScroller>();
    m_spacePanner = std::make_unique<KsEditorPanner>();
    m_spacePanner->setRequirePress(false);
    m_keyScroller = std::make_unique<KsEditorScroller>();
    m_keyScroller->setHoldMode(false);
    // Plain pointers to the four tools; the unique pointers above keep the ownership.
    m_ownTools = {m_clickPanner.get(), m_actionScroller.get(), m_spacePanner.get(), m_keyScroller.get()};
}

void KsRasterViewer::connectServices()
{
    connect(KsStyleManager::instance(), &KsStyleManager::styleSheetLoaded, this, &KsRasterViewer::styleSheetLoaded);
    if (KsApplication* application = KsApplication::instance()) {
        connect(application, &KsApplication::fastClockTick, this, &KsRasterViewer::updateBusyState);
        connect(application, &KsApplication::scrollbarWidthChanged, this, &KsRasterViewer::scrollbarWidthChanged,
                Qt::QueuedConnection);
    }
    // Direct, so the pane has let go of the image by the time the emitting call goes on; a queued
    // slot would run too late for that.
    connect(KsImageManager::instance(), qOverload<KsImageRef>(&KsImageManager::imageClosing), this,
            &KsRasterViewer::onImageClosing, Qt::DirectConnection);
    connect(KsColorManager::instance(), &KsColorManager::displayProfileChanged, this,
            &KsRasterViewer::onDisplayProfileChanged);
}

// --- Binding an image ------------------------------------------------------------

void KsRasterViewer::setImage(const KsImageRef& image)
{
    // Setting the same image again does nothing: zoom, origin and running tiles stay as they are.
    if (image == m_image)
        return;
    // Work for the old image has to end before its reference is dropped and another raster is
    // bound.
    m_viewport->cancelRendering();
    m_viewport->waitForIdle();
    // Without this, status changes of the former image would still reach the pane. On the first
    // call the connection is empty and the disconnect has no effect.
    disconnect(m_statusConnection);
    m_image = image;
    if (m_image) {
        bindImage();
        // Queued: the image reports status changes with its lock held.
        m_statusConnection = connect(m_image.get(), &KsImage::statusChanged, this,
                                     &KsRasterViewer::onImageStatusChanged, Qt::QueuedConnection);
    } else {
        m_viewport->setViewportRaster(nullptr);
        fullRepaint();
    }
    emit requestFixup();
}

void KsRasterViewer::bindImage()
{
    // The counted reference keeps the raster alive between the end of the read lock and the
    // hand-over to the viewport.
    KsRefPtr<KsViewportRaster> raster;
    {
        KsReadLocker locker(m_image->lock());
        raster = m_image->viewportRaster();
    }
    // The viewport takes its own lock before the image's: the image's read
    // hold ends before the raster is handed over.
    m_viewport->setViewportRaster(raster.get());
    // An image may have no viewport raster yet; then the viewport gets null and there is nothing
    // to orient. A missing orientation tag is passed on as 0.
    if (raster) {
        KsWriteLocker locker(m_image->lock());
        const auto stored = m_image->metadataRecord().tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(0));
        raster->setOrientation(int32_t(orientationFromTiff(unsigned(stored))), locker);
    }
    m_viewport->setOrigin(KsPoint(0, 0));
    m_viewport->zoomToFit();
}

// --- Back buffer ---------------------------------------------------------------------

void KsRasterViewer::readDeviceScale()
{
    // The scale is 2 only when both conditions hold, else 1. It is read again before each size
    // check because the setting can change while the pane lives.
    m_deviceScale = ksHighDpiMode() == 1 && ksRetinaEnabled() ? 2 : 1;
}

bool KsRasterViewer::bufferMatchesDisplay() const
{
    // Compares device pixels: a display of 800 x 600 at scale 2 needs a buffer of 1600 x 1200.
    return m_backBuffer->width() == m_display->width() * m_deviceScale
        && m_backBuffer->height() == m_display->height() * m_deviceScale;
}

// The store holds the buffer and half as much again: a scroll moves the
// window within it (see shiftBackBuffer).
void KsRasterViewer::resizeBackBuffer(int width, int height)
{
    // A size of zero would give a null QImage, so each side is at least 1.
    width = std::max(width, 1);
    height = std::max(height, 1);
    const size_t words = size_t(width) * size_t(height);
    // For 800 x 600 the window is 480000 words, the store 720000, and the window starts at word
    // 120000. That leaves 120000 words, or 150 rows, to move either way.
    std::vector<uint32_t> store(words + words / 2);
    // A QImage built on foreign memory neither copies nor frees it, so the store must live as long
    // as the image.
    auto buffer = std::make_unique<QImage>(reinterpret_cast<uchar*>(store.data() + words / 4), width, height,
                                           width * 4, QImage::Format_RGB32);
    buffer->fill(KsStyleManager::instance()->viewportBackgroundBrush().color());
    // The viewport lets go of the old buffer before it is deleted.
    m_viewport->setBackBuffer(buffer.get());
    m_backBuffer = std::move(buffer);
    // Moving a vector hands over its allocation, so the address inside the new image stays valid.
    // The old image is already gone when its store is freed here.
    m_backStore = std::move(store);
    m_backOffset = ptrdiff_t(words / 4);
}

// Points the back buffer at the window offset words into the store.
void KsRasterViewer::placeBackBuffer(ptrdiff_t offset)
{
    // Only the image header is new; no pixel is touched. The offset must lie between 0 and the
    // store's size less one window, or the image would reach outside the store.
    const int width = m_backBuffer->width();
    auto buffer = std::make_unique<QImage>(reinterpret_cast<uchar*>(m_backStore.data() + offset), width,
                                           m_backBuffer->height(), width * 4, QImage::Format_RGB32);
    m_viewport->setBackBuffer(buffer.get());
    m_backBuffer = std::move(buffer);
    m_backOffset = offset;
}

// Moves the buffer's contents by dx columns and dy rows, with the viewport's
// lock held. The rows follow each other in the store, so moving the window's
// start back by dx + dy rows' words moves every pixel by (dx, dy) without
// copying any: the pixels that wrap from one row's end to the next row's
// start fall in the strips the caller redraws. Only when the window reaches
// an end of the store is it copied back to the middle, once every few
// scrolls; a scroll farther than the room there shifts the pixels in place.
void KsRasterViewer::shiftBackBuffer(int dx, int dy)
{
    const int width = m_backBuffer->width();
    const int height = m_backBuffer->height();
    const ptrdiff_t words = ptrdiff_t(width) * height;
    const ptrdiff_t room = ptrdiff_t(m_backStore.size()) - words;
    // At a width of 800, a shift of 10 rows down is 8000 words. The window goes from 120000 to
    // 112000, and the pixel that was in row 0 now appears in row 10.
    const ptrdiff_t move = ptrdiff_t(dx) + ptrdiff_t(dy) * width;
    // Half the room is the farthest the window can go from the middle. This limit also keeps the
    // memmove below inside the store.
    if (std::abs(dx) >= width || std::abs(dy) >= height || std::abs(move) > room / 2) {
        ksScrollImage(*m_backBuffer, dx, dy);
        return;
    }
    ptrdiff_t offset = m_backOffset - move;
    // With steps of 8000 words from 120000, fifteen scrolls bring the window to 0 and the
    // sixteenth is the one that copies. Source and destination can overlap, hence memmove.
    if (offset < 0 || offset > room) {
        // The window is copied so that its shifted place is the middle.
        std::memmove(m_backStore.data() + room / 2 + move, m_backStore.data() + m_backOffset,
                     size_t(words) * sizeof(uint32_t));
        offset = room / 2;
    }
    placeBackBuffer(offset);
}

// Does nothing while the display is invisible, so the small buffer of a hidden pane is not grown
// again. Rectangles go to the viewport in widget pixels, while the buffer is sized in device
// pixels.
void KsRasterViewer::fullRepaint()
{
    if (!m_display->isVisible())
        return;
    readDeviceScale();
    if (!bufferMatchesDisplay())
        resizeBackBuffer(m_display->width() * m_deviceScale, m_display->height() * m_deviceScale);
    m_viewport->paintRect(QRect(0, 0, m_display->width(), m_display->height()), 0);
}

// The tool is invalidated before the buffer changes and refreshed after it. The fix-up is queued,
// so the new buffer shows plain background until the event loop repaints it, and the tool's
// refresh comes before that.
void KsRasterViewer::resizeDisplay()
{
    invalidateTool();
    readDeviceScale();
    if (!bufferMatchesDisplay())
        resizeBackBuffer(m_display->width() * m_deviceScale, m_display->height() * m_deviceScale);
    emit requestFixup();
    refreshTool();
}

void KsRasterViewer::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!m_image)
        fullRepaint();
    // Brings back the full-size buffer that hideEvent gave up, once the current event has been
    // handled.
    emit requestFullRepaint();
}

void KsRasterViewer::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    resizeBackBuffer(kHiddenBufferSize, kHiddenBufferSize);
}

void KsRasterViewer::paintDisplay(QPaintEvent* event)
{
    readDeviceScale();
    // Copying from a buffer of another size would show the wrong pixels, so the buffer is rebuilt
    // and this event draws nothing itself.
    if (!bufferMatchesDisplay()) {
        fullRepaint();
        return;
    }
    QPainter painter(m_display);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const QRect& rect : event->region()) {
        // At scale 2 the widget rectangle at (10, 20) of 100 x 50 reads the buffer at (20, 40),
        // 200 x 100. The lock is taken per rectangle, so rendering can go on between two copies.
        const QRect source(rect.topLeft() * m_deviceScale, rect.size() * m_deviceScale);
        KsWriteLocker locker(m_viewport->lock());
        painter.drawImage(rect, *m_backBuffer, source);
    }
    if (m_tool)
        m_tool->paint(&painter, event->rect());
    if (!m_image)
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The list is read under the image's lock and painted after it: the
    // items map through the viewport, whose lock comes before the image's.
    QList<KsOverlayItem*> items;
    {
        KsReadLocker locker(m_image->lock());
        const KsRaster* active = m_image->activeRaster();
        if (active && active->overlaysVisible())
            items = active->overlayItems();
    }
    for (KsOverlayItem* item : items) {
        if (item->isVisible())
            item->paint(&painter, m_viewport.get());
    }
}

// --- Scrolling -------------------------------------------------------------------------

void KsRasterViewer::scrollTo(const KsPoint& origin)
{
    KsPoint before;
    KsPoint after;
    {
        // Pool threads paint tiles under the viewport's read lock: the
        // origin and the buffer's contents move together.
        KsWriteLocker locker(m_viewport->lock());
        // The origin is read back after it is set, so the shift follows the position the viewport
        // really took, not the one asked for.
        before = m_viewport->origin();
        m_viewport->setOrigin(origin);
        after = m_viewport->origin();
        if (after != before)
            shiftBackBuffer((before.x - after.x) * m_deviceScale, (before.y - after.y) * m_deviceScale);
    }
    // The contents move against the origin: going from x = 100 to 130 gives dx = -30, the picture
    // moves 30 pixels left and the strip to redraw is the rightmost 30 columns.
    const int dx = before.x - after.x;
    const int dy = before.y - after.y;
    if (dx != 0 || dy != 0) {
        const int width = m_display->width();
        const int height = m_display->height();
        if (dx < 0)
            m_viewport->paintRect(QRect(width + dx, 0, -dx, height), 0);
        else if (dx > 0)
            m_viewport->paintRect(QRect(0, 0, dx, height), 0);
        if (dy < 0)
            m_viewport->paintRect(QRect(0, height + dy, width, -dy), 0);
        else if (dy > 0)
            m_viewport->paintRect(QRect(0, 0, width, dy), 0);
        // The whole display needs a new copy, since the shift moved the pixels outside the strips
        // as well.
        m_display->update();
    }
    // Runs even when the origin did not change, so a bar dragged to a position the viewport
    // refused goes back to the real one.
    updateScrollBars();
    emit viewChanged(after, m_viewport->zoom());
}

void KsRasterViewer::setZoomAndOrigin(float zoom, const KsPoint& origin)
{
    // The zoom goes first because the origin is in view pixels, which have a meaning only at a
    // given zoom.
    m_viewport->setZoom(zoom);
    m_viewport->setOrigin(origin);
    emit requestFixup();
    const KsViewport::View now = m_viewport->view();
    emit viewChanged(now.origin, now.zoom);
}

void KsRasterViewer::updateScrollBars()
{
    // Setting a range or value makes a bar emit valueChanged. The flag stops the two slots from
    // turning that into another scrollTo, which would end up here again.
    m_updatingScrollBars = true;
    const KsPoint origin = m_viewport->origin();
    const bool shown = bool(m_image);
    struct Axis
    {
        KsScrollBar* bar;
        int maximum;
        int value;
        int page;
    };
    const Axis axes[] = {{m_hScroll, m_viewport->maxOriginX(), origin.x, m_display->width()},
                         {m_vScroll, m_viewport->maxOriginY(), origin.y, m_display->height()}};
    for (const Axis& axis : axes) {
        // A maximum of 0 means there is nowhere to scroll on this axis. The range 0 to 0 also
        // resets the bar's value, which the other bar's slot reads as its coordinate.
        if (axis.maximum <= 0) {
            axis.bar->setEnabled(false);
            axis.bar->setVisible(false);
            axis.bar->setRange(0, 0);
            continue;
        }
        // The range comes before the value, because a Qt slider clamps a value to the range it has
        // at that moment.
        axis.bar->setRange(0, axis.maximum);
        axis.bar->setValue(axis.value);
        axis.bar->setPageStep(axis.page);
        axis.bar->setEnabled(shown);
        axis.bar->setVisible(shown);
    }
    m_updatingScrollBars = false;
}

// A bar knows one axis only, so the other coordinate comes from the other bar; a bar hidden for
// lack of range supplies 0.
void KsRasterViewer::hScrollValueChanged(int value)
{
    if (!m_updatingScrollBars)
        scrollTo(KsPoint(value, m_vScroll->value()));
}

void KsRasterViewer::vScrollValueChanged(int value)
{
    if (!m_updatingScrollBars)
        scrollTo(KsPoint(m_hScroll->value(), value));
}

void KsRasterViewer::scrollbarWidthChanged()
{
    m_vScroll->setFixedWidth(scrollBarThickness());
    m_hScroll->setFixedHeight(scrollBarThickness());
}

// Reads the viewport as it is when the slot runs, so after several queued requests the last one
// still ends on the latest view.
void KsRasterViewer::fixup()
{
    updateScrollBars();
    updateHeader();
    fullRepaint();
}

// --- Image and style changes -----------------------------------------------------------

void KsRasterViewer::onImageClosing(KsImageRef image)
{
    // The signal comes for any closing image. The by-value argument also holds a reference, so the
    // image outlives the unbinding below.
    if (!image || image != m_image)
        return;
    m_viewport->suspendRendering();
    setImage(KsImageRef());
    {
        // Cleared here explicitly because the repaint in setImage is skipped when the display is
        // not visible.
        KsWriteLocker locker(m_viewport->lock());
        m_backBuffer->fill(KsStyleManager::instance()->viewportBackgroundColor());
    }
    // repaint() draws at once, unlike update(), so a visible pane stops showing the image before
    // this slot returns.
    m_display->repaint();
    m_viewport->resumeRendering();
    // The header is updated now rather than with the fix-up that setImage queued. The grid is told
    // last, when image() already returns null.
    updateHeader();
    if (m_grid)
        m_grid->viewerImageClosed(this);
}

void KsRasterViewer::styleSheetLoaded()
{
    fullRepaint();
}

void KsRasterViewer::onDisplayProfileChanged()
{
    // The raster is invalidated under the image's write lock, and that lock ends with this block,
    // before fullRepaint enters the viewport.
    if (m_image) {
        KsWriteLocker locker(m_image->lock());
        if (KsViewportRaster* raster = m_image->viewportRaster())
            raster->invalidate(locker);
    }
    fullRepaint();
}
