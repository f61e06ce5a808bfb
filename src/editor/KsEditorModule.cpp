/*
 * Ties the editor's viewer grid, adjustment list, tray and tool bar to the image manager. Image
 * and grid signals lead to updateImageInfo(), which refreshes the buttons, actions and labels from
 * the active viewer. Opening an image or running the profiler locks the interface through
 * setLocked(), and a later signal releases it. Commands that could destroy or replace the sender's
 * surroundings are connected as queued, so they run once the sender has returned. Whether the
 * program returns to the browser when the last image closes depends on m_allowBrowserSwitch, the
 * stored policy and the page the adjustment list shows.
 */
#include "editor/KsEditorModule.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "app/KsToolBar.h"
#include "core/KsDisplayScaling.h"
#include "core/KsOverrideCursor.h"
#include "core/KsReadLocker.h"
#include "editor/KsEditBrowser.h"
#include "editor/KsEditorPanner.h"
#include "editor/KsEditorScroller.h"
#include "editor/KsEditorTool.h"
#include "editor/KsFolderStrip.h"
#include "editor/KsHistogramTool.h"
#include "editor/KsImageChooser.h"
#include "editor/KsProfilerServices.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"
#include "raster/KsLayer.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsHPane.h"
#include "widgets/KsSlider.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsToolStack.h"
#include "widgets/KsTray.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSettings>

namespace {

const char* const kSwitchPolicyKey = "editor/browser_switch_policy";
const char* const kProfilerPosKey = "editor/profiler_dlg/pos";
// The stored position's default: no position stored yet.
constexpr int kNoPosition = 9999999;

} // namespace

// The order of the build steps matters. The grid comes before the left stack, which hands it to
// the adjustment list, and updateImageInfo() comes near the end because it uses the grid and the
// info labels.
KsEditorModule::KsEditorModule(QWidget* parent) : KsAppModule(parent)
{
    setObjectName(QStringLiteral("editor_module"));
    m_chooser = new KsImageChooser(this);
    connect(m_chooser, &KsImageChooser::imageSelected, this, &KsEditorModule::selectImage);
    // The module listens to its own signal through the event queue, so emitting it lets the
    // current handler finish before imageDone() runs.
    connect(this, &KsEditorModule::requestDeferredImageDone, this, &KsEditorModule::imageDone, Qt::QueuedConnection);
    setId(QStringLiteral("EditorModuleID"));
    setName(tr("Editor"));
    setTitle(tr("Editor"));
    setToolTip(tr("Activate editor"));
    setOrder(2);
    buildGrid();
    buildLeftStack();
    buildTray();
    buildImageActions();
    buildViewActions();
    buildMenus();
    buildToolRow();
    m_allowBrowserSwitch = true;
    m_panner = new KsEditorPanner(this);
    m_scroller = new KsEditorScroller(this);
    connectImageManager();
    buildShortcuts();
    if (KsApplication* application = KsApplication::instance())
        connect(application, &KsApplication::fastClockTick, this, &KsEditorModule::updateBusyState);
    updateImageInfo();
    setAcceptDrops(true);
}

KsEditorModule::~KsEditorModule()
{
    // The dialog is made on first use and may be gone by now. Deleting null does nothing, so no
    // check is needed.
    delete m_profilerDialog.data();
}

void KsEditorModule::buildGrid()
{
    m_grid = new KsViewerGrid;
    m_grid->setObjectName(QStringLiteral("viewer_grid"));
    connect(m_grid, &KsViewerGrid::viewChanged, this, &KsEditorModule::updateImageInfo);
    // A direct connection, so the editor's page is already selected when the grid goes on to add
    // the image.
    connect(m_grid, &KsViewerGrid::aboutToAddImage, this, &KsEditorModule::ensureVisible);
    // Queued because closeAndGoBack() can close the image whose viewer is still handling the event
    // that asked for it.
    connect(m_grid, &KsViewerGrid::goBackRequested, this, &KsEditorModule::closeAndGoBack, Qt::QueuedConnection);
    connect(m_grid, &KsViewerGrid::closeActiveRequested, this, &KsEditorModule::imageClose);
    connect(m_grid, &KsViewerGrid::layoutChanged, this, &KsEditorModule::gridLayoutChanged);
    connect(m_grid, &KsViewerGrid::synchronizationChanged, this, &KsEditorModule::gridSyncChanged);
    setCentralWidget(m_grid);
}

// The histogram above the adjustment list, which filters the grid's events.
void KsEditorModule::buildLeftStack()
{
    m_leftStack = new KsToolStack;
    m_leftStack->setObjectName(QStringLiteral("left_tool_stack"));
    m_leftStack->setFixedWidth(ksScaled(320));
    m_leftStack->setDefaultPinned(true);
    m_leftStack->setPinned(true);
    setLeftPanel(m_leftStack);
    m_histogram = new KsHistogramTool;
    m_leftStack->addPanel(m_histogram);
    m_editBrowser = new KsEditBrowser;
    // Needs the grid built by buildGrid(). The list installs itself as the grid's event filter
    // here.
    m_editBrowser->setViewerGrid(m_grid);
    m_leftStack->addPanel(m_editBrowser);
    connectEditBrowser();
    m_leftStack->setPaneCount(2);
    // Until stored choices say otherwise, each pane shows its own panel.
    m_leftStack->setPanelIndex(0, 0);
    // Panel indices follow the order of the addPanel() calls: 0 is the histogram, 1 the adjustment
    // list.
    m_leftStack->setPanelIndex(1, 1);
}

// The adjustment list's buttons reach the image commands; renders wait
// until the button's handling has finished.
void KsEditorModule::connectEditBrowser()
{
    connect(m_editBrowser, &KsEditBrowser::requestQuickRender, this, &KsEditorModule::quickRender,
            Qt::QueuedConnection);
    connect(m_editBrowser, &KsEditBrowser::requestRenderAs, this, &KsEditorModule::renderAs, Qt::QueuedConnection);
    connect(m_editBrowser, &KsEditBrowser::requestCancel, this, &KsEditorModule::imageCancel);
    connect(m_editBrowser, &KsEditBrowser::requestDone, this, &KsEditorModule::imageDone);
    connect(m_editBrowser, &KsEditBrowser::requestSaveXMP, this, &KsEditorModule::imageSaveXMP);
    connect(m_editBrowser, &KsEditBrowser::beginFilterAdjustment, this, &KsEditorModule::onBeginFilterAdjustment);
    connect(m_editBrowser, &KsEditBrowser::endFilterAdjustment, this, &KsEditorModule::onEndFilterAdjustment);
}

void KsEditorModule::connectImageManager()
{
    KsImageManager* manager = KsImageManager::instance();
    connect(manager, &KsImageManager::imageActivated, this, &KsEditorModule::onImageActivated);
    connect(manager, &KsImageManager::imageStatusChanged, this, &KsEditorModule::updateImageInfo);
    connect(manager, &KsImageManager::beginOpen, this, &KsEditorModule::beforeImageOpen);
    connect(manager, &KsImageManager::finishOpen, this, &KsEditorModule::afterImageOpen);
    connect(manager, &KsImageManager::beginSave, this, &KsEditorModule::beforeImageSave);
    connect(manager, &KsImageManager::finishSave, this, &KsEditorModule::afterImageSave);
    // Queued, so the manager finishes closing first. switchToBrowser() therefore tests its
    // conditions on delivery, not at the moment the last image closed.
    connect(manager, &KsImageManager::lastImageClosed, this, &KsEditorModule::switchToBrowser, Qt::QueuedConnection);
}

// --- Entry points of the shell ---------------------------------------------------------------------

// Only the page: a filter session without dialog keeps the window behind
// the others while its image is added.
void KsEditorModule::ensureVisible()
{
    if (KsMainWindow* window = mainWindow())
        window->selectModule(this);
}

// --- State shown -------------------------------------------------------------------------------------

void KsEditorModule::selectImage(KsImageRef image)
{
    KsImageManager::instance()->setActiveImage(image);
}

void KsEditorModule::onImageActivated()
{
    updateImageInfo();
}

void KsEditorModule::updateImageInfo()
{
    bindViewerButtons();
    updateActionStates();
    KsRasterViewer* viewer = m_grid->activeViewer();
    const KsImageRef image = viewer ? viewer->image() : KsImageRef();
    // Covers both a grid without an active viewer and a viewer without an image. Past this point
    // the viewer is known to be non-null.
    if (!image) {
        m_zoomLabel->setText(QStringLiteral("100%"));
        m_infoLabel->setText(tr("[No image]"));
        return;
    }
    m_zoomLabel->setText(KsRasterViewer::zoomText(viewer->viewport()->zoom()));
    // A modified image has an asterisk put before its format label.
    const QString mark = image->isModified() ? QStringLiteral("*") : QString();
    m_infoLabel->setText(QStringLiteral("%1%2").arg(mark, image->metadataRecord().output.formatLabel()));
}

// Runs on every fast clock tick. With any pane count other than one it returns early and leaves
// the indicator as it was.
void KsEditorModule::updateBusyState()
{
    if (m_grid->paneCount() != 1)
        return;
    KsRasterViewer* viewer = m_grid->activeViewer();
    if (!KsImageManager::instance()->activeImage() || !viewer || !viewer->viewport()->isBusy()) {
        m_busy->setIdle();
        return;
    }
    // The argument is 0 while the rendering is visible and 1 while the viewport is busy without
    // visible rendering.
    m_busy->setBusy(viewer->viewport()->isRenderingVisible() ? 0 : 1);
}

void KsEditorModule::tick()
{
    KsAppModule::tick();
    updateTrayExpandControls();
    // After a failed start-up both menus are disabled again on every tick, so nothing that enables
    // them in between has a lasting effect.
    if (KsApplication* application = KsApplication::instance(); application && !application->startupSucceeded()) {
        m_imageMenu->setEnabled(false);
        m_viewMenu->setEnabled(false);
    }
    updateActionStates();
    thumbStripChanged();
}

// --- Locking -----------------------------------------------------------------------------------------

void KsEditorModule::setLocked(bool locked)
{
    KsToolBar* toolBar = mainWindow() ? mainWindow()->toolBar() : nullptr;
    // Goes through all widgets of the application, so viewers and flyout panels are reached
    // wherever they are parented.
    const QList<QWidget*> widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        // Tested before the flyout panel case, so the left stack only loses its pin control while
        // locked and is never disabled as a whole by this loop.
        if (widget == m_leftStack)
            m_leftStack->setPinEnabled(!locked);
        else if (auto* viewer = qobject_cast<KsRasterViewer*>(widget))
            viewer->setLocked(locked);
        else if (auto* panel = qobject_cast<KsFlyoutPanel*>(widget); panel && panel != toolBar)
            panel->setEnabled(!locked);
    }
    // The tool bar disables its module buttons and menus itself and keeps
    // the modules' tool panes usable.
    if (toolBar)
        toolBar->setLocked(locked);
    // Set before the refresh, so that updateActionStates() runs with the new state already in
    // place.
    m_locked = locked;
    updateActionStates();
}

void KsEditorModule::beforeImageOpen()
{
    setLocked(true);
}

void KsEditorModule::afterImageOpen()
{
    setLocked(false);
    // Allows the switch again after an open, since canClose() leaves it forbidden when it has
    // closed all images.
    m_allowBrowserSwitch = true;
}

// An unpinned left stack stays out while a filter panel is in use, wherever
// the pointer goes; afterwards it hides again as usual.
void KsEditorModule::onBeginFilterAdjustment()
{
    m_leftStack->disableDeactivation();
}

void KsEditorModule::onEndFilterAdjustment()
{
    m_leftStack->enableDeactivation();
}

void KsEditorModule::beforeImageSave()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer())
        viewer->viewport()->suspendRendering();
}

void KsEditorModule::afterImageSave()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer())
        viewer->viewport()->resumeRendering();
}

// --- Settings ------------------------------------------------------------------------------------------

void KsEditorModule::saveSettings()
{
    KsAppModule::saveSettings();
    QSettings settings;
    m_leftStack->saveState(settings, id() + QStringLiteral("/left_panel"));
    settings.setValue(id() + QStringLiteral("/thumb_size"), m_thumbSizeSlider->value());
}

void KsEditorModule::restoreSettings()
{
    KsAppModule::restoreSettings();
    m_tray->setLeftExpandChecked(isBottomPanelLeftExpanded());
    m_tray->setRightExpandChecked(isBottomPanelRightExpanded());
    showFolderStrip();
    QSettings settings;
    m_leftStack->restoreState(settings, id() + QStringLiteral("/left_panel"));
    // The slider position defaults to 1 when nothing is stored.
    m_thumbSizeSlider->setValue(settings.value(id() + QStringLiteral("/thumb_size"), 1).toInt());
    // Applied explicitly, so that the size takes effect even when the slider already stood at the
    // restored value.
    changeThumbSize(m_thumbSizeSlider->value());
}

// --- Leaving -------------------------------------------------------------------------------------------

bool KsEditorModule::canClose()
{
    // Cleared before closing, because closing the last image queues switchToBrowser(). On success
    // it stays false, so that the queued call finds the switch forbidden when it arrives. Only a
    // failed close allows switching again here.
    m_allowBrowserSwitch = false;
    if (KsImageManager::instance()->closeAllImages(nullptr))
        return true;
    m_allowBrowserSwitch = true;
    return false;
}

// Leaving is refused only while the active viewer's tool is pressed, so a drag is not cut off
// halfway. Without a viewer or a tool it is allowed.
bool KsEditorModule::canLeave()
{
    KsRasterViewer* viewer = m_grid->activeViewer();
    KsEditorTool* tool = viewer ? viewer->activeTool() : nullptr;
    return !(tool && tool->isPressed());
}

int KsEditorModule::browserSwitchPolicy()
{
    bool ok = false;
    const int policy = QSettings().value(QLatin1String(kSwitchPolicyKey), int(SwitchUnlessTray)).toInt(&ok);
    // With nothing stored the policy is SwitchUnlessTray, but a stored value that is no number or
    // lies outside the range SwitchAlways to SwitchNever counts as SwitchAlways.
    return ok && policy >= SwitchAlways && policy <= SwitchNever ? policy : int(SwitchAlways);
}

// Depends on its arguments alone. The default branch takes SwitchAlways and any unknown value.
// With SwitchUnlessTray, a tray that is pinned but hidden still counts as true and prevents the
// switch.
bool KsEditorModule::policyAllowsSwitch(int policy, bool folderStripVisible, bool trayPinnedOrVisible)
{
    switch (policy) {
    case SwitchUnlessFolderStrip:
        return !folderStripVisible;
    case SwitchUnlessTray:
        return !trayPinnedOrVisible;
    case SwitchNever:
        return false;
    default:
        return true;
    }
}

// Never under an open filter panel or defaults page: the adjustment list
// must be showing its tree.
void KsEditorModule::switchToBrowser()
{
    const bool trayShown = m_tray->isVisible();
    // The folder strip counts as shown only when the tray itself is visible and has that strip
    // current.
    const bool folderStripShown = trayShown && m_tray->currentStrip() == m_folderStrip;
    if (!m_allowBrowserSwitch
        || !policyAllowsSwitch(browserSwitchPolicy(), folderStripShown, m_tray->isPinned() || trayShown)
        || !m_editBrowser->isTreePageShown())
        return;
    selectBrowser();
}

void KsEditorModule::selectBrowser()
{
    KsMainWindow* window = mainWindow();
    // An unpinned tool bar is folded away before the page changes, while a pinned one is left
    // alone.
    if (window && !window->toolBar()->isPinned())
        window->toolBar()->deactivate(false);
    updateImageInfo();
    if (window)
        window->selectModule(window->findModule(QStringLiteral("BrowserModuleID")));
}

// An explicit request, so neither the switch policy nor m_allowBrowserSwitch is consulted. It is
// ignored while a filter or defaults page is open or several panes are shown.
void KsEditorModule::closeAndGoBack()
{
    if (!m_editBrowser->isTreePageShown() || m_grid->paneCount() > 1)
        return;
    KsMainWindow* window = mainWindow();
    if (window && !window->toolBar()->isPinned())
        window->toolBar()->deactivate(false);
    KsImageManager* manager = KsImageManager::instance();
    // If the manager does not close the image, the editor stays as it is. With no active image
    // there is nothing to close and the browser is selected directly.
    if (const KsImageRef image = manager->activeImage(); image && !manager->requestCloseImage(image, nullptr))
        return;
    updateImageInfo();
    if (window)
        window->selectModule(window->findModule(QStringLiteral("BrowserModuleID")));
}

// --- Profiler ------------------------------------------------------------------------------------------

QDialog* KsEditorModule::profilerDialog() const
{
    return m_profilerDialog.data();
}

// On true the dialog exists and the editor is locked until onProfilerDialogFinished() runs. On
// false nothing has been locked, so a caller can simply return.
bool KsEditorModule::prepareProfilerDialog()
{
    KsProfilerServices* profiler = KsProfilerServices::installed();
    if (!profiler)
        return false;
    // The dialog is kept between runs. Connecting inside this branch ties the finished signal once
    // per dialog; doing it on each run would call the slot several times.
    if (!m_profilerDialog) {
        KsOverrideCursor wait;
        m_profilerDialog = profiler->createProfilerDialog();
        if (!m_profilerDialog)
            return false;
        connect(m_profilerDialog.data(), &QDialog::finished, this, &KsEditorModule::onProfilerDialogFinished);
    }
    const QPoint stored = QSettings().value(QLatin1String(kProfilerPosKey), QPoint(kNoPosition, kNoPosition)).toPoint();
    // Only x is compared. Without a stored position x equals kNoPosition and the dialog is not
    // moved, while a stored x of 120 moves it.
    if (stored.x() < kNoPosition)
        m_profilerDialog->move(stored);
    setLocked(true);
    m_profilerDialog->setEnabled(true);
    return true;
}

void KsEditorModule::runProfiler(bool sensor)
{
    KsProfilerServices* profiler = KsProfilerServices::installed();
    const KsImageRef image = KsImageManager::instance()->activeImage();
    // The preparation stands last because it locks the editor: without a profiler or an active
    // image, the condition ends before the lock is taken.
    if (!profiler || !image || !prepareProfilerDialog())
        return;
    // Stays null when the image has no active layer, and is passed to the profiler as such.
    KsRaster* source = nullptr;
    {
        KsReadLocker locker(image->lock());
        if (KsLayer* layer = image->activeLayer())
            source = layer->baseRaster();
    }
    if (sensor)
        profiler->profileSensor(m_profilerDialog, this, image, source, m_grid->activeViewer());
    else
        profiler->profileIlluminant(m_profilerDialog, this, image, source, m_grid->activeViewer());
    // Checked again because the dialog may have been destroyed during the profiler call.
    if (m_profilerDialog)
        KsApplication::fitWidgetToScreen(m_profilerDialog, nullptr, true);
}

void KsEditorModule::imageProfileSensor()
{
    runProfiler(true);
}

void KsEditorModule::imageProfileIllum()
{
    runProfiler(false);
}

// A filter adjustment or defaults page opened while the dialog was up keeps
// the editor locked until it ends: unlocked, the image could be closed and
// saved under it, before its edits are applied.
void KsEditorModule::onProfilerDialogFinished()
{
    if (m_editBrowser->isTreePageShown())
        setLocked(false);
    // Stored whether or not the editor was unlocked, for prepareProfilerDialog() to read on the
    // next run.
    if (m_profilerDialog)
        QSettings().setValue(QLatin1String(kProfilerPosKey), m_profilerDialog->pos());
}

void KsEditorModule::imageManageProfiles()
{
    // Needs neither an image nor the profiling dialog, and takes no lock. Without an installed
    // profiler the command does nothing.
    if (KsProfilerServices* profiler = KsProfilerServices::installed())
        profiler->manageProfiles(this);
}
