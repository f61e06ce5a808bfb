#pragma once

#include "core/KsFileInfo.h"

#include <QIcon>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <functional>

class KsMenu;
class KsThumbLayout;
class QAction;

// The browser's tree of folders: in folders mode the standard folders and
// the mounted volumes at the top, in favourites mode the favourite
// folders. Its selection follows the browser manager's current folder and
// sets it; children are listed one level ahead of what is shown, mostly
// through the folder cache's background listings, and each folder is
// tinted by whether it holds images. GUI thread only.
//
// Its context menu offers the folder operations (favourites, eject, new,
// rename, move, copy and trash of folders, and moving or copying the
// folder view's selected images). An operation acts on the item the menu
// opened on and, for moving and copying a folder, on the current item
// then; it does the file-system work, updates this tree where the result
// is certain and announces the change through the browser manager, which
// brings every other tree and view up to date. Failures are shown in an
// error box and change nothing in the trees.
class KsFolderTree : public QTreeWidget
{
    Q_OBJECT

public:
    enum Role { PathRole = Qt::UserRole, KindRole = Qt::UserRole + 1, StateRole = Qt::UserRole + 2 };
    enum Kind { DriveKind = 4, FolderKind = 5 };
    // Listing state: listed with images, listed without, not listed yet.
    enum State { HasImages = 0, NoImages = 1, NotListed = 2 };

    class Item : public QTreeWidgetItem
    {
    public:
        Item() : QTreeWidgetItem(0) {}
        ~Item() override = default;
        // Inverted, so that the header's descending indicator shows the
        // siblings in ascending order of their labels.
        bool operator<(const QTreeWidgetItem& other) const override;
    };

    struct RootEntry
    {
        QString name;
        QString path;
        int kind = 0; // 0 folder root, 1 drive root
        int available = 0;
    };

    explicit KsFolderTree(QWidget* parent = nullptr);
    ~KsFolderTree() override;

    void setMode(int mode);
    int mode() const { return m_mode; }
    void setThumbLayout(KsThumbLayout* view) { m_thumbLayout = view; }
    KsThumbLayout* thumbLayout() const { return m_thumbLayout; }

    static QString itemPath(const QTreeWidgetItem* item);
    void requestItemUpdate(QTreeWidgetItem* item);
    void setItemPath(QTreeWidgetItem* item, const QString& path);
    void deleteItem(QTreeWidgetItem* item);
    QTreeWidgetItem* findTopLevelItem(const QString& path) const;
    bool isDriveItem(const QTreeWidgetItem* item) const;
    // Every item that carries the path.
    QList<QTreeWidgetItem*> itemsForPath(const QString& path) const { return m_index.values(path); }

    // The icon of an item of the kind in the listing state, built once per
    // process.
    static QIcon itemIcon(int kind, int state);
    // The picture recoloured to the hue (degrees), keeping its alpha and
    // lightening it by one eighth.
    static QIcon tintedIcon(const QIcon& source, int hue);
    // "mount path, two blanks, volume label", or the path alone.
    static QString driveDisplayName(const QString& path);
    // Tests: the volume label of a mount path (empty: the system's).
    using VolumeLabels = std::function<QString(const QString& path)>;
    static void setVolumeLabelsForTests(VolumeLabels labels);

    // The item the context menu opened on, and the current item then.
    QTreeWidgetItem* menuItem() const { return m_menuItem; }
    QTreeWidgetItem* menuCurrentItem() const { return m_menuCurrentItem; }
    // The context menu, built by the constructor, and its entries by
    // their text (null for an unknown text).
    KsMenu* contextMenu() const { return m_contextMenu; }
    QAction* contextAction(const QString& text) const;
    // Takes the menu item at the position (viewport coordinates) and the
    // current item, enables the entries for them and pops the menu up.
    void showContextMenu(const QPoint& position);

    // Asks for the name of a new entry of the folder, offering the initial
    // name each time, until the name is valid and free; empty when the
    // user cancels.
    static QString askFolderName(QWidget* parent, const QString& label, const QString& folder,
                                 const QString& initialName);
    // Tests: whether a path's volume has a trash (empty: ksHasRecycleBin).
    using RecycleBinTest = std::function<bool(const QString& path)>;
    static void setRecycleBinTestForTests(RecycleBinTest test);

signals:
    void haveEmptyPath();
    void requestEnsureSynced();

public slots:
    void ensureRootsLoaded();
    void refreshRoots();
    void ensureSynced();
    void selectPath(const QString& path, bool force);
    void selectPath(const QString& path);

    // The folder operations, on the menu item (and the menu current item).
    void addToFavorites();
    void removeFromFavorites();
    void ejectDrive();
    void newFolder();
    void renameFolder();
    void moveFolder();
    void copyFolder();
    void trashFolder();
    void moveImages();
    void copyImages();
    // The ingest dialog on the menu item's folder; no menu entry leads here.
    void ingest();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void refreshFolderRoots();
    void refreshFavorites();
    void onItemExpanded(QTreeWidgetItem* item);
    void onItemCollapsed(QTreeWidgetItem* item);
    void onCurrentItemChanged(QTreeWidgetItem* item);
    void onItemDoubleClicked(QTreeWidgetItem* item);
    void onItemClicked(QTreeWidgetItem* item);
    void showPath(const QString& path);
    void updatePath(const QString& path);
    void removePath(const QString& path);
    void onFolderRenamed(const QString& prev_path, const QString& new_path);
    void onFilesAddedOrRemoved(const QStringList& paths);
    void finishAsyncItemUpdate(const QString& path, void* caller, const QList<KsFileInfo>& subfolders,
                               bool have_images);

private:
    // Bulk changes nest; painting is off while any runs.
    class Suspension;
    void suspendUpdates();
    void resumeUpdates();

    static RootEntry standardLocationEntry(int location);
    static RootEntry driveEntry(const QString& path);
    static bool isAvailable(const QString& path);
    void addFolderRootItem(const RootEntry& entry);
    void addDriveRootItem(const RootEntry& entry);
    QTreeWidgetItem* newRootItem(const RootEntry& entry, int kind);
    void addFolderItem(const QString& path, QTreeWidgetItem* parent);
    void updateItemChildren(QTreeWidgetItem* item, const QList<KsFileInfo>& subfolders, bool haveImages);
    void loadItemChildren(QTreeWidgetItem* item);
    void removeStaleRoots(const QStringList& paths);
    void loadRootsOnce();
    QTreeWidgetItem* containingAncestor(const QString& target) const;
    void selectPathFrom(QTreeWidgetItem* start, const QString& target);
    void showPathFrom(QTreeWidgetItem* start, const QString& target);
    void updatePathFrom(QTreeWidgetItem* start, const QString& target);
    void renameItems(QTreeWidgetItem* start, const QString& prev, const QString& next,
                     QList<QTreeWidgetItem*>& renamed);
    void collectItems(QTreeWidgetItem* start, const QString& path, QList<QTreeWidgetItem*>& found) const;
    // Mount points of the mounted volumes, "/" first.
    static QStringList mountPoints();

    void buildContextMenu();
    QAction* addMenuEntry(const QString& text, void (KsFolderTree::*slot)());
    void enableMenuEntries();
    void showFolderError(const QString& message);
    // Asks for a new name of the folder until it is valid; empty on cancel.
    QString askNewName(const QString& oldName);
    // Empties the folder view's queue, waiting for its running request.
    void clearViewQueue();
    // The two missing-item errors of moving and copying a folder.
    bool haveSourceAndDestination();
    // Deletes the folder outright or moves it to the trash; false with the
    // folder still in place.
    bool removeFolderFiles(const QString& path, bool toTrash);
    void runFolderMove(const QString& source, const QString& dest);
    void runFolderCopy(const QString& source, const QString& dest);

    int m_mode = 0;
    QString m_pendingPath;
    bool m_pending = false;
    bool m_rootsLoaded = false;
    KsMenu* m_contextMenu = nullptr;
    QList<QAction*> m_menuActions;
    QTreeWidgetItem* m_menuItem = nullptr;
    QTreeWidgetItem* m_menuCurrentItem = nullptr;
    int m_suspension = 0;
    KsThumbLayout* m_thumbLayout = nullptr;
    QMultiHash<QString, QTreeWidgetItem*> m_index;
};
