/*
 * Picks the best kernel path the processor supports on first use and holds it in one shared
 * object, as a table pointer and a path number. ksSetKernelPath replaces both later, but cannot go
 * above that best path.
 */
#include "pixel/KsKernelDispatch.h"

#include "pixel/KsRowKernels.h"

#include "core/KsProcessorInfo.h"

namespace {

bool processorHasSse2() { return ksCpuFeatures().sse2; }
bool processorHasAvx2() { return ksCpuFeatures().avx2; }

const KsRowKernelTable* tableFor(KsKernelPath path)
{
    switch (path) {
    case KsKernelPath::Avx2:
        return &ksAvx2RowKernels();
    case KsKernelPath::Sse2:
        return &ksSse2RowKernels();
    case KsKernelPath::Scalar:
        break;
    }
    return nullptr;
}

void apply(KsKernelDispatch& d, KsKernelPath path)
{
    // The two fields are stored independently, so change the path only while no other thread is
    // running kernels.
    d.table.store(tableFor(path), std::memory_order_relaxed);
    d.path.store(static_cast<int>(path), std::memory_order_relaxed);
}

} // namespace

KsKernelDispatch& KsKernelDispatch::instance()
{
    // The static initialiser runs once even when threads race to it. The object is never deleted,
    // so it stays usable during program exit.
    static KsKernelDispatch* dispatch = [] {
        auto* d = new KsKernelDispatch;
        apply(*d, ksBestKernelPath());
        return d;
    }();
    return *dispatch;
}

KsKernelPath ksBestKernelPath()
{
    if (processorHasAvx2())
        return KsKernelPath::Avx2;
    return processorHasSse2() ? KsKernelPath::Sse2 : KsKernelPath::Scalar;
}

KsKernelPath ksKernelPath()
{
    return static_cast<KsKernelPath>(KsKernelDispatch::instance().path.load(std::memory_order_relaxed));
}

void ksSetKernelPath(KsKernelPath path)
{
    const KsKernelPath best = ksBestKernelPath();
    // Relies on the enumerators rising from Scalar through Sse2 to Avx2: asking for Avx2 where
    // only SSE2 exists gives Sse2.
    if (static_cast<int>(path) > static_cast<int>(best))
        path = best;
    apply(KsKernelDispatch::instance(), path);
}
