/*
 * Lets the user pick the visible part of an image by moving a rubber band over the whole image.
 * activate() saves zoom, origin and content size, zooms out and places the band; mouseMove()
 * shifts the saved origin, and deactivate() applies it to the pane at the saved zoom. The origin
 * stays in view pixels at the saved zoom throughout and is converted only to draw the band.
 */
#include "editor/KsEditorScroller.h"

#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "widgets/KsCursorFactory.h"

#include <QRubberBand>
#include <QWidget>

#include <algorithm>

KsEditorScroller::KsEditorScroller(QObject* parent)
    : KsEditorTool(KsCursorFactory::scroll(), parent)
{
}

KsEditorScroller::~KsEditorScroller()
{
    // The pointer is null if the display widget has already deleted the band; deleting null does
    // nothing.
    delete m_band.data();
}

void KsEditorScroller::activate(KsRasterViewer* viewer)
{
    // Must come first: viewport() and displayWidget() go through the viewer stored there.
    KsEditorTool::activate(viewer);
    KsViewport* view = viewport();
    QWidget* widget = displayWidget();
    if (!view || !widget)
        return;
    setRaster(view->viewportRaster());
    // Read before zoomToFit(), which replaces the zoom and origin that deactivate() has to
    // restore.
    const KsViewport::View now = view->view();
    m_savedZoom = now.zoom;
    m_targetOrigin = now.origin;
    m_contentWidth = now.extent.x;
    m_contentHeight = now.extent.y;
    view->zoomToFit();
    view->paintRect(QRect(0, 0, widget->width(), widget->height()), 0);
    if (!m_band)
        m_band = new QRubberBand(QRubberBand::Rectangle);
    m_band->setParent(widget);
    updateBand();
    // Needed each time, because setParent() hides a widget.
    m_band->show();
    const QPoint centre = imageToWidget(targetImageRect().center());
    // The band's centre becomes the reference point before the cursor is moved there, so the
    // resulting move event does not make the band jump.
    setCurrentPoint(centre);
    QCursor::setPos(widget->mapToGlobal(centre));
}

void KsEditorScroller::deactivate()
{
    if (m_band) {
        m_band->hide();
        // Detached, so that the band no longer dies with the display widget and can be reused.
        m_band->setParent(nullptr);
    }
    // Done before the base class clears the active flag, which is tested here; a second call thus
    // leaves the pane alone.
    if (KsRasterViewer* pane = viewer(); pane && isActive())
        pane->setZoomAndOrigin(m_savedZoom, m_targetOrigin);
    KsEditorTool::deactivate();
}

void KsEditorScroller::mouseMove(const QPoint& point)
{
    if (!isActive())
        return;
    KsViewport* view = viewport();
    if (view && (!m_holdMode || buttonDown())) {
        const KsPoint at = widgetToImage(point);
        const KsPoint moved(at.x - currentImagePoint().x, at.y - currentImagePoint().y);
        const int scale = view->deviceScale();
        // Turns image pixels into view pixels at the saved zoom. At zoom 0.5, a move of 40 image
        // pixels shifts the origin by 20 at device scale 1 and by 10 at scale 2.
        m_targetOrigin.x += int32_t(float(moved.x) * m_savedZoom) / scale;
        m_targetOrigin.y += int32_t(float(moved.y) * m_savedZoom) / scale;
        updateBand();
    }
    // Called last, since it overwrites the image point from which the move above is measured.
    KsEditorTool::mouseMove(point);
}

void KsEditorScroller::mouseRelease(const QPoint&)
{
    if (isActive() && m_holdMode)
        deactivate();
}

bool KsEditorScroller::isPressed() const
{
    return buttonDown() || !m_holdMode;
}

// What the pane showed at the saved zoom, at most the whole content.
KsPoint KsEditorScroller::visibleSize() const
{
    const QWidget* widget = displayWidget();
    if (!widget)
        return KsPoint();
    return KsPoint(std::min(widget->width(), m_contentWidth), std::min(widget->height(), m_contentHeight));
}

// The band's rectangle in level-0 pixels of the viewport raster.
KsRect KsEditorScroller::targetImageRect() const
{
    const KsPoint visible = visibleSize();
    const KsViewport* view = viewport();
    // The inverse of the conversion in mouseMove(). At zoom 0.5 and scale 1 the factor is 2, so
    // origin 100 with 400 visible covers image pixels 200 to 1000.
    const float factor = view ? float(view->deviceScale()) / m_savedZoom : 1.0f;
    return KsRect(int32_t(float(m_targetOrigin.x) * factor), int32_t(float(m_targetOrigin.y) * factor),
                  int32_t(float(m_targetOrigin.x + visible.x) * factor),
                  int32_t(float(m_targetOrigin.y + visible.y) * factor));
}

// The band may reach the far edge: its origin goes up to content - visible.
void KsEditorScroller::updateBand()
{
    const KsPoint visible = visibleSize();
    // With content 1000 wide and 400 visible, the origin stays within 0 to 600; if everything is
    // visible it can only be 0.
    m_targetOrigin.x = std::max(0, std::min(m_targetOrigin.x, m_contentWidth - visible.x));
    m_targetOrigin.y = std::max(0, std::min(m_targetOrigin.y, m_contentHeight - visible.y));
    const KsViewport* view = viewport();
    if (!view || !m_band)
        return;
    // Maps with the viewport's present zoom, not the saved one, so the band fits the zoomed-out
    // image.
    const KsRect mapped = view->mapRectFromImage(targetImageRect(), raster());
    m_band->setGeometry(QRect(QPoint(mapped.left, mapped.top), QPoint(mapped.right, mapped.bottom)));
}
