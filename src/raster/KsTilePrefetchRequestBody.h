#pragma once

#include "core/KsRefPtr.h"
#include "raster/KsRasterPrefetchRequestBody.h"
#include "raster/KsTileConsumers.h"

// One tile of an image-level request (prefetching a level, rendering it):
// a raster prefetch request that is never merged with another, has no
// prerequisites of its own and tells its parent when its tile is done.
class KsTilePrefetchRequestBody : public KsRasterPrefetchRequestBody
{
public:
    KsTilePrefetchRequestBody();
    ~KsTilePrefetchRequestBody() override;

    bool equals(const KsWorkRequestBody& other) const override;
    uint32_t hash() const override;
    void expand(KsWorkRequestList& prerequisites) override;
    // Computes the tile and, only when that succeeded, tells the parent
    // (partCompleted). A cancelled or aborted tile returns false, so that
    // it never counts as finished.
    bool execute() override;

    KsWorkRequestBody* parent() const { return m_parent.get(); }
    // Must be set before the request runs.
    void setParent(KsWorkRequestBody* parent) { m_parent = parent; }
    // The one-shot prefetch's record of who still reads which tile; told
    // when this tile is done. Must be set before the request runs.
    void setConsumers(KsTileConsumers* consumers) { m_consumers = consumers; }

private:
    KsRefPtr<KsWorkRequestBody> m_parent;
    KsRefPtr<KsTileConsumers> m_consumers;
};
