#pragma once

#include "pixel/KsRowKernelTable.h"

#include <atomic>

// The vector bodies the dispatching kernels run: null for the scalar path.
// Chosen once from the processor flags before the first kernel call; only
// ksSetKernelPath (tests, benchmarks) changes it afterwards.
struct KsKernelDispatch
{
    std::atomic<const KsRowKernelTable*> table{nullptr};
    std::atomic<int> path{0};

    static KsKernelDispatch& instance();
};

inline const KsRowKernelTable* ksActiveRowKernels()
{
    return KsKernelDispatch::instance().table.load(std::memory_order_relaxed);
}
