#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsFlagCondition.h"
#include "core/KsMutex.h"
#include "raster/KsQueue.h"
#include "raster/KsTileCacheHdr.h"
#include "raster/KsTileCacheStats.h"
#include "raster/KsTileMemory.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class KsCriticalSectionLocker;
class KsTileFile;
class KsTileWriter;
template <class T>
class KsPool;

// The process-wide store of raster tiles. It owns all tile memory, a
// fixed budget carved into tile-sized blocks at start-up, and spills
// tiles that do not fit to the scratch file through its writer thread.
//
// A raster holds one KsTileCacheHdr per tile, pins it before it touches
// the tile's bytes (they stay at one address while pinned), unpins it
// afterwards (unpinDirty when it changed them) and releases the header,
// holding no pin, when the tile is no longer wanted. Unpinned tiles stay
// resident until their block is needed; a random one among the oldest
// clean tiles gives its block up, and dirty tiles become evictable once
// the writer has written them.
//
// Locks: the cache lock first, then the header pool's or the scratch
// file's lock. A stripe mutex, which serialises the filling of one
// header, is taken only while the cache lock is not held; the cache lock
// may be taken inside it, never the other way round.
class KsTileCache
{
public:
    static constexpr int kStripeCount = 63;
    static constexpr int kMaxWavePending = 48;
    static constexpr int kPinSleepMs = 10;
    // Write-back passes that may fail in a row before a pin that can get
    // memory only from dirty tiles gives up.
    static constexpr int kMaxFailedPasses = 3;
    static constexpr int16_t kReleasedMark = -1;

    KsTileCache();
    ~KsTileCache();
    KsTileCache(const KsTileCache&) = delete;
    KsTileCache& operator=(const KsTileCache&) = delete;

    // The process-wide instance, created on first use.
    static KsTileCache* instance();
    // The process-wide instance, or null while none has been created.
    static KsTileCache* existingInstance();
    // Creates the instance if needed and gives it the budget, clamped to
    // what the machine can hold.
    static void configure(int64_t budget, int32_t tileBytes);
    static void destroyInstance();
    // A budget from the settings brought into [0, three quarters of the
    // physical memory]; physicalBytes 0 means unknown (then 1 GiB at most).
    static int64_t clampBudget(int64_t requested, uint64_t physicalBytes);

    void setMemory(int64_t budget, int32_t tileBytes);
    // Takes the opened scratch file over and starts the writer thread at
    // the lowest priority (tests may keep it stopped and run the passes
    // themselves).
    void setFile(KsTileFile* file, bool startWriter = true);
    // The folder of the scratch file, where other large temporary data of
    // the process goes too; empty while there is no scratch file.
    QString scratchFolder();
    int32_t tileBytes() const { return m_tileBytes; }
    int32_t blockCount() const { return m_memory.blockCount(); }
    void sortScratchBlocks();
    // The memory of the blocks that the next blocks taken will be, as long
    // as no block is given back before: the top of the free list, as many
    // blocks as count(tile bytes) says (at most all free ones), as address
    // ranges with adjacent blocks joined. For faulting that memory in
    // before the tiles that take it are written; the blocks stay free.
    std::vector<std::pair<void*, size_t>> nextFreeMemory(const std::function<int32_t(int32_t tileBytes)>& count);

    KsTileCacheHdr* newHeader();
    void pinTiles(KsTileCacheHdr* const* headers, int count, bool noFill);
    void pinTile(KsTileCacheHdr* header, bool noFill) { pinTiles(&header, 1, noFill); }
    void unpinTiles(KsTileCacheHdr* const* headers, int count);
    void unpinTile(KsTileCacheHdr* header) { unpinTiles(&header, 1); }
    void unpinDirtyTiles(KsTileCacheHdr* const* headers, int count);
    void unpinDirty(KsTileCacheHdr* header) { unpinDirtyTiles(&header, 1); }
    void makeResident(KsTileCacheHdr* header);
    // Whether the tile's bytes are in memory now, read under the lock.
    bool isResident(KsTileCacheHdr* header);
    void releaseHeader(KsTileCacheHdr* header);
    // Asks that the tiles leave memory without being lost: the writer
    // thread writes each one without a scratch copy, and once it is
    // unpinned with its copy on disk its block is given up; a later pin
    // reads it back. The caller never waits for the write. A tile whose
    // write fails stays in memory; a tile read back stays resident as any
    // other. Without a scratch file nothing changes.
    void spillTiles(KsTileCacheHdr* const* headers, int count);
    void spillTile(KsTileCacheHdr* header) { spillTiles(&header, 1); }
    void discardTiles(KsTileCacheHdr* const* headers, int count, bool freeScratch);
    void discardTile(KsTileCacheHdr* header, bool freeScratch) { discardTiles(&header, 1, freeScratch); }
    KsTileCacheStats statistics();

    // One pass of the writer: 1 when no work was needed, 0 otherwise.
    int writeBackStep();
    void logWriteFailure(const QString& message, const std::vector<int32_t>& blocks);

    // The figures the writer works with.
    static int reserveMiB(float bytesPerSecond);
    static int32_t writeTarget(int32_t blocks, int32_t reserveTiles);
    static int32_t batchSize(int32_t blocks);
    static int32_t dirtyWakeThreshold(int32_t blocks);
    static QString writeFailureDetail(int64_t fileSize, int64_t freeBytes, int32_t tileBytes, const std::vector<int32_t>& blocks);
    static int stripeOf(const KsTileCacheHdr* header);

    float writeSpeed() const { return m_writeSpeed.load(); }
    // Counts for tests and statistics, each read under the lock.
    int32_t freeBlockCount();
    int32_t cleanCount();
    int32_t dirtyCount();
    // Tiles waiting for the writer to spill them.
    int32_t spillCount();
    bool writerFlag();
    int32_t headersIssued();

private:
    struct PinScratch;
    using Sorted = std::vector<std::pair<int32_t, KsTileCacheHdr*>>;

    void waitForBlocks(const std::vector<KsTileCacheHdr*>& distinct, KsCriticalSectionLocker& locker);
    bool mayWaitForBlocks();
    KsMemoryBlock* takeMemoryBlock();
    bool fillTile(KsTileCacheHdr* header, KsMemoryBlock* block, bool noFill, KsCriticalSectionLocker& locker, QString& failure);
    void unpinLocked(KsTileCacheHdr* const* headers, int count, KsCriticalSectionLocker& locker);
    void freeHeader(KsTileCacheHdr* header);

    bool spillStep();
    Sorted pickForWriting(KsQueue<KsTileCacheHdr>& queue, int32_t batch);
    void writePicked(Sorted& picked, int32_t batch, KsCriticalSectionLocker& locker);
    void parkUnpinned(KsTileCacheHdr* header);
    void wakeWriter(KsCriticalSectionLocker& locker);
    void dropBlock(KsTileCacheHdr* header);
    bool allocateScratchBlocks(Sorted& picked, KsCriticalSectionLocker& locker, QString& failure);
    bool writeWaves(const Sorted& sorted, KsCriticalSectionLocker& locker, QString& failure);
    void handBack(const Sorted& sorted, bool failed, int32_t batch, KsCriticalSectionLocker& locker);
    void logLimited(int& counter, const QString& message);

    KsTileMemory m_memory;
    int32_t m_tileBytes = 0;
    KsTileFile* m_file = nullptr;
    KsCriticalSection m_lock;
    KsFlagCondition m_writerFlag;
    KsMutex m_stripes[kStripeCount];
    KsQueue<KsTileCacheHdr> m_clean;
    KsQueue<KsTileCacheHdr> m_dirty;
    KsQueue<KsTileCacheHdr> m_spill;
    std::vector<KsMemoryBlock*> m_free;
    std::unique_ptr<KsTileWriter> m_writer;
    std::atomic<float> m_writeSpeed{1e8f};

    int32_t m_headersIssued = 0;
    int m_failedPasses = 0;
    QString m_lastWriteFailure;
    int m_allocFailureLogs = 0;
    int m_writeFailureLogs = 0;
};

// The process-wide tile cache.
KsTileCache* ksTileCache();

// The pool the tile headers come from, created on first use and deleted by
// the clean-up registry at quit.
KsPool<KsTileCacheHdr>& ksTileHeaderPool();
