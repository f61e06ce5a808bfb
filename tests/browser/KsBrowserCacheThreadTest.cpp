#include "browser/KsBrowserCacheThread.h"

#include "BrowserWorkSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The threads of this process that carry the cache thread's name.
int cacheThreadCount()
{
    int count = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "BrowserCacheThr")
            ++count;
    }
    return count;
}

} // namespace

// start returns only once the new thread runs its own code (its name is
// the first thing it sets), so nothing of its start-up is still under way
// when the cache has opened; the thread is gone once stopped. The kernel
// takes a task's entry out of /proc a little after it wakes the joiner,
// so the test waits for the entry to go.
TEST(KsBrowserCacheThreadTest, StartReturnsOnceTheThreadRunsAndStopEndsIt)
{
    const int before = cacheThreadCount();
    for (int i = 0; i < 20; ++i) {
        KsBrowserCacheThread thread(nullptr);
        thread.start();
        EXPECT_EQ(cacheThreadCount(), before + 1) << "start " << i;
        thread.stop();
        thread.wait();
        EXPECT_TRUE(waitUntil([&] { return cacheThreadCount() == before; }, 30000))
            << "stop " << i << ": " << cacheThreadCount() << " threads, " << before << " before";
    }
}
