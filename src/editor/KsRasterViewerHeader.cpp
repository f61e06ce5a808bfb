// The raster viewer's header, actions, context menu and pane drag, and the
// commands they run.

#include "editor/KsRasterViewer.h"

#include "core/KsDisplayScaling.h"
#include "core/KsWriteLocker.h"
#include "editor/KsEditorScroller.h"
#include "editor/KsImageChooser.h"
#include "editor/KsViewerGrid.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"
#include "widgets/KsAction.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"
#include "widgets/KsMetadataDlg.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsStyleManager.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

#include <memory>

namespace {

// Callers pass the plain resource path and ksIconPath decides the final one.
QString icon(const char* path)
{
    return ksIconPath(QString::fromLatin1(path));
}

} // namespace

// Marks a drag as a pane drag: startPaneDrag sets this format, and dragEnterFrom and dropFrom turn
// away data that lacks it.
QString KsRasterViewer::paneMimeType()
{
    return QStringLiteral("ardenfield/pointer/rasterviewer");
}

QString KsRasterViewer::zoomText(float zoom)
{
    const double percent = double(zoom) * 100.0;
    const int decimals = percent >= 100.0 ? 0 : percent >= 10.0 ? 1 : 2;
    return QString::number(percent, 'f', decimals) + QLatin1Char('%');
}

// --- Construction ------------------------------------------------------------------------

void KsRasterViewer::buildActions()
{
    // Has to run before buildContextMenu and buildHeader, which use these pointers. The zoom and
    // scroll actions go into both the menu and the header, so their state is kept in the action
    // and not in each button.
    m_metadataAction = new KsAction(icon(":/images/info.png"), tr("Show metadata"), tr("Display metadata dialog"), this);
    m_zoomInAction = new KsAction(icon(":/images/zoom_in.png"), tr("Zoom in"),
                                  tr("Zoom in<br><b>HOT KEY:</b> 'z' or '=', or use mouse wheel"), this);
    m_zoomOutAction = new KsAction(icon(":/images/zoom_out.png"), tr("Zoom out"),
                                   tr("Zoom out<br><b>HOT KEY:</b> 'x' or '-', or use mouse wheel"), this);
    m_zoomActualAction =
        new KsAction(icon(":/images/zoom_actual.png"), tr("Zoom actual"),
                     tr("Zoom to 1:1 magnification<br><b>HOT KEY:</b> 'c' or '0', or use mouse wheel"), this);
    m_zoomFitAction = new KsAction(icon(":/images/zoom_fit.png"), tr("Zoom to fit"),
                                   tr("Fit to screen<br><b>HOT KEY:</b> 'v' or '9', or use mouse wheel"), this);
    m_scrollAction = new KsAction(icon(":/images/scroll2.png"), tr("Scroll/pan tool"),
                                  tr("Enable scrolling mode<br><b>HOT KEY:</b> Press and hold 'S' key and move mouse"),
                                  this);
    m_scrollAction->setCheckedState(icon(":/images/scroll_active.png"), tr("Scroll/pan tool"),
                                    tr("Disable scrolling mode"));
    m_scrollAction->setChecked(false);
    m_rotateLeftAction =
        new KsAction(icon(":/images/rotate270.png"), tr("Rotate left"), tr("Rotate 90 degrees counterclockwise"), this);
    m_rotateRightAction =
        new KsAction(icon(":/images/rotate90.png"), tr("Rotate right"), tr("Rotate 90 degrees clockwise"), this);
    m_copySettingsAction = new KsAction(QString(), tr("Copy settings..."), tr("Copy settings from image"), this);
    m_pasteSettingsAction = new KsAction(QString(), tr("Paste settings"),
                                         tr("Paste previously copied settings to current image"), this);
    connect(m_metadataAction, &QAction::triggered, this, &KsRasterViewer::showMetadata);
    // triggered() carries a checked flag. qOverload<>() picks the variant without arguments, so
    // that flag cannot arrive as preserve_pos.
    connect(m_zoomInAction, &QAction::triggered, this, qOverload<>(&KsRasterViewer::zoomIn));
    connect(m_zoomOutAction, &QAction::triggered, this, qOverload<>(&KsRasterViewer::zoomOut));
    connect(m_zoomActualAction, &QAction::triggered, this, qOverload<>(&KsRasterViewer::zoomActual));
    connect(m_zoomFitAction, &QAction::triggered, this, &KsRasterViewer::zoomFit);
    connect(m_scrollAction, &QAction::triggered, this, &KsRasterViewer::scroll);
    connect(m_rotateLeftAction, &QAction::triggered, this, &KsRasterViewer::rotate270);
    connect(m_rotateRightAction, &QAction::triggered, this, &KsRasterViewer::rotate90);
    connect(m_copySettingsAction, &QAction::triggered, this, &KsRasterViewer::copySettings);
    connect(m_pasteSettingsAction, &QAction::triggered, this, &KsRasterViewer::pasteSettings);
}

void KsRasterViewer::buildContextMenu()
{
    // showContextMenu sets the enabled state of copy and paste just before the menu opens;
    // updateHeader keeps the zoom and scroll entries current.
    m_contextMenu = new KsMenu(this);
    m_contextMenu->addAction(m_copySettingsAction);
    m_contextMenu->addAction(m_pasteSettingsAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_zoomActualAction);
    m_contextMenu->addAction(m_zoomFitAction);
    m_contextMenu->addAction(m_zoomInAction);
    m_contextMenu->addAction(m_zoomOutAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_scrollAction);
}

void KsRasterViewer::buildHeader()
{
    m_header = new KsSectionTitle(tr("Untitled"), this);
    m_header->setLeftAligned(true);
    m_header->setFixedHeight(ksScaled(24));
    // The filter brings the header's events to headerEvent by way of eventFilter. Without
    // setAcceptDrops, Qt would send the header no drag or drop events to filter.
    m_header->installEventFilter(this);
    m_header->setAcceptDrops(true);
    m_header->hide();

    const auto actionButton = [this](KsAction* action) {
        auto* button = new KsIconButton(-1, m_header);
        button->setAction(action);
        return button;
    };
    m_header->addLeftStretch();
    for (KsAction* action : {m_zoomInAction, m_zoomOutAction, m_zoomFitAction, m_zoomActualAction}) {
        KsIconButton* button = actionButton(action);
        // updateHeader shows and hides the buttons in this list together. The metadata button is
        // not in it, because its visibility is set on its action.
        m_navigationButtons << button;
        m_header->addLeftWidget(button);
    }
    m_zoomLabel = new QLabel(m_header);
    m_header->addLeftWidget(m_zoomLabel);
    m_header->addLeftStretch();

    m_header->titleLabel()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->titleLabel()->setIndent(5);
    m_chooserButton = new KsPushButton(m_header);
    m_chooserButton->setIcon(QIcon(icon(":/images/down.png")));
    m_chooserButton->setPopupMenu(m_chooser);
    m_header->addCenterWidget(m_chooserButton);
    m_header->centerGroup()->addSpacing(ksScaled(10));

    m_metadataButton = actionButton(m_metadataAction);
    m_header->addRightWidget(m_metadataButton);
    m_header->addRightStretch();
    m_busy = new KsBusyIndicator(m_header);
    // updateBusyState selects level 0, red, while visible content is being rendered, and level 1
    // for other work.
    m_busy->setLevelColor(0, QColor(240, 0, 0, 255));
    m_busy->setLevelColor(1, KsStyleManager::instance()->textColor());
    m_header->addRightWidget(m_busy);
    m_header->addRightStretch();
    for (KsAction* action : {m_scrollAction, m_rotateLeftAction, m_rotateRightAction}) {
        KsIconButton* button = actionButton(action);
        m_navigationButtons << button;
        m_header->addRightWidget(button);
    }
    m_header->addRightStretch();
    m_syncButton = new KsIconButton(icon(":/images/sync_off.png"), icon(":/images/sync_on.png"), -1, m_header);
    m_syncButton->setUncheckedToolTip(tr("Pane synchronization disabled"));
    m_syncButton->setCheckedToolTip(tr("Pane synchronization enabled"));
    // Checked stands for a single pane filling the view, so the checked icon and tool tip offer
    // the way back to split panes.
    m_layoutButton = new KsIconButton(icon(":/images/expand.png"), icon(":/images/grid.png"), -1, m_header);
    m_layoutButton->setUncheckedToolTip(tr("Maximize pane"));
    m_layoutButton->setCheckedToolTip(tr("Show split panes"));
    m_closeButton = new KsIconButton(icon(":/images/close.png"), -1, m_header);
    m_closeButton->setUncheckedToolTip(tr("Close image"));
    for (KsIconButton* button : {m_syncButton, m_layoutButton, m_closeButton})
        m_header->addRightWidget(button);
    // setChecked() does not emit clicked, so updateHeader can set the check marks without running
    // these slots.
    connect(m_syncButton, &QAbstractButton::clicked, this, &KsRasterViewer::toggleSyncButtonClicked);
    connect(m_layoutButton, &QAbstractButton::clicked, this, &KsRasterViewer::toggleLayoutButtonClicked);
    connect(m_closeButton, &QAbstractButton::clicked, this, &KsRasterViewer::closeButtonClicked);
}

// --- Header state ---------------------------------------------------------------------------

void KsRasterViewer::setHeaderVisible(bool visible)
{
    m_header->setVisible(visible);
    if (visible)
        updateHeader();
}

void KsRasterViewer::setLocked(bool locked)
{
    // A lock disables layout, close, rotation and the chooser and hides the sync button; zoom,
    // scrolling and metadata stay available.
    m_locked = locked;
    updateHeader();
}

void KsRasterViewer::updateHeader()
{
    // Derives the header from the current image, tool, grid, lock and active flag, so callers need
    // not say what changed. Call it after the state has been updated, not before.
    updateTitle();
    // Enabling needs an image as well as the active pane, while button visibility does not depend
    // on the image. An active pane without an image therefore shows its zoom buttons greyed out.
    const bool shown = m_image && m_active;
    const bool unlocked = !m_locked;
    // Without a grid the pane stands alone: one pane, not synchronised.
    m_layoutButton->setEnabled(m_active && unlocked);
    m_layoutButton->setVisible(m_active);
    m_layoutButton->setChecked(!m_grid || m_grid->paneCount() <= 1);
    m_closeButton->setEnabled(shown && unlocked);
    m_closeButton->setVisible(m_active);
    m_syncButton->setEnabled(shown);
    m_syncButton->setVisible(m_active && unlocked);
    m_syncButton->setChecked(m_grid && m_grid->isSynchronized());
    m_metadataAction->setEnabled(shown);
    m_metadataAction->setVisible(m_active);
    // One overflowing dimension is enough: content of 1200 x 400 in a display of 800 x 600 can be
    // scrolled.
    const bool larger = m_viewport->contentWidth() > m_display->width()
        || m_viewport->contentHeight() > m_display->height();
    m_scrollAction->setEnabled(shown && larger);
    // setChecked() emits toggled but not triggered, so this does not call scroll() again, which
    // itself finishes with updateHeader.
    m_scrollAction->setChecked(m_tool && m_tool == m_actionScroller.get());
    m_rotateLeftAction->setEnabled(shown && unlocked);
    m_rotateRightAction->setEnabled(shown && unlocked);
    m_zoomInAction->setEnabled(shown && m_viewport->canZoomIn());
    m_zoomOutAction->setEnabled(shown && m_viewport->canZoomOut());
    m_zoomFitAction->setEnabled(shown);
    m_zoomActualAction->setEnabled(shown);
    m_zoomLabel->setEnabled(shown);
    m_zoomLabel->setVisible(m_active);
    m_busy->setEnabled(shown);
    // Depends on the image and not on the active flag, so inactive panes show their rendering
    // state too.
    m_busy->setVisible(bool(m_image));
    for (KsIconButton* button : qAsConst(m_navigationButtons))
        button->setVisible(m_active);
    m_header->titleLabel()->setEnabled(unlocked);
    // Counts the manager's images, not this pane's, so an empty pane can still choose one.
    m_chooserButton->setEnabled(KsImageManager::instance()->imageCount() >= 1 && unlocked);
    m_chooserButton->setVisible(m_active);
}

void KsRasterViewer::updateTitle()
{
    if (!m_image) {
        // The zoom label keeps its last text here; updateHeader disables it while there is no
        // image.
        m_header->setTitle(tr("[No image]"));
        return;
    }
    m_zoomLabel->setText(zoomText(m_viewport->zoom()));
    const QString mark = m_image->isModified() ? QStringLiteral("*") : QString();
    // The two-argument arg() fills both places in one pass, so a "%1" inside the format label is
    // not expanded.
    m_header->setTitle(QStringLiteral("%1%2").arg(mark, m_image->metadataRecord().output.formatLabel()));
}

void KsRasterViewer::updateBusyState()
{
    if (!m_image)
        return;
    if (m_viewport->isBusy())
        m_busy->setBusy(m_viewport->isRenderingVisible() ? 0 : 1);
    else
        m_busy->setIdle();
}

void KsRasterViewer::onImageStatusChanged(KsImageRef)
{
    updateHeader();
}

// --- Header buttons and commands --------------------------------------------------------------

void KsRasterViewer::closeButtonClicked()
{
    emit closeRequested();
}

void KsRasterViewer::toggleLayoutButtonClicked()
{
    // The click may already have flipped the check mark. Refreshing after the signal sets it from
    // the grid, so the button shows the resulting state even if the request was not carried out.
    emit toggleLayoutRequested();
    updateHeader();
}

void KsRasterViewer::toggleSyncButtonClicked()
{
    emit toggleSyncRequested();
    updateHeader();
}

void KsRasterViewer::showMetadata()
{
    if (m_image) {
        KsMetadataDlg::instance()->showMetadata(this, QCursor::pos(), m_image->metadataRecord());
        return;
    }
    // Without an image the dialog still opens, on a default record.
    const auto empty = std::make_unique<KsMetadata>();
    KsMetadataDlg::instance()->showMetadata(this, QCursor::pos(), *empty);
}

void KsRasterViewer::copySettings()
{
    if (m_image)
        KsImageManager::instance()->copySettings(m_image);
}

void KsRasterViewer::pasteSettings()
{
    if (m_image)
        KsImageManager::instance()->pasteSettings(m_image);
}

// The panes are suspended while the grid, this viewer and the manager change over to the image,
// and resume only once the opened order is synced. Every suspendAll needs its resumeAll, so add no
// early return in between. A null image only moves the focus.
void KsRasterViewer::selectImage(KsImageRef image)
{
    if (image) {
        if (m_grid) {
            m_grid->suspendAll();
            m_grid->placeImage(this, image);
        }
        setImage(image);
        KsImageManager::instance()->setActiveImage(image);
        if (m_grid) {
            m_grid->syncOpenedOrder();
            m_grid->resumeAll();
        }
    }
    m_display->setFocus(Qt::OtherFocusReason);
}

void KsRasterViewer::showContextMenu(const QPoint& at)
{
    m_copySettingsAction->setEnabled(bool(m_image));
    m_pasteSettingsAction->setEnabled(KsImageManager::instance()->haveCopiedSettings());
    // Opens up and to the left of the click, so the pointer starts inside the menu: a click at
    // (100, 80) puts the corner at (88, 68) in display coordinates.
    m_contextMenu->popup(m_display->mapToGlobal(at) - QPoint(12, 12));
}

// --- Rotations -----------------------------------------------------------------------------------

void KsRasterViewer::transform(int32_t code)
{
    // Codes 1 to 3 are that many clockwise quarter turns; 4 and 5 are the horizontal and vertical
    // flips.
    if (!m_image)
        return;
    // Rendering is suspended before the write lock is taken, and the inner block ends the lock
    // before rendering resumes, so resumed work does not meet a lock held here. A missing raster
    // skips the change but not the resume.
    m_viewport->suspendRendering();
    {
        KsWriteLocker locker(m_image->lock());
        if (KsViewportRaster* raster = m_image->viewportRaster())
            raster->transformOrientation(code, locker);
    }
    m_viewport->resumeRendering();
}

void KsRasterViewer::rotate90()
{
    transform(1);
}

void KsRasterViewer::rotate180()
{
    transform(2);
}

// Three clockwise quarter turns equal one counterclockwise, which is why "Rotate left" is
// connected here.
void KsRasterViewer::rotate270()
{
    transform(3);
}

void KsRasterViewer::flipH()
{
    transform(4);
}

void KsRasterViewer::flipV()
{
    transform(5);
}

// --- Header events and pane drags ------------------------------------------------------------------

bool KsRasterViewer::headerEvent(QEvent* event)
{
    // Returning true makes eventFilter stop the event before the header sees it; false lets normal
    // handling go on.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // button() is the button that caused the event and buttons() those held, so pressing a
        // second button while the left is down also restarts the drag distance.
        if (mouse->button() == Qt::LeftButton || (mouse->buttons() & Qt::LeftButton))
            m_headerDragStart = mouse->pos();
        if (!m_active && !m_locked)
            emit activateRequested(this);
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // manhattanLength() adds both axes. With a start distance of 10, a press at (20, 8) and a
        // move to (27, 12) give 7 + 4 = 11 and start the drag; exactly 10 does not.
        if ((mouse->buttons() & Qt::LeftButton)
            && (mouse->pos() - m_headerDragStart).manhattanLength() > QApplication::startDragDistance())
            startPaneDrag();
        return true;
    }
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
    default:
        return false;
    }
}

// The data names no viewer: the receiving pane takes the dragged one from
// the event's source, which only this process can set.
void KsRasterViewer::startPaneDrag()
{
    auto* data = new QMimeData;
    // Receivers test only whether the format is present, so the payload stays empty.
    data->setData(paneMimeType(), QByteArray());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // exec() returns once the drag has ended, so the drag can be released afterwards. It owns the
    // mime data, which must not be deleted separately.
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    drag->deleteLater();
}

void KsRasterViewer::dragEnterEvent(QDragEnterEvent* event)
{
    dragEnterFrom(event->source(), event);
}

void KsRasterViewer::dropEvent(QDropEvent* event)
{
    dropFrom(event->source(), event);
}

void KsRasterViewer::dragEnterFrom(QObject* source, QDragEnterEvent* event)
{
    // A pane refuses itself as a target. The source's type is not checked until dropFrom.
    if (source != this && event->mimeData()->hasFormat(paneMimeType()))
        event->acceptProposedAction();
}

void KsRasterViewer::dropFrom(QObject* source, QDropEvent* event)
{
    // The cast gives null both for a drag from another application, which has no source, and for a
    // source that is not a viewer.
    auto* dragged = qobject_cast<KsRasterViewer*>(source);
    if (!event->mimeData()->hasFormat(paneMimeType()) || !dragged || dragged == this)
        return;
    event->acceptProposedAction();
    // The receiving pane comes first, the dragged one second. The viewer itself moves nothing;
    // that is left to whoever handles the signal.
    emit dragRequested(this, dragged);
}
