/*
 * Registers one function-local static profiler, built on the first call, with KsProfilerServices.
 */
#include "profiler/KsProfilerInstaller.h"

#include "profiler/KsProfiler.h"

void ksInstallProfiler()
{
    static KsProfiler profiler;
    KsProfilerServices::install(&profiler);
}
