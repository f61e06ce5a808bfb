/*
 * Checks how the browser cache frees disk space: the target taken from a limit, the batches of a
 * pass, the files it may touch, and what starts or ends it. The tests write leaf folders straight
 * to disk so that open counts them, then either call reclaimSpace on their own thread or lower the
 * limit and wait for the cache to run a pass by itself. Outcomes are read from the accounted size,
 * the pass counter and the log.
 */
#include "BrowserCacheFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <thread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// The folder is made first because QFile creates none. A failed assertion leaves only this helper,
// so the calling test goes on without the file.
void writeFile(const QString& path, int64_t length)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(int(length), 'x'));
}

// Waits up to ten seconds for the condition.
template <class F>
bool eventually(F condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        QThread::msleep(10);
    }
    return condition();
}

} // namespace

class KsBrowserCacheReclaimTest : public BrowserCacheFixture
{
protected:
    // Files of the given length in count leaf folders, count files each,
    // accounted through a fresh recount at open.
    void fillLeaves(int leaves, int files, int64_t length)
    {
        for (int i = 0; i < leaves; ++i) {
            // Two digits and 38 more have the shape of a folder key, so the cache counts the leaf
            // as its own. Leaf 4 lies in 01/, its number padded with zeros, and i % 3 spreads the
            // leaves over three parents.
            const QString leaf = QStringLiteral("%1/browser_cache/%2/%3/160")
                                     .arg(m_appData)
                                     .arg(i % 3, 2, 10, QChar('0'))
                                     .arg(i, 38, 10, QChar('0'));
            for (int j = 0; j < files; ++j)
                writeFile(QStringLiteral("%1/f%2.thumb").arg(leaf).arg(j), length);
        }
    }
    std::atomic<bool> m_stop{false};
};

TEST_F(KsBrowserCacheReclaimTest, Targets)
{
    // The rows fit a limit lowered by a tenth, or by 100,000,000 where that is less: 512,000,000
    // gives up 51,200,000, but 2,000,000,000 gives up 100,000,000 and not 200,000,000. At
    // 1,000,000,000 both amounts are equal.
    const int64_t rows[][2] = {{512000000, 460800000},
                               {2000000000, 1900000000},
                               {50000000, 45000000},
                               {1000000000, 900000000}};
    for (const auto& row : rows)
        EXPECT_EQ(KsBrowserCache::reclaimTarget(row[0]), row[1]) << row[0];
}

TEST_F(KsBrowserCacheReclaimTest, TwelveLeavesTakeAtMostSevenBatches)
{
    fillLeaves(12, 4, 1000);
    m_cache.setDiskCacheSize(1000000000);
    m_cache.open(m_appData);
    EXPECT_EQ(m_cache.listEntryDirs(m_stop).size(), 12);
    // The 48,000 bytes lie far below the limit, so it is the explicit target of 0 that makes the
    // pass delete. The counter rises once for the whole pass, however many batches it takes.
    m_cache.reclaimSpace(0, m_stop);
    EXPECT_LE(m_cache.lastReclaimBatches(), 7);
    EXPECT_GE(m_cache.lastReclaimBatches(), 1);
    EXPECT_EQ(m_cache.reclaimCounter(), 1u);
    EXPECT_EQ(m_cache.accountedSize(), KsBrowserCache::computeDiskSize(m_appData + "/browser_cache"));
    EXPECT_TRUE(log().contains("Reclaiming space..."));
    EXPECT_TRUE(log().contains("Browser disk cache shrunk to"));
}

TEST_F(KsBrowserCacheReclaimTest, ABatchStopsAtATenthWithTheCrossingFileWhole)
{
    // Five leaves, so that a batch takes each once; one of them holds
    // 1,000,000 bytes: ten files of 30,000 and one of 700,000.
    for (int i = 1; i < 5; ++i)
        QDir().mkpath(m_appData + "/browser_cache/ab/" + QString(38, char('0' + i)) + "/props");
    const QString leaf = m_appData + "/browser_cache/ab/" + QString(38, 'c') + "/props";
    for (int i = 0; i < 10; ++i)
        writeFile(QStringLiteral("%1/r%2.props").arg(leaf).arg(i), 30000);
    writeFile(leaf + "/big.props", 700000);
    m_cache.setDiskCacheSize(2000000000);
    m_cache.open(m_appData);
    ASSERT_EQ(m_cache.accountedSize(), 1000000);
    // Target 999,999 ends the pass after the first batch.
    m_cache.reclaimSpace(999999, m_stop);
    // Three small files reach only 90,000 of the required 100,000, so a fourth goes too. If the
    // big file crosses the tenth, zero to three small ones went before it: 700,000 to 790,000 in
    // steps of 30,000, which all leave 10,000 modulo 30,000.
    const int64_t deleted = 1000000 - m_cache.accountedSize();
    EXPECT_GE(deleted, 100000);
    // Either four small files (120,000) or the big one whole, with the
    // small ones before it.
    EXPECT_TRUE(deleted == 120000 || (deleted >= 700000 && deleted <= 790000 && deleted % 30000 == 10000))
        << deleted;
    EXPECT_EQ(m_cache.accountedSize(), KsBrowserCache::computeDiskSize(m_appData + "/browser_cache"));
}

TEST_F(KsBrowserCacheReclaimTest, ForeignAndTemporaryFilesAreNeverDeletedNorCounted)
{
    fillLeaves(3, 2, 500);
    const QString leaf = QFileInfo(m_appData + "/browser_cache/00/" + QString(38, '0') + "/160/x").path();
    writeFile(leaf + "/keep.jpg", 100000);
    m_cache.setDiskCacheSize(1000000000);
    m_cache.open(m_appData);
    // A temporary file of a living writer, made after the open's sweep.
    writeFile(leaf + "/fresh.thumb.part", 100000);
    EXPECT_EQ(m_cache.accountedSize(), 3 * 2 * 500);
    m_cache.reclaimSpace(0, m_stop);
    EXPECT_TRUE(QFile::exists(leaf + "/keep.jpg"));
    EXPECT_TRUE(QFile::exists(leaf + "/fresh.thumb.part"));
    EXPECT_EQ(m_cache.accountedSize(), 0);
    EXPECT_TRUE(QFile::exists(rootFile()));
}

TEST_F(KsBrowserCacheReclaimTest, LoweringTheLimitStartsAPassRaisingDoesNot)
{
    fillLeaves(5, 4, 1000);
    m_cache.setDiskCacheSize(1000000);
    m_cache.open(m_appData);
    const int64_t size = m_cache.accountedSize();
    m_cache.setDiskCacheSize(2000000);
    // Nothing signals that a pass did not start, so the test gives an unwanted one 200 ms to show
    // itself.
    QThread::msleep(200);
    EXPECT_EQ(m_cache.accountedSize(), size);
    EXPECT_EQ(m_cache.reclaimCounter(), 0u);
    // Half of the 20,000 stored bytes is a limit already exceeded, so the cache starts a pass on
    // its own and the test has to poll for the result.
    m_cache.setDiskCacheSize(size / 2);
    EXPECT_TRUE(eventually([&] { return m_cache.reclaimCounter() == 1u && m_cache.accountedSize() < size; }));
    EXPECT_EQ(QSettings().value("browser/disk_cache/size").toLongLong(), size / 2);
}

TEST_F(KsBrowserCacheReclaimTest, CloseDuringAPassEndsItBeforeTheNextDeletion)
{
    fillLeaves(5, 4, 1000);
    m_cache.setDiskCacheSize(1000000);
    m_cache.open(m_appData);
    std::mutex mutex;
    std::condition_variable cv;
    int deletions = 0;
    bool release = false;
    // Called in the pass before a file is deleted, and holds it there until release is set. The
    // locals are captured by reference, so the pass must end before the test returns.
    KsBrowserCache::setReclaimDeletionHook([&] {
        std::unique_lock<std::mutex> lock(mutex);
        ++deletions;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    const int64_t size = m_cache.accountedSize();
    m_cache.setDiskCacheSize(100);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return deletions > 0; }));
    }
    // close() waits for the pass that the hook is holding, so another thread must release it. The
    // 100 ms let close() ask for the stop first; released earlier, the pass could go on deleting.
    std::thread releaser([&] {
        QThread::msleep(100);
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        cv.notify_all();
    });
    m_cache.close();
    releaser.join();
    EXPECT_EQ(deletions, 1);
    // An unchanged size shows that even the file announced to the hook was kept.
    EXPECT_EQ(m_cache.accountedSize(), size);
    EXPECT_FALSE(log().contains("Browser disk cache shrunk to"));
}
