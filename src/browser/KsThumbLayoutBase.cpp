/*
 * Lays thumbnail items out in equal cells, keeps the scroll offsets and turns the events of a
 * plain canvas widget into painting and mouse calls on the items. Most list changes only emit the
 * queued requestFixup; fixup then places the items, clamps the offsets and repaints, in that
 * order, because each step reads what the one before it set. Painting goes from paintRegion
 * through requestThumb and a posted event to serveThumbUpdate, which paints what the caches hold
 * and asks the queue for a preview that comes back through thumbnailReady. Layout, hit testing and
 * painting share m_scale, the cell size and the two offsets, so these must agree whenever a cell
 * is drawn or looked up.
 */
#include "browser/KsThumbLayoutBase.h"

#include "app/KsApplication.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsBrowserPreviewRequest.h"
#include "browser/KsBrowserWorkQueue.h"
#include "browser/KsImagePreviewer.h"
#include "browser/KsThumbItem.h"
#include "core/KsDisplayScaling.h"
#include "image/manager/KsImageManager.h"
#include "numerics/KsScrollImage.h"
#include "color/KsColorManager.h"
#include "widgets/KsMenu.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsStyleManager.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Size and margin are unscaled values; setThumbSize passes them through ksScaled and multiplies by
// m_scale. A cell is size + margin wide and size + 2 * margin high, so row 3 gives 144 by 168 when
// neither scaling changes it.
struct SizeRow
{
    int size;
    int margin;
    bool small;
};

// Indexes 0 to 6; 7 takes the row of 3.
const SizeRow kSizes[] = {{40, 12, true},   {60, 16, true},   {80, 20, false},  {120, 24, false},
                          {160, 28, false}, {240, 32, false}, {320, 36, false}, {120, 24, false}};

// Gap before the first and after the last cell in the scrolling direction, in buffer pixels.
// Offsets can therefore be as low as -8, and code that divides an offset by a cell size has to
// allow for that.
const int kPadding = 8;

// Number of rows or columns needed for a items: 20 items in 6 columns give (20 + 5) / 6 = 4. No
// items give 0, and so does a zero divisor.
int ceilDiv(int a, int b)
{
    return b > 0 ? (a + b - 1) / b : 0;
}

KsColorProfileRef displayProfile()
{
    return KsColorManager::instance()->displayProfile();
}

} // namespace

// The order matters: buildLayout makes the canvas and bars that the back buffer and connectSignals
// use, and the queue must exist before it is connected. setThumbSize comes last because its
// requestFixup would be lost without the connection. Any mode other than StripForm becomes
// GridForm.
KsThumbLayoutBase::KsThumbLayoutBase(int mode, QWidget* parent)
    : QFrame(parent)
    , m_mode(mode == StripForm ? StripForm : GridForm)
{
    m_colorLabelMenu = new KsMenu(this);
    m_preferencesAction = new QAction(tr("Preferences..."), this);
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    buildLayout();
    m_previewer = new KsImagePreviewer(this);
    m_previewer->hide();
    recomputeScaleFactor();
    m_backBuffer = QImage(m_canvas->size() * m_scale, QImage::Format_RGB32);
    m_backBuffer.fill(KsStyleManager::instance()->browserViewportBackgroundColor());
    m_queue = new KsBrowserWorkQueue(this);
    connectSignals();
    KsApplication* app = KsApplication::instance();
    if (app && app->browserWorkPool())
        m_queue->attach(app->browserWorkPool());
    setThumbSize(-1);
}

KsThumbLayoutBase::~KsThumbLayoutBase()
{
    // A previewer moved into the main window would outlive the grid there.
    if (m_previewer && m_previewer->parent() != this)
        delete m_previewer;
    // The queue is emptied and taken off the pool before the items are deleted. The list owns its
    // items; they are deleted here, in takeItem and in removeAll.
    m_queue->clear(false);
    m_queue->detach();
    qDeleteAll(m_items);
    m_items.clear();
}

void KsThumbLayoutBase::buildLayout()
{
    m_canvas = new QWidget(this);
    // Without tracking, moves arrive only while a button is held, and routeMouse could not follow
    // the hovered item.
    m_canvas->setMouseTracking(true);
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Tells Qt not to erase the canvas before a paint, since paintCanvas covers the exposed area
    // from the back buffer.
    m_canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    // The canvas is a plain QWidget without handlers of its own; its painting, mouse and resize
    // handling all run in eventFilter.
    m_canvas->installEventFilter(this);
    m_hBar = new KsScrollBar(Qt::Horizontal, this);
    m_vBar = new KsScrollBar(Qt::Vertical, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(m_canvas);
    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    side->addWidget(m_vBar);
    side->addSpacing(ksScaled(20));
    top->addLayout(side);
    outer->addLayout(top);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    bottom->addWidget(m_hBar);
    bottom->addSpacing(ksScaled(20));
    outer->addLayout(bottom);
    scrollbarWidthChanged();
    m_hBar->setVisible(m_mode == StripForm);
    m_vBar->setVisible(m_mode == GridForm);
}

void KsThumbLayoutBase::connectSignals()
{
    // Queued, so the work runs from the event loop after the emitting code has returned. Requests
    // are served in the order they were emitted, which setThumbSize relies on.
    connect(this, &KsThumbLayoutBase::requestFullRepaint, this, &KsThumbLayoutBase::fullRepaint,
            Qt::QueuedConnection);
    connect(this, &KsThumbLayoutBase::requestFixup, this, &KsThumbLayoutBase::fixup, Qt::QueuedConnection);
    connect(this, &KsThumbLayoutBase::requestEnsureThumbVisible, this, &KsThumbLayoutBase::ensureThumbVisible_Slot,
            Qt::QueuedConnection);
    // Being queued, the handler runs after the emitter's own mouse handling is over, so an
    // override of closeButtonPressed may remove that item.
    connect(this, &KsThumbLayoutBase::deferredCloseButtonPressed, this, &KsThumbLayoutBase::closeButtonPressed,
            Qt::QueuedConnection);
    connect(m_preferencesAction, &QAction::triggered, this, &KsThumbLayoutBase::configureColorCodes);
    connect(m_previewTimer, &QTimer::timeout, this, &KsThumbLayoutBase::timeout);
    connect(m_hBar, &QScrollBar::valueChanged, this, &KsThumbLayoutBase::hScrollValueChanged);
    connect(m_vBar, &QScrollBar::valueChanged, this, &KsThumbLayoutBase::vScrollValueChanged);
    // The result arrives from the event loop, possibly after the list has changed, which is why
    // thumbnailReady checks the item again.
    connect(m_queue, qOverload<QString, int, QImage, bool, bool, KsCachedProperties>(&KsBrowserWorkQueue::previewReady),
            this, qOverload<QString, int, QImage, bool, bool, KsCachedProperties>(&KsThumbLayoutBase::thumbnailReady),
            Qt::QueuedConnection);
    connect(KsImageManager::instance(), &KsImageManager::previewUpdated, this, &KsThumbLayoutBase::onPreviewUpdated);
    if (KsApplication* app = KsApplication::instance())
        connect(app, &KsApplication::scrollbarWidthChanged, this, &KsThumbLayoutBase::scrollbarWidthChanged,
                Qt::QueuedConnection);
    KsBrowserManager* manager = KsBrowserManager::instance();
    connect(manager, &KsBrowserManager::showFileNamesChanged, this, &KsThumbLayoutBase::setFileNamesVisible,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showFileExtensionsChanged, this,
            &KsThumbLayoutBase::setFileExtensionsVisible, Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showIndicatorsChanged, this, &KsThumbLayoutBase::setIndicatorsVisible,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showFramesChanged, this, &KsThumbLayoutBase::setFramesVisible,
            Qt::QueuedConnection);
    connect(KsStyleManager::instance(), &KsStyleManager::styleSheetLoaded, this, &KsThumbLayoutBase::styleSheetLoaded,
            Qt::QueuedConnection);
    connect(KsColorManager::instance(), &KsColorManager::displayProfileChanged, this,
            &KsThumbLayoutBase::fullRepaint);
}

// ---- Virtual operations: the base behaviours

void KsThumbLayoutBase::scrollToThumb(const QString& path)
{
    const KsThumbItem* item = itemForPath(path);
    if (!item)
        return;
    // Aims the cell's top left corner at the middle of the view, then clamps to the bar ranges.
    // Row 3 of 168 pixel cells in a 500 pixel high view asks for 504 - 250 = 254; if the bar ends
    // at 180, the offset becomes 180.
    const int x = item->column() * m_cellWidth - (m_scale * m_canvas->width()) / 2;
    const int y = item->row() * m_cellHeight - (m_scale * m_canvas->height()) / 2;
    // The inner std::max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. In the direction that doesn't scroll, a bar pinned to one value by
    // updateScrollBars keeps the cells centred.
    scrollTo(std::clamp(x, m_hBar->minimum(), std::max(m_hBar->minimum(), m_hBar->maximum())),
             std::clamp(y, m_vBar->minimum(), std::max(m_vBar->minimum(), m_vBar->maximum())), true);
    // Brings the bars in line with the new offsets. Their signals are blocked there, so this does
    // not scroll a second time.
    updateScrollBars();
}

void KsThumbLayoutBase::ensureThumbVisible(const QString& path)
{
    const KsThumbItem* item = itemForPath(path);
    if (!item)
        return;
    // Lets nearly a tenth of the cell width be cut off at an edge before scrolling. With 144 pixel
    // cells g is 14: a cell whose top is at -13 still counts as visible, one at -14 does not.
    const int g = m_cellWidth / 10;
    const QRect shrunk = itemRect(item->index()).adjusted(g, g, -g, -g);
    const QRect view = visibleBufferRect();
    const bool inside = shrunk.left() > view.left() && shrunk.top() > view.top() && shrunk.right() < view.right()
        && shrunk.bottom() < view.bottom();
    if (!inside)
        scrollToThumb(path);
}

void KsThumbLayoutBase::thumbDoubleClicked(int) {}
void KsThumbLayoutBase::removeButtonPressed(int) {}

QMenu* KsThumbLayoutBase::contextMenu()
{
    return nullptr;
}

void KsThumbLayoutBase::prepareContextMenu(const QList<KsThumbItem*>&) {}
void KsThumbLayoutBase::closeButtonPressed(int) {}

// ---- Sizes and show options

void KsThumbLayoutBase::setThumbSize(int index)
{
    // Every index ends on a valid row: negative ones become 3 and those above 6 become 7. An index
    // of 12 is stored as 7 and has the same size as 3.
    if (index < 0)
        index = 3;
    if (index > 6)
        index = 7;
    recomputeScaleFactor();
    m_sizeIndex = index;
    const SizeRow& row = kSizes[index];
    m_thumbSize = ksScaled(row.size) * m_scale;
    m_margin = ksScaled(row.margin) * m_scale;
    m_smallThumbnails = row.small;
    // Looked up before the cell size changes, since the point must be read with the layout still
    // on screen. During construction the cell size is 0, so there is no middle item.
    const KsThumbItem* middle = itemAtPoint(QPoint(m_canvas->width() / 2, m_canvas->height() / 2));
    const QString middlePath = middle ? middle->path() : QString();
    m_cellWidth = m_thumbSize + m_margin;
    m_cellHeight = m_thumbSize + 2 * m_margin;
    emit requestFixup();
    // Emitted after requestFixup, so the cells have been placed anew when visibility is tested.
    // The path is passed rather than the item, because the item may be deleted before the queued
    // call runs.
    if (middle)
        emit requestEnsureThumbVisible(middlePath);
}

// A change of what the cells show lays them out again at the same size.
void KsThumbLayoutBase::setViewFlag(bool& flag, bool on)
{
    // An unchanged flag returns early and so costs no new layout or repaint.
    if (on == flag)
        return;
    flag = on;
    setThumbSize(m_sizeIndex);
}

void KsThumbLayoutBase::setIndicatorsVisible(bool on)
{
    setViewFlag(m_indicatorsVisible, on);
}

void KsThumbLayoutBase::setFileNamesVisible(bool on)
{
    setViewFlag(m_fileNamesVisible, on);
}

void KsThumbLayoutBase::setFileExtensionsVisible(bool on)
{
    setViewFlag(m_fileExtensionsVisible, on);
}

void KsThumbLayoutBase::setFramesVisible(bool on)
{
    setViewFlag(m_framesVisible, on);
}

void KsThumbLayoutBase::forceUpdate()
{
    setThumbSize(m_sizeIndex);
}

void KsThumbLayoutBase::recomputeScaleFactor()
{
    // Buffer pixels per canvas pixel in each direction. The buffer, cell size and offsets all
    // depend on it, so ensureBackBuffer makes a new buffer when it changes.
    m_scale = (ksHighDpiMode() == 1 && ksRetinaEnabled()) ? 2 : 1;
}

void KsThumbLayoutBase::scrollbarWidthChanged()
{
    const int width = ksScaled(KsApplication::scrollBarWidth());
    m_vBar->setFixedWidth(width);
    m_hBar->setFixedHeight(width);
}

void KsThumbLayoutBase::styleSheetLoaded()
{
    // The fixup ends in fullRepaint, which fills the buffer with the style manager's current
    // background.
    emit requestFixup();
}

// ---- Geometry

KsImagePreviewer* KsThumbLayoutBase::previewer() const
{
    return m_previewer;
}

KsThumbItem* KsThumbLayoutBase::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

// A linear search that returns the first match, so with duplicate proxies the item nearest the
// front wins.
KsThumbItem* KsThumbLayoutBase::itemForProxy(const KsImageProxy& proxy) const
{
    for (KsThumbItem* item : m_items) {
        if (item->imageProxy() == proxy)
            return item;
    }
    return nullptr;
}

KsThumbItem* KsThumbLayoutBase::itemForPath(const QString& path) const
{
    for (KsThumbItem* item : m_items) {
        if (item->path() == path)
            return item;
    }
    return nullptr;
}

// At least 1, even when the canvas is narrower than a cell or the cell size is still 0, so that
// placeItem and indexAt can divide and multiply by it.
int KsThumbLayoutBase::columns() const
{
    return m_cellWidth > 0 ? std::max(1, (m_scale * m_canvas->width()) / m_cellWidth) : 1;
}

int KsThumbLayoutBase::rows() const
{
    return m_cellHeight > 0 ? std::max(1, (m_scale * m_canvas->height()) / m_cellHeight) : 1;
}

int KsThumbLayoutBase::indexAt(int row, int column) const
{
    // The inverse of placeItem. With 6 columns, row 2 and column 3 give 15, while column 6 gives
    // -1 instead of running on into the next row. The end of the list is not checked here; itemAt
    // and cellIndex do that.
    if (m_mode == GridForm)
        return column < columns() ? column + row * columns() : -1;
    return row < rows() ? row + column * rows() : -1;
}

int KsThumbLayoutBase::cellIndex(int row, int column) const
{
    // Negative cells must be refused before indexAt: with 6 columns, row 1 and column -1 would
    // give 5, the last cell of the row above.
    if (row < 0 || column < 0)
        return -1;
    const int index = indexAt(row, column);
    return index < m_items.size() ? index : -1;
}

KsThumbItem* KsThumbLayoutBase::itemAtPoint(const QPoint& canvasPoint) const
{
    if (m_cellWidth <= 0 || m_cellHeight <= 0)
        return nullptr;
    const int column = (m_scale * canvasPoint.x() + m_xOffset) / m_cellWidth;
    const int row = (m_scale * canvasPoint.y() + m_yOffset) / m_cellHeight;
    if (row < 0 || column < 0)
        return nullptr;
    return itemAt(indexAt(row, column));
}

// Position inside the cell, in buffer pixels. It divides by the cell size, so it may only be
// called once itemAtPoint has found an item, as routeMouse does.
QPoint KsThumbLayoutBase::cellPosition(const QPoint& canvasPoint) const
{
    return QPoint((m_scale * canvasPoint.x() + m_xOffset) % m_cellWidth,
                  (m_scale * canvasPoint.y() + m_yOffset) % m_cellHeight);
}

QRect KsThumbLayoutBase::itemRect(int index) const
{
    const KsThumbItem* item = itemAt(index);
    if (!item)
        return QRect();
    // Uses the row and column that placeItem last stored. After an insert or a removal these are
    // out of date until fixup has run.
    return QRect(item->column() * m_cellWidth - m_xOffset, item->row() * m_cellHeight - m_yOffset, m_cellWidth,
                 m_cellHeight);
}

QRect KsThumbLayoutBase::visibleBufferRect() const
{
    return QRect(0, 0, m_scale * m_canvas->width(), m_scale * m_canvas->height());
}

bool KsThumbLayoutBase::isItemVisible(int index) const
{
    const QRect rect = itemRect(index);
    return !rect.isNull() && rect.intersects(visibleBufferRect());
}

void KsThumbLayoutBase::placeItem(int index)
{
    KsThumbItem* item = itemAt(index);
    if (!item)
        return;
    // The grid form fills rows and the strip form fills columns: in a strip with 3 rows, index 7
    // goes to row 1, column 2.
    if (m_mode == GridForm)
        item->setPosition(index, index / columns(), index % columns());
    else
        item->setPosition(index, index % rows(), index / rows());
}

QRect KsThumbLayoutBase::toCanvas(const QRect& r) const
{
    if (m_scale == 1)
        return r;
    const int left = r.left() / m_scale;
    const int top = r.top() / m_scale;
    const int width = (r.right() - r.left() + 1) / m_scale;
    const int height = (r.bottom() - r.top() + 1) / m_scale;
    // Rounds the far edge outwards so that no buffer pixel is left uncopied. At scale 2, buffer
    // columns 0 to 143 become 0 to 71; columns 3 to 147 become 1 to 73, because stopping at 72
    // would leave out 146 and 147.
    const int right = m_scale * (left + width) >= r.right() ? left + width - 1 : left + width;
    const int bottom = m_scale * (top + height) >= r.bottom() ? top + height - 1 : top + height;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect KsThumbLayoutBase::toBuffer(const QRect& r) const
{
    return QRect(QPoint(r.left() * m_scale, r.top() * m_scale), QPoint(r.right() * m_scale, r.bottom() * m_scale));
}

// ---- Scrolling

void KsThumbLayoutBase::updateScrollBars()
{
    // Setting ranges and values would otherwise emit valueChanged and call scrollTo halfway
    // through the update.
    const QSignalBlocker hBlock(m_hBar);
    const QSignalBlocker vBlock(m_vBar);
    const int n = m_items.size();
    const int width = m_scale * m_canvas->width();
    const int height = m_scale * m_canvas->height();
    if (m_mode == GridForm) {
        // Centres the columns. A 1000 pixel wide view with 6 columns of 144 gives (864 - 1000) / 2
        // = -68, so the first column starts at 68.
        m_xOffset = (m_cellWidth * columns() - width) / 2;
        // Last offset that still leaves the padding below the final row: 4 rows of 168 in a 500
        // pixel high view give 672 - 500 + 8 = 180. When everything fits, the maximum drops to -8
        // and the content stays at the top.
        const int maxY = std::max(-kPadding, m_cellHeight * ceilDiv(n, columns()) - height + kPadding);
        m_yOffset = std::max(-kPadding, std::min(m_yOffset, maxY));
        // A range of one value pins the direction that doesn't scroll, and scrollToThumb's clamp
        // then yields the centred offset.
        m_hBar->setRange(m_xOffset, m_xOffset);
        m_vBar->setRange(-kPadding, maxY);
        // A page keeps one row of the previous view on screen, but moves by at least one cell when
        // only one row fits.
        m_vBar->setPageStep(std::max(m_cellHeight, m_cellHeight * (rows() - 1)));
        m_vBar->setSingleStep(m_cellHeight / 2);
    } else {
        const int maxX = std::max(-kPadding, m_cellWidth * ceilDiv(n, rows()) - width + kPadding);
        m_xOffset = std::max(-kPadding, std::min(m_xOffset, maxX));
        m_yOffset = (m_cellHeight * rows() - height) / 2;
        m_hBar->setRange(0, maxX);
        m_hBar->setPageStep(std::max(m_cellWidth, m_cellWidth * (columns() - 1)));
        m_hBar->setSingleStep(m_cellWidth / 2);
        m_vBar->setRange(m_yOffset, m_yOffset);
    }
    m_hBar->setValue(m_xOffset);
    m_vBar->setValue(m_yOffset);
}

void KsThumbLayoutBase::hScrollValueChanged(int val)
{
    scrollTo(val, m_yOffset, true);
}

void KsThumbLayoutBase::vScrollValueChanged(int val)
{
    scrollTo(m_xOffset, val, true);
}

void KsThumbLayoutBase::scrollTo(int x, int y, bool incremental)
{
    // Positive when the view moves back towards the start, which moves the picture in the buffer
    // right or down by that amount.
    const int dx = m_xOffset - x;
    const int dy = m_yOffset - y;
    m_xOffset = x;
    m_yOffset = y;
    // A buffer that ensureBackBuffer has just made holds only background, so there is nothing to
    // shift and every visible cell has to be painted.
    if (!incremental || !ensureBackBuffer()) {
        fullRepaint();
        return;
    }
    // Only the scrolling direction moves; the other one is centred.
    const bool strip = m_mode == StripForm;
    const int shift = strip ? dx : dy;
    if (shift != 0) {
        ksScrollImage(m_backBuffer, strip ? dx : 0, strip ? 0 : dy);
        QRect band;
        QRect rest;
        exposedBand(shift, band, rest);
        paintRegion(band);
        // The shifted pixels are already right in the buffer and only need copying to the canvas.
        // The cells of the band update the canvas themselves once they are filled or painted.
        if (!rest.isEmpty())
            m_canvas->update(toCanvas(rest));
    }
    // Runs after the offsets have changed, so the queue knows the new view; the fullRepaint branch
    // does this itself.
    handVisibleRectToQueue();
}

// The rows (grid) or columns (strip) of the buffer that a shift uncovered,
// at the start for a positive shift and at the end for a negative one,
// and the rest of the buffer.
void KsThumbLayoutBase::exposedBand(int shift, QRect& band, QRect& rest) const
{
    // With a shift of -30 in a 500 pixel high grid, the band is rows 470 to 499 and the rest is
    // rows 0 to 469. A shift beyond the buffer's extent is cut to it, so the band is the whole
    // buffer and the rest is empty.
    const QRect whole = m_backBuffer.rect();
    if (m_mode == StripForm) {
        const int extent = std::min(std::abs(shift), whole.width());
        const int bandLeft = shift > 0 ? 0 : whole.width() - extent;
        band = QRect(bandLeft, 0, extent, whole.height());
        rest = QRect(shift > 0 ? extent : 0, 0, whole.width() - extent, whole.height());
    } else {
        const int extent = std::min(std::abs(shift), whole.height());
        const int bandTop = shift > 0 ? 0 : whole.height() - extent;
        band = QRect(0, bandTop, whole.width(), extent);
        rest = QRect(0, shift > 0 ? extent : 0, whole.width(), whole.height() - extent);
    }
}

void KsThumbLayoutBase::handVisibleRectToQueue()
{
    // In content coordinates, offsets included, to match the cell rectangles that requestPreview
    // gives its requests.
    m_queue->setVisibleRect(
        QRectF(m_xOffset, m_yOffset, m_scale * m_canvas->width(), m_scale * m_canvas->height()));
}

void KsThumbLayoutBase::ensureThumbVisible_Slot(QString img_path)
{
    ensureThumbVisible(img_path);
}

// ---- Painting

// Recreates the buffer at the canvas size; false when it had to be made.
bool KsThumbLayoutBase::ensureBackBuffer()
{
    const QSize wanted = m_canvas->size() * m_scale;
    if (m_backBuffer.size() == wanted)
        return true;
    m_backBuffer = QImage(wanted, QImage::Format_RGB32);
    m_backBuffer.fill(KsStyleManager::instance()->browserViewportBackgroundColor());
    return false;
}

// Covers a cell that has no item with background, which also wipes what a shift left there.
void KsThumbLayoutBase::fillCell(int row, int column)
{
    const QRect cell(column * m_cellWidth - m_xOffset, row * m_cellHeight - m_yOffset, m_cellWidth, m_cellHeight);
    QPainter painter(&m_backBuffer);
    painter.fillRect(cell, KsStyleManager::instance()->browserViewportBackgroundBrush());
    painter.end();
    m_canvas->update(toCanvas(cell));
}

// Served from the bottom right to the top left: the queue serves the
// newest request first, so the top-left cells come first.
void KsThumbLayoutBase::paintRegion(const QRect& rect)
{
    ensureBackBuffer();
    if (m_cellWidth <= 0 || m_cellHeight <= 0 || rect.isEmpty())
        return;
    const int r1 = (rect.bottom() + m_yOffset) / m_cellHeight;
    const int c1 = (rect.right() + m_xOffset) / m_cellWidth;
    int r0 = (rect.top() + m_yOffset) / m_cellHeight;
    int c0 = (rect.left() + m_xOffset) / m_cellWidth;
    // Integer division rounds towards zero, so the padding before the first cell also comes out as
    // 0. With an offset of -8 and 168 pixel cells, -8 / 168 is 0, yet buffer rows 0 to 7 belong to
    // row -1. Starting at -1 gets that strip filled; if it lies outside the buffer, filling it
    // draws nothing.
    if (r0 == 0)
        r0 = -1;
    if (c0 == 0)
        c0 = -1;
    for (int row = r1; row >= r0; --row) {
        for (int column = c1; column >= c0; --column) {
            const int index = cellIndex(row, column);
            if (index >= 0)
                requestThumb(index, KsThumbItem::QuickPaint);
            else
                fillCell(row, column);
        }
    }
}

void KsThumbLayoutBase::fullRepaint()
{
    recomputeScaleFactor();
    m_fullRepaintPending = false;
    handVisibleRectToQueue();
    // A pending item is skipped by requestThumb, so the flags are cleared to let paintRegion post
    // an event for each visible item.
    for (KsThumbItem* item : qAsConst(m_items))
        item->setPending(false);
    ensureBackBuffer();
    // Needed even when the buffer was kept, since ensureBackBuffer fills only a new one.
    m_backBuffer.fill(KsStyleManager::instance()->browserViewportBackgroundColor());
    m_canvas->update();
    paintRegion(m_backBuffer.rect());
}

void KsThumbLayoutBase::fixup()
{
    m_fixupPending = false;
    // Every item is placed, because one insert or a new column count can move all those after it.
    // The offsets are then clamped to the new extent before anything is painted.
    for (int i = 0; i < m_items.size(); ++i)
        placeItem(i);
    updateScrollBars();
    fullRepaint();
}

void KsThumbLayoutBase::paintItem(int index, const QImage& image, bool current, int kind,
                                  const KsCachedProperties& properties)
{
    KsThumbItem* item = itemAt(index);
    // Results may arrive after the item was scrolled away; they are dropped here, and paintRegion
    // requests the cell again when it comes back into view.
    if (!item || !isItemVisible(index))
        return;
    ensureBackBuffer();
    QImage shown = image;
    // An open image's own thumbnail takes precedence over the picture passed in, which remains the
    // fallback when the rendering is null.
    const KsImageRef open = item->imageProxy().image();
    if (open) {
        const QImage rendered = open->thumbnail(m_thumbSize, displayProfile(), true);
        if (!rendered.isNull())
            shown = rendered;
    }
    const QRect rect = itemRect(index);
    QPainter painter(&m_backBuffer);
    item->paint(painter, rect.topLeft(), shown, current, kind, properties);
    painter.end();
    // Unlike update, repaint paints a visible canvas at once, through eventFilter and paintCanvas.
    // The painter on the buffer must be ended first, because the buffer is read during this call.
    m_canvas->repaint(toCanvas(rect));
}

void KsThumbLayoutBase::paintCanvas(QPaintEvent* event)
{
    // A new buffer has nothing to copy yet. paintRegion fills the empty cells and posts events for
    // the others, and each of those brings its own part to the canvas.
    if (!ensureBackBuffer()) {
        paintRegion(m_backBuffer.rect());
        return;
    }
    QPainter painter(m_canvas);
    for (const QRect& rect : event->region())
        painter.drawImage(rect, m_backBuffer, toBuffer(rect));
}

// ---- Thumbnail updates

void KsThumbLayoutBase::requestThumb(int index, int kind)
{
    // The pending flag folds repeated requests for an item into one event until serveThumbUpdate
    // or fullRepaint clears it. Qt owns and deletes the posted event.
    KsThumbItem* item = itemAt(index);
    if (!item || item->isPending())
        return;
    item->setPending(true);
    QCoreApplication::postEvent(this, new ThumbUpdateEvent(index, kind));
}

void KsThumbLayoutBase::customEvent(QEvent* event)
{
    if (event->type() == ThumbUpdateEvent::kType)
        serveThumbUpdate(*static_cast<ThumbUpdateEvent*>(event));
}

void KsThumbLayoutBase::serveThumbUpdate(const ThumbUpdateEvent& event)
{
    // The event carries an index, not a pointer, so an item deleted in the meantime is never
    // touched; whatever item is at that index now is painted.
    KsThumbItem* item = itemAt(event.index());
    if (!item)
        return;
    item->setPending(false);
    KsBrowserCache* cache = KsBrowserCache::instance();
    KsCachedProperties properties;
    if (!cache->lookupMemoryProperties(item->path(), properties))
        properties = KsCachedProperties();
    const QImage image = cache->lookupImage(item->path(), displayProfile(), m_thumbSize);
    // A provisional paint, hence current is false. It comes before the request so that the cell
    // shows what the caches hold while the fresh preview is made.
    paintItem(event.index(), image, false, event.kind(), properties);
    requestPreview(event.index());
}

void KsThumbLayoutBase::requestPreview(int index)
{
    const KsThumbItem* item = itemAt(index);
    if (!item)
        return;
    auto* request = new KsBrowserPreviewRequest(item->imageProxy() ? item->path() : QString(), index);
    request->setWantedSize(m_thumbSize);
    // The scroll offsets are not subtracted, so the rectangle stays valid while the grid scrolls
    // and compares directly with the visible rectangle given to the queue.
    request->setCellRect(QRectF(item->column() * m_cellWidth, item->row() * m_cellHeight, m_cellWidth, m_cellHeight));
    request->setColorProfile(displayProfile());
    request->setPass(KsBrowserPreviewRequest::Quick, true);
    m_queue->submit(request, 0, true);
}

// A result names the index it was asked for; the item there may hold
// another file since (an insert or a removal), so the path must match too.
// The item at the index asks again on its own.
void KsThumbLayoutBase::thumbnailReady(QString image_path, int id, QImage img, bool is_valid, bool is_proxy,
                                       KsCachedProperties props)
{
    const KsThumbItem* item = itemAt(id);
    if (!item || item->path() != image_path)
        return;
    // A valid result counts as current unless it brings a proxy picture: valid and proxy with a
    // picture gives false, valid and proxy with a null picture gives true.
    const bool current = is_valid && (!is_proxy || img.isNull());
    paintItem(id, img, current, KsThumbItem::FreshResult, props);
}

void KsThumbLayoutBase::thumbnailReady(KsImageRef image, int id, QImage img, bool is_valid, bool is_proxy,
                                       KsCachedProperties props)
{
    const KsThumbItem* item = itemAt(id);
    // Matches by the open image instead of the path. A null image is refused first, since it would
    // otherwise equal the null image of an item that has none open.
    if (!item || !image || item->imageProxy().image() != image)
        return;
    const bool current = is_valid && (!is_proxy || img.isNull());
    paintItem(id, img, current, KsThumbItem::FreshResult, props);
}

void KsThumbLayoutBase::onPreviewUpdated(QString path)
{
    if (m_cellWidth <= 0 || m_cellHeight <= 0)
        return;
    // Walks only the cells in view; items further off are requested by paintRegion when they
    // scroll in. The loop doesn't stop at the first match, because the same file may be listed
    // more than once.
    const int r1 = (m_yOffset + m_scale * m_canvas->height() - 1) / m_cellHeight;
    const int c1 = (m_xOffset + m_scale * m_canvas->width() - 1) / m_cellWidth;
    int r0 = m_yOffset / m_cellHeight;
    int c0 = m_xOffset / m_cellWidth;
    if (r0 == 0)
        r0 = -1;
    if (c0 == 0)
        c0 = -1;
    for (int row = r1; row >= r0; --row) {
        for (int column = c1; column >= c0; --column) {
            const int index = cellIndex(row, column);
            if (index >= 0 && m_items[index]->path() == path)
                requestThumb(index, KsThumbItem::QuickPaint);
        }
    }
}

// ---- Items

void KsThumbLayoutBase::insertItem(int position, const KsImageProxy& proxy)
{
    // Positions outside the list are clamped: in a list of 4, -5 inserts at 0 and 99 at 4. The new
    // item has no valid place until placeItem or fixup runs.
    m_items.insert(std::clamp(position, 0, int(m_items.size())), new KsThumbItem(this, proxy));
}

void KsThumbLayoutBase::add(KsImageProxy proxy)
{
    if (proxy.filePath().isEmpty())
        return;
    // Appending moves no other item, so placing the new one and updating the bars is enough,
    // without a full fixup.
    insertItem(m_items.size(), proxy);
    const int index = m_items.size() - 1;
    placeItem(index);
    updateScrollBars();
    if (isItemVisible(index))
        requestThumb(index, KsThumbItem::QuickPaint);
}

void KsThumbLayoutBase::addMulti(QList<KsImageProxy> proxies)
{
    for (const KsImageProxy& proxy : qAsConst(proxies)) {
        if (!proxy.filePath().isEmpty())
            insertItem(m_items.size(), proxy);
    }
    // One request covers the whole batch, so the grid is laid out once however many items were
    // added.
    emit requestFixup();
}

void KsThumbLayoutBase::addAtFront(KsImageProxy proxy)
{
    if (!proxy.filePath().isEmpty())
        insertItem(0, proxy);
    emit requestFixup();
}

void KsThumbLayoutBase::addAtFrontMulti(QList<KsImageProxy> proxies)
{
    // Each item goes to the front in turn, so the batch ends up reversed: adding a, b, c gives c,
    // b, a.
    for (const KsImageProxy& proxy : qAsConst(proxies)) {
        if (!proxy.filePath().isEmpty())
            insertItem(0, proxy);
    }
    emit requestFixup();
}

void KsThumbLayoutBase::insert(int idx, KsImageProxy proxy)
{
    if (!proxy.filePath().isEmpty())
        insertItem(idx, proxy);
    emit requestFixup();
}

bool KsThumbLayoutBase::takeItem(const KsImageProxy& proxy)
{
    KsThumbItem* item = itemForProxy(proxy);
    if (!item)
        return false;
    // Removes one item per call: when a proxy is listed twice, the second entry stays.
    m_items.removeOne(item);
    delete item;
    return true;
}

void KsThumbLayoutBase::remove(KsImageProxy proxy)
{
    takeItem(proxy);
    emit requestFixup();
}

void KsThumbLayoutBase::removeMulti(QList<KsImageProxy> proxies)
{
    for (const KsImageProxy& proxy : qAsConst(proxies))
        takeItem(proxy);
    emit requestFixup();
}

void KsThumbLayoutBase::removeAll()
{
    qDeleteAll(m_items);
    m_items.clear();
    // Done at once rather than through requestFixup. With no items the scrolling offset falls back
    // to -8, and the repaint then fills every cell with background.
    updateScrollBars();
    fullRepaint();
}

// ---- Events

bool KsThumbLayoutBase::eventFilter(QObject* object, QEvent* event)
{
    if (object != m_canvas)
        return QFrame::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (isEnabled())
            routeMouse(static_cast<QMouseEvent*>(event));
        // False lets the canvas handle the event as well; only painting is taken over completely,
        // with true.
        return false;
    case QEvent::Enter:
        if (isEnabled()) {
            if (KsThumbItem* item = itemAt(m_hoveredIndex))
                item->enter();
        }
        return false;
    case QEvent::Leave:
        if (isEnabled()) {
            if (KsThumbItem* item = itemAt(m_hoveredIndex))
                item->leave();
        }
        return false;
    case QEvent::Paint:
        paintCanvas(static_cast<QPaintEvent*>(event));
        return true;
    case QEvent::Resize:
        recomputeScaleFactor();
        // A burst of resize events leads to a single fixup; the flag is cleared when that fixup
        // starts.
        if (!m_fixupPending) {
            m_fixupPending = true;
            emit requestFixup();
        }
        return false;
    default:
        return false;
    }
}

bool KsThumbLayoutBase::routeMouse(QMouseEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        const KsThumbItem* under = itemAtPoint(event->pos());
        followHover(under ? under->index() : -1);
    }
    // Looked up again after followHover, so a pointer from before that call is not reused. The
    // item is not touched after its handler returns either.
    KsThumbItem* item = itemAtPoint(event->pos());
    if (!item)
        return false;
    const QPoint pos = cellPosition(event->pos());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        item->mousePress(pos, event);
        break;
    case QEvent::MouseButtonRelease:
        item->mouseRelease(pos, event);
        break;
    case QEvent::MouseButtonDblClick:
        // A double-click with a modifier held is not passed on to the item.
        if (event->modifiers() == Qt::NoModifier)
            item->mouseDoubleClick(pos, event);
        break;
    default:
        item->mouseMove(pos, event);
        break;
    }
    return true;
}

void KsThumbLayoutBase::showEvent(QShowEvent* event)
{
    recomputeScaleFactor();
    QWidget::showEvent(event);
    // Shares its flag with changeEvent, so being shown and enabled in quick succession costs one
    // repaint.
    if (!m_fullRepaintPending) {
        m_fullRepaintPending = true;
        emit requestFullRepaint();
    }
}

void KsThumbLayoutBase::changeEvent(QEvent* event)
{
    recomputeScaleFactor();
    QFrame::changeEvent(event);
    // A hidden grid is skipped here because showEvent requests a repaint when it appears.
    if (event->type() == QEvent::EnabledChange && isVisible() && !m_fullRepaintPending) {
        m_fullRepaintPending = true;
        emit requestFullRepaint();
    }
}

void KsThumbLayoutBase::enterEvent(QEvent* event)
{
    // Disabling the grid alone lasts only until the pointer enters it while the parent is enabled.
    // Enabling it sends an EnabledChange, which changeEvent answers with a repaint.
    if (parentWidget() && parentWidget()->isEnabled())
        setEnabled(true);
    if (isEnabled())
        m_canvas->setEnabled(true);
    QFrame::enterEvent(event);
}

void KsThumbLayoutBase::wheelEvent(QWheelEvent* event)
{
    KsScrollBar* bar = m_mode == GridForm ? m_vBar : m_hBar;
    const QPoint delta = event->angleDelta();
    // Only the sign counts: deltas of 120 and 240 both move one single step, half a cell.
    // Horizontal movement is used when there is no vertical part.
    const int step = delta.y() != 0 ? delta.y() : delta.x();
    // Setting the bar triggers scrollTo through valueChanged, and the bar keeps the value within
    // its range.
    bar->setValue(step >= 0 ? bar->value() - bar->singleStep() : bar->value() + bar->singleStep());
    event->accept();
}
