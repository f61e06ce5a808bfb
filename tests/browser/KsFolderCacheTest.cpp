/*
 * Tests the cache of folder listings, both the direct calls and the listings done on background
 * threads. ListingHook takes the place of the function that reads a folder: it counts the reads,
 * can hold one back and can stretch one out, which turns questions of timing into counters a test
 * can check. FinishedRecorder brings the finished signals over to the test's thread. Hook counters
 * are shared between threads and are read under its mutex. The cache is a single instance,
 * destroyed before and after each test, so no listing or thread carries over.
 */
#include "browser/KsFolderCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The callers of the finished listings, received on the test's thread: the
// signal comes from the listing threads.
class FinishedRecorder
{
public:
    explicit FinishedRecorder(KsFolderCache* cache)
    {
        // The context object lives on the thread that made the recorder, so the queued call runs
        // there and m_callers needs no lock. It also means that nothing arrives until that thread
        // handles events. When the recorder goes, its context goes too and the connection ends.
        QObject::connect(
            cache, &KsFolderCache::asyncFinished, &m_context,
            [this](QString, void* caller, QList<KsFileInfo>, bool) { m_callers << caller; }, Qt::QueuedConnection);
    }
    // Handles events until n listings have finished or 10 s have passed.
    int waitFor(int n)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_callers.size() < n && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The count may be below n after a timeout or above it, so callers compare it with the
        // number they expect.
        return m_callers.size();
    }
    void* caller(int i) const { return m_callers.at(i); }
    int count() const { return m_callers.size(); }

private:
    QObject m_context;
    QList<void*> m_callers;
};

// Waits, handling no events, until done() holds or 10 s have passed.
template <typename Done>
bool waitUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // A condition that never comes true becomes a failed assertion instead of a test that
        // hangs.
        if (timer.elapsed() > 10000)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// Counts the listings of each folder, can hold a listing until told, and
// lists the folder "slow" one entry a millisecond, for a minute and a half
// unless the listing is cancelled.
struct ListingHook
{
    static constexpr int kSlowEntries = 90000;

    // Guards the counters and the gate below, which the listing threads change while the test
    // reads them.
    std::mutex mutex;
    std::condition_variable released;
    QHash<QString, int> counts;
    QStringList order;
    QString blocked;
    // Read by the hook without the lock, so it has to be set before the listing is requested.
    QString slow;
    bool open = true;
    bool sawCancel = false;
    int passed = 0;
    int slowEntries = 0;
    bool slowReturned = false;
    // Turns null when the thread object is deleted, which lets a test see that the thread is gone
    // without touching it.
    QPointer<QThread> slowThread;

    ListingHook()
    {
        KsFolderCache::setListerForTests([this](const QString& folder, const std::function<bool()>& cancelled) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Counted before the listing is held, so a count above zero tells the test that
                // the listing has begun and occupies its thread.
                ++counts[folder];
                order << folder;
                // A held listing notes a cancel but goes on waiting.
                while (folder == blocked && !open) {
                    // Waiting gives up the mutex, so the test can read the counters and call
                    // release() meanwhile. The 2 ms limit wakes the loop without a notification,
                    // since a cancel does not signal the condition and has to be polled.
                    released.wait_for(lock, std::chrono::milliseconds(2));
                    sawCancel = sawCancel || (cancelled && cancelled());
                }
                ++passed;
            }
            if (folder == slow)
                return listSlowly(cancelled);
            return ksListDirectory(folder, true, true, cancelled);
        });
    }
    ~ListingHook()
    {
        // Opens the gate first, so that a listing still held can finish, and then puts the normal
        // reading of folders back.
        release();
        KsFolderCache::setListerForTests({});
    }
    QList<KsFileInfo> listSlowly(const std::function<bool()>& cancelled)
    {
        {
            // The lock has its own block because the loop below takes the same mutex again for
            // each entry, and a std::mutex must not be locked twice by one thread.
            std::lock_guard<std::mutex> lock(mutex);
            slowThread = QThread::currentThread();
        }
        QList<KsFileInfo> items;
        // The cancel is asked before each entry, so a stop takes effect within about one entry.
        // Uncancelled, 90000 entries of at least 1 ms each take 90 s or more.
        for (int i = 0; i < kSlowEntries && !(cancelled && cancelled()); ++i) {
            QThread::msleep(1);
            items.append(KsFileInfo{slow + QString("/f%1.jpg").arg(i), false});
            std::lock_guard<std::mutex> lock(mutex);
            ++slowEntries;
        }
        std::lock_guard<std::mutex> lock(mutex);
        slowReturned = true;
        return items;
    }
    void block(const QString& folder)
    {
        std::lock_guard<std::mutex> lock(mutex);
        blocked = folder;
        open = false;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        released.notify_all();
    }
    template <typename T>
    T read(const T& field)
    {
        // Returns a copy made under the lock; handing out the reference would let the caller read
        // it unprotected.
        std::lock_guard<std::mutex> lock(mutex);
        return field;
    }
    int count(const QString& folder)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return counts.value(folder);
    }
};

class KsFolderCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        KsFolderCache::destroyInstance();
    }
    void TearDown() override { KsFolderCache::destroyInstance(); }
    QString folder(const QString& relative)
    {
        const QString path = m_temp.path() + "/" + relative;
        QDir().mkpath(path);
        return path;
    }
    static void touch(const QString& file) { QFile(file).open(QIODevice::WriteOnly); }
    // A folder "top" with a subfolder "sub" and the given file of its own.
    QString topWithSub(const QString& file)
    {
        const QString top = folder("top");
        folder("top/sub");
        touch(top + "/" + file);
        return top;
    }
    // Moves the folder's modification time on, as a later change would.
    static void ageForward(const QString& path, int seconds)
    {
        struct stat st;
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
        // The access time is kept and the modification time moved by whole seconds. Two changes
        // made in quick succession could otherwise carry the same time and look like no change.
        struct utimbuf times = {st.st_atime, st.st_mtime + seconds};
        ASSERT_EQ(::utime(path.toLocal8Bit().constData(), &times), 0);
    }

    QTemporaryDir m_temp;
};

} // namespace

TEST_F(KsFolderCacheTest, AFolderIsReadAgainOnlyWhenItChanged)
{
    ListingHook hook;
    KsFolderCache* cache = KsFolderCache::instance();
    const QString top = topWithSub("a.txt");
    // Starts as true so that the false expected below proves that list() wrote it; the folder
    // holds a text file and no image.
    bool images = true;
    QList<KsFileInfo> subfolders = cache->list(top, images);
    ASSERT_EQ(subfolders.size(), 1);
    EXPECT_TRUE(subfolders[0].path.endsWith("sub"));
    EXPECT_FALSE(images);
    cache->list(top, images);
    EXPECT_EQ(hook.count(top), 1);

    touch(top + "/sub/inside.jpg");
    // A new file in the subfolder changes the subfolder's time, not that of the top folder, so the
    // cached listing of the top stays valid and the count remains 1.
    ageForward(top + "/sub", 5);
    cache->list(top, images);
    EXPECT_EQ(hook.count(top), 1);

    touch(top + "/b.jpg");
    ageForward(top, 5);
    cache->list(top, images);
    EXPECT_EQ(hook.count(top), 2);
    EXPECT_TRUE(images);

    // The folder's time has not moved since the last read, so the third read comes from the
    // invalidation alone.
    cache->invalidate(top);
    cache->list(top, images);
    EXPECT_EQ(hook.count(top), 3);
}

TEST_F(KsFolderCacheTest, AFolderNamedLikeAnImageCountsAndUnreadableFoldersAreEmpty)
{
    KsFolderCache* cache = KsFolderCache::instance();
    const QString top = folder("only");
    folder("only/x.jpg");
    bool images = false;
    EXPECT_EQ(cache->list(top, images).size(), 1);
    // The single entry is a folder called x.jpg: it is returned as a subfolder and, by its name,
    // also counts as an image.
    EXPECT_TRUE(images);
    EXPECT_TRUE(cache->list(m_temp.path() + "/missing", images).isEmpty());
    EXPECT_FALSE(images);
}

TEST_F(KsFolderCacheTest, TheHundredMostRecentFoldersAreKept)
{
    ListingHook hook;
    KsFolderCache* cache = KsFolderCache::instance();
    bool images = false;
    const QString first = folder("first");
    cache->list(first, images);
    // With the first folder these 99 make exactly 100, so asking for the first again is answered
    // without a read. The 100 folders after that fill all the places, and the first has to be read
    // a second time.
    for (int i = 0; i < 99; ++i)
        cache->list(folder(QString("other%1").arg(i)), images);
    cache->list(first, images);
    EXPECT_EQ(hook.count(first), 1);
    for (int i = 0; i < 100; ++i)
        cache->list(folder(QString("more%1").arg(i)), images);
    cache->list(first, images);
    EXPECT_EQ(hook.count(first), 2);
}

TEST_F(KsFolderCacheTest, BackgroundListingsServeTheNewestRequestFirst)
{
    ListingHook hook;
    KsFolderCache* cache = KsFolderCache::instance();
    FinishedRecorder finished(cache);
    const QString busy = folder("busy"), older = folder("older"), newer = folder("newer");
    hook.block(busy);
    int caller = 0;
    cache->listAsync(busy, &caller);
    // The held listing must have started before the others are requested. Otherwise it would still
    // wait in the queue and be overtaken itself, and the order would not be busy, newer, older.
    ASSERT_TRUE(waitUntil([&] { return hook.count(busy) > 0; }));
    cache->listAsync(older, &caller);
    cache->listAsync(newer, &caller);
    hook.release();
    ASSERT_EQ(finished.waitFor(3), 3);
    {
        std::lock_guard<std::mutex> lock(hook.mutex);
        EXPECT_EQ(hook.order, QStringList({busy, newer, older}));
    }
    EXPECT_EQ(finished.caller(0), &caller);
    EXPECT_EQ(cache->threadCount(), 1);
}

TEST_F(KsFolderCacheTest, EachMountPointHasItsOwnThread)
{
    const QString mine = KsFolderCache::threadNameFor(m_temp.path());
    // Threads are named by mount point, so equal names mean that two threads cannot be expected
    // here.
    if (mine == KsFolderCache::threadNameFor("/proc"))
        GTEST_SKIP() << "the temporary folder and /proc share a mount";
    KsFolderCache* cache = KsFolderCache::instance();
    FinishedRecorder finished(cache);
    cache->listAsync(m_temp.path(), nullptr);
    cache->listAsync("/proc", nullptr);
    EXPECT_EQ(finished.waitFor(2), 2);
    EXPECT_EQ(cache->threadCount(), 2);
}

TEST_F(KsFolderCacheTest, DestroyingWaitsForTheRunningListingAndDropsTheQueue)
{
    ListingHook hook;
    KsFolderCache* cache = KsFolderCache::instance();
    const QString busy = folder("busy"), queued = folder("queued");
    hook.block(busy);
    cache->listAsync(busy, nullptr);
    ASSERT_TRUE(waitUntil([&] { return hook.count(busy) > 0; }));
    cache->listAsync(queued, nullptr);
    // Let the held listing go only once the destruction has asked it to stop.
    bool releasedAfterStop = false;
    // destroyInstance() blocks this thread until the running listing returns, so a second thread
    // has to let it go. It does so after the held listing has seen the cancel, which shows that
    // the stop was requested before the wait ended.
    std::thread releaser([&] {
        releasedAfterStop = waitUntil([&] { return hook.read(hook.sawCancel); });
        hook.release();
    });
    KsFolderCache::destroyInstance();
    // The join comes before releasedAfterStop is read, as the other thread writes it without a
    // lock.
    releaser.join();
    EXPECT_TRUE(releasedAfterStop);
    // One listing went through, the held one. The queued one was never started, or its count would
    // not be zero.
    EXPECT_EQ(hook.read(hook.passed), 1);
    EXPECT_EQ(hook.count(queued), 0);
}

TEST_F(KsFolderCacheTest, DestroyingCancelsASlowListingBetweenEntries)
{
    ListingHook hook;
    KsFolderCache* cache = KsFolderCache::instance();
    FinishedRecorder finished(cache);
    const QString slow = folder("slow");
    hook.slow = slow;
    cache->listAsync(slow, nullptr);
    ASSERT_TRUE(waitUntil([&] { return hook.read(hook.slowEntries) > 0; }));
    // Fetched while the listing runs; after the destruction the pointer could no longer be shown
    // to have referred to a thread.
    QPointer<QThread> thread = hook.read(hook.slowThread);
    ASSERT_FALSE(thread.isNull());

    KsFolderCache::destroyInstance();
    // The listing had most of its entries still to go, and its thread has
    // ended and gone with the cache.
    EXPECT_TRUE(hook.read(hook.slowReturned));
    EXPECT_LT(hook.read(hook.slowEntries), ListingHook::kSlowEntries);
    EXPECT_TRUE(thread.isNull());
    // A finished signal would be waiting in the event queue, so the events are handled first.
    // Without this the count would be zero even if one had been sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0) << "a cancelled listing announces nothing";
}

TEST_F(KsFolderCacheTest, AListingGivenUpIsNotCached)
{
    ListingHook hook;
    KsFolderCache* cache = KsFolderCache::instance();
    const QString top = topWithSub("a.jpg");
    bool images = true;
    // Cancelled from the start, the listing reports neither the subfolder nor the image. The next
    // call must find both: had the empty result been kept, it would return nothing and the read
    // count would be 1, not 2.
    EXPECT_TRUE(cache->list(top, images, [] { return true; }).isEmpty());
    EXPECT_FALSE(images);
    EXPECT_EQ(cache->list(top, images).size(), 1);
    EXPECT_TRUE(images);
    EXPECT_EQ(hook.count(top), 2);
}
