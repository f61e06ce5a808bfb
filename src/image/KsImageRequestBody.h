#pragma once

#include "core/KsRefPtr.h"
#include "core/KsWorkRequestBody.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class KsRenderQueue;

// What the image-level requests of the render queue share: the raster and
// level they work on, the tile requests they spread into, their progress
// count, and a wait that ends when the request finishes, fails or is
// cancelled. Requests are never merged: each submission is its own work.
class KsImageRequestBody : public KsWorkRequestBody
{
public:
    enum State { Pending = 0, Finished = 1, Cancelled = 2 };

    KsImageRequestBody();
    ~KsImageRequestBody() override;

    // The raster whose level the request works on, and the quality its
    // tiles must reach.
    void setRaster(KsRaster* raster, int32_t level, int32_t requiredQuality = 3);
    KsRaster* raster() const { return m_raster.get(); }
    int32_t level() const { return m_level; }
    int32_t requiredQuality() const { return m_requiredQuality; }

    bool equals(const KsWorkRequestBody& other) const override;
    uint32_t hash() const override;
    // One more tile finished: the progress in percent goes to the queue.
    void partCompleted() override;
    void onCancelled() override;

    int32_t tileTotal() const { return m_tileTotal; }
    int32_t finishedTiles() const { return m_finishedTiles.load(); }
    State state() const;
    // Waits until the request has finished, failed or been cancelled, or
    // until timeoutMs have passed (negative: no limit); returns the state.
    State waitForFinished(int timeoutMs = -1);

protected:
    // One tile request per tile of the level that needs computing, the
    // last row first and within a row the last column first.
    void expandIntoTiles(KsWorkRequestList& prerequisites);
    void markFinished();
    KsRenderQueue* renderQueue() const;

private:
    void setState(State state);

    KsRefPtr<KsImageCore> m_image;
    KsRefPtr<KsRaster> m_raster;
    int32_t m_level = 0;
    int32_t m_requiredQuality = 3;
    int32_t m_tileTotal = 0;
    std::atomic<int32_t> m_finishedTiles{0};
    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    State m_state = Pending;
};
