#include "raster/KsTileCache.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsPool.h"
#include "core/KsTimer.h"
#include "io/KsAsyncRecord.h"
#include "numerics/KsMath.h"
#include "platform/KsOsSystem.h"
#include "raster/KsMemoryBlock.h"
#include "raster/KsTileFile.h"
#include "raster/KsTileWriter.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_instanceMutex;
std::atomic<KsTileCache*> g_instance{nullptr};

const int kMaxFailureLogs = 50;
const int64_t kMiB = 1024 * 1024;

} // namespace

// Per-thread lists of one pin call, so that pinning allocates nothing once
// they have grown.
struct KsTileCache::PinScratch
{
    std::vector<KsTileCacheHdr*> distinct;
    std::vector<KsTileCacheHdr*> fill;
    std::vector<KsMemoryBlock*> blocks;
};

KsPool<KsTileCacheHdr>& ksTileHeaderPool()
{
    static KsPool<KsTileCacheHdr>* pool = new KsPool<KsTileCacheHdr>(true);
    return *pool;
}

KsTileCache* ksTileCache()
{
    return KsTileCache::instance();
}

KsTileCache* KsTileCache::instance()
{
    KsTileCache* cache = g_instance.load(std::memory_order_acquire);
    if (cache)
        return cache;
    std::lock_guard<std::mutex> locker(g_instanceMutex);
    cache = g_instance.load(std::memory_order_relaxed);
    if (!cache) {
        cache = new KsTileCache;
        g_instance.store(cache, std::memory_order_release);
    }
    return cache;
}

void KsTileCache::configure(int64_t budget, int32_t tileBytes)
{
    const int64_t clamped = clampBudget(budget, KsOsSystem::totalMemoryBytes());
    if (clamped != budget) {
        KsMessageLog::warning(QStringLiteral("Image cache of %1 megabytes reduced to %2 megabytes, what this machine can hold")
                                  .arg(budget / kMiB)
                                  .arg(clamped / kMiB));
    }
    instance()->setMemory(clamped, tileBytes);
}

void KsTileCache::destroyInstance()
{
    std::lock_guard<std::mutex> locker(g_instanceMutex);
    delete g_instance.exchange(nullptr);
}

int64_t KsTileCache::clampBudget(int64_t requested, uint64_t physicalBytes)
{
    if (requested <= 0)
        return 0;
    const uint64_t limit = physicalBytes > 0 ? physicalBytes / 4 * 3 : static_cast<uint64_t>(1024 * kMiB);
    return static_cast<uint64_t>(requested) > limit ? static_cast<int64_t>(limit) : requested;
}

KsTileCache::KsTileCache()
    : m_writerFlag(&m_lock, true, false)
    , m_writer(new KsTileWriter(this))
{
}

KsTileCache::~KsTileCache()
{
    try {
        m_writer->stop();
        {
            KsCriticalSectionLocker locker(m_lock);
            m_writerFlag.set(true, locker);
        }
        if (!m_writer->wait())
            KsMessageLog::warning(QStringLiteral("Messy shutdown in tile cache."));
        // The writer read this pointer under the lock; taking it out under
        // the lock too orders its end before the writer's last read also for
        // the thread checker, which does not see inside QThread::wait.
        std::unique_ptr<KsTileWriter> writer;
        {
            KsCriticalSectionLocker locker(m_lock);
            writer = std::move(m_writer);
        }
        writer.reset();
    } catch (...) {
        KsMessageLog::warning(QStringLiteral("Messy shutdown in tile cache."));
    }
    if (m_file) {
        try {
            // At the process's end the file's blocks are freed while the
            // rest of the process ends.
            if (KsTileMemory::regionsLeftToProcessEnd())
                m_file->closeInBackground();
            else
                m_file->close();
        } catch (...) {
            KsMessageLog::error(QStringLiteral("Exception while closing tile cache file"));
        }
        delete m_file;
        m_file = nullptr;
    }
}

void KsTileCache::setMemory(int64_t budget, int32_t tileBytes)
{
    if (tileBytes <= 0 || tileBytes > KsTileMemory::kRegionBytes || tileBytes % 4096 != 0)
        throw KsEx(QStringLiteral("KsTileCache::setMemory: Invalid tile size %1").arg(tileBytes));
    KsCriticalSectionLocker locker(m_lock);
    if (m_headersIssued > 0)
        throw KsEx("KsTileCache::setMemory: Tiles are in use");
    m_tileBytes = tileBytes;
    m_free.clear();
    m_memory.setup(budget, tileBytes);
    const int32_t blocks = m_memory.blockCount();
    m_free.reserve(static_cast<size_t>(blocks));
    for (int32_t i = 0; i < blocks; ++i)
        m_free.push_back(m_memory.block(i));
    m_clean.reserve(static_cast<uint32_t>(blocks));
    m_dirty.reserve(static_cast<uint32_t>(blocks));
    m_spill.reserve(static_cast<uint32_t>(blocks));
}

void KsTileCache::setFile(KsTileFile* file, bool startWriter)
{
    {
        KsCriticalSectionLocker locker(m_lock);
        if (m_file)
            throw KsEx("KsTileCache::setFile: The scratch file is set already");
        m_file = file;
    }
    if (startWriter)
        m_writer->start(QThread::LowestPriority);
}

QString KsTileCache::scratchFolder()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_file ? QFileInfo(m_file->fileName()).absolutePath() : QString();
}

KsTileCache* KsTileCache::existingInstance()
{
    return g_instance.load(std::memory_order_acquire);
}

std::vector<std::pair<void*, size_t>> KsTileCache::nextFreeMemory(const std::function<int32_t(int32_t tileBytes)>& count)
{
    std::vector<std::pair<void*, size_t>> ranges;
    KsCriticalSectionLocker locker(m_lock);
    const size_t size = m_free.size();
    const size_t taken = std::min(size, static_cast<size_t>(std::max(count(m_tileBytes), 0)));
    for (size_t i = 0; i < taken; ++i) {
        const KsMemoryBlock* block = m_free[size - 1 - i];
        char* data = static_cast<char*>(block->data());
        if (!ranges.empty()) {
            std::pair<void*, size_t>& last = ranges.back();
            char* start = static_cast<char*>(last.first);
            if (data + block->size == start) {
                last.first = data;
                last.second += block->size;
                continue;
            }
            if (start + last.second == data) {
                last.second += block->size;
                continue;
            }
        }
        ranges.emplace_back(data, size_t(block->size));
    }
    return ranges;
}

void KsTileCache::sortScratchBlocks()
{
    KsCriticalSectionLocker locker(m_lock);
    if (m_file)
        m_file->sortFreeList();
}

KsTileCacheHdr* KsTileCache::newHeader()
{
    KsTileCacheHdr* header = ksTileHeaderPool().take();
    header->queue = nullptr;
    header->slot = 0;
    header->block = nullptr;
    header->scratchBlock = -1;
    header->shareCount = 0;
    header->flags = 0;
    header->pins = 0;
    KsCriticalSectionLocker locker(m_lock);
    ++m_headersIssued;
    return header;
}

// --- Pinning ---------------------------------------------------------------

void KsTileCache::pinTiles(KsTileCacheHdr* const* headers, int count, bool noFill)
{
    thread_local PinScratch scratch;
    std::vector<KsTileCacheHdr*>& distinct = scratch.distinct;
    distinct.clear();
    for (int i = 0; i < count; ++i) {
        if (headers[i])
            distinct.push_back(headers[i]);
    }
    if (distinct.empty())
        return;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    KsCriticalSectionLocker locker(m_lock);
    if (static_cast<int64_t>(distinct.size()) > blockCount()) {
        throw KsEx(QStringLiteral("KsTileCache::pinTiles: %1 tiles requested at once, but the cache has only %2 memory blocks")
                       .arg(distinct.size())
                       .arg(blockCount()));
    }
    waitForBlocks(distinct, locker);

    for (int i = 0; i < count; ++i) {
        KsTileCacheHdr* header = headers[i];
        if (header && ++header->pins == 1 && header->queue)
            header->queue->remove(header);
    }
    scratch.fill.clear();
    scratch.blocks.clear();
    for (KsTileCacheHdr* header : distinct) {
        if (!header->block) {
            scratch.fill.push_back(header);
            scratch.blocks.push_back(takeMemoryBlock());
        }
    }
    QString failure;
    for (size_t k = 0; k < scratch.fill.size(); ++k) {
        if (fillTile(scratch.fill[k], scratch.blocks[k], noFill, locker, failure))
            continue;
        // The blocks not yet used go back, and so do this call's pins: a
        // failed pin leaves nothing pinned and no block lost, and a later
        // pin tries the read again.
        for (size_t j = k + 1; j < scratch.blocks.size(); ++j)
            m_free.push_back(scratch.blocks[j]);
        unpinLocked(headers, count, locker);
        throw KsEx(failure);
    }
}

// Returns, with the lock held, once this call's headers can all get a
// block at once; while it waits it holds none, so that pins cannot wait for
// each other. It waits only while some block can still come free.
void KsTileCache::waitForBlocks(const std::vector<KsTileCacheHdr*>& distinct, KsCriticalSectionLocker& locker)
{
    for (;;) {
        int32_t needed = 0;
        int32_t ownClean = 0;
        for (const KsTileCacheHdr* header : distinct) {
            if (!header->block)
                ++needed;
            else if (header->queue == &m_clean)
                ++ownClean;
        }
        if (needed <= static_cast<int32_t>(m_free.size()) + m_clean.count() - ownClean)
            return;
        if (!mayWaitForBlocks()) {
            QString text = QStringLiteral("KsTileCache::pinTiles: No memory block can become free for %1 tiles").arg(needed);
            if (!m_lastWriteFailure.isEmpty() && m_dirty.count() > 0)
                text += QStringLiteral(": %1").arg(m_lastWriteFailure);
            throw KsEx(text);
        }
        wakeWriter(locker);
        locker.unlock();
        QThread::msleep(kPinSleepMs);
        locker.relock(&m_lock);
    }
}

// True while a block can still come free: another pin (or a write, or a
// fill) holds one, or the writer can still clean a dirty tile.
bool KsTileCache::mayWaitForBlocks()
{
    const int32_t queued = m_dirty.count() + m_spill.count();
    const int32_t held = blockCount() - static_cast<int32_t>(m_free.size()) - m_clean.count() - queued;
    if (held > 0)
        return true;
    const bool writerWorks = m_file && m_writer->isRunning() && !m_writer->isStopping();
    return queued > 0 && writerWorks && m_failedPasses < kMaxFailedPasses;
}

// A free block, else the block of a random one of the oldest clean tiles.
// The caller has made sure that there is one.
KsMemoryBlock* KsTileCache::takeMemoryBlock()
{
    if (!m_free.empty()) {
        KsMemoryBlock* block = m_free.back();
        m_free.pop_back();
        return block;
    }
    KsTileCacheHdr* victim = m_clean.takeRandomOld(35);
    KsMemoryBlock* block = victim->block;
    victim->block = nullptr;
    return block;
}

// Fills the header into the block under its stripe, unless another thread
// has filled it meanwhile. The lock is held on entry and on return. False,
// with the block given back, when the scratch read failed.
bool KsTileCache::fillTile(KsTileCacheHdr* header, KsMemoryBlock* block, bool noFill, KsCriticalSectionLocker& locker, QString& failure)
{
    locker.unlock();
    KsMutex& stripe = m_stripes[stripeOf(header)];
    stripe.lock();
    locker.relock(&m_lock);
    if (header->block) {
        m_free.push_back(block);
        locker.unlock();
        stripe.unlock();
        locker.relock(&m_lock);
        return true;
    }
    const int32_t scratchBlock = header->scratchBlock;
    const bool onDisk = (header->flags & KsTileCacheHdr::OnDisk) && scratchBlock >= 0;
    KsTileFile* file = m_file;
    locker.unlock();

    bool ok = true;
    if (!noFill) {
        if (onDisk && file) {
            try {
                file->readBlock(scratchBlock, block->data());
            } catch (const KsEx& e) {
                ok = false;
                failure = e.message();
            } catch (...) {
                ok = false;
                failure = QStringLiteral("Couldn't read from scratch file");
            }
        } else {
            std::memset(block->data(), 0, static_cast<size_t>(m_tileBytes));
        }
    }

    locker.relock(&m_lock);
    if (ok) {
        // Discarded while it was read: its scratch block may already hold
        // another tile, and the tile was promised to come back as zeros.
        const bool stillOnDisk = (header->flags & KsTileCacheHdr::OnDisk) && header->scratchBlock == scratchBlock;
        if (!noFill && onDisk && !stillOnDisk)
            std::memset(block->data(), 0, static_cast<size_t>(m_tileBytes));
        header->block = block;
        // A request to spill is met once: a tile that comes back stays.
        header->flags &= ~(KsTileCacheHdr::Dirty | KsTileCacheHdr::SpillWanted);
    } else {
        m_free.push_back(block);
    }
    locker.unlock();
    stripe.unlock();
    locker.relock(&m_lock);
    return ok;
}

void KsTileCache::makeResident(KsTileCacheHdr* header)
{
    {
        KsCriticalSectionLocker locker(m_lock);
        if (header->block)
            return;
    }
    pinTiles(&header, 1, false);
    KsCriticalSectionLocker locker(m_lock);
    unpinLocked(&header, 1, locker);
}

bool KsTileCache::isResident(KsTileCacheHdr* header)
{
    KsCriticalSectionLocker locker(m_lock);
    return header && header->block;
}

// --- Unpinning, releasing, discarding ----------------------------------------

void KsTileCache::unpinTiles(KsTileCacheHdr* const* headers, int count)
{
    KsCriticalSectionLocker locker(m_lock);
    unpinLocked(headers, count, locker);
}

void KsTileCache::unpinDirtyTiles(KsTileCacheHdr* const* headers, int count)
{
    KsCriticalSectionLocker locker(m_lock);
    for (int i = 0; i < count; ++i) {
        if (headers[i])
            headers[i]->flags |= KsTileCacheHdr::Dirty;
    }
    unpinLocked(headers, count, locker);
}

void KsTileCache::unpinLocked(KsTileCacheHdr* const* headers, int count, KsCriticalSectionLocker& locker)
{
    bool wentDirty = false;
    bool toSpill = false;
    for (int i = 0; i < count; ++i) {
        KsTileCacheHdr* header = headers[i];
        if (!header)
            continue;
        if (header->pins <= 0)
            throw KsEx("KsTileCache::unpinTiles: Tile is not pinned");
        if (--header->pins > 0 || !header->block)
            continue;
        parkUnpinned(header);
        wentDirty = wentDirty || header->queue == &m_dirty;
        toSpill = toSpill || header->queue == &m_spill;
    }
    if (wentDirty)
        m_writerFlag.set(m_dirty.count() >= dirtyWakeThreshold(blockCount()), locker);
    if (toSpill)
        wakeWriter(locker);
}

// Queues a tile that has just lost its last pin and still has its block.
// A tile asked to spill goes to the writer, or gives its block up at once
// when its scratch copy is current.
void KsTileCache::parkUnpinned(KsTileCacheHdr* header)
{
    const uint16_t flags = header->flags;
    if (flags & KsTileCacheHdr::SpillWanted) {
        if ((flags & KsTileCacheHdr::OnDisk) && !(flags & KsTileCacheHdr::Dirty))
            dropBlock(header);
        else
            m_spill.append(header);
    } else if (flags & KsTileCacheHdr::Dirty) {
        m_dirty.append(header);
    } else {
        m_clean.append(header);
    }
}

// The tile's bytes live on in its scratch block only.
void KsTileCache::dropBlock(KsTileCacheHdr* header)
{
    m_free.push_back(header->block);
    header->block = nullptr;
    header->flags &= ~KsTileCacheHdr::SpillWanted;
}

void KsTileCache::spillTiles(KsTileCacheHdr* const* headers, int count)
{
    KsCriticalSectionLocker locker(m_lock);
    if (!m_file)
        return;
    bool queued = false;
    for (int i = 0; i < count; ++i) {
        KsTileCacheHdr* header = headers[i];
        if (!header || !header->block || header->pins == kReleasedMark
            || (header->flags & (KsTileCacheHdr::ReleasePending | KsTileCacheHdr::SpillWanted)))
            continue;
        header->flags |= KsTileCacheHdr::SpillWanted;
        // A pinned tile (also one the writer is writing) is queued when its
        // last pin goes.
        if (header->pins > 0 || !header->queue)
            continue;
        header->queue->remove(header);
        parkUnpinned(header);
        queued = queued || header->queue == &m_spill;
    }
    if (queued)
        wakeWriter(locker);
}

// Work for the writer that must not wait for its idle pause to end.
void KsTileCache::wakeWriter(KsCriticalSectionLocker& locker)
{
    m_writerFlag.set(true, locker);
    if (m_writer)
        m_writer->wake();
}

void KsTileCache::releaseHeader(KsTileCacheHdr* header)
{
    if (!header)
        return;
    KsCriticalSectionLocker locker(m_lock);
    if (header->pins == kReleasedMark || (header->flags & KsTileCacheHdr::ReleasePending))
        throw KsEx("KsTileCache::releaseHeader: Tile was released already");
    const int writerPin = (header->flags & KsTileCacheHdr::BeingWritten) ? 1 : 0;
    if (header->pins > writerPin)
        throw KsEx("KsTileCache::releaseHeader: Tile is still pinned");
    if (writerPin)
        header->flags |= KsTileCacheHdr::ReleasePending;
    else
        freeHeader(header);
}

void KsTileCache::freeHeader(KsTileCacheHdr* header)
{
    if (header->queue)
        header->queue->remove(header);
    if (header->scratchBlock >= 0 && m_file)
        m_file->freeBlock(header->scratchBlock);
    header->scratchBlock = -1;
    if (header->block) {
        m_free.push_back(header->block);
        header->block = nullptr;
    }
    header->flags = 0;
    // Marks the header as back in the pool, so that a second release is
    // caught before the pool would hand it out twice.
    header->pins = kReleasedMark;
    --m_headersIssued;
    ksTileHeaderPool().give(header);
}

void KsTileCache::discardTiles(KsTileCacheHdr* const* headers, int count, bool freeScratch)
{
    KsCriticalSectionLocker locker(m_lock);
    for (int i = 0; i < count; ++i) {
        KsTileCacheHdr* header = headers[i];
        if (!header)
            continue;
        header->flags &= ~(KsTileCacheHdr::Dirty | KsTileCacheHdr::OnDisk | KsTileCacheHdr::SpillWanted);
        if (header->flags & KsTileCacheHdr::BeingWritten) {
            // The write in flight must neither make the old bytes the
            // tile's scratch copy nor land in a block given away.
            header->flags |= KsTileCacheHdr::DiscardedWhileWriting;
            if (freeScratch)
                header->flags |= KsTileCacheHdr::FreeScratchAfterWrite;
            continue;
        }
        if (header->queue == &m_dirty || header->queue == &m_spill) {
            header->queue->remove(header);
            m_clean.append(header);
        }
        if (header->scratchBlock >= 0 && freeScratch) {
            m_file->freeBlock(header->scratchBlock);
            header->scratchBlock = -1;
        }
    }
}

KsTileCacheStats KsTileCache::statistics()
{
    KsCriticalSectionLocker locker(m_lock);
    KsTileCacheStats stats;
    stats.freeMemory = static_cast<int64_t>(m_free.size()) * m_tileBytes;
    stats.clean = static_cast<int64_t>(m_clean.count()) * m_tileBytes;
    stats.dirty = static_cast<int64_t>(m_dirty.count() + m_spill.count()) * m_tileBytes;
    stats.cleanPlusDirty = stats.clean + stats.dirty;
    stats.totalMemory = static_cast<int64_t>(blockCount()) * m_tileBytes;
    if (m_file) {
        const KsTileFileStats fileStats = m_file->stats();
        stats.scratchFree = fileStats.freeBytes;
        stats.scratchSize = fileStats.fileSize;
    }
    return stats;
}

// --- Figures -------------------------------------------------------------------

// The reserve grows as the measured speed drops; the thresholds are in
// megabytes per second.
int KsTileCache::reserveMiB(float bytesPerSecond)
{
    const float mbPerSecond = bytesPerSecond / 1e6f;
    if (mbPerSecond >= 250.0f)
        return 32;
    if (mbPerSecond >= 120.0f)
        return 64;
    if (mbPerSecond >= 50.0f)
        return 128;
    return 192;
}

int32_t KsTileCache::writeTarget(int32_t blocks, int32_t reserveTiles)
{
    const int32_t share = static_cast<int32_t>(std::floor(0.9f * static_cast<float>(blocks) + 0.5f));
    return std::min(share, reserveTiles);
}

// At least one, so that a cache of fewer than four blocks is written too.
int32_t KsTileCache::batchSize(int32_t blocks)
{
    return std::max(1, std::min(blocks / 4, 32));
}

int32_t KsTileCache::dirtyWakeThreshold(int32_t blocks)
{
    return std::min(blocks / 4, 32);
}

int KsTileCache::stripeOf(const KsTileCacheHdr* header)
{
    uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(header));
    x ^= x >> 23;
    x *= 0x2127599bf4325c37ull;
    x ^= x >> 47;
    return static_cast<int>(x % kStripeCount);
}

int32_t KsTileCache::freeBlockCount()
{
    KsCriticalSectionLocker locker(m_lock);
    return static_cast<int32_t>(m_free.size());
}

int32_t KsTileCache::cleanCount()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_clean.count();
}

int32_t KsTileCache::dirtyCount()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_dirty.count();
}

int32_t KsTileCache::spillCount()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_spill.count();
}

bool KsTileCache::writerFlag()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_writerFlag.state();
}

int32_t KsTileCache::headersIssued()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_headersIssued;
}

// --- Write-back ------------------------------------------------------------------

int KsTileCache::writeBackStep()
{
    if (spillStep())
        return 0;
    KsCriticalSectionLocker locker(m_lock);
    const int32_t blocks = blockCount();
    const int32_t available = static_cast<int32_t>(m_free.size()) + m_clean.count();
    const int32_t reserve = static_cast<int32_t>(reserveMiB(m_writeSpeed.load()) * kMiB / m_tileBytes);
    if (available >= writeTarget(blocks, reserve))
        return 1;
    m_writerFlag.waitUntilTrue(locker);
    if (m_writer->isStopping() || !m_file)
        return 0;
    const int32_t batch = batchSize(blocks);
    if (m_dirty.isEmpty()) {
        m_writerFlag.set(false, locker);
        return 0;
    }
    Sorted picked = pickForWriting(m_dirty, batch);
    m_writerFlag.set(m_dirty.count() >= batch, locker);
    locker.unlock();
    writePicked(picked, batch, locker);
    return 0;
}

// The tiles asked to spill go before any other write, whatever memory is
// free: false when there were none.
bool KsTileCache::spillStep()
{
    KsCriticalSectionLocker locker(m_lock);
    if (m_spill.isEmpty() || !m_file || m_writer->isStopping())
        return false;
    const int32_t batch = batchSize(blockCount());
    Sorted picked = pickForWriting(m_spill, batch);
    locker.unlock();
    writePicked(picked, batch, locker);
    return true;
}

// Up to batch tiles from the front of the queue, each pinned and marked as
// being written. Under the lock.
KsTileCache::Sorted KsTileCache::pickForWriting(KsQueue<KsTileCacheHdr>& queue, int32_t batch)
{
    Sorted picked;
    while (static_cast<int32_t>(picked.size()) < batch && !queue.isEmpty()) {
        KsTileCacheHdr* header = queue.popFront();
        ++header->pins;
        header->flags |= KsTileCacheHdr::BeingWritten;
        picked.emplace_back(header->scratchBlock, header);
    }
    return picked;
}

// Writes the picked tiles (each pinned and marked as being written) and
// hands them back. The lock is not held on entry or on return.
void KsTileCache::writePicked(Sorted& picked, int32_t batch, KsCriticalSectionLocker& locker)
{
    KsTimer timer;

    QString failure;
    bool failed = !allocateScratchBlocks(picked, locker, failure);
    if (!failed) {
        std::sort(picked.begin(), picked.end());
        failed = !writeWaves(picked, locker, failure);
    }
    locker.relock(&m_lock);
    handBack(picked, failed, batch, locker);
    if (failed) {
        ++m_failedPasses;
        if (!failure.isEmpty())
            m_lastWriteFailure = failure;
    } else {
        m_failedPasses = 0;
        m_lastWriteFailure.clear();
    }
    locker.unlock();

    if (!failed) {
        const float elapsed = static_cast<float>(timer.elapsedSeconds());
        const float sample = static_cast<float>(picked.size()) * static_cast<float>(m_tileBytes) * ksRcpEstimate(std::max(elapsed, 1e-8f));
        m_writeSpeed.store(0.9f * m_writeSpeed.load() + 0.1f * sample);
    }
}

// Gives every picked tile without one a scratch block (the lock is not
// held on entry or on return). False when the file could not provide one.
bool KsTileCache::allocateScratchBlocks(Sorted& picked, KsCriticalSectionLocker& locker, QString& failure)
{
    bool ok = true;
    for (auto& entry : picked) {
        if (entry.first >= 0)
            continue;
        try {
            entry.first = m_file->allocBlock();
        } catch (const KsEx& e) {
            logLimited(m_allocFailureLogs, QStringLiteral("Failed to allocate scratch file block: %1").arg(e.message()));
            failure = e.message();
            ok = false;
        } catch (...) {
            failure = QStringLiteral("Failed to allocate scratch file block. (Check disk space)");
            logLimited(m_allocFailureLogs, failure);
            ok = false;
        }
        if (!ok)
            break;
    }
    locker.relock(&m_lock);
    for (const auto& entry : picked)
        entry.second->scratchBlock = entry.first;
    locker.unlock();
    return ok;
}

// Writes the tiles in waves of overlapped writes, in ascending block
// order. Every write that was started is waited for, also after a
// failure, so that none can land in a block that is reused later.
bool KsTileCache::writeWaves(const Sorted& sorted, KsCriticalSectionLocker& locker, QString& failure)
{
    std::vector<std::pair<int32_t, const void*>> wave;
    std::vector<KsAsyncRecord*> records;
    bool ok = true;
    for (size_t start = 0; ok && start < sorted.size(); start += kMaxWavePending) {
        const size_t end = std::min(sorted.size(), start + kMaxWavePending);
        wave.clear();
        locker.relock(&m_lock);
        for (size_t i = start; i < end; ++i) {
            KsTileCacheHdr* header = sorted[i].second;
            if (header->flags & KsTileCacheHdr::ReleasePending)
                continue;
            header->flags &= ~KsTileCacheHdr::Dirty;
            wave.emplace_back(sorted[i].first, header->block->data());
        }
        locker.unlock();
        records.clear();
        for (const auto& write : wave) {
            try {
                records.push_back(m_file->writeBlockAsync(write.first, write.second));
            } catch (const KsEx& e) {
                failure = e.message();
                ok = false;
            } catch (...) {
                failure = QStringLiteral("Unspecified error");
                ok = false;
            }
            if (!ok)
                break;
        }
        for (KsAsyncRecord* record : records) {
            if (!record)
                continue;
            try {
                record->complete();
            } catch (const KsEx& e) {
                if (ok)
                    failure = e.message();
                ok = false;
            } catch (...) {
                if (ok)
                    failure = QStringLiteral("Unspecified error");
                ok = false;
            }
        }
    }
    if (!ok) {
        std::vector<int32_t> blocks;
        for (const auto& entry : sorted)
            blocks.push_back(entry.first);
        logWriteFailure(failure, blocks);
    }
    return ok;
}

// Gives the picked tiles back to the queues, all under one hold of the
// lock, so that no release can free a header the writer still pins.
void KsTileCache::handBack(const Sorted& sorted, bool failed, int32_t batch, KsCriticalSectionLocker& locker)
{
    for (const auto& entry : sorted) {
        KsTileCacheHdr* header = entry.second;
        uint16_t& flags = header->flags;
        if (flags & KsTileCacheHdr::ReleasePending) {
            flags &= ~KsTileCacheHdr::BeingWritten;
            freeHeader(header);
            continue;
        }
        const bool discarded = flags & KsTileCacheHdr::DiscardedWhileWriting;
        if (failed) {
            // The scratch copy is unknown now; a discarded tile stays clean.
            // A tile that was to spill stays in memory, where it is safe.
            flags &= ~(KsTileCacheHdr::OnDisk | KsTileCacheHdr::SpillWanted);
            if (!discarded)
                flags |= KsTileCacheHdr::Dirty;
        } else if (!discarded) {
            flags |= KsTileCacheHdr::OnDisk;
        }
        if ((flags & KsTileCacheHdr::FreeScratchAfterWrite) && header->scratchBlock >= 0) {
            m_file->freeBlock(header->scratchBlock);
            header->scratchBlock = -1;
            flags &= ~KsTileCacheHdr::OnDisk;
        }
        flags &= ~(KsTileCacheHdr::DiscardedWhileWriting | KsTileCacheHdr::FreeScratchAfterWrite
                   | KsTileCacheHdr::BeingWritten);
        if (--header->pins == 0) {
            parkUnpinned(header);
            if (header->queue == &m_dirty)
                m_writerFlag.set(m_dirty.count() >= batch, locker);
        }
    }
}

QString KsTileCache::writeFailureDetail(int64_t fileSize, int64_t freeBytes, int32_t tileBytes, const std::vector<int32_t>& blocks)
{
    QString detail = QStringLiteral("File size = %1; ").arg(fileSize);
    detail += QStringLiteral("Free bytes = %1; ").arg(freeBytes);
    detail += QStringLiteral("Tile size = %1; ").arg(tileBytes);
    detail += QStringLiteral("Addrs =");
    for (int32_t block : blocks)
        detail += QStringLiteral(" %1").arg(static_cast<int64_t>(block) * tileBytes);
    return detail;
}

void KsTileCache::logWriteFailure(const QString& message, const std::vector<int32_t>& blocks)
{
    const KsTileFileStats stats = m_file->stats();
    const QString detail = writeFailureDetail(stats.fileSize, stats.freeBytes, stats.blockSize, blocks);
    logLimited(m_writeFailureLogs, QStringLiteral("Failed to write scratch file block: %1 [%2]").arg(message, detail));
}

// Cache failures are logged at most kMaxFailureLogs times per kind.
void KsTileCache::logLimited(int& counter, const QString& message)
{
    if (counter >= kMaxFailureLogs)
        return;
    ++counter;
    KsMessageLog::error(message);
}
