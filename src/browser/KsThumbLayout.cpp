/*
 * Fills the thumbnail grid with the images of one folder and keeps it in step with file changes
 * and open images. startListing empties the grid and queues a listing request; the answer arrives
 * in filePathsReady, which adds the items, badges them, applies a waiting selection and scroll
 * target and queues the missing thumbnails. A folder change or refresh of a hidden view only marks
 * the load as due, and showing the view starts it. While a load is due or a listing runs, requests
 * naming paths are stored, since their items do not exist yet. A running sort shares a cancel flag
 * with the view, through which a new listing can stop it.
 */
#include "browser/KsThumbLayout.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserListingRequest.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsBrowserPreviewRequest.h"
#include "browser/KsThumbItem.h"
#include "core/KsPathUtils.h"
#include "image/manager/KsImageManager.h"
#include "color/KsColorManager.h"
#include "widgets/KsMenu.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsStatusDlg.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The size of the thumbnails the view prefetches for its whole folder.
const int kPrefetchSize = 160;

// Proxies of the images of the folder view are those of Photoshop mode 0.
const int32_t kBrowserMode = 0;

} // namespace

KsThumbLayout::KsThumbLayout(int form, QWidget* parent)
    : KsThumbLayoutBase(form, parent)
{
    // Qt can deliver queued signals only with argument types known to its meta type system, so
    // types are registered before anything is connected.
    ksRegisterSortOrderMetaType();
    setThumbSize(-1);
    setThumbCloseButtonsVisible(true);
    setThumbRemoveButtonsVisible(false);
    m_contextMenu = new KsMenu(this);
    buildContextMenu();
    m_statusDlg = new KsStatusDlg(this);
    // Connected last, because the slots use the status dialog created above.
    connectSignals();
}

KsThumbLayout::~KsThumbLayout() = default;

void KsThumbLayout::connectSignals()
{
    // Queued, so that the show event that emits it is finished before the listing starts.
    connect(this, &KsThumbLayout::requestEnsureLoaded, this, &KsThumbLayout::ensureLoaded, Qt::QueuedConnection);
    KsBrowserWorkQueue* queue = workQueue();
    connect(queue, &KsBrowserWorkQueue::filePathsReady, this, &KsThumbLayout::filePathsReady, Qt::QueuedConnection);
    connect(queue, &KsBrowserWorkQueue::sortBegin, this, &KsThumbLayout::onSortBegin, Qt::QueuedConnection);
    connect(queue, &KsBrowserWorkQueue::sortProgress, this, &KsThumbLayout::onSortProgress, Qt::QueuedConnection);
    connect(queue, &KsBrowserWorkQueue::sortEnd, this, &KsThumbLayout::onSortEnd, Qt::QueuedConnection);
    KsImageManager* images = KsImageManager::instance();
    // The first three image signals use the default connection: sent from the GUI thread, their
    // slots run before the emit returns. Activation is queued and is handled after them. qOverload
    // picks the imageClosing that carries a proxy.
    connect(images, qOverload<KsImageProxy>(&KsImageManager::imageClosing), this, &KsThumbLayout::onImageClosing);
    connect(images, &KsImageManager::imageThumbUpdated, this, &KsThumbLayout::onImageThumbUpdated);
    connect(images, &KsImageManager::imageOpened, this, &KsThumbLayout::onImageOpened);
    connect(images, &KsImageManager::imageActivated, this, &KsThumbLayout::onImageActivated, Qt::QueuedConnection);
    KsBrowserManager* manager = KsBrowserManager::instance();
    connect(manager, &KsBrowserManager::filesAdded, this, &KsThumbLayout::onFilesAdded, Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::filesRemoved, this, &KsThumbLayout::onFilesRemoved, Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::filesRenamed, this, &KsThumbLayout::onFilesRenamed, Qt::QueuedConnection);
}

QMenu* KsThumbLayout::contextMenu()
{
    return m_contextMenu;
}

// ---- Listing

// A listing that is still loading properties for its sort would hold the
// wait below until it has read every file: its sort is stopped first.
void KsThumbLayout::startListing(const QString& folder)
{
    // This listing also serves a load that was due, so the next show does not start another.
    m_loadPending = false;
    if (m_sortFlag)
        m_sortFlag->store(true);
    m_sortFlag.reset();
    workQueue()->clear(true);
    removeAll();
    if (folder.isEmpty())
        return;
    auto* request = new KsBrowserListingRequest(folder);
    request->setShowSidecars(m_showSidecars);
    request->setShowUnsupportedImages(m_showUnsupportedImages);
    request->setShowRawPlusJPEG(m_showRawPlusJPEG);
    request->setSortOrder(m_sortOrder);
    // Both members are set before the request is submitted, since filePathsReady checks the folder
    // and the path requests check the pending flag.
    m_listedFolder = folder;
    m_listingPending = true;
    workQueue()->submit(request, 0, false);
}

void KsThumbLayout::clearSavedOffsets()
{
    // kNoOffset in both means that no position is saved; ensureLoaded scrolls only when both hold
    // a real value.
    m_savedScrollX = kNoOffset;
    m_savedScrollY = kNoOffset;
}

void KsThumbLayout::setFolderPath(QString path)
{
    // Setting the same folder again does nothing; refresh is the way to list it anew.
    if (path == m_folderPath)
        return;
    m_folderPath = path;
    if (isVisible()) {
        startListing(m_folderPath);
        return;
    }
    m_loadPending = true;
    // Offsets saved for the previous folder would mean nothing in the new one.
    clearSavedOffsets();
}

void KsThumbLayout::refresh()
{
    // Read before the listing starts, because startListing removes the items the offsets belong
    // to.
    const int x = xOffset();
    const int y = yOffset();
    clearSavedOffsets();
    if (isVisible()) {
        startListing(m_folderPath);
        scrollTo(x, y, false);
        return;
    }
    m_loadPending = true;
    // A path waiting to be shown decides the position itself, so the old offsets are saved only
    // without one.
    if (m_ensureVisiblePath.isEmpty()) {
        m_savedScrollX = x;
        m_savedScrollY = y;
    }
}

void KsThumbLayout::showEvent(QShowEvent* event)
{
    KsThumbLayoutBase::showEvent(event);
    // Sent at each show; ensureLoaded returns at once when no load is due.
    emit requestEnsureLoaded();
}

void KsThumbLayout::ensureLoaded()
{
    if (!m_loadPending)
        return;
    const int x = m_savedScrollX;
    const int y = m_savedScrollY;
    m_loadPending = false;
    startListing(m_folderPath);
    if (x != kNoOffset && y != kNoOffset) {
        scrollTo(x, y, false);
        clearSavedOffsets();
    }
}

void KsThumbLayout::relistInPlace()
{
    // Unlike refresh, this does not look at visibility: the listing starts at once, in a hidden
    // view too.
    const int x = xOffset();
    const int y = yOffset();
    startListing(m_folderPath);
    scrollTo(x, y, false);
}

void KsThumbLayout::setShowFlag(bool& flag, bool state)
{
    if (flag == state)
        return;
    // The flag refers to one of the three members below and must be set before the relisting,
    // which copies them into the request.
    flag = state;
    relistInPlace();
}

void KsThumbLayout::showRawPlusJPEG(bool state)
{
    setShowFlag(m_showRawPlusJPEG, state);
}

void KsThumbLayout::showSidecars(bool state)
{
    setShowFlag(m_showSidecars, state);
}

void KsThumbLayout::showUnsupportedImages(bool state)
{
    setShowFlag(m_showUnsupportedImages, state);
}

void KsThumbLayout::setSortOrder(KsThumbLayout::SortOrder o)
{
    if (o == m_sortOrder)
        return;
    m_sortOrder = o;
    // Goes through refresh, so a hidden view is sorted once it is shown.
    refresh();
}

// ---- The listing's result

// A result for another folder than the one listed last was on its way
// when the folder changed; one that finds items (an earlier result of the
// same folder) replaces them, so the last listing wins.
void KsThumbLayout::filePathsReady(QString folder, QStringList paths, QHash<QString, QString> sidecar_hash)
{
    if (folder != m_listedFolder)
        return;
    m_listingPending = false;
    if (itemCount() > 0)
        removeAll();
    // The items must exist before the next steps, which find them by path: badges, deferred
    // selection and scroll target, and the prefetch.
    addMulti(proxiesOf(paths));
    setBadges(sidecar_hash);
    applyDeferred();
    prefetchThumbs();
    // The items are new, so the active mark is set again from the manager; no activation signal
    // need follow a listing.
    onImageActivated(KsImageManager::instance()->activeImage());
}

QList<KsImageProxy> KsThumbLayout::proxiesOf(const QStringList& paths) const
{
    QList<KsImageProxy> proxies;
    proxies.reserve(paths.size());
    for (const QString& path : paths) {
        // Each file is followed directly by its copies: paths A and B with two copies of A give A,
        // A1, A2, B. onImageOpened keeps to the same order.
        proxies << KsImageProxy::forPath(path, kBrowserMode);
        proxies << KsImageProxy::copiesOf(path, kBrowserMode);
    }
    return proxies;
}

void KsThumbLayout::setBadges(const QHash<QString, QString>& sidecars)
{
    if (sidecars.isEmpty())
        return;
    bool badged = false;
    for (int i = 0; i < itemCount(); ++i) {
        KsThumbItem* item = itemAt(i);
        // Kinds are compared without regard to case. A path missing from the hash yields an empty
        // string and gets no badge. Copies share their file's path and so its badge.
        const QString kind = sidecars.value(item->path());
        if (kind.compare(QLatin1String("JPG"), Qt::CaseInsensitive) == 0) {
            item->setHasJpeg(true);
            badged = true;
        } else if (kind.compare(QLatin1String("THM"), Qt::CaseInsensitive) == 0) {
            item->setHasThm(true);
            badged = true;
        }
    }
    if (badged)
        canvas()->update();
}

void KsThumbLayout::applyDeferred()
{
    if (!m_pendingSelection.isEmpty()) {
        // Calls the base class directly, as the items are now in place and the deferring done by
        // this class's own version is over. An empty stored list means that nothing waits.
        KsThumbLayoutBase::selectPaths(m_pendingSelection);
        m_pendingSelection.clear();
    }
    if (!m_ensureVisiblePath.isEmpty()) {
        // The named path takes precedence over a saved scroll position.
        clearSavedOffsets();
        // The items are placed by the queued fix-up; place them now so that
        // the path is centred where it will be.
        fixup();
        KsThumbLayoutBase::scrollToThumb(m_ensureVisiblePath);
        m_ensureVisiblePath.clear();
    }
}

void KsThumbLayout::prefetchThumbs()
{
    KsBrowserCache* cache = KsBrowserCache::instance();
    const KsColorProfileRef profile = KsColorManager::instance()->displayProfile();
    for (int i = 0; i < itemCount(); ++i) {
        const QString path = itemAt(i)->path();
        // Lookup and request use the same size and profile, so what is asked for is just what the
        // cache lacks. The profile is fetched once and holds for the whole run.
        if (!cache->lookupImage(path, profile, kPrefetchSize).isNull())
            continue;
        auto* request = new KsBrowserPreviewRequest(path, -1);
        request->setWantedSize(kPrefetchSize);
        request->setCellRect(QRectF());
        request->setColorProfile(profile);
        request->setPass(KsBrowserPreviewRequest::Prefetch, false);
        workQueue()->submit(request, 1, false);
    }
}

// ---- Deferred path and selection

void KsThumbLayout::scrollToThumb(const QString& path)
{
    // Going to a named thumbnail replaces any position saved for the next load.
    clearSavedOffsets();
    if (m_loadPending || m_listingPending) {
        // A later call replaces the stored path; the last one is shown when the listing arrives.
        m_ensureVisiblePath = path;
        return;
    }
    m_ensureVisiblePath.clear();
    KsThumbLayoutBase::scrollToThumb(path);
}

// A file of another folder (compared through the canonical folders, so a
// folder reached through a link is the same) lists the folder again and
// is shown once it is there.
void KsThumbLayout::ensureThumbVisible(const QString& path)
{
    clearSavedOffsets();
    if (m_loadPending || m_listingPending) {
        m_ensureVisiblePath = path;
        return;
    }
    if (!itemForPath(path) && QFileInfo::exists(path)) {
        const QString shown = QDir(m_folderPath).canonicalPath();
        if (shown.compare(QFileInfo(path).canonicalPath(), Qt::CaseSensitive) != 0) {
            m_ensureVisiblePath = path;
            refresh();
            return;
        }
    }
    m_ensureVisiblePath.clear();
    KsThumbLayoutBase::ensureThumbVisible(path);
}

void KsThumbLayout::selectPaths(const QStringList& paths)
{
    if (m_loadPending || m_listingPending) {
        // Replaces an earlier waiting selection and does not add to it.
        m_pendingSelection = paths;
        return;
    }
    m_pendingSelection.clear();
    KsThumbLayoutBase::selectPaths(paths);
}

// ---- Sort progress

// The dialog's begin runs the event loop once; progress arriving then
// waits for the next one, so that the message is the run's first update.
void KsThumbLayout::onSortBegin(int n)
{
    m_sortRunning = true;
    m_sortStarting = true;
    m_statusDlg->begin(0, n, true);
    m_statusDlg->showMessage(tr("Extracting metadata for sort"));
    m_sortStarting = false;
}

// The answer goes into the flag shared with the listing; a notification
// that arrives after its sort ended (or before any began) changes nothing.
void KsThumbLayout::onSortProgress(int n, KsSortCancelFlag cancelled)
{
    if (!m_sortRunning)
        return;
    // Kept even while the dialog is still starting, so that a new listing begun in that event loop
    // run can stop the sort.
    m_sortFlag = cancelled;
    if (m_sortStarting)
        return;
    m_statusDlg->showProgress(n, QString());
    // The flag may be null, in which case progress is shown but a cancel has nowhere to go.
    if (cancelled && m_statusDlg->isCancelled())
        cancelled->store(true);
}

void KsThumbLayout::onSortEnd()
{
    if (!m_sortRunning)
        return;
    // Cleared first, so progress still on its way is ignored. Dropping the flag keeps the next
    // listing from cancelling a sort that is already over.
    m_sortRunning = false;
    m_sortFlag.reset();
    m_statusDlg->end();
}

// ---- Image manager reactions

void KsThumbLayout::reloadThumb(int index)
{
    requestThumb(index, KsThumbItem::QuickPaint);
}

void KsThumbLayout::onImageOpened(KsImageProxy proxy)
{
    // Only copies need an item of their own here; a file with copy index 0 gets its item from the
    // listing. A copy already in the grid is not added twice.
    if (!proxy.image() || proxy.copyIndex() <= 0 || itemForProxy(proxy))
        return;
    const QString path = proxy.filePath();
    // Searched from the end to find the last item of the path, so a new copy goes behind the
    // existing ones: in A, A1, B the copy A2 is inserted at 2.
    for (int i = itemCount() - 1; i >= 0; --i) {
        if (itemAt(i)->path() == path) {
            insert(i + 1, proxy);
            return;
        }
    }
}

void KsThumbLayout::onImageClosing(KsImageProxy proxy)
{
    // A copy's item goes when its image closes, while a file's item stays and is only painted
    // again.
    if (proxy.copyIndex() > 0) {
        remove(proxy);
        return;
    }
    for (int i = 0; i < itemCount(); ++i) {
        if (itemAt(i)->imageProxy() == proxy) {
            reloadThumb(i);
            return;
        }
    }
}

void KsThumbLayout::onImageThumbUpdated(KsImageRef image)
{
    // Needed before the loop: items without an open image have a null image too and would all
    // match.
    if (!image)
        return;
    for (int i = 0; i < itemCount(); ++i) {
        if (itemAt(i)->imageProxy().image() == image)
            reloadThumb(i);
    }
}

void KsThumbLayout::onImageActivated(KsImageRef image)
{
    // With no active item the index is -1, for which itemAt has to return null.
    if (KsThumbItem* old = itemAt(m_activeIndex))
        old->setActive(false);
    m_activeIndex = -1;
    if (!image)
        return;
    for (int i = 0; i < itemCount(); ++i) {
        KsThumbItem* item = itemAt(i);
        if (item->imageProxy().image() == image) {
            item->setActive(true);
            m_activeIndex = i;
            return;
        }
    }
}

// ---- Browser manager reactions

void KsThumbLayout::onFilesAdded(QStringList paths)
{
    if (m_folderPath.isEmpty())
        return;
    for (const QString& path : qAsConst(paths)) {
        // Files deeper in the tree do not count. One direct child is enough, since the refresh
        // lists the whole folder and picks up the others.
        if (ksIsDirectChild(m_folderPath, path)) {
            refresh();
            return;
        }
    }
}

void KsThumbLayout::onFilesRemoved(QStringList paths)
{
    QList<KsImageProxy> gone;
    for (const QString& path : qAsConst(paths)) {
        // The lookup can come back null, and such a path adds no proxy of its own. The proxies are
        // collected first and then removed in one call.
        const KsImageProxy proxy = KsImageProxy::find(path, kBrowserMode);
        if (proxy)
            gone << proxy;
        gone << KsImageProxy::copiesOf(path, kBrowserMode);
    }
    removeMulti(gone);
}

void KsThumbLayout::onFilesRenamed(QStringList prev_paths, QStringList new_paths)
{
    // The lists are paired by position, and the shorter one sets the limit.
    const int n = std::min(prev_paths.size(), new_paths.size());
    for (int i = 0; i < n; ++i) {
        const KsImageProxy old = KsImageProxy::find(prev_paths.at(i), kBrowserMode);
        KsThumbItem* item = old ? itemForProxy(old) : nullptr;
        // The item takes the new path but keeps its place in the grid; no new sort is started
        // here.
        if (item)
            item->setImageProxy(KsImageProxy::forPath(new_paths.at(i), kBrowserMode));
    }
}
