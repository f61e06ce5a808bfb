// The raster viewer's events, zoom slots and tools.

#include "editor/KsRasterViewer.h"

#include "app/KsApplication.h"
#include "editor/KsEditorPanner.h"
#include "editor/KsEditorScroller.h"
#include "editor/KsEditorTool.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "widgets/KsAction.h"
#include "widgets/KsCursorFactory.h"
#include "widgets/KsSectionTitle.h"

#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSwipeGesture>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// --- Event routing ---------------------------------------------------------------------

bool KsRasterViewer::eventFilter(QObject* watched, QEvent* event)
{
    // For the display, displayEvent alone decides: true ends the event here, false lets the widget
    // handle it as well.
    if (watched == m_display)
        return displayEvent(event);
    // Header events that headerEvent does not take fall through to QFrame.
    if (watched == m_header && headerEvent(event))
        return true;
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
    case QEvent::KeyPress:
        return keyPressed(static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        return keyReleased(static_cast<QKeyEvent*>(event));
    // Swallowed because QWidget's own focus handlers would repaint the display.
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        return true;
    case QEvent::Enter:
        if (m_tool)
            m_tool->enterHook(event);
        // Keys are read from the display's events, so it takes focus as the pointer enters. In a
        // grid only the active pane does this, or moving the mouse would pull focus away from it.
        if (!m_grid || m_active)
            m_display->setFocus(Qt::MouseFocusReason);
        return false;
    case QEvent::Leave:
        leftDisplay(event);
        return false;
    // paintDisplay does the whole painting; true keeps the widget's own paint handler from running
    // after it.
    case QEvent::Paint:
        paintDisplay(static_cast<QPaintEvent*>(event));
        return true;
    case QEvent::Resize:
        resizeDisplay();
        return false;
    case QEvent::Wheel:
        return wheelTurned(static_cast<QWheelEvent*>(event));
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
    case QEvent::Gesture:
        gestured(static_cast<QGestureEvent*>(event));
        return false;
    default:
        return false;
    }
}

void KsRasterViewer::enterEvent(QEvent* event)
{
    applyToolCursor();
    QFrame::enterEvent(event);
}

// Tools held by a key or mouse button end when the pointer leaves, without waiting for the
// release. The scroller started from the action is not among them and stays installed.
void KsRasterViewer::leftDisplay(QEvent* event)
{
    if (!m_tool)
        return;
    m_tool->leaveHook(event);
    if (m_tool == m_spacePanner.get() || m_tool == m_keyScroller.get() || m_tool == m_clickPanner.get())
        popTemporaryTool();
}

void KsRasterViewer::gestured(QGestureEvent* event)
{
    auto* swipe = static_cast<QSwipeGesture*>(event->gesture(Qt::SwipeGesture));
    // Reacts only to the start of a swipe, so one swipe gives one quarter turn however many
    // updates follow.
    if (!swipe || swipe->state() != Qt::GestureStarted)
        return;
    if (swipe->horizontalDirection() == QSwipeGesture::Left)
        rotate270();
    else if (swipe->horizontalDirection() == QSwipeGesture::Right)
        rotate90();
}

// --- Keys ---------------------------------------------------------------------------------

bool KsRasterViewer::keyPressed(QKeyEvent* event)
{
    const int key = event->key();
    const bool repeated = event->isAutoRepeat();
    if (key == Qt::Key_Space) {
        if (repeated)
            return false;
        // While the click panner is running, Space is consumed without pushing a second panner.
        if (m_tool != m_spacePanner.get() && m_tool != m_clickPanner.get())
            pushTemporaryTool(m_spacePanner.get());
        return true;
    }
    if (key == Qt::Key_S) {
        if (repeated || event->modifiers() != Qt::NoModifier)
            return false;
        // There is room for one saved tool only, and pushing would overwrite it, so S starts
        // nothing while a tool is already set aside.
        if (!m_savedTool)
            pushTemporaryTool(m_keyScroller.get());
        return true;
    }
    switch (key) {
    case Qt::Key_Minus:
    case Qt::Key_X:
        // Key zooms pass true to keep the image point under the mouse in place.
        zoomOut(true);
        return true;
    case Qt::Key_0:
    case Qt::Key_C:
        zoomActual(true);
        return true;
    case Qt::Key_9:
    case Qt::Key_V:
        zoomFit();
        return true;
    case Qt::Key_Equal:
    case Qt::Key_Z:
        zoomIn(true);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        scrollByArrow(key, event->modifiers());
        return true;
    default:
        return false;
    }
}

bool KsRasterViewer::keyReleased(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return false;
    KsEditorTool* pushed = nullptr;
    if (event->key() == Qt::Key_Space)
        pushed = m_spacePanner.get();
    else if (event->key() == Qt::Key_S && event->modifiers() == Qt::NoModifier)
        pushed = m_keyScroller.get();
    else
        return false;
    // The pushed tool may already be gone, for instance because the pointer left the display, so
    // only a tool that is still installed is popped. The release counts as handled either way.
    if (m_tool == pushed)
        popTemporaryTool();
    return true;
}

void KsRasterViewer::scrollByArrow(int key, Qt::KeyboardModifiers modifiers)
{
    // Steps are three quarters of the display, or one quarter with Shift: at a width of 800, 600
    // or 200. Shift wins when Ctrl is held too.
    const int width = m_display->width();
    const int height = m_display->height();
    int stepX = (3 * width) / 4;
    int stepY = (3 * height) / 4;
    if (modifiers & Qt::ShiftModifier) {
        stepX = width / 4;
        stepY = height / 4;
    } else if (modifiers & Qt::ControlModifier) {
        // About one image pixel, in display pixels: a zoom of 2.6 gives 3, and 0.3 rounds to 0 and
        // is raised to 1 so the key still moves the view.
        stepX = stepY = std::max(1, int(std::floor(m_viewport->zoom() + 0.5f)));
    }
    KsPoint origin = m_viewport->origin();
    if (key == Qt::Key_Left)
        origin.x -= stepX;
    else if (key == Qt::Key_Right)
        origin.x += stepX;
    else if (key == Qt::Key_Up)
        origin.y -= stepY;
    else
        origin.y += stepY;
    scrollTo(origin);
}

// --- Wheel and mouse ------------------------------------------------------------------------

bool KsRasterViewer::wheelTurned(QWheelEvent* event)
{
    if (!m_active || !m_image || event->buttons() != Qt::NoButton || (m_tool && m_tool->isPressed()))
        return false;
    const int delta = event->angleDelta().y();
    // With a modifier held, the wheel belongs to the tool and never zooms.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        if (m_tool)
            m_tool->wheelHook(delta);
        return false;
    }
    if (!KsApplication::mouseZoom())
        return false;
    if (delta <= 0)
        zoomOut(true);
    else
        zoomIn(true);
    // Accepted, or the application would hand it on to the parents.
    event->accept();
    return true;
}

void KsRasterViewer::mousePressed(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        showContextMenu(event->pos());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_active) {
        // mouseReleased compares against this point to tell a click from a drag.
        m_pressPoint = event->pos();
        if (!m_tool)
            pushTemporaryTool(m_clickPanner.get());
    } else {
        // A point outside the display, so the release of a press that only activates the pane does
        // not toggle the zoom.
        m_pressPoint = QPoint(-1, -1);
    }
    // Comes after the push above, so a click panner just installed receives this same press.
    if (m_tool)
        m_tool->mousePress(event->pos());
    if (!m_active && !m_locked)
        emit activateRequested(this);
}

void KsRasterViewer::mouseReleased(QMouseEvent* event)
{
    if (!m_tool)
        return;
    m_tool->mouseRelease(event->pos());
    const bool clickPanner = m_tool == m_clickPanner.get();
    // Only the two panners treat a press and release on the same pixel as a zoom toggle; other
    // tools keep their clicks to themselves.
    if (!clickPanner && m_tool != m_spacePanner.get())
        return;
    if (event->pos() == m_pressPoint)
        toggleZoom();
    if (clickPanner)
        popTemporaryTool();
}

// --- Zoom ----------------------------------------------------------------------------------

QPoint KsRasterViewer::mouseInDisplay() const
{
    // Reads the global cursor, so zooming by key works without a mouse event. The result can lie
    // outside the display.
    return m_display->mapFromGlobal(QCursor::pos());
}

void KsRasterViewer::zoomStep(ZoomStep step, bool preservePosition)
{
    if (!m_image || (m_tool && m_tool->isPressed()))
        return;
    // The tool is invalidated before the view changes and refreshed after the last change; keep
    // new view changes between the two calls.
    invalidateTool();
    const QPoint mouse = mouseInDisplay();
    // Has to be taken before the zoom changes, while the mouse still maps to the old view.
    const KsPoint point = m_viewport->mapToImage(KsPoint(mouse.x(), mouse.y()), m_viewport->viewportRaster());
    if (step == ZoomStep::In)
        m_viewport->zoomIn();
    else if (step == ZoomStep::Out)
        m_viewport->zoomOut();
    else
        m_viewport->zoomActual();
    if (preservePosition) {
        const KsPoint at = m_viewport->imageToViewport(point);
        // Puts the remembered point back under the mouse: if it now maps to (200, 200) and the
        // mouse is at (30, 40), the origin becomes (170, 160).
        m_viewport->setOrigin(KsPoint(at.x - mouse.x(), at.y - mouse.y()));
    }
    emit requestFixup();
    // Read after requestFixup, so corrections made by directly connected handlers are included in
    // viewChanged.
    const KsViewport::View now = m_viewport->view();
    emit viewChanged(now.origin, now.zoom);
    refreshTool();
}

void KsRasterViewer::zoomIn(bool preserve_pos)
{
    zoomStep(ZoomStep::In, preserve_pos);
}

// Used by the header buttons and the menu, where the mouse is not pointing at the spot to keep, so
// no position is preserved.
void KsRasterViewer::zoomIn()
{
    zoomIn(false);
}

void KsRasterViewer::zoomOut(bool preserve_pos)
{
    zoomStep(ZoomStep::Out, preserve_pos);
}

void KsRasterViewer::zoomOut()
{
    zoomOut(false);
}

void KsRasterViewer::zoomActual(bool preserve_pos)
{
    zoomStep(ZoomStep::Actual, preserve_pos);
}

void KsRasterViewer::zoomActual()
{
    zoomActual(false);
}

void KsRasterViewer::zoomFit()
{
    if (!m_image)
        return;
    invalidateTool();
    m_viewport->zoomToFit();
    emit requestFixup();
    const KsViewport::View now = m_viewport->view();
    emit viewChanged(now.origin, now.zoom);
    refreshTool();
}

// Switches between the fitted view and the last larger zoom. With a fit of 0.25, a click at zoom
// 1.0 remembers 1.0 and fits; the next click returns to 1.0, centred on the clicked point.
void KsRasterViewer::toggleZoom()
{
    if (!m_image)
        return;
    const float zoom = m_viewport->zoom();
    // Capped at 1.0, so for a small image the comparison is against actual size and not an
    // enlarged fit. Zooms up to 10% above this still count as fitted.
    const float fitted = std::min(1.0f, m_viewport->fitZoom());
    if (zoom > fitted * 1.1f) {
        m_rememberedZoom = zoom;
        zoomFit();
        return;
    }
    // These two steps make sure the click enlarges. A remembered 0.5 with a fit of 0.8 becomes
    // 1.0; if the fit is itself 1.0, it becomes 2.0.
    if (fitted >= m_rememberedZoom)
        m_rememberedZoom = 1.0f;
    if (m_rememberedZoom == fitted)
        m_rememberedZoom = 2.0f;
    invalidateTool();
    const QPoint mouse = mouseInDisplay();
    const KsPoint point = m_viewport->mapToImage(KsPoint(mouse.x(), mouse.y()), m_viewport->viewportRaster());
    m_viewport->setZoom(m_rememberedZoom);
    const KsPoint at = m_viewport->imageToViewport(point);
    // Half the display size centres the point: in an 800 x 600 display at (0, 0), a point mapping
    // to (1000, 900) gives the origin (600, 600).
    const QPoint offset = QPoint(m_display->width() / 2, m_display->height() / 2) + m_display->pos();
    m_viewport->setOrigin(KsPoint(at.x - offset.x(), at.y - offset.y()));
    emit requestFixup();
    const KsViewport::View now = m_viewport->view();
    emit viewChanged(now.origin, now.zoom);
    refreshTool();
}

void KsRasterViewer::synchronizeView(KsPoint origin, float mag)
{
    if (!m_image || !m_display)
        return;
    if (mag == m_viewport->zoom()) {
        // Blocks this viewer's signals until the return, so following another pane does not
        // announce a new view change. The branch below emits no viewChanged either.
        const QSignalBlocker blocker(this);
        scrollTo(origin);
        return;
    }
    m_viewport->setZoom(mag);
    m_viewport->setOrigin(origin);
    emit requestFixup();
}

// --- Tools -----------------------------------------------------------------------------------

void KsRasterViewer::setTool(KsEditorTool* tool)
{
    // Also keeps the connections below from being made twice for one tool.
    if (tool == m_tool)
        return;
    if (m_tool)
        detachTool();
    m_tool = tool;
    if (!tool)
        return;
    // Activation comes before the connections, so a cursor change signalled during it is not
    // received; the cursor is applied by hand instead.
    tool->activate(this);
    applyToolCursor();
    connect(tool, &KsEditorTool::deactivated, this, &KsRasterViewer::toolDeactivated);
    connect(tool, &KsEditorTool::cursorChanged, this, &KsRasterViewer::toolCursorChanged);
}

void KsRasterViewer::pushTemporaryTool(KsEditorTool* tool)
{
    m_savedTool = m_tool;
    // Cleared first so that setTool does not detach the old tool. The saved tool is only
    // invalidated: it stays activated and connected until popTemporaryTool brings it back.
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
    // Set directly and not through setTool, which would activate and connect a tool that never
    // stopped being either. Without a saved tool the viewer is left with none.
    m_tool = m_savedTool;
    m_savedTool = nullptr;
    m_tool->refresh();
    applyToolCursor();
}

void KsRasterViewer::forgetTool(KsEditorTool* tool)
{
    // Lets go of a tool, running or saved, without calling deactivate() on it.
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
    // Callers make sure a tool is installed. The pointer is cleared and the connections cut before
    // deactivate(), so its deactivated signal cannot come back into toolDeactivated.
    KsEditorTool* tool = m_tool.data();
    m_tool = nullptr;
    disconnect(tool, nullptr, this, nullptr);
    tool->deactivate();
    setArrowCursor();
}

void KsRasterViewer::toolDeactivated()
{
    auto* ended = qobject_cast<KsEditorTool*>(sender());
    // A suspended tool keeps its connections; one that ends itself is only
    // let go, and the tool running in its place stays.
    if (ended && ended == m_savedTool) {
        disconnect(ended, nullptr, this, nullptr);
        m_savedTool = nullptr;
        return;
    }
    if (!m_tool)
        return;
    if (m_savedTool)
        popTemporaryTool();
    else
        detachTool();
    if (ended == m_actionScroller.get()) {
        // trigger() flips the check mark, so setting it first leaves the action unchecked.
        // scroll() then finds the scroller no longer installed and only updates the header.
        m_scrollAction->setChecked(true);
        m_scrollAction->trigger();
    }
}

void KsRasterViewer::toolCursorChanged()
{
    // A suspended tool is still connected and can send this signal too; what is applied is the
    // running tool's cursor.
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

void KsRasterViewer::invalidateTool()
{
    if (m_tool)
        m_tool->invalidate();
}

void KsRasterViewer::refreshTool()
{
    if (m_tool)
        m_tool->refresh();
}

bool KsRasterViewer::isBuiltInTool(const KsEditorTool* tool) const
{
    // The cast is only needed to search a container of non-const pointers; the tool is not
    // changed.
    return tool && m_ownTools.contains(const_cast<KsEditorTool*>(tool));
}

void KsRasterViewer::scroll()
{
    // The action has already toggled when this slot runs, so the check mark is the wanted state.
    if (m_scrollAction->isChecked()) {
        // A built-in tool is replaced for good, and a tool saved earlier stays saved. Any other
        // tool is set aside and returns when scrolling ends.
        if (isBuiltInTool(m_tool))
            setTool(m_actionScroller.get());
        else
            pushTemporaryTool(m_actionScroller.get());
    } else if (m_tool == m_actionScroller.get()) {
        popTemporaryTool();
    }
    updateHeader();
}

void KsRasterViewer::setActive(bool active)
{
    if (active) {
        m_display->setFocus(Qt::OtherFocusReason);
    } else if (m_tool) {
        detachTool();
    }
    // Set before updateHeader, which reads it to show and enable the controls.
    m_active = active;
    updateHeader();
    m_header->setActive(active);
}
