/*
 * Base for the editor's mouse tools: it tracks press and current positions in both widget and
 * image coordinates. activate() binds the tool to a viewer and resets this state, after which the
 * mouse handlers update it through setPressPoint() and setCurrentPoint(). All mapping goes through
 * the viewer's viewport and the raster chosen by mappingTarget(). Without a viewer or viewport,
 * mouse events are ignored and the mapping returns coordinates unchanged.
 */
#include "editor/KsEditorTool.h"

#include "core/KsReadLocker.h"
#include "editor/KsRasterViewer.h"
#include "image/document/KsImage.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

KsEditorTool::KsEditorTool(const QCursor& cursor, QObject* parent) : QObject(parent), m_cursor(cursor) {}

KsEditorTool::~KsEditorTool()
{
    m_active = false;
    // The viewer forgets the tool before anyone hears of its end, so that
    // nothing it does in reply calls into a half-destroyed tool.
    if (KsRasterViewer* viewer = m_viewer.data())
        viewer->forgetTool(this);
    // The derived part is already gone, so virtual calls made by a slot reach this class's
    // versions.
    emit deactivated();
}

// --- The tool interface --------------------------------------------------------

void KsEditorTool::activate(KsRasterViewer* viewer)
{
    // -1 marks positions not yet known. They are reset before the mouse is read below, which may
    // set the current point again.
    m_pressPoint = QPoint(-1, -1);
    m_pressImagePoint = KsPoint(-1, -1);
    m_pressImagePointF = KsPointF(-1.0f, -1.0f);
    m_currentPoint = QPoint(-1, -1);
    m_currentImagePoint = KsPoint(-1, -1);
    m_pressed = false;
    m_viewer = viewer;
    m_active = true;
    m_invalid = false;
    // Runs after m_viewer is set, as the position is mapped through it. With a null viewer the
    // tool still becomes active, but its points stay at -1.
    if (viewer)
        readMousePosition();
}

void KsEditorTool::deactivate()
{
    // Cleared before the signal, so that slots find the tool inactive. The viewer pointer is kept.
    m_active = false;
    emit deactivated();
}

void KsEditorTool::invalidate()
{
    m_invalid = true;
}

void KsEditorTool::refresh()
{
    // Reading the mouse again recomputes the current image point, which goes stale when the view
    // changes under a resting mouse. The press point is not remapped.
    m_invalid = false;
    if (m_viewer)
        readMousePosition();
}

void KsEditorTool::mousePress(const QPoint& point)
{
    if (!canTrack())
        return;
    m_pressed = true;
    setPressPoint(point);
    setCurrentPoint(point);
}

void KsEditorTool::mouseMove(const QPoint& point)
{
    if (canTrack())
        setCurrentPoint(point);
}

void KsEditorTool::mouseRelease(const QPoint& point)
{
    if (!canTrack())
        return;
    // Only the pressed flag is cleared; the press point remains available after the release.
    m_pressed = false;
    setCurrentPoint(point);
}

void KsEditorTool::mouseDoubleClick(const QPoint&) {}

void KsEditorTool::enterHook(QEvent*) {}

void KsEditorTool::leaveHook(QEvent*) {}

void KsEditorTool::wheelHook(int) {}

void KsEditorTool::paint(QPainter*, const QRect&) {}

// --- State ---------------------------------------------------------------------

KsRasterViewer* KsEditorTool::viewer() const
{
    return m_viewer.data();
}

KsViewport* KsEditorTool::viewport() const
{
    return m_viewer ? m_viewer->viewport() : nullptr;
}

QWidget* KsEditorTool::displayWidget() const
{
    return m_viewer ? m_viewer->displayWidget() : nullptr;
}

void KsEditorTool::setCursor(const QCursor& cursor)
{
    // Stored before the signal, so that a slot asking for the cursor gets the new one.
    m_cursor = cursor;
    emit cursorChanged();
}

// The image position is computed once, with the view as it is at the press, and later scrolling or
// zooming does not alter it.
void KsEditorTool::setPressPoint(const QPoint& point)
{
    m_pressPoint = point;
    m_pressImagePoint = widgetToImage(point);
    m_pressImagePointF = widgetToImageF(point);
}

void KsEditorTool::setCurrentPoint(const QPoint& point)
{
    m_currentPoint = point;
    m_currentImagePoint = widgetToImage(point);
}

// --- Mapping and repainting ----------------------------------------------------

KsRaster* KsEditorTool::mappingTarget() const
{
    // A raster set explicitly wins. Otherwise the source() links are followed from the viewport
    // raster to the one without a source: in a chain of three, the third.
    if (m_raster)
        return m_raster;
    if (!m_viewer || !m_viewer->image())
        return nullptr;
    // Declared before the locker and so destroyed after it: the image reference is still held when
    // the lock is released.
    const KsImageRef image = m_viewer->image();
    KsReadLocker locker(image->lock());
    KsRaster* bottom = image->viewportRaster();
    while (bottom && bottom->source())
        bottom = bottom->source();
    return bottom;
}

KsPoint KsEditorTool::widgetToImage(const QPoint& point) const
{
    const KsPointF mapped = widgetToImageF(point);
    // The cast cuts toward zero: 12.9 gives 12, but -0.5 gives 0, so a point just outside the left
    // or top edge counts as pixel 0.
    return KsPoint(int32_t(mapped.x), int32_t(mapped.y));
}

KsPointF KsEditorTool::widgetToImageF(const QPoint& point) const
{
    const KsPointF widgetPoint(float(point.x()), float(point.y()));
    KsViewport* view = viewport();
    return view ? view->mapToImage(widgetPoint, mappingTarget()) : widgetPoint;
}

QPoint KsEditorTool::imageToWidget(const KsPoint& point) const
{
    KsViewport* view = viewport();
    if (!view)
        return QPoint(point.x, point.y);
    // Uses the same target as widgetToImage(), so that both directions refer to the same raster.
    const KsPoint mapped = view->mapFromImage(point, mappingTarget());
    return QPoint(mapped.x, mapped.y);
}

void KsEditorTool::updateViewer() const
{
    if (QWidget* widget = displayWidget())
        widget->update();
}

void KsEditorTool::updateViewerRect(const KsRect& rect) const
{
    // The rectangle is in widget coordinates. update() only schedules the repaint, so several
    // calls may be merged into one.
    if (QWidget* widget = displayWidget())
        widget->update(rect.toQRect());
}

// Moves the point to the nearest position that is both on the image and inside the widget. It is
// left unchanged if there is no viewport, widget, image or raster level, or if no part of the
// image is in view.
void KsEditorTool::clampToVisibleImage(QPoint& point) const
{
    KsViewport* view = viewport();
    QWidget* widget = displayWidget();
    if (!view || !widget || !m_viewer->image())
        return;
    KsRect imageRect;
    {
        // The size is read under the image's lock, which is left before the
        // mapping takes the viewport's lock: that lock comes first.
        const KsImageRef image = m_viewer->image();
        KsReadLocker locker(image->lock());
        const KsRaster* active = image->activeRaster();
        if (!active || active->levelCount() == 0)
            return;
        imageRect = KsRect(0, 0, active->levelWidth(0), active->levelHeight(0));
    }
    // The mapped rectangle runs from the first pixel's position to the
    // last one's: its right and bottom are positions on the image.
    const KsRect mapped = view->mapRectFromImage(imageRect, mappingTarget());
    const int left = std::max(mapped.left, 0);
    const int top = std::max(mapped.top, 0);
    // The last pixel inside the widget is width - 1. An image mapped to -50 to 300 in a widget 200
    // wide allows 0 to 199, so x = 250 becomes 199.
    const int right = std::min(mapped.right, widget->width() - 1);
    const int bottom = std::min(mapped.bottom, widget->height() - 1);
    // Also guards std::clamp(), whose behaviour is undefined when the lower bound exceeds the
    // upper.
    if (left > right || top > bottom)
        return;
    point.setX(std::clamp(point.x(), left, right));
    point.setY(std::clamp(point.y(), top, bottom));
}

bool KsEditorTool::ctrlDown()
{
    // On macOS, Qt reports the Command key as the Control modifier by default.
    return QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}

bool KsEditorTool::shiftDown()
{
    return QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool KsEditorTool::altDown()
{
    return QApplication::keyboardModifiers().testFlag(Qt::AltModifier);
}

bool KsEditorTool::leftButtonDown()
{
    return QApplication::mouseButtons().testFlag(Qt::LeftButton);
}

bool KsEditorTool::rightButtonDown()
{
    return QApplication::mouseButtons().testFlag(Qt::RightButton);
}

// --- Helpers -------------------------------------------------------------------

bool KsEditorTool::canTrack() const
{
    return m_viewer && m_viewer->viewport();
}

void KsEditorTool::readMousePosition()
{
    // The cursor position is global and may lie outside the widget, giving negative or too large
    // coordinates. Without a widget the current point stays as it was.
    if (QWidget* widget = displayWidget())
        setCurrentPoint(widget->mapFromGlobal(QCursor::pos()));
}
