/*
 * Arranges a fixed pool of raster viewers in a grid and keeps them in step with the image manager.
 * setLayout drops the images, places the first rows x columns viewers and refills them from the
 * manager's list; syncOpenedOrder carries the pane order back into that list. A viewer's position
 * in m_viewers is its pane number, so code that moves a viewer must change that list and the grid
 * layout together. Activation runs both ways: activateViewer tells the manager, and
 * onImageActivated stops when the active pane already shows the image.
 */
#include "editor/KsViewerGrid.h"

#include "core/KsDisplayScaling.h"
#include "editor/KsEditorTool.h"
#include "editor/KsRasterViewer.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"
#include "widgets/KsStyleManager.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

KsViewerGrid::KsViewerGrid(QWidget* parent) : QWidget(parent)
{
    // The viewers live as long as the grid; later layouts only hide, show and reposition them.
    for (int i = 0; i < kViewerCount; ++i)
        m_viewers.append(createViewer());
    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(KsStyleManager::instance()->floatingSectionMargin());
    KsRasterViewer* first = m_viewers.first();
    m_layout->addWidget(first, 0, 0);
    m_activeViewer = first;
    first->show();
    first->setActive(true);
    KsImageManager* manager = KsImageManager::instance();
    connect(manager, &KsImageManager::imageActivated, this, &KsViewerGrid::onImageActivated);
    // Direct, so that the views keyed by the image's address are gone before the signal returns. A
    // later image at the same address then cannot pick up an old view.
    connect(manager, qOverload<KsImageRef>(&KsImageManager::imageClosing), this, &KsViewerGrid::onImageClosing,
            Qt::DirectConnection);
    manager->setActiveImage(KsImageRef());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Queued, so the width limits change after the resize event has been handled and not in the
    // middle of it.
    connect(this, &KsViewerGrid::requestFixColumnWidths, this, &KsViewerGrid::fixColumnWidths,
            Qt::QueuedConnection);
}

KsViewerGrid::~KsViewerGrid() = default;

KsRasterViewer* KsViewerGrid::createViewer()
{
    auto* viewer = new KsRasterViewer(this);
    viewer->setGrid(this);
    viewer->hide();
    viewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewer->setHeaderVisible(false);
    viewer->setActive(false);
    // Queued, so the active pane changes only after the viewer's own event handler has returned.
    connect(viewer, &KsRasterViewer::activateRequested, this, &KsViewerGrid::activateViewer, Qt::QueuedConnection);
    connect(viewer, &KsRasterViewer::dragRequested, this, &KsViewerGrid::dragViewer);
    connect(viewer, &KsRasterViewer::viewChanged, this, &KsViewerGrid::synchronizeViewers);
    connect(viewer, &KsRasterViewer::closeRequested, this, &KsViewerGrid::closeActiveRequested);
    connect(viewer, &KsRasterViewer::toggleLayoutRequested, this, &KsViewerGrid::toggleLayout);
    connect(viewer, &KsRasterViewer::toggleSyncRequested, this, &KsViewerGrid::toggleSync);
    return viewer;
}

bool KsViewerGrid::isVisiblePane(const KsRasterViewer* viewer) const
{
    const int index = m_viewers.indexOf(const_cast<KsRasterViewer*>(viewer));
    return index >= 0 && index < paneCount();
}

// --- Layout --------------------------------------------------------------------------------------

void KsViewerGrid::setLayout(int rows, int columns)
{
    suspendAll();
    const bool wasSplit = paneCount() > 1;
    // Views are saved while paneCount() and the panes' images are still the old ones. The rows > 0
    // test is needed because -1 x -1 also gives 1.
    if (wasSplit && rows * columns == 1 && rows > 0)
        saveViews();
    else if (wasSplit) {
        // Going from one split to another drops the kept views, so restoreViews fits each image
        // afresh.
        m_zoomPerImage.clear();
        m_originPerImage.clear();
    }
    // 3 x 6 is 18 and becomes 4 x 4, while 2 x 8 is exactly 16 and stays.
    if (rows <= 0 || columns <= 0)
        rows = columns = 1;
    else if (rows * columns > kViewerCount)
        rows = columns = 4;
    placeViewers(rows, columns);
    m_rows = rows;
    m_columns = columns;
    const bool split = paneCount() > 1;
    if (split) {
        m_splitRows = rows;
        m_splitColumns = columns;
    }
    for (KsRasterViewer* viewer : qAsConst(m_viewers))
        viewer->setHeaderVisible(split);
    // Needs the new m_columns, so it cannot run before the members are set.
    fixColumnWidths(width());
    fillPanes();
    const bool syncBefore = m_synchronized;
    // Synchronisation is put aside when a split is left and comes back with the next split. It
    // stays off while restoreViews gives each pane its own view, because synchronizeViewers would
    // otherwise copy one pane's view to the rest.
    if (wasSplit) {
        m_savedSynchronized = m_synchronized;
        m_synchronized = false;
    }
    emit layoutChanged(m_rows, m_columns);
    if (split) {
        restoreViews();
        m_synchronized = m_savedSynchronized;
        if (m_synchronized && m_activeViewer)
            syncToActive();
    } else {
        fitNoLargerThanActual(m_viewers.first());
    }
    if (m_activeViewer)
        m_activeViewer->updateHeader();
    // A synchronised 2 x 2 changed to 1 x 1 goes from on to off and signals; changed to 3 x 3 it
    // ends as it began and stays quiet.
    if (m_synchronized != syncBefore)
        emit synchronizationChanged(m_synchronized);
    // Ends the update freeze that placeViewers began; resumeAll pairs with the suspendAll at the
    // top.
    setUpdatesEnabled(true);
    resumeAll();
}

// Every pane drops its image and leaves the layout; the first rows x
// columns come back row by row.
void KsViewerGrid::placeViewers(int rows, int columns)
{
    for (KsRasterViewer* viewer : qAsConst(m_viewers))
        viewer->setImage(KsImageRef());
    setUpdatesEnabled(false);
    for (KsRasterViewer* viewer : qAsConst(m_viewers)) {
        m_layout->removeWidget(viewer);
        viewer->hide();
    }
    // With 3 columns, pane 4 lands in row 1, column 1.
    for (int i = 0; i < rows * columns; ++i)
        m_layout->addWidget(m_viewers[i], i / columns, i % columns);
}

// Gives pane i the manager's image i and marks the pane with the active image as active. Runs
// after m_rows and m_columns are set, since paneCount() decides how far it goes.
void KsViewerGrid::fillPanes()
{
    KsImageManager* manager = KsImageManager::instance();
    const KsImageRef active = manager->activeImage();
    bool placedActive = false;
    // A pane left out of the layout gives up its activity and its tool.
    if (m_activeViewer && !isVisiblePane(m_activeViewer))
        m_activeViewer->setActive(false);
    for (int i = 0; i < paneCount(); ++i) {
        KsRasterViewer* viewer = m_viewers[i];
        viewer->setActive(false);
        if (i < manager->imageCount()) {
            viewer->setImage(manager->image(i));
            if (active && viewer->image() == active) {
                viewer->setActive(true);
                m_activeViewer = viewer;
                placedActive = true;
            }
        } else {
            viewer->setImage(KsImageRef());
        }
        viewer->show();
    }
    // The active image lies beyond the last pane, or there is none. With images A, B, C, two panes
    // and C active, pane 0 trades A for C, and syncOpenedOrder turns the list into C, B, A.
    // Without an active image the first pane's image becomes the active one.
    if (!placedActive) {
        KsRasterViewer* first = m_viewers.first();
        if (active) {
            first->setImage(active);
            first->setActive(true);
            m_activeViewer = first;
        } else {
            activateViewer(first);
        }
    }
    if (paneCount() > 1)
        syncOpenedOrder();
}

void KsViewerGrid::fitNoLargerThanActual(KsRasterViewer* viewer)
{
    viewer->zoomFit();
    // An image that would have to be enlarged to fill the pane is shown at zoom 1 instead.
    if (viewer->viewport()->zoom() > 1.0f)
        viewer->zoomActual(false);
}

void KsViewerGrid::saveViews()
{
    m_zoomPerImage.clear();
    m_originPerImage.clear();
    for (int i = 0; i < paneCount(); ++i) {
        const KsRasterViewer* viewer = m_viewers[i];
        // Empty panes share the null key, where the last one's view remains.
        const KsImage* key = viewer->image().get();
        m_zoomPerImage.insert(key, viewer->viewport()->zoom());
        m_originPerImage.insert(key, viewer->viewport()->origin());
    }
}

void KsViewerGrid::restoreViews()
{
    for (int i = 0; i < paneCount(); ++i) {
        KsRasterViewer* viewer = m_viewers[i];
        const KsImage* key = viewer->image().get();
        // Images without a kept view, such as those opened since, are fitted.
        if (m_zoomPerImage.contains(key) && m_originPerImage.contains(key))
            viewer->synchronizeView(m_originPerImage.value(key), m_zoomPerImage.value(key));
        else
            fitNoLargerThanActual(viewer);
    }
}

void KsViewerGrid::toggleLayout()
{
    // The split size is the last one used, 1 x 2 before there was any.
    if (paneCount() == 1)
        setLayout(m_splitRows, m_splitColumns);
    else
        setLayout(1, 1);
}

// --- Synchronised views ----------------------------------------------------------------------------

void KsViewerGrid::setSynchronized(bool on)
{
    // The flag comes first, because synchronizeViewers does nothing to the panes while it is off.
    m_synchronized = on;
    if (on && m_activeViewer)
        syncToActive();
    if (m_activeViewer)
        m_activeViewer->updateHeader();
}

void KsViewerGrid::toggleSync()
{
    setSynchronized(!m_synchronized);
    emit synchronizationChanged(m_synchronized);
}

// The caller must make sure that there is an active viewer.
void KsViewerGrid::syncToActive()
{
    const KsViewport* view = m_activeViewer->viewport();
    const KsViewport::View now = view->view();
    synchronizeViewers(now.origin, now.zoom);
}

void KsViewerGrid::synchronizeViewers(KsPoint view_origin, float mag)
{
    if (m_synchronized) {
        for (int i = 0; i < paneCount(); ++i)
            m_viewers[i]->synchronizeView(view_origin, mag);
        // Kept for panes that get an image later: onImageActivated and viewerImageClosed bring
        // them to this view.
        m_lastViewOrigin = view_origin;
        m_lastViewZoom = mag;
    }
    emit viewChanged();
}

// --- Rendering -------------------------------------------------------------------------------------

void KsViewerGrid::suspendAll()
{
    for (KsRasterViewer* viewer : qAsConst(m_viewers))
        viewer->viewport()->suspendRendering();
}

void KsViewerGrid::resumeAll()
{
    for (KsRasterViewer* viewer : qAsConst(m_viewers))
        viewer->viewport()->resumeRendering();
}

// --- Images and panes --------------------------------------------------------------------------------

void KsViewerGrid::placeImage(KsRasterViewer* viewer, const KsImageRef& image)
{
    // Must run before the viewer takes the new image, as its old one is handed to the other pane.
    // With A and B shown and B going to pane 0, pane 1 gets A here and the caller then puts B in
    // pane 0.
    for (KsRasterViewer* other : qAsConst(m_viewers)) {
        if (other != viewer && image && other->image() == image) {
            other->setImage(viewer->image());
            break;
        }
    }
    if (paneCount() != 1 || !image)
        return;
    KsImageManager* manager = KsImageManager::instance();
    // After a 1 x 2 split, an image at index 4 trades places in the list with the one shown, so it
    // moves to that image's index.
    if (manager->indexOfImage(image) >= m_splitRows * m_splitColumns && viewer->image())
        manager->swapImages(image, viewer->image());
}

void KsViewerGrid::syncOpenedOrder()
{
    KsImageManager* manager = KsImageManager::instance();
    // Counts only the filled panes: for A, empty, B the images go to positions 0 and 1.
    int j = 0;
    for (int i = 0; i < paneCount(); ++i) {
        const KsImageRef image = m_viewers[i]->image();
        if (image)
            manager->moveImage(image, j++);
    }
}

void KsViewerGrid::onImageActivated(KsImageRef image)
{
    if (!image)
        return;
    emit aboutToAddImage();
    // Also ends the round trip from activateViewer, whose pane already shows the image it
    // activates.
    if (m_activeViewer && m_activeViewer->image() == image)
        return;
    if (!m_activeViewer)
        activateViewer(m_viewers.first());
    placeImage(m_activeViewer, image);
    m_activeViewer->setImage(image);
    if (m_synchronized && paneCount() > 1)
        m_activeViewer->synchronizeView(m_lastViewOrigin, m_lastViewZoom);
    m_activeViewer->displayWidget()->setFocus(Qt::OtherFocusReason);
    syncOpenedOrder();
}

void KsViewerGrid::onImageClosing(KsImageRef image)
{
    m_zoomPerImage.remove(image.get());
    m_originPerImage.remove(image.get());
}

void KsViewerGrid::viewerImageClosed(KsRasterViewer* viewer)
{
    // Expects the viewer to have dropped its image already; a pane that still has one is left
    // alone.
    if (!isVisiblePane(viewer) || viewer->image())
        return;
    KsImageManager* manager = KsImageManager::instance();
    for (int i = 0; i < manager->imageCount(); ++i) {
        const KsImageRef candidate = manager->image(i);
        // Looks for the first open image that no visible pane shows; hidden viewers do not count.
        const bool shown = std::any_of(m_viewers.begin(), m_viewers.begin() + paneCount(),
                                       [&](const KsRasterViewer* pane) { return pane->image() == candidate; });
        if (shown)
            continue;
        viewer->setImage(candidate);
        if (m_synchronized && paneCount() > 1)
            viewer->synchronizeView(m_lastViewOrigin, m_lastViewZoom);
        if (!manager->activeImage() || !m_activeViewer)
            activateViewer(viewer);
        syncOpenedOrder();
        return;
    }
    // Nothing is left to fill the pane, so it stays empty. If it was active, the first pane with
    // an image takes over; with no such pane it remains active.
    if (viewer != m_activeViewer)
        return;
    for (int i = 0; i < paneCount(); ++i) {
        if (m_viewers[i]->image()) {
            activateViewer(m_viewers[i]);
            return;
        }
    }
}

void KsViewerGrid::activateViewer(KsRasterViewer* rv)
{
    if (!rv)
        return;
    // While the active pane's tool is pressed the request is dropped, not postponed, so a stroke
    // or drag keeps its pane.
    if (m_activeViewer && m_activeViewer->activeTool() && m_activeViewer->activeTool()->isPressed())
        return;
    if (m_activeViewer && m_activeViewer != rv)
        m_activeViewer->setActive(false);
    // Set before the manager is told, so that an imageActivated sent in response finds this pane
    // showing the image and returns.
    m_activeViewer = rv;
    rv->setActive(true);
    KsImageManager::instance()->setActiveImage(rv->image());
}

void KsViewerGrid::dragViewer(KsRasterViewer* src, KsRasterViewer* dst)
{
    if (!src || !dst || src == dst)
        return;
    // Layout indexes are not pane numbers and shift when a widget is removed, so both positions
    // are read before either viewer is taken out. A hidden viewer is not in the layout and gives
    // -1.
    const int a = m_layout->indexOf(src);
    const int b = m_layout->indexOf(dst);
    if (a < 0 || b < 0)
        return;
    int rowA = 0, columnA = 0, rowB = 0, columnB = 0, span = 0;
    m_layout->getItemPosition(a, &rowA, &columnA, &span, &span);
    m_layout->getItemPosition(b, &rowB, &columnB, &span, &span);
    m_layout->removeWidget(src);
    m_layout->removeWidget(dst);
    m_layout->addWidget(src, rowB, columnB);
    m_layout->addWidget(dst, rowA, columnA);
    // The viewers keep their images and change places, so the list must follow the layout for the
    // pane numbers to stay row by row.
    m_viewers.swapItemsAt(m_viewers.indexOf(src), m_viewers.indexOf(dst));
    syncOpenedOrder();
}

// --- Column widths ---------------------------------------------------------------------------------

void KsViewerGrid::fixColumnWidths(int w)
{
    static const int minimum = ksScaled(200);
    const int spacing = m_layout->spacing();
    // The gaps lie between the columns only: a width of 1000 with 3 columns and spacing 10 gives
    // (1000 - 20) / 3 = 326. The maximum never falls below the minimum, so a narrow grid gets
    // columns of the minimum width.
    const int column = (w - spacing * (m_columns - 1)) / m_columns;
    for (KsRasterViewer* viewer : qAsConst(m_viewers)) {
        viewer->setMinimumWidth(minimum);
        viewer->setMaximumWidth(std::max(minimum, column));
    }
}

void KsViewerGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit requestFixColumnWidths(event->size().width());
}
