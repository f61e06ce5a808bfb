/*
 * Keeps the installed profiler in an atomic pointer, so installing and reading may happen on
 * different threads.
 */
#include "editor/KsProfilerInterface.h"

#include <atomic>

namespace {

std::atomic<KsProfilerInterface*> g_profiler{nullptr};

} // namespace

void KsProfilerInterface::install(KsProfilerInterface* profiler)
{
    g_profiler.store(profiler);
}

KsProfilerInterface* KsProfilerInterface::installed()
{
    return g_profiler.load();
}
