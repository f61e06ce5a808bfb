#pragma once

#include "app/KsAppModule.h"

class KsAction;
class KsBusyIndicator;
class KsFolderBrowser;
class KsIconButton;
class KsPushButton;
class KsSlider;
class KsSortSelector;
class KsThumbLayout;
class KsThumbOptsBtn;
class QSplitter;

// The browser's page of the main window: the folder browser beside the
// folder view in a splitter, and in the tool pane the row of sort order,
// viewing options, thumbnail size, Sync and Refresh layout, with a busy
// indicator that follows the folder view's work queue on the fast clock.
// It follows the browser manager's current folder, keeps the thumbnail
// size in the settings store and the thumbnail selection in the manager
// across hide and show, and opens image files dropped onto it in the
// editor. GUI thread only.
class KsBrowserModule : public KsAppModule
{
    Q_OBJECT

public:
    explicit KsBrowserModule(QWidget* parent = nullptr);
    ~KsBrowserModule() override;

    // Loads the browser manager's settings, which announces every view
    // option and chooses the start folder, and lets the volume watcher
    // look at the mounted volumes on every clock tick.
    void start() override;
    // The base's settings, then the thumbnail size under thumbSizeKey().
    void saveSettings() override;
    // The base's settings, then the thumbnail size (1 when none is stored,
    // limited to the slider's range).
    void restoreSettings() override;

    // "BrowserModuleID/thumb_size".
    QString thumbSizeKey() const;

    QSplitter* splitter() const { return m_splitter; }
    KsFolderBrowser* folderBrowser() const { return m_folderBrowser; }
    KsThumbLayout* folderView() const { return m_folderView; }
    QFrame* toolRow() const { return m_toolRow; }
    KsSortSelector* sortSelector() const { return m_sortSelector; }
    KsThumbOptsBtn* optionsButton() const { return m_optionsButton; }
    KsSlider* thumbSizeSlider() const { return m_thumbSizeSlider; }
    KsPushButton* syncButton() const { return m_syncButton; }
    KsIconButton* refreshButton() const { return m_refreshButton; }
    KsBusyIndicator* busyIndicator() const { return m_busyIndicator; }
    KsAction* ingestAction() const { return m_ingestAction; }

    // Forgets that a browser module was shown in this process, so that the
    // next show loads the folder view again (tests start afresh with it).
    static void resetFirstShow();

public slots:
    void deactivate() override;
    void activate() override;
    void tick() override;

signals:
    void requestLoadBrowser();
    void requestSyncThumbSelection();

private slots:
    void onCurrentFolderChanged(QString folder_path, QString active_img);
    void onFolderRefreshed();
    void onScreenChanged();
    void changeThumbSize(int n);
    void updateBusyState();
    void loadBrowser();
    void syncThumbSelection();
    void disableToolbarDeactivation();
    void enableToolbarDeactivation();
    void ingestImages();
    void ingestFinished(QString folder_id);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildContent();
    void buildToolPane();
    QFrame* buildToolRow();
    void connectSignals();
    KsFlyoutPanel* windowToolBar() const;

    QSplitter* m_splitter = nullptr;
    KsFolderBrowser* m_folderBrowser = nullptr;
    KsThumbLayout* m_folderView = nullptr;
    QFrame* m_toolRow = nullptr;
    KsSortSelector* m_sortSelector = nullptr;
    KsThumbOptsBtn* m_optionsButton = nullptr;
    KsSlider* m_thumbSizeSlider = nullptr;
    KsPushButton* m_syncButton = nullptr;
    KsIconButton* m_refreshButton = nullptr;
    KsBusyIndicator* m_busyIndicator = nullptr;
    KsAction* m_ingestAction = nullptr;
};
