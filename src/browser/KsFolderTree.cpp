/*
 * Shows folders as a tree that fills itself level by level and keeps its selection in step with
 * the browser manager's current folder. Items carry their path, kind and listing state as data,
 * and m_index finds the items of a path; it must change together with them. Listings come from the
 * folder cache, either at once when a walk needs the children, or in the background, ending in
 * finishAsyncItemUpdate. Both ways meet in updateItemChildren. Selecting an item sets the
 * manager's folder, and the manager's change signal comes back to selectPath, which stops when the
 * item is already current.
 */
#include "browser/KsFolderTree.h"

#include "browser/KsBrowserFavoritesMgr.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsFolderCache.h"
#include "browser/KsVolumeWatcher.h"
#include "core/KsDisplayScaling.h"
#include "core/KsOverrideCursor.h"
#include "core/KsPathUtils.h"
#include "widgets/KsAltCheckboxStyle.h"
#include "widgets/KsMenu.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsStyleManager.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QStorageInfo>


namespace {

// Stands in for the volume names when set; an empty function means they are asked of QStorageInfo.
KsFolderTree::VolumeLabels& testLabels()
{
    static KsFolderTree::VolumeLabels labels;
    return labels;
}

int iconSide()
{
    return ksScaled(16);
}

// Folders with these names get no item, though the cache still lists them.
bool isHiddenFolderName(const QString& name)
{
    return name == QLatin1String("_Sorvane") || name == QLatin1String("$Recycle.bin")
           || name.startsWith(QLatin1Char('.'));
}

QString lastComponent(const QString& path)
{
    return ksFileName(path);
}

} // namespace

// Holds back repainting for the length of a scope, early returns included. Scopes may nest;
// copying is barred because a copy would resume a second time.
class KsFolderTree::Suspension
{
public:
    explicit Suspension(KsFolderTree* tree) : m_tree(tree) { m_tree->suspendUpdates(); }
    ~Suspension() { m_tree->resumeUpdates(); }
    Suspension(const Suspension&) = delete;
    Suspension& operator=(const Suspension&) = delete;

private:
    KsFolderTree* m_tree;
};

// Reversed on purpose of the sort: "b" counts as less than "a", so a descending sort shows names
// from A to Z. Case matters, so "B" stands before "a".
bool KsFolderTree::Item::operator<(const QTreeWidgetItem& other) const
{
    return text(0).compare(other.text(0), Qt::CaseSensitive) > 0;
}

// --- Construction ------------------------------------------------------------------------------

KsFolderTree::KsFolderTree(QWidget* parent) : QTreeWidget(parent)
{
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setHeaderHidden(true);
    setSortingEnabled(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(iconSide(), iconSide()));
    auto* horizontal = new KsScrollBar(Qt::Horizontal, this);
    horizontal->setMinimumHeight(ksScaled(16));
    setHorizontalScrollBar(horizontal);
    auto* vertical = new KsScrollBar(Qt::Vertical, this);
    vertical->setMinimumWidth(ksScaled(16));
    setVerticalScrollBar(vertical);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (KsAltCheckboxStyle* style = KsStyleManager::instance()->altCheckboxStyle())
        setStyle(style);

    KsBrowserManager* manager = KsBrowserManager::instance();
    // The folder signals are queued, so items are not deleted or renamed inside the code that
    // raised them. The file signals merely post listing requests and are handled directly.
    connect(manager, &KsBrowserManager::folderCreated, this, &KsFolderTree::updatePath, Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::folderRenamed, this, &KsFolderTree::onFolderRenamed, Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::folderRemoved, this, &KsFolderTree::removePath, Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::filesAdded, this, &KsFolderTree::onFilesAddedOrRemoved);
    connect(manager, &KsBrowserManager::filesRemoved, this, &KsFolderTree::onFilesAddedOrRemoved);
    // The change arrives queued: by then the manager may have moved on, and
    // selecting the older folder would move it back (and the two would then
    // chase each other). The tree follows the manager's folder of the moment.
    connect(
        manager, &KsBrowserManager::currentFolderChanged, this,
        [this, manager](const QString&, const QString&) { selectPath(manager->currentFolder()); },
        Qt::QueuedConnection);
    // Emitted on a listing thread; the queued connection brings the result to the tree's own
    // thread, where items may be touched.
    connect(KsFolderCache::instance(), &KsFolderCache::asyncFinished, this, &KsFolderTree::finishAsyncItemUpdate,
            Qt::QueuedConnection);
    connect(KsVolumeWatcher::instance(), &KsVolumeWatcher::volumesChanged, this, &KsFolderTree::refreshRoots,
            Qt::QueuedConnection);
    // Connected in either mode, as the mode is set after construction; refreshFavorites returns at
    // once in mode 0.
    connect(KsBrowserFavoritesMgr::instance(), &KsBrowserFavoritesMgr::changed, this,
            &KsFolderTree::refreshFavorites, Qt::QueuedConnection);
    connect(this, &KsFolderTree::requestEnsureSynced, this, &KsFolderTree::ensureSynced, Qt::QueuedConnection);
    connect(this, &QTreeWidget::itemExpanded, this, &KsFolderTree::onItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &KsFolderTree::onItemCollapsed);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onCurrentItemChanged(current); });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { onItemDoubleClicked(item); });
    buildContextMenu();
}

KsFolderTree::~KsFolderTree()
{
    // The index holds plain pointers to items that the base class deletes after this body.
    m_index.clear();
}

// Changes nothing on screen: it marks the top level as not loaded, and the next loadRootsOnce
// builds it for the new mode.
void KsFolderTree::setMode(int mode)
{
    if (mode != m_mode)
        m_rootsLoaded = false;
    m_mode = mode;
}

// Counts nested suspensions, and only the outermost pair switches painting. Expanding an item goes
// 1, 2 in updateItemChildren, back to 1, then 0.
void KsFolderTree::suspendUpdates()
{
    if (m_suspension++ == 0)
        setUpdatesEnabled(false);
}

void KsFolderTree::resumeUpdates()
{
    if (--m_suspension == 0)
        setUpdatesEnabled(true);
}

// --- Items and the path index ------------------------------------------------------------------

QString KsFolderTree::itemPath(const QTreeWidgetItem* item)
{
    // A null item gives an empty path, which callers use when there is no current item.
    return item ? item->data(0, PathRole).toString() : QString();
}

// Hands over the path, not the item: the answer looks the items up again, so one deleted in the
// meantime is simply not found.
void KsFolderTree::requestItemUpdate(QTreeWidgetItem* item)
{
    if (item)
        KsFolderCache::instance()->listAsync(itemPath(item), this);
}

// Paths must be set through here, or the index would keep the item under its old path. A new item
// has an empty path, and the removal then finds nothing.
void KsFolderTree::setItemPath(QTreeWidgetItem* item, const QString& path)
{
    m_index.remove(itemPath(item), item);
    item->setData(0, PathRole, path);
    m_index.insert(path, item);
}

// Goes through the descendants one by one, because a plain delete of the parent would free them
// and leave their pointers in the index.
void KsFolderTree::deleteItem(QTreeWidgetItem* item)
{
    m_index.remove(itemPath(item), item);
    // Each call takes the first child out of the list, so index 0 is the next one until none is
    // left.
    while (item->childCount() > 0)
        deleteItem(item->child(0));
    // The context menu remembers items too; the pointers are cleared so that they do not outlive
    // the item.
    if (item == m_menuItem)
        m_menuItem = nullptr;
    if (item == m_menuCurrentItem)
        m_menuCurrentItem = nullptr;
    delete item;
}

// Compares top-level items only; the same folder may also have an item deeper in the tree.
QTreeWidgetItem* KsFolderTree::findTopLevelItem(const QString& path) const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (ksStringsEqual(itemPath(topLevelItem(i)), path))
            return topLevelItem(i);
    return nullptr;
}

// A top-level item of drive kind: volumes here are mount points, not
// lettered drives, so the kind tells them.
bool KsFolderTree::isDriveItem(const QTreeWidgetItem* item) const
{
    if (!item || item->parent())
        return false;
    const QString path = itemPath(item);
    return item->data(0, KindRole).toInt() == DriveKind || path.endsWith(QLatin1Char(':'))
           || path.endsWith(QLatin1String(":/")) || path.endsWith(QLatin1String(":\\"));
}

// An unreadable folder counts as unavailable, like a missing one.
bool KsFolderTree::isAvailable(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isReadable();
}

// --- Icons and labels --------------------------------------------------------------------------

QIcon KsFolderTree::tintedIcon(const QIcon& source, int hue)
{
    // Recolours the opaque and half-transparent pixels to one hue, keeping their brightness
    // pattern and alpha, so a single picture serves for several states.
    const int side = iconSide();
    QImage image = source.pixmap(source.actualSize(QSize(side, side))).toImage();
    if (image.isNull())
        return QIcon();
    // This format stores a pixel as one unpremultiplied QRgb, which the cast of the scan line
    // relies on.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = QColor::fromRgba(row[x]);
            if (colour.alpha() == 0)
                continue;
            // Brightens by an eighth: 160 becomes 180. From 228 on the result passes 255, which is
            // no valid HSV value, and the pixel keeps its colour.
            const int value = colour.value() * 9 / 8;
            if (value > 255)
                continue;
            QColor tinted = QColor::fromHsv(hue, 100, value, colour.alpha());
            row[x] = tinted.rgba();
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

// The icons are made once, on the first call; the plain folder has to come first, as the tinted
// ones are made from it. A drive keeps its icon whatever its state.
QIcon KsFolderTree::itemIcon(int kind, int state)
{
    static const QIcon folder(ksIconPath(QStringLiteral(":/images/folder2.png")));
    static const QIcon drive(ksIconPath(QStringLiteral(":/images/drive.png")));
    static const QIcon withImages = tintedIcon(folder, 120);
    static const QIcon withoutImages = tintedIcon(folder, 200);
    if (kind == DriveKind)
        return drive;
    return state == HasImages ? withImages : state == NoImages ? withoutImages : folder;
}

void KsFolderTree::setVolumeLabelsForTests(VolumeLabels labels)
{
    testLabels() = std::move(labels);
}

QString KsFolderTree::driveDisplayName(const QString& path)
{
    // The path "/media/usb" with the label "PHOTOS" gives "/media/usb  PHOTOS"; a blank label
    // leaves the path alone.
    const QString label = testLabels() ? testLabels()(path) : QStorageInfo(path).name();
    const QString name = label.trimmed().isEmpty() ? path : path + QStringLiteral("  ") + label.trimmed();
    return name.trimmed().isEmpty() ? path : name.trimmed();
}

KsFolderTree::RootEntry KsFolderTree::standardLocationEntry(int location)
{
    const auto where = QStandardPaths::StandardLocation(location);
    const QString storage = QStandardPaths::writableLocation(where);
    RootEntry entry;
    // A location the system does not know leaves the path empty, and addFolderRootItem then skips
    // the entry.
    entry.path = storage.isEmpty() ? QString() : ksNativePath(QFileInfo(storage).absoluteFilePath());
    entry.name = where == QStandardPaths::HomeLocation ? lastComponent(entry.path)
                                                        : QStandardPaths::displayName(where);
    entry.kind = 0;
    entry.available = isAvailable(entry.path);
    return entry;
}

KsFolderTree::RootEntry KsFolderTree::driveEntry(const QString& path)
{
    RootEntry entry;
    entry.path = ksNativePath(QFileInfo(path).absoluteFilePath());
    entry.name = driveDisplayName(entry.path);
    // Kind 1 sends the entry to addDriveRootItem in refreshFolderRoots, kind 0 to
    // addFolderRootItem.
    entry.kind = 1;
    entry.available = isAvailable(entry.path);
    return entry;
}

// --- Creating items ----------------------------------------------------------------------------

QTreeWidgetItem* KsFolderTree::newRootItem(const RootEntry& entry, int kind)
{
    auto* item = new Item;
    item->setText(0, entry.name);
    setItemPath(item, entry.path);
    item->setData(0, KindRole, kind);
    item->setData(0, StateRole, int(NotListed));
    item->setIcon(0, itemIcon(kind, NotListed));
    // A root that cannot be opened is shown greyed; updateItemChildren looks again after each
    // listing.
    if (!entry.available)
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    addTopLevelItem(item);
    // The item starts as NotListed with the plain icon; the answer brings its children and the
    // icon for its state.
    requestItemUpdate(item);
    return item;
}

void KsFolderTree::addFolderRootItem(const RootEntry& entry)
{
    if (entry.path.isEmpty() || entry.name.isEmpty())
        return;
    newRootItem(entry, FolderKind);
}

void KsFolderTree::addDriveRootItem(const RootEntry& entry)
{
    newRootItem(entry, DriveKind);
}

void KsFolderTree::addFolderItem(const QString& path, QTreeWidgetItem* parent)
{
    const QString name = lastComponent(path);
    if (isHiddenFolderName(name))
        return;
    QString label = name;
    const QString drive = ksDriveLetter(path);
    // Applies to top-level items, where folders of the same name from several drives can stand
    // together: with the drive "d", "Pictures" reads "Pictures on d".
    if (!parent && !drive.isEmpty() && drive != QLatin1String("c"))
        label += QStringLiteral(" on ") + drive;
    auto* item = new Item;
    item->setText(0, label);
    setItemPath(item, ksNativePath(path));
    item->setData(0, KindRole, int(FolderKind));
    item->setData(0, StateRole, int(NotListed));
    item->setIcon(0, itemIcon(FolderKind, NotListed));
    if (!isAvailable(path))
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    if (parent) {
        // No listing is asked for here, as adding a large folder would queue one per child;
        // onItemExpanded requests them when the parent is opened.
        parent->addChild(item);
    } else {
        addTopLevelItem(item);
        requestItemUpdate(item);
    }
}

// --- Listing children --------------------------------------------------------------------------

void KsFolderTree::updateItemChildren(QTreeWidgetItem* item, const QList<KsFileInfo>& subfolders, bool haveImages)
{
    // Reconciles the children with the listing instead of rebuilding them, so items that stay keep
    // their own children, their expansion and the selection.
    const Suspension suspension(this);
    QStringList wanted;
    for (const KsFileInfo& entry : subfolders)
        wanted << ksNativePath(entry.path);
    // Gathered first, because deleting inside the loop would shift the child indexes.
    QList<QTreeWidgetItem*> stale;
    QStringList present;
    for (int i = 0; i < item->childCount(); ++i) {
        const QString path = itemPath(item->child(i));
        if (wanted.contains(path))
            present << path;
        else
            stale << item->child(i);
    }
    for (QTreeWidgetItem* child : stale)
        deleteItem(child);
    for (const QString& path : wanted)
        if (!present.contains(path))
            addFolderItem(path, item);

    const int state = haveImages ? HasImages : NoImages;
    // The icon is replaced only on a change of state, the first answer after NotListed included.
    if (item->data(0, StateRole).toInt() != state) {
        item->setData(0, StateRole, state);
        item->setIcon(0, itemIcon(item->data(0, KindRole).toInt(), state));
    }
    // Top-level items can come and go with their volume, so their greying is renewed here; deeper
    // items keep the flags they were made with.
    if (!item->parent()) {
        const bool available = isAvailable(itemPath(item));
        item->setFlags(available ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
    }
    const QString component = ksFileName(itemPath(item));
    // For a path such as "C:" with the label "Data" the text becomes "C:  Data\".
    if (component.endsWith(QLatin1Char(':')))
        item->setText(0, driveDisplayName(component) + QLatin1Char('\\'));
}

void KsFolderTree::finishAsyncItemUpdate(const QString& path, void* caller, const QList<KsFileInfo>& subfolders,
                                         bool have_images)
{
    // Every tree hears every result of the shared cache and takes those it asked for itself.
    if (caller != this)
        return;
    // One folder may have several items, for example below its home folder and below "/"; all are
    // updated. The list is a copy, so the index may change during the loop.
    for (QTreeWidgetItem* item : m_index.values(path))
        updateItemChildren(item, subfolders, have_images);
}

// Lists on the calling thread unless the cache still has the answer. The walks need this, as they
// go on into the children at once.
void KsFolderTree::loadItemChildren(QTreeWidgetItem* item)
{
    bool haveImages = false;
    const QList<KsFileInfo> subfolders = KsFolderCache::instance()->list(itemPath(item), haveImages);
    updateItemChildren(item, subfolders, haveImages);
}

void KsFolderTree::onItemExpanded(QTreeWidgetItem* item)
{
    const KsOverrideCursor cursor;
    const Suspension suspension(this);
    loadItemChildren(item);
    // From last to first, because the cache serves the newest request first: the topmost child is
    // asked for last and so answered first. The answers give the children their own subfolders and
    // icons.
    for (int i = item->childCount() - 1; i >= 0; --i)
        requestItemUpdate(item->child(i));
}

// Children are kept on collapse, so opening the item again finds them in place.
void KsFolderTree::onItemCollapsed(QTreeWidgetItem*) {}

// --- The top level -----------------------------------------------------------------------------

void KsFolderTree::ensureRootsLoaded()
{
    loadRootsOnce();
}

void KsFolderTree::loadRootsOnce()
{
    if (m_rootsLoaded)
        return;
    // Set before the refresh, which may call selectPath and through it this method again; set
    // afterwards, the two would recurse.
    m_rootsLoaded = true;
    refreshRoots();
}

void KsFolderTree::refreshRoots()
{
    const KsOverrideCursor cursor;
    if (m_mode == 0)
        refreshFolderRoots();
    else
        refreshFavorites();
}

// Top-level items whose path is not among the wanted ones go; those whose
// folder is gone lose their children.
void KsFolderTree::removeStaleRoots(const QStringList& paths)
{
    // An item is doomed either itself or through its children, never both, so nothing is deleted
    // twice.
    QList<QTreeWidgetItem*> doomed;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (!paths.contains(itemPath(item))) {
            doomed << item;
        } else if (!isAvailable(itemPath(item))) {
            for (int c = 0; c < item->childCount(); ++c)
                doomed << item->child(c);
        }
    }
    for (QTreeWidgetItem* item : doomed)
        deleteItem(item);
}

QStringList KsFolderTree::mountPoints()
{
    QStringList drives = {QStringLiteral("/")};
    for (const QString& volume : KsVolumeWatcher::mountedVolumes()) {
        // The second field of the volume's line: "/dev/sdb1 /media/usb ext4" gives "/media/usb".
        const QString mount = volume.section(QLatin1Char(' '), 1, 1);
        if (!drives.contains(mount) && QFileInfo(mount).isDir())
            drives << mount;
    }
    return drives;
}

void KsFolderTree::refreshFolderRoots()
{
    // The path is kept and not the item, as the item may be deleted below; the selection is looked
    // up again at the end.
    const QString remembered = itemPath(currentItem());
    QList<RootEntry> entries;
    for (auto location : {QStandardPaths::DesktopLocation, QStandardPaths::HomeLocation,
                          QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation})
        entries << standardLocationEntry(location);
    for (const QString& drive : mountPoints())
        entries << driveEntry(drive);
    {
        const Suspension suspension(this);
        QStringList paths;
        for (const RootEntry& entry : entries)
            paths << entry.path;
        removeStaleRoots(paths);
        for (const RootEntry& entry : entries) {
            // Also catches two locations that share one folder: the second finds the item of the
            // first and adds no twin.
            if (QTreeWidgetItem* item = findTopLevelItem(entry.path)) {
                // Dropped so that the request reads the folder again even if its modification time
                // has not moved.
                KsFolderCache::instance()->invalidate(entry.path);
                requestItemUpdate(item);
            } else if (entry.kind == 0) {
                addFolderRootItem(entry);
            } else {
                addDriveRootItem(entry);
            }
        }
    }
    if (!remembered.isEmpty())
        selectPath(remembered, true);
}

void KsFolderTree::refreshFavorites()
{
    // The favourites signal reaches the folder tree as well, which must not be filled with
    // favourites.
    if (m_mode != 1)
        return;
    const QString remembered = itemPath(currentItem());
    const QStringList favourites = KsBrowserFavoritesMgr::instance()->folders();
    const QStringList mounts = mountPoints();
    {
        const Suspension suspension(this);
        removeStaleRoots(favourites);
        for (const QString& favourite : favourites) {
            if (QTreeWidgetItem* item = findTopLevelItem(favourite)) {
                // The existing item stays, with its children and expansion, and only its listing
                // is renewed.
                KsFolderCache::instance()->invalidate(favourite);
                requestItemUpdate(item);
                continue;
            }
            const QString path = ksNativePath(QFileInfo(favourite).absoluteFilePath());
            // A favourite volume is a drive: it can be ejected, and it
            // greys rather than goes when it is removed.
            if (ksIsRootPath(path) || mounts.contains(path))
                addDriveRootItem(driveEntry(path));
            else
                addFolderItem(path, nullptr);
        }
    }
    if (!remembered.isEmpty())
        selectPath(remembered, true);
}

// --- Following the current folder --------------------------------------------------------------

void KsFolderTree::ensureSynced()
{
    // A copy: selectPath clears the pending path it is handed.
    if (m_pending)
        selectPath(QString(m_pendingPath), true);
}

// Follows the manager even while the tree is hidden.
void KsFolderTree::selectPath(const QString& path)
{
    selectPath(path, true);
}

void KsFolderTree::selectPath(const QString& path, bool force)
{
    // A hidden tree that is not forced only notes the path. A later one overwrites it, so
    // ensureSynced walks to the latest alone.
    if (!isVisible() && !force) {
        m_pendingPath = path;
        m_pending = true;
        return;
    }
    m_pending = false;
    m_pendingPath.clear();
    loadRootsOnce();
    // Having no folder is not a failed search: the selection is cleared without haveEmptyPath.
    if (path.isEmpty()) {
        setCurrentItem(nullptr);
        return;
    }
    const QString target = ksNativePath(QFileInfo(path).absoluteFilePath());
    // Ends the round trip with the manager: a folder chosen in this tree comes back as its change
    // signal and finds the item current.
    if (currentItem() && ksStringsEqual(itemPath(currentItem()), target))
        return;
    // Starting from the current branch keeps the selection there when the folder also appears
    // under another root.
    QTreeWidgetItem* start = containingAncestor(target);
    const Suspension suspension(this);
    const KsOverrideCursor cursor;
    // An ancestor whose background listing has not come back yet has no
    // children to walk: the walk lists it now, as it does every item below.
    if (start && start->data(0, StateRole).toInt() == NotListed)
        loadItemChildren(start);
    selectPathFrom(start ? start : invisibleRootItem(), target);
}

// The current item or its nearest ancestor whose folder holds the target.
QTreeWidgetItem* KsFolderTree::containingAncestor(const QString& target) const
{
    for (QTreeWidgetItem* item = currentItem(); item; item = item->parent())
        if (ksIsInsideDir(itemPath(item), target))
            return item;
    return nullptr;
}

// Goes down one level per round, listing as it goes, until an item matches exactly. If several
// children contain the target, the longest path wins: for "/home/user/p", "/home/user" is taken
// before "/".
void KsFolderTree::selectPathFrom(QTreeWidgetItem* start, const QString& target)
{
    for (QTreeWidgetItem* parent = start; parent;) {
        QTreeWidgetItem* exact = nullptr;
        QTreeWidgetItem* containing = nullptr;
        for (int i = 0; i < parent->childCount() && !exact; ++i) {
            QTreeWidgetItem* child = parent->child(i);
            const QString path = itemPath(child);
            if (ksStringsEqual(path, target))
                exact = child;
            else if (ksIsInsideDir(path, target) && (!containing || path.size() > itemPath(containing).size()))
                containing = child;
        }
        if (exact) {
            setCurrentItem(exact);
            requestItemUpdate(exact);
            return;
        }
        if (!containing)
            break;
        // Listed before it is opened, as the next round searches these children.
        loadItemChildren(containing);
        if (!containing->isExpanded())
            containing->setExpanded(true);
        parent = containing;
    }
    // No branch leads to the target. KsFolderBrowser uses the signal of the favourites tree to
    // turn to the folder tree.
    setCurrentItem(nullptr);
    emit haveEmptyPath();
}

void KsFolderTree::onCurrentItemChanged(QTreeWidgetItem* item)
{
    // Clearing the selection and choosing an unavailable folder both leave the manager where it
    // is.
    if (!item)
        return;
    const QString path = itemPath(item);
    if (!isAvailable(path))
        return;
    KsBrowserManager::instance()->setCurrentFolder(path, QString());
    requestItemUpdate(item);
}

void KsFolderTree::onItemDoubleClicked(QTreeWidgetItem* item)
{
    requestItemUpdate(item);
}

void KsFolderTree::onItemClicked(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QString path = itemPath(item);
    const QFileInfo info(path);
    // Tested before readability, since a missing folder is not readable either and would get the
    // wrong message.
    if (!info.exists()) {
        KsMessageBox::showError(this, tr("The folder '%1' is offline or has been deleted").arg(ksFileName(path)),
                                tr("Error"));
    } else if (!info.isReadable()) {
        KsMessageBox::showError(this, tr("The folder '%1' is not readable.  Check permissions.").arg(ksFileName(path)),
                                tr("Error"));
    } else {
        // Called directly, because a click on the item that is already current emits no
        // currentItemChanged.
        onCurrentItemChanged(item);
    }
}

void KsFolderTree::showEvent(QShowEvent* event)
{
    QTreeWidget::showEvent(event);
    // Queued to ensureSynced, so a selection that was put off is made after the show event.
    emit requestEnsureSynced();
}

// --- Following folder changes ------------------------------------------------------------------

void KsFolderTree::showPath(const QString& path)
{
    // Opens the tree down to the path but leaves the selection and the manager's folder alone.
    loadRootsOnce();
    if (path.isEmpty())
        return;
    const QString target = ksNativePath(QFileInfo(path).absoluteFilePath());
    const Suspension suspension(this);
    QTreeWidgetItem* start = containingAncestor(target);
    if (start)
        loadItemChildren(start);
    showPathFrom(start ? start : invisibleRootItem(), target);
}

void KsFolderTree::showPathFrom(QTreeWidgetItem* start, const QString& target)
{
    // Follows each child that leads to the target, where selectPathFrom settles for one branch.
    for (int i = 0; i < start->childCount(); ++i) {
        QTreeWidgetItem* child = start->child(i);
        const QString path = itemPath(child);
        if (!ksStringsEqual(path, target) && !ksIsInsideDir(path, target))
            continue;
        loadItemChildren(child);
        // A different length means the child is an ancestor, which is opened and searched further;
        // the target itself is listed and left as it is.
        if (path.size() != target.size()) {
            if (!child->isExpanded())
                child->setExpanded(true);
            showPathFrom(child, target);
        }
    }
}

void KsFolderTree::updatePath(const QString& path)
{
    loadRootsOnce();
    const QString target = ksNativePath(QFileInfo(path).absoluteFilePath());
    // The parent's stored answer must go first, or the walk could be served the list from before
    // the folder was made.
    KsFolderCache::instance()->invalidate(ksParentPath(target));
    const Suspension suspension(this);
    updatePathFrom(invisibleRootItem(), target);
}

void KsFolderTree::updatePathFrom(QTreeWidgetItem* start, const QString& target)
{
    for (int i = 0; i < start->childCount(); ++i) {
        QTreeWidgetItem* child = start->child(i);
        const QString path = itemPath(child);
        const bool inside = ksIsInsideDir(path, target);
        if (!inside && !ksStringsEqual(path, target))
            continue;
        loadItemChildren(child);
        // Stops at collapsed items: their children are listed afresh when they are opened.
        if (inside && child->isExpanded())
            updatePathFrom(child, target);
    }
}

// Gathers the matches without touching the tree, so that removePath can delete them after the
// walk.
void KsFolderTree::collectItems(QTreeWidgetItem* start, const QString& path, QList<QTreeWidgetItem*>& found) const
{
    for (int i = 0; i < start->childCount(); ++i) {
        QTreeWidgetItem* child = start->child(i);
        if (ksStringsEqual(itemPath(child), path))
            found << child;
        collectItems(child, path, found);
    }
}

void KsFolderTree::removePath(const QString& path)
{
    loadRootsOnce();
    const QString target = ksNativePath(QFileInfo(path).absoluteFilePath());
    {
        const Suspension suspension(this);
        QList<QTreeWidgetItem*> found;
        collectItems(invisibleRootItem(), target, found);
        // A favourite volume stays, greyed, for when it comes back.
        for (QTreeWidgetItem* item : found) {
            if (m_mode == 1 && isDriveItem(item))
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            else
                deleteItem(item);
        }
    }
    // The parent's stored answer may still name the removed folder and would bring its item back
    // at the next listing.
    KsFolderCache::instance()->invalidate(ksParentPath(target));
}

void KsFolderTree::renameItems(QTreeWidgetItem* start, const QString& prev, const QString& next,
                               QList<QTreeWidgetItem*>& renamed)
{
    for (int i = 0; i < start->childCount(); ++i) {
        QTreeWidgetItem* child = start->child(i);
        const QString path = itemPath(child);
        // Only the renamed folder gets a new label; items below it change their path alone.
        if (ksStringsEqual(path, prev))
            child->setText(0, ksFileName(next));
        if (ksStringsEqual(path, prev) || ksIsInsideDir(prev, path)) {
            // Renaming "/a/b" to "/a/c" turns "/a/b/x" into "/a/c/x"; the folder itself has an
            // empty rest and becomes "/a/c".
            setItemPath(child, next + path.mid(prev.size()));
            renamed << child;
        }
        renameItems(child, prev, next, renamed);
    }
}

void KsFolderTree::onFolderRenamed(const QString& prev_path, const QString& new_path)
{
    const QString prev = ksNativePath(QFileInfo(prev_path).absoluteFilePath());
    const QString next = ksNativePath(QFileInfo(new_path).absoluteFilePath());
    // Keeps selection changes made in here from reaching onCurrentItemChanged and setting the
    // manager's folder. The former state is put back at the end, not plain false.
    const bool blocked = blockSignals(true);
    QTreeWidgetItem* current = currentItem();
    {
        const Suspension suspension(this);
        // With sorting on, a new label could move an item at once, while renameItems walks the
        // children by index.
        setSortingEnabled(false);
        QList<QTreeWidgetItem*> renamed;
        renameItems(invisibleRootItem(), prev, next, renamed);
        KsFolderCache::instance()->invalidate(ksParentPath(prev));
        // Asked for after the whole walk, when the items carry their new paths; the answers are
        // matched by path.
        for (QTreeWidgetItem* item : renamed)
            requestItemUpdate(item);
        // Switching it on again sorts the tree by the new names in one go.
        setSortingEnabled(true);
        setCurrentItem(current);
    }
    blockSignals(blocked);
}

void KsFolderTree::onFilesAddedOrRemoved(const QStringList& paths)
{
    // One request per folder, however many files changed: 100 files added to one folder lead to a
    // single listing per item.
    QStringList folders;
    for (const QString& path : paths) {
        const QString folder = ksParentPath(path);
        if (!folders.contains(folder))
            folders << folder;
    }
    for (const QString& folder : folders)
        for (QTreeWidgetItem* item : m_index.values(folder))
            if (!item->isHidden())
                requestItemUpdate(item);
}

// --- Mouse -------------------------------------------------------------------------------------

void KsFolderTree::mousePressEvent(QMouseEvent* event)
{
    // Alt with any button counts as a right click. The base class does not see the press, so
    // opening the menu does not change the current item.
    if ((event->modifiers() & Qt::AltModifier) || event->button() == Qt::RightButton) {
        showContextMenu(event->pos());
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void KsFolderTree::mouseReleaseEvent(QMouseEvent* event)
{
    if ((event->modifiers() & Qt::AltModifier) && (event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}
