#pragma once

#include "core/KsRefPtr.h"
#include "core/KsWorkRequestBody.h"
#include "image/document/KsImage.h"
#include "raster/KsRaster.h"
#include "raster/KsTileConsumers.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class KsReadLocker;
class KsRenderQueue;

// What the whole-image requests of the render queue share: the image and
// the wanted size (which choose the pyramid level of the top raster of the
// image's active layer), the tile quality to reach, the tile requests they
// spread into, their progress count, and a wait that ends when the request
// finishes, fails or is cancelled. Requests are never merged: each
// submission is its own work, and the family number is its hash.
class KsImageRequestBody : public KsWorkRequestBody
{
public:
    enum State { Pending = 0, Finished = 1, Cancelled = 2 };

    ~KsImageRequestBody() override;

    // Keeps a counted reference to the image.
    void setImage(const KsImageRef& image) { m_image = image; }
    const KsImageRef& image() const { return m_image; }
    void setSize(int32_t size) { m_size = size; }
    int32_t size() const { return m_size; }
    void setQuality(int32_t quality) { m_quality = quality; }
    int32_t quality() const { return m_quality; }
    // A one-shot prefetch (a render to a file): below the top raster it
    // makes only the tiles that the tiles it makes above read, and releases
    // each once every tile computed from it is done, so that the whole
    // chain is never held at once. Tiles that were valid before are kept.
    // Off by default.
    void setReleasesSources(bool on) { m_releasesSources = on; }
    bool releasesSources() const { return m_releasesSources; }

    int32_t familyNumber() const { return m_family; }
    // The level the expansion chose; -1 before it ran.
    int32_t level() const { return m_level; }

    bool equals(const KsWorkRequestBody& other) const override;
    uint32_t hash() const override;
    // One more tile finished: the progress in percent goes to the queue.
    void partCompleted() override;
    void onCancelled() override;

    int32_t tileTotal() const { return m_count; }
    int32_t finishedTiles() const { return m_done.load(); }
    State state() const;
    // Waits until the request has finished, failed or been cancelled, or
    // until timeoutMs have passed (negative: no limit); returns the state.
    State waitForFinished(int timeoutMs = -1);

    // The smallest level of the raster whose width or height reaches the
    // size; level 0 when none does.
    static int32_t chooseLevel(const KsRaster& raster, int32_t size);

protected:
    // family: the next value of the concrete class's own counter.
    KsImageRequestBody(int32_t kind, int32_t family);

    // Throws KsEx naming the class when no image is set.
    void requireImage(const char* className) const;
    // Starts an expansion: the top raster of the image's active layer and
    // its level for the size (level() from now on); the counters start
    // again at 0. Throws KsEx when the image has nothing to render.
    KsRaster* beginExpansion(KsReadLocker& locker, const char* className);
    // One tile prefetch request per tile that needs computing, the last
    // row and column first, from the raster down its chain of sources
    // until a raster that keeps no tiles or has nothing missing; sequence
    // keys and the count go on from where they are.
    void expandPrefetch(KsRaster* raster, int32_t level, KsWorkRequestList& prerequisites, KsReadLocker& locker);
    // One more sub-request: its sequence key for the reverse-order walks.
    int32_t nextKey() { return m_key++; }
    void countTile() { ++m_count; }
    void markFinished();
    KsRenderQueue* renderQueue() const;

private:
    void setState(State state);
    // Appends the prefetch requests of one level of one raster (the
    // consumerLevel-th of the chain), entering them in the readers' record
    // when there is one; false when none was needed.
    bool prefetchLevel(KsRaster* raster, int32_t level, KsTileConsumers* consumers, int consumerLevel,
                       KsWorkRequestList& prerequisites, KsReadLocker& locker);

    // Ends the rasters' reports to the readers' record, if there is one.
    void detachConsumers();

    // The readers' record of a releasing prefetch from its expansion to its
    // end; null otherwise. Guarded by m_stateMutex after the expansion.
    KsRefPtr<KsTileConsumers> m_consumers;
    KsImageRef m_image;
    int32_t m_size = 0;
    int32_t m_quality = 3;
    bool m_releasesSources = false;
    const int32_t m_family;
    int32_t m_level = -1;
    int32_t m_count = 0;
    int32_t m_key = 0;
    std::atomic<int32_t> m_done{0};
    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    State m_state = Pending;
};
