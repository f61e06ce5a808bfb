// The adjustment tree and the viewer grid: the panel filters the grid's
// keys, and every change of the active image's stages is bracketed by
// suspending and resuming the active viewer's rendering.

#include "editor/KsEditBrowser.h"

#include "editor/KsEditorTool.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/viewport/KsViewport.h"

void KsEditBrowser::setViewerGrid(KsViewerGrid* grid)
{
    if (m_viewerGrid)
        m_viewerGrid->removeEventFilter(this);
    m_viewerGrid = grid;
    if (m_viewerGrid)
        m_viewerGrid->installEventFilter(this);
}

KsViewport* KsEditBrowser::activeViewport() const
{
    KsRasterViewer* viewer = m_viewerGrid ? m_viewerGrid->activeViewer() : nullptr;
    return viewer ? viewer->viewport() : nullptr;
}

void KsEditBrowser::suspendRendering()
{
    if (KsViewport* viewport = activeViewport())
        viewport->suspendRendering();
}

void KsEditBrowser::resumeRendering()
{
    if (KsViewport* viewport = activeViewport())
        viewport->resumeRendering();
}
