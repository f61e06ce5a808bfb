/*
 * Answers folder questions from a locked cache and lists the folder itself when the stored answer
 * is out of date. A direct call to list works on the caller's thread; listAsync hands the path to
 * the thread of its mount point, which calls the same list and then emits asyncFinished. Two locks
 * are kept apart: m_lock for the cache and the thread table, and each thread's m_section for its
 * queue. Neither is held while a folder is read.
 */
#include "browser/KsFolderCache.h"

#include "core/KsCriticalSectionLocker.h"
#include "formats/metadata/KsFileTypePredicates.h"

#include <QFileInfo>
#include <QMutex>
#include <QStorageInfo>

#include <memory>

namespace {

KsFolderCache* g_instance = nullptr;
// Entries are inserted at a cost of 1, so the maximum cost is a number of folders.
const int kMaxEntries = 100;

// Guards the replacement lister, which listing threads read while a test may set it.
QMutex& listerMutex()
{
    static QMutex mutex;
    return mutex;
}

KsFolderCache::Lister& testLister()
{
    static KsFolderCache::Lister lister;
    return lister;
}

// Copies the lister under the mutex and calls it after release, so a long listing does not block
// setListerForTests.
QList<KsFileInfo> listFolder(const QString& path, const std::function<bool()>& cancelled)
{
    KsFolderCache::Lister lister;
    {
        QMutexLocker hold(&listerMutex());
        lister = testLister();
    }
    return lister ? lister(path, cancelled) : ksListDirectory(path, true, true, cancelled);
}

// The text after the last '.', as the suffix test wants it.
QString suffixOf(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1);
}

} // namespace

KsFolderCache::KsFolderCache()
{
    m_entries.setMaxCost(kMaxEntries);
    registerMetaTypes();
}

KsFolderCache* KsFolderCache::instance()
{
    // Created and destroyed on the GUI thread (start-up and shutdown).
    if (!g_instance)
        g_instance = new KsFolderCache;
    return g_instance;
}

// Waits for the listing threads through the destructor. The pointer is reset, so a later
// instance() makes a new cache.
void KsFolderCache::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

void KsFolderCache::registerMetaTypes()
{
    qRegisterMetaType<KsFileInfo>("KsFileInfo");
    qRegisterMetaType<QList<KsFileInfo>>("QList<KsFileInfo>");
}

// Every thread is asked to stop and awaited: a listing under way gives up
// at its next directory entry, and queued requests are dropped. Nothing
// of the cache is freed while a thread could still read it.
KsFolderCache::~KsFolderCache()
{
    QList<WorkThread*> threads;
    {
        // The lock is given up before waiting: a thread inside list needs it to finish, and
        // holding it here would deadlock.
        KsCriticalSectionLocker locker(m_lock);
        threads = m_threads.values();
    }
    // All threads are asked before the first is awaited, so they wind down side by side.
    for (WorkThread* thread : threads)
        thread->requestStop();
    for (WorkThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    KsCriticalSectionLocker locker(m_lock);
    m_threads.clear();
    m_entries.clear();
}

QList<KsFileInfo> KsFolderCache::list(const QString& path, bool& hasImages)
{
    return list(path, hasImages, std::function<bool()>());
}

QList<KsFileInfo> KsFolderCache::list(const QString& path, bool& hasImages, const std::function<bool()>& cancelled)
{
    // Taken before the listing: a change made while the folder is read leaves the entry with the
    // older time, and the next call lists again.
    const QDateTime modified = QFileInfo(path).lastModified();
    {
        KsCriticalSectionLocker locker(m_lock);
        // The pointer belongs to the cache and may be evicted by another thread, so the answer is
        // copied out under the lock.
        if (Entry* entry = m_entries.object(path)) {
            if (!(entry->modified < modified)) {
                hasImages = entry->hasImages;
                return entry->subfolders;
            }
        }
    }
    auto entry = std::make_unique<Entry>();
    entry->modified = modified;
    const QList<KsFileInfo> items = listFolder(path, cancelled);
    // A listing given up is partial and must not be stored as the folder's answer.
    if (cancelled && cancelled()) {
        hasImages = false;
        return QList<KsFileInfo>();
    }
    for (const KsFileInfo& item : items) {
        if (item.isDirectory)
            entry->subfolders.append(item);
        if (!entry->hasImages && isImageSuffix(suffixOf(item.path)))
            entry->hasImages = true;
    }
    KsCriticalSectionLocker locker(m_lock);
    hasImages = entry->hasImages;
    // Copied before the insert, after which the cache owns the entry and may delete it.
    const QList<KsFileInfo> subfolders = entry->subfolders;
    m_entries.insert(path, entry.release(), 1);
    return subfolders;
}

QString KsFolderCache::threadNameFor(const QString& path)
{
    const QStorageInfo storage(path);
    if (!storage.isValid() || storage.rootPath().isEmpty())
        return QStringLiteral("default");
    return storage.rootPath();
}

// The thread is made on the first request for its mount point and kept until the cache is
// destroyed, so the pointer can be used after the lock is released. The caller value is only
// passed through to asyncFinished.
void KsFolderCache::listAsync(const QString& path, void* caller)
{
    const QString name = threadNameFor(path);
    WorkThread* thread = nullptr;
    {
        KsCriticalSectionLocker locker(m_lock);
        thread = m_threads.value(name);
        if (!thread) {
            thread = new WorkThread(this, name);
            m_threads.insert(name, thread);
            thread->start(QThread::InheritPriority);
        }
    }
    thread->enqueue({path, caller});
}

void KsFolderCache::invalidate(const QString& path)
{
    KsCriticalSectionLocker locker(m_lock);
    m_entries.remove(path);
}

void KsFolderCache::setListerForTests(Lister lister)
{
    QMutexLocker hold(&listerMutex());
    testLister() = std::move(lister);
}

int KsFolderCache::threadCount() const
{
    KsCriticalSectionLocker locker(m_lock);
    return m_threads.size();
}

// --- Listing threads -------------------------------------------------------------------------

KsFolderCache::WorkThread::WorkThread(KsFolderCache* cache, const QString& name)
    : m_cache(cache), m_hasWork(&m_section, true, false)
{
    setObjectName(name);
}

// Requests A, B and C queued behind a running listing are served as C, B, A.
void KsFolderCache::WorkThread::enqueue(const Request& request)
{
    KsCriticalSectionLocker locker(m_section);
    m_requests.prepend(request);
    m_hasWork.set(true, locker);
}

void KsFolderCache::WorkThread::requestStop()
{
    KsCriticalSectionLocker locker(m_section);
    m_stop = true;
    m_cancel = true;
    m_requests.clear();
    // Set although the queue is empty: an idle thread sleeps on this flag and would otherwise
    // never see m_stop.
    m_hasWork.set(true, locker);
}

// Holds the section except while listing, so enqueue and requestStop do not wait for a slow
// folder.
void KsFolderCache::WorkThread::run()
{
    const std::function<bool()> cancelled = [this] { return m_cancel.load(); };
    KsCriticalSectionLocker locker(m_section);
    m_hasWork.waitUntilTrue(locker);
    while (!m_stop) {
        if (m_requests.isEmpty()) {
            m_hasWork.set(false, locker);
        } else {
            const Request request = m_requests.takeFirst();
            // The flag follows what is left in the queue; once it is false the wait at the end of
            // the loop sleeps.
            m_hasWork.set(!m_requests.isEmpty() && !m_stop, locker);
            locker.unlock();
            if (!request.path.isEmpty()) {
                bool hasImages = false;
                const QList<KsFileInfo> subfolders = m_cache->list(request.path, hasImages, cancelled);
                // After a stop request the result is dropped, not announced.
                if (!cancelled())
                    emit m_cache->asyncFinished(request.path, request.caller, subfolders, hasImages);
            }
            locker.relock(&m_section);
        }
        m_hasWork.waitUntilTrue(locker);
    }
}
