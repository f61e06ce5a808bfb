#include "editor/KsRasterViewer.h"

#include "core/KsDisplayScaling.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsEditorTool.h"
#include "image/KsViewport.h"
#include "image/KsViewportRaster.h"
#include "raster/KsOverlayItem.h"
#include "widgets/KsCursorFactory.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsStyleManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kHiddenBufferSize = 16;

} // namespace

KsRasterViewer::KsRasterViewer(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Plain);
    setLineWidth(0);
    setAutoFillBackground(true);
    connect(this, &KsRasterViewer::requestFullRepaint, this, &KsRasterViewer::fullRepaint, Qt::QueuedConnection);
    buildDisplay();
}

KsRasterViewer::~KsRasterViewer()
{
    // Tools of other owners outlive the pane: they lose its connections and
    // see the pane as gone through their weak pointer.
    if (m_tool)
        disconnect(m_tool.data(), nullptr, this, nullptr);
    if (m_savedTool)
        disconnect(m_savedTool.data(), nullptr, this, nullptr);
    m_tool = nullptr;
    m_savedTool = nullptr;
    m_viewport->cancelRendering();
    m_viewport->waitForIdle();
    m_viewport->setViewportRaster(nullptr);
    m_viewport->setBackBuffer(nullptr);
    m_viewport->setWidget(nullptr);
}

void KsRasterViewer::buildDisplay()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_display = new QWidget(this);
    m_display->setMinimumSize(ksScaled(10), ksScaled(10));
    m_display->setMouseTracking(true);
    m_display->setAttribute(Qt::WA_NoSystemBackground);
    m_display->setAttribute(Qt::WA_OpaquePaintEvent);
    m_display->setAcceptDrops(true);
    m_display->setFocusPolicy(Qt::StrongFocus);
    m_display->grabGesture(Qt::SwipeGesture);
    m_display->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_display->installEventFilter(this);
    row->addWidget(m_display);
    m_vScroll = new KsScrollBar(Qt::Vertical, this);
    m_vScroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_vScroll->setPageStep(120);
    m_vScroll->hide();
    row->addWidget(m_vScroll);
    column->addLayout(row, 1);
    m_hScroll = new KsScrollBar(Qt::Horizontal, this);
    m_hScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_hScroll->setPageStep(120);
    m_hScroll->hide();
    column->addWidget(m_hScroll);
    m_backBuffer = std::make_unique<QImage>(kHiddenBufferSize, kHiddenBufferSize, QImage::Format_RGB32);
    m_backBuffer->fill(KsStyleManager::instance()->viewportBackgroundColor());
    m_viewport = std::make_unique<KsViewport>();
    m_viewport->setWidget(m_display);
    m_viewport->setBackBuffer(m_backBuffer.get());
}

// --- Binding an image ------------------------------------------------------------

void KsRasterViewer::setImage(const KsImageRef& image)
{
    if (image == m_image)
        return;
    m_viewport->cancelRendering();
    m_viewport->waitForIdle();
    m_image = image;
    if (m_image) {
        bindImage();
    } else {
        m_viewport->setViewportRaster(nullptr);
        fullRepaint();
    }
}

void KsRasterViewer::bindImage()
{
    KsRefPtr<KsViewportRaster> raster;
    {
        KsReadLocker locker(m_image->lock());
        raster = m_image->viewportRaster();
    }
    // The viewport takes its own lock before the image's: the image's read
    // hold ends before the raster is handed over.
    m_viewport->setViewportRaster(raster.get());
    if (raster) {
        KsWriteLocker locker(m_image->lock());
        const auto stored = m_image->metadataRecord().tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(0));
        raster->setOrientation(int32_t(orientationFromTiff(unsigned(stored))), locker);
    }
    m_viewport->setOrigin(KsPoint(0, 0));
    m_viewport->zoomToFit();
}

// --- Tools -------------------------------------------------------------------------

void KsRasterViewer::setTool(KsEditorTool* tool)
{
    if (tool == m_tool)
        return;
    if (m_tool)
        detachTool();
    m_tool = tool;
    if (!tool)
        return;
    tool->activate(this);
    applyToolCursor();
    connect(tool, &KsEditorTool::deactivated, this, &KsRasterViewer::toolDeactivated);
    connect(tool, &KsEditorTool::cursorChanged, this, &KsRasterViewer::toolCursorChanged);
}

void KsRasterViewer::pushTemporaryTool(KsEditorTool* tool)
{
    m_savedTool = m_tool;
    m_tool = nullptr;
    if (m_savedTool)
        m_savedTool->invalidate();
    setTool(tool);
}

void KsRasterViewer::popTemporaryTool()
{
    if (m_tool)
        detachTool();
    if (!m_savedTool)
        return;
    m_tool = m_savedTool;
    m_savedTool = nullptr;
    m_tool->refresh();
    applyToolCursor();
}

void KsRasterViewer::forgetTool(KsEditorTool* tool)
{
    disconnect(tool, nullptr, this, nullptr);
    if (m_savedTool == tool)
        m_savedTool = nullptr;
    if (m_tool == tool) {
        m_tool = nullptr;
        setArrowCursor();
    }
}

// Disconnects, deactivates and forgets the installed tool.
void KsRasterViewer::detachTool()
{
    KsEditorTool* tool = m_tool.data();
    m_tool = nullptr;
    disconnect(tool, nullptr, this, nullptr);
    tool->deactivate();
    setArrowCursor();
}

void KsRasterViewer::toolDeactivated()
{
    if (!m_tool)
        return;
    if (m_savedTool)
        popTemporaryTool();
    else
        detachTool();
}

void KsRasterViewer::toolCursorChanged()
{
    if (m_tool && m_tool->isActive())
        applyToolCursor();
}

void KsRasterViewer::applyToolCursor()
{
    if (m_tool)
        m_display->setCursor(m_tool->cursor());
}

void KsRasterViewer::setArrowCursor()
{
    m_display->setCursor(KsCursorFactory::arrow());
}

// --- Events ------------------------------------------------------------------------

bool KsRasterViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_display)
        return displayEvent(event);
    return QFrame::eventFilter(watched, event);
}

bool KsRasterViewer::displayEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        mousePressed(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseButtonRelease:
        mouseReleased(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseButtonDblClick:
        if (m_tool)
            m_tool->mouseDoubleClick(static_cast<QMouseEvent*>(event)->pos());
        return false;
    case QEvent::MouseMove:
        if (m_tool)
            m_tool->mouseMove(static_cast<QMouseEvent*>(event)->pos());
        return false;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        return true;
    case QEvent::Enter:
        if (m_tool)
            m_tool->enterHook(event);
        return false;
    case QEvent::Leave:
        if (m_tool)
            m_tool->leaveHook(event);
        return false;
    case QEvent::Paint:
        paintDisplay(static_cast<QPaintEvent*>(event));
        return true;
    case QEvent::Resize:
        resizeDisplay();
        return false;
    default:
        return false;
    }
}

void KsRasterViewer::mousePressed(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressPoint = m_active ? event->pos() : QPoint(-1, -1);
    if (m_tool)
        m_tool->mousePress(event->pos());
}

void KsRasterViewer::mouseReleased(QMouseEvent* event)
{
    if (m_tool)
        m_tool->mouseRelease(event->pos());
}

void KsRasterViewer::enterEvent(QEvent* event)
{
    applyToolCursor();
    QFrame::enterEvent(event);
}

// --- Back buffer ---------------------------------------------------------------------

void KsRasterViewer::readDeviceScale()
{
    m_deviceScale = ksHighDpiMode() == 1 && ksRetinaEnabled() ? 2 : 1;
}

bool KsRasterViewer::bufferMatchesDisplay() const
{
    return m_backBuffer->width() == m_display->width() * m_deviceScale
        && m_backBuffer->height() == m_display->height() * m_deviceScale;
}

void KsRasterViewer::resizeBackBuffer(int width, int height)
{
    auto buffer = std::make_unique<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    buffer->fill(KsStyleManager::instance()->viewportBackgroundBrush().color());
    // The viewport lets go of the old buffer before it is deleted.
    m_viewport->setBackBuffer(buffer.get());
    m_backBuffer = std::move(buffer);
}

void KsRasterViewer::fullRepaint()
{
    if (!m_display->isVisible())
        return;
    readDeviceScale();
    if (!bufferMatchesDisplay())
        resizeBackBuffer(m_display->width() * m_deviceScale, m_display->height() * m_deviceScale);
    m_viewport->paintRect(QRect(0, 0, m_display->width(), m_display->height()), 0);
}

void KsRasterViewer::resizeDisplay()
{
    if (m_tool)
        m_tool->invalidate();
    readDeviceScale();
    if (!bufferMatchesDisplay())
        resizeBackBuffer(m_display->width() * m_deviceScale, m_display->height() * m_deviceScale);
    if (m_tool)
        m_tool->refresh();
}

void KsRasterViewer::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!m_image)
        fullRepaint();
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
    if (!bufferMatchesDisplay()) {
        fullRepaint();
        return;
    }
    QPainter painter(m_display);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const QRect& rect : event->region()) {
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
