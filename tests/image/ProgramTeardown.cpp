// Before the test program's main returns, the global work pool's threads,
// which the viewports and renders of its tests use, are stopped and
// awaited: none of them may still run while the program's exit destroys
// the statics they read.

#include "core/KsWorkPool.h"

#include <gtest/gtest.h>

namespace {

class StopBackgroundThreads : public ::testing::Environment
{
public:
    void TearDown() override { KsWorkPool::instance()->stop(); }
};

[[maybe_unused]] ::testing::Environment* const g_stopBackgroundThreads =
    ::testing::AddGlobalTestEnvironment(new StopBackgroundThreads);

} // namespace
