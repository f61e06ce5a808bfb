#include "browser/KsFolderCache.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsFileTypePredicates.h"

#include <QFileInfo>
#include <QMutex>
#include <QStorageInfo>

namespace {

KsFolderCache* g_instance = nullptr;
const int kMaxEntries = 100;
std::atomic<int> g_stopTimeoutMs{5000};

QMutex& listerMutex()
{
    static QMutex mutex;
    return mutex;
}

// Threads left running at a destruction; deleted once they have ended.
QList<QThread*>& abandonedThreads()
{
    static auto* threads = new QList<QThread*>;
    return *threads;
}

void reapAbandonedThreads()
{
    QList<QThread*>& threads = abandonedThreads();
    for (int i = threads.size() - 1; i >= 0; --i) {
        if (threads[i]->isFinished())
            delete threads.takeAt(i);
    }
}

KsFolderCache::Lister& testLister()
{
    static KsFolderCache::Lister lister;
    return lister;
}

// The text after the last '.', as the suffix test wants it.
QString suffixOf(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1);
}

} // namespace

struct KsFolderCache::Store
{
    mutable KsCriticalSection lock;
    QCache<QString, Entry> entries;
    // Held while a result is announced, and while the cache detaches.
    QMutex emitMutex;
    KsFolderCache* owner = nullptr;

    QList<KsFileInfo> list(const QString& path, bool& hasImages);
    void announce(const Request& request, const QList<KsFileInfo>& subfolders, bool hasImages);
};

namespace {

QList<KsFileInfo> listFolder(const QString& path)
{
    KsFolderCache::Lister lister;
    {
        QMutexLocker hold(&listerMutex());
        lister = testLister();
    }
    return lister ? lister(path) : ksListDirectory(path, true, true);
}

} // namespace

QList<KsFileInfo> KsFolderCache::Store::list(const QString& path, bool& hasImages)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    {
        KsCriticalSectionLocker locker(lock);
        if (Entry* entry = entries.object(path)) {
            if (!(entry->modified < modified)) {
                hasImages = entry->hasImages;
                return entry->subfolders;
            }
        }
    }
    auto* entry = new Entry;
    entry->modified = modified;
    for (const KsFileInfo& item : listFolder(path)) {
        if (item.isDirectory)
            entry->subfolders.append(item);
        if (!entry->hasImages && isImageSuffix(suffixOf(item.path)))
            entry->hasImages = true;
    }
    KsCriticalSectionLocker locker(lock);
    hasImages = entry->hasImages;
    const QList<KsFileInfo> subfolders = entry->subfolders;
    entries.insert(path, entry, 1);
    return subfolders;
}

void KsFolderCache::Store::announce(const Request& request, const QList<KsFileInfo>& subfolders, bool hasImages)
{
    QMutexLocker hold(&emitMutex);
    if (owner)
        emit owner->asyncFinished(request.path, request.caller, subfolders, hasImages);
}


KsFolderCache::KsFolderCache() : m_store(std::make_shared<Store>())
{
    m_store->entries.setMaxCost(kMaxEntries);
    m_store->owner = this;
    registerMetaTypes();
}

KsFolderCache* KsFolderCache::instance()
{
    // Created and destroyed on the GUI thread (start-up and shutdown).
    if (!g_instance)
        g_instance = new KsFolderCache;
    return g_instance;
}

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

// Every thread is asked to stop; each gets a bounded wait, so that a
// listing stuck on an offline mount cannot hang the quit. A thread still
// running after it is left to end on its own and deleted at a later
// destruction once it has ended (it announces nothing more); its queue is
// dropped.
KsFolderCache::~KsFolderCache()
{
    {
        QMutexLocker hold(&m_store->emitMutex);
        m_store->owner = nullptr;
    }
    QList<WorkThread*> threads;
    {
        KsCriticalSectionLocker locker(m_store->lock);
        threads = m_threads.values();
        m_threads.clear();
    }
    reapAbandonedThreads();
    for (WorkThread* thread : threads)
        thread->requestStop();
    for (WorkThread* thread : threads) {
        if (thread->wait(unsigned(g_stopTimeoutMs.load()))) {
            delete thread;
        } else {
            KsMessageLog::warning(
                QStringLiteral("Folder listing thread \"%1\" did not stop; left running").arg(thread->objectName()));
            abandonedThreads().append(thread);
        }
    }
    KsCriticalSectionLocker locker(m_store->lock);
    m_store->entries.clear();
}

QList<KsFileInfo> KsFolderCache::list(const QString& path, bool& hasImages)
{
    return m_store->list(path, hasImages);
}

QString KsFolderCache::threadNameFor(const QString& path)
{
    const QStorageInfo storage(path);
    if (!storage.isValid() || storage.rootPath().isEmpty())
        return QStringLiteral("default");
    return storage.rootPath();
}

void KsFolderCache::listAsync(const QString& path, void* caller)
{
    const QString name = threadNameFor(path);
    WorkThread* thread = nullptr;
    {
        KsCriticalSectionLocker locker(m_store->lock);
        thread = m_threads.value(name);
        if (!thread) {
            thread = new WorkThread(m_store, name);
            m_threads.insert(name, thread);
            thread->start(QThread::InheritPriority);
        }
    }
    thread->enqueue({path, caller});
}

void KsFolderCache::invalidate(const QString& path)
{
    KsCriticalSectionLocker locker(m_store->lock);
    m_store->entries.remove(path);
}

void KsFolderCache::setListerForTests(Lister lister)
{
    QMutexLocker hold(&listerMutex());
    testLister() = std::move(lister);
}

void KsFolderCache::setStopTimeoutForTests(int milliseconds)
{
    g_stopTimeoutMs = milliseconds;
}

int KsFolderCache::threadCount() const
{
    KsCriticalSectionLocker locker(m_store->lock);
    return m_threads.size();
}

// --- Listing threads -------------------------------------------------------------------------

KsFolderCache::WorkThread::WorkThread(std::shared_ptr<Store> store, const QString& name)
    : m_store(std::move(store)), m_hasWork(&m_section, true, false)
{
    setObjectName(name);
}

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
    m_requests.clear();
    m_hasWork.set(true, locker);
}

void KsFolderCache::WorkThread::run()
{
    KsCriticalSectionLocker locker(m_section);
    m_hasWork.waitUntilTrue(locker);
    while (!m_stop) {
        if (m_requests.isEmpty()) {
            m_hasWork.set(false, locker);
        } else {
            const Request request = m_requests.takeFirst();
            m_hasWork.set(!m_requests.isEmpty() && !m_stop, locker);
            locker.unlock();
            if (!request.path.isEmpty()) {
                bool hasImages = false;
                const QList<KsFileInfo> subfolders = m_store->list(request.path, hasImages);
                m_store->announce(request, subfolders, hasImages);
            }
            locker.relock(&m_section);
        }
        m_hasWork.waitUntilTrue(locker);
    }
}
