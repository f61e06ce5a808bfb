// The inbox, outbox, history and background queue of the image manager.

#include "image/manager/KsImageManager.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsMessageLog.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

// Updates four lists and announces the changes by signals once the list itself is up to date. The
// outbox and the background queue are each guarded by their own lock, released before the signals
// go out, so slots do not run under it; the inbox and the history take no lock here. The history
// is loaded from QSettings on first use and written back by the methods that change it. A
// background request is claimed by marking it busy and stays queued until it is removed.
const char kHistoryArray[] = "image_mgr/history";
const char kHistoryKey[] = "image";

} // namespace

// A path already in the inbox adds no entry and emits nothing, but is still opened when open is
// set. The result is true even if the open fails; a failure has to be read from elsewhere.
bool KsImageManager::addToInbox(int mode, const QString& path, bool open, KsStatus* status)
{
    const KsImageProxy proxy = KsImageProxy::forPath(path, mode);
    if (!m_inbox.contains(proxy)) {
        m_inbox.append(proxy);
        emit inboxItemAdded(proxy);
        emit inboxChanged();
    }
    if (open)
        openImage(proxy, status);
    return true;
}

// The signals follow even when no entry matched, so a slot must cope with a proxy it does not
// know.
void KsImageManager::removeFromInbox(const KsImageProxy& proxy)
{
    if (proxy.filePath().isEmpty())
        return;
    m_inbox.removeAll(proxy);
    emit inboxItemRemoved(proxy);
    emit inboxChanged();
}

// With do_close each open inbox image is asked about and closed; one the
// user keeps stays open and the walk goes on.
void KsImageManager::clearInbox(bool do_close, KsStatus* status)
{
    if (do_close) {
        // Walks a copy, because m_inbox may change while a question is on screen.
        const QList<KsImageProxy> entries = m_inbox;
        for (const KsImageProxy& entry : entries) {
            if (const KsImageRef image = entry.image())
                requestCloseImage(image, status);
        }
    }
    // Every entry goes, including those whose image the user chose to keep open.
    m_inbox.clear();
    emit inboxCleared();
    emit inboxChanged();
}

void KsImageManager::addToOutbox(const QString& path)
{
    const QString key = KsImageProxy::registryPath(path);
    KsImageProxy proxy;
    {
        // The search and the append share one lock, so two threads adding the same path cannot
        // both find it missing. A duplicate returns from inside the block without a signal.
        KsCriticalSectionLocker hold(m_outboxLock);
        for (const KsImageProxy& entry : m_outbox) {
            if (entry.filePath() == key)
                return;
        }
        proxy = KsImageProxy::forPath(key, 0);
        m_outbox.append(proxy);
    }
    emit outboxItemAdded(proxy);
    emit outboxChanged();
}

void KsImageManager::removeFromOutbox(const KsImageProxy& proxy)
{
    {
        KsCriticalSectionLocker hold(m_outboxLock);
        m_outbox.removeAll(proxy);
    }
    emit outboxItemRemoved(proxy);
    emit outboxChanged();
}

void KsImageManager::clearOutbox()
{
    // The swap keeps the lock short: the old entries are released when this local list goes out of
    // scope, after the lock and the signals.
    QList<KsImageProxy> dropped;
    {
        KsCriticalSectionLocker hold(m_outboxLock);
        dropped.swap(m_outbox);
    }
    emit outboxCleared();
    emit outboxChanged();
}

// Compares mode and path only, so proxies differing in anything else count as the same entry.
// Returns -1 when there is none.
int KsImageManager::historyIndexOf(const QList<KsImageProxy>& list, const KsImageProxy& proxy)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).photoshopMode() == proxy.photoshopMode() && list.at(i).filePath() == proxy.filePath())
            return i;
    }
    return -1;
}

QList<KsImageProxy> KsImageManager::historyList()
{
    if (!m_historyRead) {
        // Set before reading, so a failed read is not repeated on each call.
        m_historyRead = true;
        readHistory();
    }
    return m_history;
}

// The stored size is not trusted: at most the entries the list can hold
// are read, so a damaged store cannot make the first read run for ever.
void KsImageManager::readHistory()
{
    try {
        QSettings settings;
        const int stored = settings.beginReadArray(QLatin1String(kHistoryArray));
        // A negative size becomes 0 and an oversized one historyLimit. Entries skipped below still
        // use up a turn, so the list may end up shorter than the limit.
        const int count = std::min(std::max(stored, 0), historyLimit);
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            const QString path = settings.value(QLatin1String(kHistoryKey), QString()).toString();
            if (path.isEmpty() || !QFileInfo::exists(path))
                continue;
            const KsImageProxy proxy = KsImageProxy::forPath(path, 0);
            if (historyIndexOf(m_history, proxy) < 0)
                m_history.append(proxy);
        }
        settings.endArray();
    } catch (...) {
        KsMessageLog::error(tr("Failed to load image history list"));
    }
}

// Only paths are stored; on reading, each entry comes back with mode 0. After shrinking from 5
// entries to 3, the stored size of 3 keeps the leftover two from being read.
void KsImageManager::storeHistory() const
{
    QSettings settings;
    settings.beginWriteArray(QLatin1String(kHistoryArray), m_history.size());
    for (int i = 0; i < m_history.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QLatin1String(kHistoryKey), m_history.at(i).filePath());
    }
    settings.endArray();
}

void KsImageManager::addToHistory(const QString& path)
{
    // Called for its loading effect: without it, the first add of a run would store a list holding
    // just the new path over the saved history.
    historyList();
    const KsImageProxy proxy = KsImageProxy::forPath(path, 0);
    if (historyIndexOf(m_history, proxy) >= 0) {
        // Moves a known path to the front: adding C to A, B, C gives C, A, B. No item-added signal
        // is sent for it.
        for (int i = historyIndexOf(m_history, proxy); i >= 0; i = historyIndexOf(m_history, proxy))
            m_history.removeAt(i);
        m_history.prepend(proxy);
        // The strip shows the new order.
        emit historyListChanged();
    } else {
        m_history.prepend(proxy);
        emit historyItemAdded(proxy);
        emit historyListChanged();
    }
    // The newest entry is at the front, so the one dropped from the end is the least recently
    // added.
    while (m_history.size() > historyLimit) {
        const KsImageProxy oldest = m_history.takeLast();
        emit historyItemRemoved(oldest);
        emit historyListChanged();
    }
    storeHistory();
}

// Loads the stored history first, so that the write below keeps the other entries.
void KsImageManager::removeFromHistory(const KsImageProxy& proxy)
{
    if (proxy.filePath().isEmpty())
        return;
    historyList();
    for (int i = historyIndexOf(m_history, proxy); i >= 0; i = historyIndexOf(m_history, proxy))
        m_history.removeAt(i);
    storeHistory();
    emit historyItemRemoved(proxy);
    emit historyListChanged();
}

void KsImageManager::clearHistoryList()
{
    // Counts as read from now on, so a later historyList() does not go back to the store.
    m_historyRead = true;
    m_history.clear();
    storeHistory();
    emit historyListCleared();
    emit historyListChanged();
}

// The list is copied under the lock, so a caller can walk it while other threads add or remove
// requests.
QList<KsBackgroundRequest> KsImageManager::backgroundQueue() const
{
    KsCriticalSectionLocker hold(m_backgroundLock);
    return m_backgroundQueue;
}

void KsImageManager::addBackgroundRequest(const KsBackgroundRequest& rq)
{
    {
        KsCriticalSectionLocker hold(m_backgroundLock);
        m_backgroundQueue.append(rq);
    }
    emit backgroundQueueItemAdded(rq);
    emit backgroundQueueChanged();
}

void KsImageManager::removeBackgroundRequest(const KsBackgroundRequest& rq)
{
    {
        KsCriticalSectionLocker hold(m_backgroundLock);
        m_backgroundQueue.removeAll(rq);
    }
    emit backgroundQueueItemRemoved(rq);
    emit backgroundQueueChanged();
}

// Hands out the first request that is not busy, leaving it in the queue: with A busy and B and C
// waiting, B is returned and the next call gets C. The result is null when nothing waits. The
// caller removes the request when done with it.
KsBackgroundRequest KsImageManager::takeNextBackgroundRequest()
{
    KsBackgroundRequest next;
    {
        // Testing and marking happen under one lock, so two threads cannot claim the same request.
        KsCriticalSectionLocker hold(m_backgroundLock);
        for (const KsBackgroundRequest& rq : m_backgroundQueue) {
            if (!rq->isBusy()) {
                rq->setBusy(true);
                next = rq;
                break;
            }
        }
    }
    if (next)
        emit backgroundItemBusy(next);
    return next;
}

void KsImageManager::removeBackgroundRequestFor(const KsImageProxy& proxy)
{
    KsBackgroundRequest removed;
    {
        KsCriticalSectionLocker hold(m_backgroundLock);
        for (const KsBackgroundRequest& rq : m_backgroundQueue) {
            if (rq->proxy() == proxy) {
                removed = rq;
                break;
            }
        }
        // Removal waits until the loop has ended, since changing the list would invalidate the
        // iterators of the walk.
        if (removed)
            m_backgroundQueue.removeAll(removed);
    }
    emit backgroundQueueItemRemoved(removed);
    emit backgroundQueueChanged();
}

void KsImageManager::clearBackgroundQueue()
{
    // As with the outbox, the dropped requests are released outside the lock.
    QList<KsBackgroundRequest> dropped;
    {
        KsCriticalSectionLocker hold(m_backgroundLock);
        dropped.swap(m_backgroundQueue);
    }
    emit backgroundQueueCleared();
    emit backgroundQueueChanged();
}
