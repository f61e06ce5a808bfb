#pragma once

#include "browser/KsBrowserWorkQueue.h"
#include "browser/KsSortOrder.h"
#include "browser/KsThumbLayoutBase.h"
#include "image/document/KsImage.h"
#include "image/document/KsImageProxy.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class KsFileOperations;
class KsImageSaveDlg;
class KsMenu;
class KsStatus;
class KsStatusDlg;
class KsThumbItem;

// The folder view: a thumbnail grid that shows the images of one folder.
// It asks its own work queue for a listing of the folder with its show
// options and sort order, turns the result into items (each file's
// proxy followed by its open copies), prefetches their 160-pixel
// thumbnails in the background, shows the progress of a metadata sort in
// its status dialog, and follows the image manager (copies opened and
// closed, thumbnails updated, the active image) and the browser manager's
// file notifications.
//
// Deferred work: a listing asked for while the view is hidden waits until
// the view is shown (loadPending), and a listing on the queue has not
// answered yet (listingPending). While either holds, a path to centre or
// make visible and a selection are kept (the last call wins) and applied
// when the listing arrives. A deferred listing restores the scroll offsets
// saved when it was deferred; an immediate one scrolls back to the
// offsets it found.
//
// A listing result is applied only for the folder the view lists now and
// replaces the items it finds, so a result already on its way when the
// folder changed (or when the folder was listed again) never mixes its
// files into the grid. The sort's cancel answer goes through the flag the
// view shares with the listing, and only while the sort the view saw
// begin still runs; a new listing raises that flag before it waits for
// the running request, so the wait does not last the whole sort. GUI
// thread only.
class KsThumbLayout : public KsThumbLayoutBase
{
    Q_OBJECT

public:
    // The order the listing sorts by; registered as
    // "KsThumbLayout::SortOrder" for queued signals.
    using SortOrder = KsSortOrder;

    // No saved scroll offset.
    static constexpr int kNoOffset = -999999;

    explicit KsThumbLayout(int form, QWidget* parent = nullptr);
    ~KsThumbLayout() override;

    SortOrder sortOrder() const { return m_sortOrder; }
    // The show flags; named apart from the slots that set them, so that
    // the slots connect without a cast.
    bool showsRawPlusJPEG() const { return m_showRawPlusJPEG; }
    bool showsSidecars() const { return m_showSidecars; }
    bool showsUnsupportedImages() const { return m_showUnsupportedImages; }
    QString folderPath() const { return m_folderPath; }
    bool isLoadPending() const { return m_loadPending; }
    bool isListingPending() const { return m_listingPending; }
    int savedScrollX() const { return m_savedScrollX; }
    int savedScrollY() const { return m_savedScrollY; }
    QString ensureVisiblePath() const { return m_ensureVisiblePath; }
    QStringList pendingSelection() const { return m_pendingSelection; }
    int activeIndex() const { return m_activeIndex; }
    KsStatusDlg* statusDlg() const { return m_statusDlg; }

    void scrollToThumb(const QString& path) override;
    void ensureThumbVisible(const QString& path) override;
    void selectPaths(const QStringList& paths) override;
    QMenu* contextMenu() override;
    // Enables the menu's entries for the items; strips that add entries
    // call it and then set their own.
    void prepareContextMenu(const QList<KsThumbItem*>& items) override;
    // Opens the item's image in the editor (or activates it).
    void thumbDoubleClicked(int index) override;
    // The menu's entries, by their text; null for an unknown text.
    QAction* contextAction(const QString& text) const;

    // File operations on whole images: an image travels with its
    // companions (the paired JPEG, the sidecars, and the rendered preview
    // and shadow XMP in the folder's "_Sorvane" subfolder). A file that
    // replaces another is written beside it and renamed over it, and a
    // destination that is the source itself is never replaced. The
    // operations without boxes are those of KsFileOperations.

    // The image first, then its companions that exist.
    QStringList companionFiles(const QString& path) const;
    // Lists the files (subfolder companions left out) with Proceed and
    // Cancel; true for Proceed, and at once when nothing is left to list.
    static bool confirmFiles(QWidget* parent, const QStringList& files, const QString& title,
                             const QString& message);
    // Closes the open images of the items' files after asking; false when
    // the user keeps them open.
    static bool closeOpenImages(QWidget* parent, const QList<KsThumbItem*>& items, bool askSave);
    // Deletes the files permanently and returns those deleted.
    static QStringList deleteFiles(const QStringList& files, KsStatus* status, QWidget* parent);
    // Copies or moves the selected images into the folder.
    void moveOrCopyImages(QString folder, bool move);
    void moveImages(QString folder);
    // Asked before each rename of a renaming run; false makes that rename
    // fail (tests). An empty function lets every rename through.
    using RenameHook = std::function<bool(const QString& from, const QString& to)>;
    static void setRenameHook(RenameHook hook);

public slots:
    void trashSelectedItems();
    void duplicateSelectedItems();
    void renameSelectedItems();
    // Commands on the current action items that hand images to the editor
    // and the image manager.
    void editImage();
    void editOriginal();
    void openCopyOfImage();
    void sendToInbox();
    void closeSelectedItems();
    void regenerateThumb();
    void ingest();
    // Renders the current action items to JPEG or TIFF files with one set
    // of output choices, without opening them in the editor.
    void batchRender();
    // Opens each current action item with its own settings and saves them
    // again, which renders and stores its preview.
    void renderThumbs();

    void setSortOrder(KsThumbLayout::SortOrder o);
    void setFolderPath(QString path);
    // Lists the folder again, keeping the scroll position.
    virtual void refresh();
    // Runs a listing that was deferred while the view was hidden.
    void ensureLoaded();
    void showRawPlusJPEG(bool state);
    void showSidecars(bool state);
    void showUnsupportedImages(bool state);

signals:
    void requestEnsureLoaded();

protected slots:
    void filePathsReady(QString folder, QStringList paths, QHash<QString, QString> sidecar_hash);
    void onSortBegin(int n);
    void onSortProgress(int n, KsSortCancelFlag cancelled);
    void onSortEnd();
    void onImageOpened(KsImageProxy proxy);
    void onImageClosing(KsImageProxy proxy);
    void onImageThumbUpdated(KsImageRef image);
    void onImageActivated(KsImageRef image);
    void onFilesAdded(QStringList paths);
    void onFilesRemoved(QStringList paths);
    void onFilesRenamed(QStringList prev_paths, QStringList new_paths);

    void closeButtonPressed(int idx) override;

protected:
    void showEvent(QShowEvent* event) override;

    // Clears the queue (waiting for its running request), removes the
    // items and, for a folder, submits its listing.
    void startListing(const QString& folder);
    // Background 160-pixel thumbnails of every item not in the memory
    // caches.
    void prefetchThumbs();

private:
    void connectSignals();
    void buildContextMenu();
    QAction* addMenuEntry(const QString& text, void (KsThumbLayout::*slot)());
    // Asks whether to pass over a file that is not an image; false stops
    // the command.
    bool skipNonImage(const QString& path, const QString& message);
    // Restarts the listing (also when hidden) and scrolls back to where
    // the grid was.
    void relistInPlace();
    void setShowFlag(bool& flag, bool state);
    void clearSavedOffsets();
    QList<KsImageProxy> proxiesOf(const QStringList& paths) const;
    void setBadges(const QHash<QString, QString>& sidecars);
    void applyDeferred();
    void reloadThumb(int index);

    QStringList companionsOf(const QStringList& paths) const;
    void finishMoveOrCopy(KsFileOperations& run);
    void trashFiles(const QStringList& chosen);

    struct RenamePlan;
    // Asks for a template until it names every file uniquely; false when
    // the user gives up.
    bool planRenaming(const QList<KsThumbItem*>& items, const QStringList& paths, RenamePlan& plan);
    // The round of one template; false with the refused name in invalid.
    bool buildRenamePlan(const QString& templateText, const QStringList& paths, RenamePlan& plan,
                         QString& invalid) const;
    static void findCollisions(RenamePlan& plan);
    bool confirmRenaming(const RenamePlan& plan);
    void applyRenaming(const RenamePlan& plan);

    struct BatchRun;
    // The paths of the items the commands act on.
    QStringList actionPaths() const;
    // The render dialog of the batch commands, made on first use.
    KsImageSaveDlg* batchDialog();
    // The batch's choices and its files' destinations, the files that
    // cannot be rendered moved to the skipped list; false when the user
    // cancelled.
    bool prepareBatch(BatchRun& run);
    bool confirmBatch(const BatchRun& run);
    // Lists the folder again with the paths selected, then shows the errors.
    void finishBatch(const BatchRun& run, const QString& errorTitle);
    bool batchCancelled(BatchRun& run);

    QString m_folderPath;
    SortOrder m_sortOrder = KsSortByName;
    bool m_showRawPlusJPEG = true;
    bool m_showSidecars = false;
    bool m_showUnsupportedImages = true;
    KsMenu* m_contextMenu = nullptr;
    QList<QAction*> m_menuActions;
    bool m_loadPending = false;
    bool m_listingPending = false;
    // The folder of the last listing submitted.
    QString m_listedFolder;
    int m_savedScrollX = kNoOffset;
    int m_savedScrollY = kNoOffset;
    QString m_ensureVisiblePath;
    QStringList m_pendingSelection;
    int m_activeIndex = -1;
    KsStatusDlg* m_statusDlg = nullptr;
    // Kept from run to run; a run may give it another parent window.
    QPointer<KsImageSaveDlg> m_batchDialog;
    // Between onSortBegin and onSortEnd.
    bool m_sortRunning = false;
    // Inside onSortBegin.
    bool m_sortStarting = false;
    // The cancel flag of the sort that runs, once its first progress came.
    KsSortCancelFlag m_sortFlag;
};
