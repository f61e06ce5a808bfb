// The editor's commands in their visible form: the Image and View menus,
// the pane layouts, the tool row in the tool bar, the window shortcuts and
// the rule that enables and checks all of them; and the view slots.

#include "editor/KsEditorModule.h"


#include "app/KsMainWindow.h"
#include "app/KsToolBar.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsEditBrowser.h"
#include "editor/KsEditorScroller.h"
#include "editor/KsImageChooser.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsAction.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsHPane.h"
#include "widgets/KsHSeparator.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStyleManager.h"

#include <QActionGroup>
#include <QLabel>
#include <QShortcut>

namespace {

// The tool row's spacing and its larger buttons, before scaling.
constexpr int kRowHeight = 38;
constexpr int kSpacing = 20;
// Passed to makeButton, which does the scaling, so it must not be scaled before the call. The
// chooser, info and sync buttons pass -1 instead and keep their default size.
constexpr int kButtonSize = 36;

} // namespace

// The slot type takes no arguments, so a slot with parameters such as imageRender can't be passed;
// quickRender and renderAs fit because they have none. The module is the action's parent and so
// owns it, and the menus merely list it.
KsAction* KsEditorModule::makeAction(const char* name, const QString& text, const QString& toolTip,
                                     void (KsEditorModule::*slot)())
{
    auto* action = new KsAction(QString(), text, toolTip, this);
    action->setObjectName(QLatin1String(name));
    // A null slot leaves the action unconnected, for a caller that connects it to another object,
    // as "Reorder filters" does. The signal is triggered and not toggled, so calling setChecked on
    // an action from code doesn't run its slot. gridLayoutChanged and gridSyncChanged depend on
    // that.
    if (slot)
        connect(action, &QAction::triggered, this, slot);
    return action;
}

// Must run before buildMenus and updateActionStates, which use these pointers without a null
// check.
void KsEditorModule::buildImageActions()
{
    m_openAction = makeAction("open_action", tr("Open..."), tr("Open an existing image"), &KsEditorModule::imageOpen);
    // The Ctrl+O, Ctrl+W, Ctrl+U, Ctrl+S and Ctrl+Shift+S sequences set in this method are
    // repeated in buildShortcuts, so a changed key has to be changed in both places.
    m_openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_closeAction =
        makeAction("close_action", tr("Close"), tr("Close active image"), &KsEditorModule::imageClose);
    m_closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    m_saveXmpAction = makeAction("save_xmp_action", tr("Save settings to XMP"), tr("Commit changes to XMP"),
                                 &KsEditorModule::imageSaveXMP);
    m_saveXmpAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    // Ctrl+S writes a rendered picture, while the settings alone are saved with Ctrl+U. The state
    // rule enables this action only when the image's metadata already holds an output path;
    // "Render as..." also works for an image without one.
    m_quickRenderAction = makeAction("quick_render_action", tr("Quick render"), tr("Save to JPEG/TIFF"),
                                     &KsEditorModule::quickRender);
    m_quickRenderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_renderAsAction = makeAction("render_as_action", tr("Render as..."), tr("Save to new JPEG/TIFF"),
                                  &KsEditorModule::renderAs);
    m_renderAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_profileSensorAction =
        makeAction("profile_sensor_action", tr("Profile camera sensor..."),
                   tr("Profile camera sensor response and noise for a particular ISO"),
                   &KsEditorModule::imageProfileSensor);
    m_profileIllumAction = makeAction("profile_illum_action", tr("Profile light source..."),
                                      tr("Build camera color profile for a particular light source"),
                                      &KsEditorModule::imageProfileIllum);
    m_manageProfilesAction = makeAction("manage_profiles_action", tr("Manage profiles..."),
                                        tr("Edit and delete camera profiles"), &KsEditorModule::imageManageProfiles);
}

// The layout records with their exclusive group, "Synchronize panes", the
// rotations and flips and "Reorder filters".
void KsEditorModule::buildViewActions()
{
    // The 1x1 row has to stay first. updateActionStates takes the first record's check mark to
    // mean a single pane, and viewChangePaneLayout falls back to that record. The order of the
    // rows is also the order of the entries in the View menu.
    const struct
    {
        int rows;
        int columns;
        const char* caption;
    } layouts[] = {{1, 1, QT_TR_NOOP("Single editing pane")}, {1, 2, QT_TR_NOOP("1x2 split view")},
                   {2, 1, QT_TR_NOOP("2x1 split view")},      {1, 3, QT_TR_NOOP("1x3 split view")},
                   {3, 1, QT_TR_NOOP("3x1 split view")},      {2, 2, QT_TR_NOOP("2x2 split view")},
                   {2, 3, QT_TR_NOOP("2x3 split view")},      {3, 2, QT_TR_NOOP("3x2 split view")}};
    m_layoutGroup = new QActionGroup(this);
    m_layoutGroup->setExclusive(true);
    for (const auto& entry : layouts) {
        // QT_TR_NOOP in the table only marks the captions for the translation tools; the
        // translation itself is looked up here, at run time.
        const QString caption = tr(entry.caption);
        // All the layout actions share one slot, which isn't told which action fired and finds the
        // choice by the check marks. The empty name is replaced on the next line, where 2 rows and
        // 3 columns give "layout_2x3_action".
        KsAction* action = makeAction("", caption, caption, &KsEditorModule::viewChangePaneLayout);
        action->setObjectName(QStringLiteral("layout_%1x%2_action").arg(entry.rows).arg(entry.columns));
        action->setCheckable(true);
        m_layoutGroup->addAction(action);
        m_layouts.push_back(KsPaneLayout{entry.rows, entry.columns, action, caption});
    }
    // Gives the exclusive group a checked member from the start. Being set from code, the mark
    // emits no triggered signal, so the grid isn't asked to change its layout here.
    m_layouts.front().action->setChecked(true);

    m_syncAction = makeAction("sync_action", tr("Synchronize panes"),
                              tr("Synchronize zooming and scrolling across viewing panes"),
                              &KsEditorModule::viewSynchronizePanes);
    m_syncAction->setUncheckedState(ksIconPath(QStringLiteral(":/images/sync_on.png")), m_syncAction->text(),
                                    m_syncAction->toolTip());
    m_syncAction->setCheckable(true);
    m_rotate90Action = makeAction("rotate90_action", tr("Rotate 90 CW"), tr("Rotate image 90 degrees clockwise"),
                                  &KsEditorModule::rotate90);
    m_rotate180Action =
        makeAction("rotate180_action", tr("Rotate 180"), tr("Rotate image 180 degrees"), &KsEditorModule::rotate180);
    m_rotate270Action = makeAction("rotate270_action", tr("Rotate 90 CCW"),
                                   tr("Rotate image 90 degrees counter-clockwise"), &KsEditorModule::rotate270);
    m_flipHAction =
        makeAction("flip_h_action", tr("Flip horizontally"), tr("Reverse image horizontally"), &KsEditorModule::flipH);
    m_flipVAction =
        makeAction("flip_v_action", tr("Flip vertically"), tr("Reverse image vertically"), &KsEditorModule::flipV);
    m_sortFiltersAction = makeAction("sort_filters_action", tr("Reorder filters"), tr("Change filter list order"),
                                     nullptr);
    // Connects straight to the edit browser, so m_editBrowser must exist before this method runs.
    connect(m_sortFiltersAction, &QAction::triggered, m_editBrowser, &KsEditBrowser::sortFilters);
}

// Needs the actions of both buildImageActions and buildViewActions, and the filled m_layouts, so
// it has to come after them.
void KsEditorModule::buildMenus()
{
    m_imageMenu = new KsMenu(this);
    m_imageMenu->setObjectName(QStringLiteral("image_menu"));
    m_imageMenu->addAction(m_openAction);
    m_imageMenu->addAction(m_closeAction);
    m_imageMenu->addSeparator();
    m_imageMenu->addAction(m_quickRenderAction);
    m_imageMenu->addAction(m_renderAsAction);
    m_imageMenu->addAction(m_saveXmpAction);
    m_imageMenu->addSeparator();
    m_imageMenu->addAction(m_profileIllumAction);
    m_imageMenu->addAction(m_profileSensorAction);
    m_imageMenu->addAction(m_manageProfilesAction);
    menuBar()->addMenu(tr("Image"), m_imageMenu);

    m_viewMenu = new KsMenu(this);
    m_viewMenu->setObjectName(QStringLiteral("view_menu"));
    m_viewMenu->addAction(m_rotate90Action);
    m_viewMenu->addAction(m_rotate270Action);
    m_viewMenu->addAction(m_rotate180Action);
    m_viewMenu->addAction(m_flipHAction);
    m_viewMenu->addAction(m_flipVAction);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_syncAction);
    m_viewMenu->addSeparator();
    // The layout entries come from the records, so a row added to the table in buildViewActions
    // appears here without a further change.
    for (const KsPaneLayout& layout : m_layouts)
        m_viewMenu->addAction(layout.action);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_sortFiltersAction);
    menuBar()->addMenu(tr("View"), m_viewMenu);
}

// A tool-row button; a size of -1 keeps the default size.
KsIconButton* KsEditorModule::makeButton(const char* name, const QString& image, int size)
{
    // The button is made without a parent; the callers here hand it to the tool row. The -1 is
    // passed on as it is, because scaling it would turn the marker into some other number.
    auto* button = new KsIconButton(ksIconPath(image), size < 0 ? -1 : ksScaled(size));
    button->setObjectName(QLatin1String(name));
    return button;
}

// The row of view buttons that the tool bar shows while the editor is
// active, left to right. The info, zoom, scroll and rotate buttons are
// bound to the active viewer's actions at once by updateImageInfo.
void KsEditorModule::buildToolRow()
{
    // The order of the add calls is the order on screen. addToolRowButtons fetches the same pane
    // and appends to it, so it must be called last.
    KsHPane* row = toolPane();
    row->setFixedHeight(ksScaled(kRowHeight));
    row->addStretch();
    m_infoLabel = new QLabel;
    m_infoLabel->setObjectName(QStringLiteral("info_label"));
    m_infoLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The fixed width keeps the buttons to the right from moving when a longer or shorter image
    // name is shown; the right alignment holds the text against the chooser button.
    m_infoLabel->setFixedWidth(ksScaled(250));
    row->addWidget(m_infoLabel);
    m_chooserButton = makeButton("chooser_button", QStringLiteral(":/images/down.png"), -1);
    // The list opens at the button's lower left corner: the point (0, height) in the button's
    // coordinates, turned into screen coordinates. m_chooser is read at the click, so it need not
    // exist yet when the row is built.
    connect(m_chooserButton, &QAbstractButton::clicked, this,
            [this] { m_chooser->popup(m_chooserButton->mapToGlobal(QPoint(0, m_chooserButton->height()))); });
    row->addWidget(m_chooserButton);
    row->addSpacing(ksScaled(kSpacing));
    m_infoButton = makeButton("info_button", QStringLiteral(":/images/info.png"), -1);
    row->addWidget(m_infoButton);
    row->addSpacing(ksScaled(kSpacing));
    row->addWidget(new KsHSeparator);
    row->addSpacing(ksScaled(kSpacing));
    addToolRowButtons();
}

// Uses m_syncAction and m_grid as ends of connections, so buildViewActions and the making of the
// grid must come first.
void KsEditorModule::addToolRowButtons()
{
    KsHPane* row = toolPane();
    m_zoomInButton = makeButton("zoom_in_button", QStringLiteral(":/images/zoom_in.png"), kButtonSize);
    m_zoomOutButton = makeButton("zoom_out_button", QStringLiteral(":/images/zoom_out.png"), kButtonSize);
    m_zoomFitButton = makeButton("zoom_fit_button", QStringLiteral(":/images/zoom_fit.png"), kButtonSize);
    m_zoomActualButton = makeButton("zoom_actual_button", QStringLiteral(":/images/zoom_actual.png"), kButtonSize);
    for (KsIconButton* button : {m_zoomInButton, m_zoomOutButton, m_zoomFitButton, m_zoomActualButton})
        row->addWidget(button);
    m_zoomLabel = new QLabel;
    m_zoomLabel->setObjectName(QStringLiteral("zoom_label"));
    // Fixed for the same reason as the info label: a change from a two-digit to a three-digit zoom
    // must not shift the rest of the row.
    m_zoomLabel->setFixedWidth(ksScaled(50));
    row->addWidget(m_zoomLabel);
    row->addSpacing(ksScaled(kSpacing));
    row->addWidget(new KsHSeparator);
    row->addSpacing(ksScaled(kSpacing));
    m_scrollButton = makeButton("scroll_button", QStringLiteral(":/images/scroll.png"), kButtonSize);
    m_scrollButton->setCheckable(true);
    m_scrollButton->setCheckedImagePath(ksIconPath(QStringLiteral(":/images/scroll_active.png")));
    m_rotateLeftButton = makeButton("rotate_left_button", QStringLiteral(":/images/rotate270.png"), kButtonSize);
    m_rotateRightButton = makeButton("rotate_right_button", QStringLiteral(":/images/rotate90.png"), kButtonSize);
    for (KsIconButton* button : {m_scrollButton, m_rotateLeftButton, m_rotateRightButton})
        row->addWidget(button);
    row->addSpacing(ksScaled(kSpacing));
    row->addWidget(new KsHSeparator);
    row->addSpacing(ksScaled(kSpacing));
    m_busy = new KsBusyIndicator;
    m_busy->setLevelColor(0, QColor(240, 0, 0, 255));
    // The text colour is read once, when the row is built; nothing in this method follows a later
    // change of style.
    m_busy->setLevelColor(1, KsStyleManager::instance()->textColor());
    row->addWidget(m_busy);
    row->addSpacing(ksScaled(kSpacing));
    m_syncButton = makeButton("sync_button", QStringLiteral(":/images/sync_off.png"), -1);
    m_syncButton->setCheckable(true);
    m_syncButton->setCheckedImagePath(ksIconPath(QStringLiteral(":/images/sync_on.png")));
    m_syncButton->setUncheckedToolTip(tr("Pane synchronization disabled"));
    m_syncButton->setCheckedToolTip(tr("Pane synchronization enabled"));
    // The button keeps no state of its own that counts. A click triggers the menu action, whose
    // slot tells the grid, and updateActionStates copies the action's check mark back to the
    // button. That copy uses setChecked, which emits no clicked signal, so it can't start another
    // round.
    connect(m_syncButton, &QAbstractButton::clicked, m_syncAction, &QAction::trigger);
    // Hidden from the start. updateActionStates sets whether the button is enabled and checked,
    // but not whether it is visible.
    m_syncButton->hide();
    row->addWidget(m_syncButton);
    row->addStretch();
    m_layoutButton = makeButton("layout_button", QStringLiteral(":/images/expand.png"), kButtonSize);
    m_layoutButton->setCheckable(true);
    m_layoutButton->setCheckedImagePath(ksIconPath(QStringLiteral(":/images/grid.png")));
    m_layoutButton->setUncheckedToolTip(tr("Maximize active pane"));
    m_layoutButton->setCheckedToolTip(tr("Show split panes"));
    // The click has already flipped the button's own check mark when the grid is called.
    // updateActionStates later sets the mark from the real pane count, so the grid has the last
    // word.
    connect(m_layoutButton, &QAbstractButton::clicked, m_grid, &KsViewerGrid::toggleLayout);
    row->addWidget(m_layoutButton);
    m_closeButton = makeButton("close_button", QStringLiteral(":/images/close.png"), kButtonSize);
    m_closeButton->setUncheckedToolTip(tr("Close active image"));
    connect(m_closeButton, &QAbstractButton::clicked, this, &KsEditorModule::imageClose);
    row->addWidget(m_closeButton);
    row->addSpacing(10);
}

// Window-wide shortcuts beside the menu actions' own; Ctrl+U saves once
// the key's handling has finished.
void KsEditorModule::buildShortcuts()
{
    const auto make = [this](const char* name, const QKeySequence& keys) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setObjectName(QLatin1String(name));
        // With the module as parent, the keys work wherever the focus is in the active window, but
        // Qt ignores them while the module itself is hidden, for example behind another page.
        shortcut->setContext(Qt::WindowShortcut);
        return shortcut;
    };
    m_openShortcut = make("open_shortcut", QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_openShortcut, &QShortcut::activated, this, &KsEditorModule::imageOpen);
    m_closeShortcut = make("close_shortcut", QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(m_closeShortcut, &QShortcut::activated, this, &KsEditorModule::imageClose);
    m_quickRenderShortcut = make("quick_render_shortcut", QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_quickRenderShortcut, &QShortcut::activated, this, &KsEditorModule::quickRender);
    m_renderAsShortcut = make("render_as_shortcut", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(m_renderAsShortcut, &QShortcut::activated, this, &KsEditorModule::renderAs);
    m_saveXmpShortcut = make("save_xmp_shortcut", QKeySequence(Qt::CTRL | Qt::Key_U));
    connect(m_saveXmpShortcut, &QShortcut::activated, this, &KsEditorModule::imageSaveXMP, Qt::QueuedConnection);
}

// --- The state rule -----------------------------------------------------------------------------------

// Rotations, flips and profiling need the editor unlocked as well: while an
// open or a filter adjustment holds the lock, they would change the image
// under that work, and the profiler's unlock at its end would release a
// lock that is still needed.
void KsEditorModule::updateActionStates()
{
    // Read once, so that every decision below is about the same image. With no active image both
    // usable and quickPath are false, and the null test comes first so that the metadata isn't
    // read through an empty reference.
    const KsImageRef image = KsImageManager::instance()->activeImage();
    const bool unlocked = !m_locked;
    const bool usable = image && unlocked;
    // An unlocked image with an empty output path can be closed and rendered with "Render as...",
    // but quick render stays disabled until a path is recorded.
    const bool quickPath = image && !image->metadataRecord().output.outputPath.isEmpty();
    const int panes = m_grid->paneCount();
    // Taken from the menu's check mark, while panes comes from the grid. gridLayoutChanged brings
    // the two together whenever the grid reports a size that has a record.
    const bool single = m_layouts.front().action->isChecked();

    for (QAction* action : {static_cast<QAction*>(m_closeAction), static_cast<QAction*>(m_renderAsAction),
                            static_cast<QAction*>(m_saveXmpAction)})
        action->setEnabled(usable);
    // The shortcuts are objects separate from the menu actions, so disabling an action doesn't
    // silence its shortcut. Each pair has to be given the same condition.
    m_closeShortcut->setEnabled(usable);
    m_closeButton->setEnabled(usable);
    m_renderAsShortcut->setEnabled(usable);
    m_saveXmpShortcut->setEnabled(usable);
    m_quickRenderAction->setEnabled(usable && quickPath);
    m_quickRenderShortcut->setEnabled(usable && quickPath);
    // Profiling, Rotate 90 CCW and the flips do not depend on the lock.
    const bool profiling = image && image->isRaw();
    m_profileSensorAction->setEnabled(profiling);
    m_profileIllumAction->setEnabled(profiling);
    m_openShortcut->setEnabled(unlocked);
    // The zoom label and the folder sync button ask only for an active image and stay enabled
    // while the editor is locked.
    m_zoomLabel->setEnabled(bool(image));
    m_folderSyncButton->setEnabled(bool(image));
    m_infoLabel->setEnabled(usable);
    m_syncAction->setEnabled(!single && unlocked);
    m_layoutButton->setEnabled(unlocked);
    // Checked means that one pane is shown: with 1 pane the tool tip offers "Show split panes",
    // with 4 panes the button is unchecked and offers "Maximize active pane".
    m_layoutButton->setChecked(panes == 1);
    m_syncButton->setEnabled(usable && panes > 1);
    m_syncButton->setChecked(m_syncAction->isChecked());
    m_rotate90Action->setEnabled(usable);
    m_rotate180Action->setEnabled(usable);
    for (QAction* action : {m_rotate270Action, m_flipHAction, m_flipVAction})
        action->setEnabled(bool(image));
    m_sortFiltersAction->setEnabled(unlocked);
    m_chooserButton->setEnabled(usable && KsImageManager::instance()->imageCount() >= 1);
}

// --- View slots ---------------------------------------------------------------------------------------

void KsEditorModule::bindViewerButtons()
{
    KsRasterViewer* viewer = m_grid->activeViewer();
    if (!viewer)
        return;
    m_infoButton->setAction(viewer->metadataAction());
    m_zoomInButton->setAction(viewer->zoomInAction());
    m_zoomOutButton->setAction(viewer->zoomOutAction());
    m_zoomFitButton->setAction(viewer->zoomFitAction());
    m_zoomActualButton->setAction(viewer->zoomActualAction());
    m_scrollButton->setAction(viewer->scrollAction());
    m_rotateRightButton->setAction(viewer->rotateRightAction());
    m_rotateLeftButton->setAction(viewer->rotateLeftAction());
}

// The rotate and flip slots pass the command to the active viewer and do nothing when there is
// none. Unlike the zoom slots they don't call updateImageInfo.
void KsEditorModule::rotate90()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer())
        viewer->rotate90();
}

void KsEditorModule::rotate180()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer())
        viewer->rotate180();
}

void KsEditorModule::rotate270()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer())
        viewer->rotate270();
}

void KsEditorModule::flipH()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer())
        viewer->flipH();
}

void KsEditorModule::flipV()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer())
        viewer->flipV();
}

void KsEditorModule::zoomIn()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer()) {
        viewer->zoomIn(false);
        // Has to follow the zoom call, so that the zoom shown in the tool row is the new one. The
        // other zoom slots keep the same order.
        updateImageInfo();
    }
}

void KsEditorModule::zoomOut()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer()) {
        viewer->zoomOut(false);
        updateImageInfo();
    }
}

void KsEditorModule::zoomActual()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer()) {
        viewer->zoomActual(false);
        updateImageInfo();
    }
}

void KsEditorModule::zoomFit()
{
    if (KsRasterViewer* viewer = m_grid->activeViewer()) {
        viewer->zoomFit();
        updateImageInfo();
    }
}

void KsEditorModule::toggleScrollTool()
{
    KsRasterViewer* viewer = m_grid->activeViewer();
    if (!viewer)
        return;
    // Goes by the button's check mark, which must already have its new value when this slot runs.
    // Checked passes the module's scroller to the viewer, unchecked passes null.
    viewer->setTool(m_scrollButton->isChecked() ? m_scroller : nullptr);
}

// The last checked layout in record order, the first when none is.
void KsEditorModule::viewChangePaneLayout()
{
    // Starting from the first record means there is always a layout to hand to the grid, even if
    // no action is checked. Qt updates the check marks before it emits triggered, so the entry
    // just chosen is found.
    const KsPaneLayout* chosen = &m_layouts.front();
    for (const KsPaneLayout& layout : m_layouts) {
        if (layout.action->isChecked())
            chosen = &layout;
    }
    m_grid->setLayout(chosen->rows, chosen->columns);
}

void KsEditorModule::gridLayoutChanged(int nrows, int ncols)
{
    for (const KsPaneLayout& layout : m_layouts) {
        if (layout.rows == nrows && layout.columns == ncols) {
            // The exclusive group clears the earlier mark. As setChecked emits no triggered
            // signal, viewChangePaneLayout isn't called and the grid isn't set a second time. A
            // size without a record leaves the marks as they were.
            layout.action->setChecked(true);
            break;
        }
    }
    // The tool row is shown for a single pane only: 1x1 gives 1 and shows it, 2x3 gives 6 and
    // hides it. Without a main window this step is skipped.
    if (KsMainWindow* window = mainWindow())
        window->toolBar()->setModuleToolPaneVisible(this, nrows * ncols == 1);
    updateImageInfo();
}

void KsEditorModule::gridSyncChanged(bool state)
{
    // Takes over the grid's state without calling viewSynchronizePanes, which hangs on triggered,
    // so the grid and the action can't keep calling each other.
    m_syncAction->setChecked(state);
    updateImageInfo();
}

void KsEditorModule::viewSynchronizePanes()
{
    // The action has already changed its mark when triggered arrives, so this is the new state and
    // needs no negation.
    m_grid->setSynchronized(m_syncAction->isChecked());
}
