#pragma once

#include "app/KsAppModule.h"
#include "app/KsEditorEntry.h"
#include "editor/KsPaneLayout.h"
#include "image/document/KsImage.h"

#include <QPointer>

#include <vector>

class KsAction;
class KsBusyIndicator;
class KsIconButton;
class KsMenu;
class KsEditorPanner;
class KsEditorScroller;
class KsImageChooser;
class KsEditBrowser;
class KsFolderStrip;
class KsHistoryStrip;
class KsInboxStrip;
class KsOpenedStrip;
class KsOutboxStrip;
class KsPushButton;
class KsSlider;
class KsSortSelector;
class KsThumbOptsBtn;
class KsTray;
class KsHistogramTool;
class KsPhotoshopSession;
class KsStatus;
class KsToolStack;
class KsViewerGrid;
class QActionGroup;
class QDialog;
class QDragEnterEvent;
class QDropEvent;
class QHideEvent;
class QShowEvent;
class QLabel;
class QShortcut;

// The editor's page of the main window: the viewer grid in the centre and
// the pinnable tool stack on the left, tied to the image manager. It locks
// its surroundings during modal work, shows the active image's name and
// zoom, returns to the browser by the stored policy when the last image
// closes, and opens the profiler through the services the profiler
// installs. Its commands are the Image and View menus, five window
// shortcuts and the row of view buttons in the tool bar, all enabled by one
// state rule; images come from the open dialog, the shell, drops and the
// Photoshop plug-ins' sessions. Menu actions, shortcuts and tool-row
// buttons carry object names ("close_action", "close_shortcut",
// "close_button", ...). GUI thread only.
class KsEditorModule : public KsAppModule, public KsEditorEntry
{
    Q_OBJECT

public:
    // When closing the last image returns to the browser
    // ("editor/browser_switch_policy").
    enum BrowserSwitchPolicy { SwitchAlways = 0, SwitchUnlessFolderStrip = 1, SwitchUnlessTray = 2, SwitchNever = 3 };

    explicit KsEditorModule(QWidget* parent = nullptr);
    ~KsEditorModule() override;

    // The stored policy (default 2); any value outside 0 to 3 counts as 0.
    static int browserSwitchPolicy();
    // Whether the policy lets the editor switch, given what the tray shows.
    static bool policyAllowsSwitch(int policy, bool folderStripVisible, bool trayPinnedOrVisible);

    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }
    bool allowsBrowserSwitch() const { return m_allowBrowserSwitch; }

    KsViewerGrid* viewerGrid() const { return m_grid; }
    KsToolStack* leftToolStack() const { return m_leftStack; }
    KsHistogramTool* histogramTool() const { return m_histogram; }
    KsEditBrowser* editBrowser() const { return m_editBrowser; }
    KsImageChooser* imageChooser() const { return m_chooser; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    QLabel* infoLabel() const { return m_infoLabel; }
    KsBusyIndicator* busyIndicator() const { return m_busy; }
    KsEditorPanner* panner() const { return m_panner; }
    KsEditorScroller* scroller() const { return m_scroller; }
    // The tray at the bottom of the page, its strips and their controls.
    KsTray* tray() const { return m_tray; }
    KsFolderStrip* folderStrip() const { return m_folderStrip; }
    KsInboxStrip* inboxStrip() const { return m_inboxStrip; }
    KsOpenedStrip* openedStrip() const { return m_openedStrip; }
    KsOutboxStrip* outboxStrip() const { return m_outboxStrip; }
    KsHistoryStrip* historyStrip() const { return m_historyStrip; }
    KsSlider* thumbSizeSlider() const { return m_thumbSizeSlider; }
    KsThumbOptsBtn* thumbOptionsButton() const { return m_thumbOptions; }
    KsSortSelector* sortSelector() const { return m_sortSelector; }
    KsPushButton* folderSyncButton() const { return m_folderSyncButton; }
    KsIconButton* folderRefreshButton() const { return m_folderRefreshButton; }
    KsPushButton* inboxClearButton() const { return m_inboxClearButton; }
    KsPushButton* openedCloseAllButton() const { return m_openedCloseAllButton; }
    KsPushButton* outboxClearButton() const { return m_outboxClearButton; }
    KsPushButton* historyClearButton() const { return m_historyClearButton; }
    // The profiler dialog, null until first needed.
    QDialog* profilerDialog() const;

    // The pane layouts of the View menu, in menu order.
    const std::vector<KsPaneLayout>& paneLayouts() const { return m_layouts; }
    KsMenu* imageMenu() const { return m_imageMenu; }
    KsMenu* viewMenu() const { return m_viewMenu; }

    // Whether the last filter session's image information said that
    // Photoshop shows no dialog; read by a filter session without image
    // information. A file session resets it. Process-wide.
    static bool lastFilterRunWithoutGui();
    static void setLastFilterRunWithoutGui(bool on);

    // New Photoshop sessions, taken over: the file-format plug-in's opens
    // the file it names for editing, the filter plug-in's builds the image
    // from the pixels it sends. A session that fails is deleted.
    void handlePSFileRequest(KsPhotoshopSession* session) override;
    void handlePSFilterRequest(KsPhotoshopSession* session) override;

    void saveSettings() override;
    void restoreSettings() override;
    bool canClose() override;
    bool canLeave() override;

signals:
    void requestSyncThumbSelection();
    void requestDeferredImageDone();

public slots:
    // Files handed from outside: one is opened (through its raw original
    // when the application prefers it), several go to the inbox.
    void openFiles(const QStringList& paths) override;
    void ensureVisible() override;
    // The tray shows the strip and checks its button; with force_pin it is
    // also pinned, the forms without argument leave the pin as it is.
    void showFolderStrip(bool force_pin) override;
    void showFolderStrip();
    void showInbox(bool force_pin) override;
    void showInbox();
    void showHistory(bool force_pin);
    void showHistory();
    // The strip buttons' counts and the clear buttons, touched only where
    // a list's count changed since the last call.
    void thumbStripChanged();
    // Every strip takes the thumbnail size index; the tray's height
    // follows the inbox strip's cells.
    void changeThumbSize(int n);
    void onScreenChanged();
    void tick() override;
    void quickRender();
    void renderAs();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The drop rule for a drag from the source (the event's own source is
    // this program's drag in progress, null for a drag from outside).
    void dragEnterFrom(QObject* source, QDragEnterEvent* event);

private slots:
    void gridLayoutChanged(int nrows, int ncols);
    void gridSyncChanged(bool state);
    void toggleScrollTool();
    void zoomIn();
    void zoomOut();
    void zoomActual();
    void zoomFit();
    void bindViewerButtons();
    void imageOpen();
    void imageClose();
    void imageSaveXMP();
    void imageRender(bool render_as, bool save_settings, bool close);
    void imageCancel();
    void imageDone();
    void viewChangePaneLayout();
    void viewSynchronizePanes();
    void rotate90();
    void rotate180();
    void rotate270();
    void flipH();
    void flipV();
    void selectImage(KsImageRef image);
    void updateImageInfo();
    void updateBusyState();
    void closeAndGoBack();
    void onImageActivated();
    void switchToBrowser();
    void imageProfileSensor();
    void imageProfileIllum();
    void imageManageProfiles();
    void onProfilerDialogFinished();
    void beforeImageOpen();
    void afterImageOpen();
    void beforeImageSave();
    void afterImageSave();
    void onBeginFilterAdjustment();
    void onEndFilterAdjustment();
    void onCurrentFolderChanged(QString folder, QString file);
    void onFolderRefreshed();
    void syncThumbSelection();

private:
    void buildGrid();
    void buildLeftStack();
    void buildTray();
    void buildFolderStrip();
    void connectFolderStrip();
    void buildImageStrips();
    void buildTraySizeControls();
    KsPushButton* addStripButton(QWidget* strip, const QString& text, const QString& toolTip);
    void showStrip(QWidget* strip, bool force_pin);
    void updateTrayExpandControls();
    // A strip's button text and clear button for its list's count; false
    // when the count is the one last seen.
    bool updateStripCount(int count, int& lastKnown, KsPushButton* clearButton);
    void labelStrip(QWidget* strip, const QString& label, int count);
    void connectEditBrowser();
    void buildImageActions();
    void buildViewActions();
    void buildMenus();
    void buildToolRow();
    void addToolRowButtons();
    void buildShortcuts();
    void connectImageManager();
    KsAction* makeAction(const char* name, const QString& text, const QString& toolTip, void (KsEditorModule::*slot)());
    KsIconButton* makeButton(const char* name, const QString& image, int size);
    void updateActionStates();
    // The editor's window forward before files are opened.
    void bringForward();
    void syncBrowserWith(const QString& path);
    void hideToolBarUnlessPinned();
    // Leaving full screen and allowing no switch to the browser before a
    // Photoshop image is closed; true for such an image.
    bool prepareClose(const KsImageRef& image);
    void applyTerminationPolicy();
    bool takeFileJob(KsPhotoshopSession* session, const QString& path, KsStatus* status);
    bool prepareProfilerDialog();
    void runProfiler(bool sensor);
    void selectBrowser();

    bool m_locked = false;
    KsViewerGrid* m_grid = nullptr;
    KsToolStack* m_leftStack = nullptr;
    KsHistogramTool* m_histogram = nullptr;
    KsEditBrowser* m_editBrowser = nullptr;
    KsImageChooser* m_chooser = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QLabel* m_infoLabel = nullptr;
    KsBusyIndicator* m_busy = nullptr;
    KsEditorPanner* m_panner = nullptr;
    KsEditorScroller* m_scroller = nullptr;
    bool m_allowBrowserSwitch = false;
    // --- Tray ---
    KsTray* m_tray = nullptr;
    KsFolderStrip* m_folderStrip = nullptr;
    KsInboxStrip* m_inboxStrip = nullptr;
    KsOpenedStrip* m_openedStrip = nullptr;
    KsOutboxStrip* m_outboxStrip = nullptr;
    KsHistoryStrip* m_historyStrip = nullptr;
    KsSlider* m_thumbSizeSlider = nullptr;
    KsThumbOptsBtn* m_thumbOptions = nullptr;
    KsSortSelector* m_sortSelector = nullptr;
    KsPushButton* m_folderSyncButton = nullptr;
    KsIconButton* m_folderRefreshButton = nullptr;
    KsPushButton* m_inboxClearButton = nullptr;
    KsPushButton* m_openedCloseAllButton = nullptr;
    KsPushButton* m_outboxClearButton = nullptr;
    KsPushButton* m_historyClearButton = nullptr;
    // The counts the strip buttons show, -1 before the first look. Kept
    // per module, so that the tray of every window follows the lists.
    int m_historyCount = -1;
    int m_inboxCount = -1;
    int m_openedCount = -1;
    int m_outboxCount = -1;
    // Made without a parent on first use and kept for the module's life.
    QPointer<QDialog> m_profilerDialog;

    // --- Commands ---
    KsAction* m_openAction = nullptr;
    KsAction* m_closeAction = nullptr;
    KsAction* m_saveXmpAction = nullptr;
    KsAction* m_quickRenderAction = nullptr;
    KsAction* m_renderAsAction = nullptr;
    KsAction* m_profileSensorAction = nullptr;
    KsAction* m_profileIllumAction = nullptr;
    KsAction* m_manageProfilesAction = nullptr;
    std::vector<KsPaneLayout> m_layouts;
    QActionGroup* m_layoutGroup = nullptr;
    KsAction* m_syncAction = nullptr;
    KsAction* m_rotate90Action = nullptr;
    KsAction* m_rotate180Action = nullptr;
    KsAction* m_rotate270Action = nullptr;
    KsAction* m_flipHAction = nullptr;
    KsAction* m_flipVAction = nullptr;
    KsAction* m_sortFiltersAction = nullptr;
    KsMenu* m_imageMenu = nullptr;
    KsMenu* m_viewMenu = nullptr;
    KsIconButton* m_chooserButton = nullptr;
    KsIconButton* m_infoButton = nullptr;
    KsIconButton* m_zoomInButton = nullptr;
    KsIconButton* m_zoomOutButton = nullptr;
    KsIconButton* m_zoomFitButton = nullptr;
    KsIconButton* m_zoomActualButton = nullptr;
    KsIconButton* m_scrollButton = nullptr;
    KsIconButton* m_rotateLeftButton = nullptr;
    KsIconButton* m_rotateRightButton = nullptr;
    KsIconButton* m_syncButton = nullptr;
    KsIconButton* m_layoutButton = nullptr;
    KsIconButton* m_closeButton = nullptr;
    QShortcut* m_openShortcut = nullptr;
    QShortcut* m_closeShortcut = nullptr;
    QShortcut* m_quickRenderShortcut = nullptr;
    QShortcut* m_renderAsShortcut = nullptr;
    QShortcut* m_saveXmpShortcut = nullptr;
};
