// Before the test program's main returns, the threads that its tests leave
// behind are stopped and awaited: the folder cache's listing threads (the
// editor's folder strip lists folders as images open) and the global work
// pool's threads. None of them may still run while the program's exit
// destroys the statics they read.

#include "browser/KsFolderCache.h"
#include "core/KsWorkPool.h"

#include <gtest/gtest.h>

namespace {

class StopBackgroundThreads : public ::testing::Environment
{
public:
    void TearDown() override
    {
        KsFolderCache::destroyInstance();
        KsWorkPool::instance()->stop();
    }
};

[[maybe_unused]] ::testing::Environment* const g_stopBackgroundThreads =
    ::testing::AddGlobalTestEnvironment(new StopBackgroundThreads);

} // namespace
