/*
 * Turns mouse moves into scrolling of the viewer, measuring each move from the tool's current
 * point.
 */
#include "editor/KsEditorPanner.h"

#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "widgets/KsCursorFactory.h"

#include <QWidget>

KsEditorPanner::KsEditorPanner(QObject* parent) : KsEditorTool(KsCursorFactory::hand(), parent) {}

KsEditorPanner::~KsEditorPanner() = default;

void KsEditorPanner::activate(KsRasterViewer* viewer)
{
    KsEditorTool::activate(viewer);
    // The first move of a pan without a button starts from here, so the
    // view does not jump.
    if (QWidget* widget = displayWidget())
        setCurrentPoint(widget->mapFromGlobal(QCursor::pos()));
}

void KsEditorPanner::mouseMove(const QPoint& point)
{
    KsRasterViewer* pane = viewer();
    if (pane && pane->viewport() && (!m_requirePress || buttonDown())) {
        // The origin moves against the mouse: from origin (100, 50), a move by (5, -2) scrolls to
        // (95, 52).
        const KsPoint origin = pane->viewport()->origin();
        const QPoint moved = point - currentPoint();
        pane->scrollTo(KsPoint(origin.x - moved.x(), origin.y - moved.y()));
    }
    // Comes last, because the distance above is measured from the previous point.
    KsEditorTool::mouseMove(point);
}

bool KsEditorPanner::isPressed() const
{
    return buttonDown() || !m_requirePress;
}
