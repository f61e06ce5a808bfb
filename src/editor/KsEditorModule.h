#pragma once

#include "app/KsAppModule.h"
#include "app/KsEditorEntry.h"
#include "image/KsImage.h"

#include <QPointer>

class KsBusyIndicator;
class KsEditorPanner;
class KsEditorScroller;
class KsImageChooser;
class KsEditBrowser;
class KsHistogramTool;
class KsToolStack;
class KsViewerGrid;
class QDialog;
class QLabel;

// The editor's page of the main window: the viewer grid in the centre and
// the pinnable tool stack on the left, tied to the image manager. It locks
// its surroundings during modal work, shows the active image's name and
// zoom, returns to the browser by the stored policy when the last image
// closes, and opens the profiler through the services the profiler
// installs. GUI thread only.
class KsEditorModule : public KsAppModule, public KsEditorEntry
{
    Q_OBJECT

public:
    // When closing the last image returns to the browser
    // ("editor/browser_switch_policy").
    enum BrowserSwitchPolicy { SwitchAlways = 0, SwitchUnlessFolderStrip = 1, SwitchUnlessTray = 2, SwitchNever = 3 };

    explicit KsEditorModule(QWidget* parent = nullptr);
    ~KsEditorModule() override;

    // The stored policy; values outside 0 to 3 count as the default 2.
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
    // The profiler dialog, null until first needed.
    QDialog* profilerDialog() const;

    // Files handed to the editor that it has not opened yet: opening
    // arrives with the editor's commands.
    QStringList pendingFiles() const { return m_pending; }

    void saveSettings() override;
    void restoreSettings() override;
    bool canClose() override;
    bool canLeave() override;

signals:
    void requestSyncThumbSelection();
    void requestDeferredImageDone();

public slots:
    void openFiles(const QStringList& paths) override;
    void ensureVisible() override;
    void showFolderStrip(bool force_pin) override;
    void showInbox(bool force_pin) override;
    void tick() override;

private slots:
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

private:
    void buildGrid();
    void buildLeftStack();
    void buildInfoWidgets();
    void connectImageManager();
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
    // Made without a parent on first use and kept for the module's life.
    QPointer<QDialog> m_profilerDialog;
    QStringList m_pending;
};
