#pragma once

// What a person waits on in the editor benchmarks: the pane's visible
// area painted from current tiles at the level it shows. The full-
// resolution tiles a view computes in the background afterwards are not
// part of it.

#include "core/KsReadLocker.h"
#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <thread>

// The visible part of the shown level, in level pixels; empty while the
// view has no raster with pixels.
inline KsRect benchVisibleLevelRect(KsRasterViewer* viewer)
{
    KsViewport* view = viewer->viewport();
    KsViewportRaster* raster = view->viewportRaster();
    const int level = view->level();
    if (!raster || level < 0 || level >= raster->levelCount())
        return KsRect(0, 0, 0, 0);
    const float zl = view->levelZoom();
    const KsPoint o = view->origin();
    const QWidget* display = viewer->displayWidget();
    return KsRect(int(float(std::max(o.x, 0)) / zl), int(float(std::max(o.y, 0)) / zl),
                  std::min(raster->levelWidth(level), int(float(o.x + display->width()) / zl) + 1),
                  std::min(raster->levelHeight(level), int(float(o.y + display->height()) / zl) + 1));
}

// How many tiles of the visible area have been painted since they last
// changed, and how many there are (0 while nothing is visible yet).
inline int benchCurrentVisibleTiles(KsRasterViewer* viewer, int& total)
{
    total = 0;
    KsViewport* view = viewer->viewport();
    KsViewportRaster* raster = view->viewportRaster();
    if (!raster)
        return 0;
    KsReadLocker locker(raster->imageLock());
    const KsRect visible = benchVisibleLevelRect(viewer);
    if (visible.isEmpty())
        return 0;
    const KsRect range = raster->tileRange(view->level(), visible, locker);
    int current = 0;
    for (int r = range.top; r < range.bottom; ++r)
        for (int c = range.left; c < range.right; ++c) {
            ++total;
            current += view->isTileCurrent(r, c) ? 1 : 0;
        }
    return current;
}

// Whether every tile of the visible area is current; false while nothing
// is visible yet.
inline bool benchVisibleTilesCurrent(KsRasterViewer* viewer)
{
    int total = 0;
    const int current = benchCurrentVisibleTiles(viewer, total);
    return total > 0 && current == total;
}

// Whether some visible tile is current: the first visible update of a change.
inline bool benchSomeVisibleTileCurrent(KsRasterViewer* viewer)
{
    int total = 0;
    return benchCurrentVisibleTiles(viewer, total) > 0;
}

// One turn of the event loop and a short sleep: a loop that asked the
// view's queue and tile table without pause would contend for their locks
// with the threads it waits for.
inline void benchSpin()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}
