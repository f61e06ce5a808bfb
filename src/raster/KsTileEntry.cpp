/*
 * Keeps one tile as an array of cache headers, one per plane, and lets several entries share them
 * by reference count. copyFrom shares headers without copying bytes, and pinForWrite gives the
 * writing entry headers of its own before it changes anything. m_sharedCount is the quick test for
 * this: 0 means no header is shared, while a positive value only means that each header's
 * shareCount has to be looked at. The entry's lock guards the header array during a call; between
 * calls it is the cache's pins that keep the bytes in place.
 */
#include "raster/KsTileEntry.h"

#include "core/KsAtomic.h"
#include "core/KsEx.h"
#include "core/KsReadWriteLock.h"
#include "raster/KsMemoryBlock.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileEntryLock.h"

#include <cstring>
#include <vector>

namespace {

// allocate refuses more planes than this, which is what keeps the fixed arrays filled by
// presentHeaders large enough.
constexpr int kMaxPlanes = 16;

int32_t shareCountOf(KsTileCacheHdr* header)
{
    return __atomic_load_n(&header->shareCount, __ATOMIC_ACQUIRE);
}

KsTileCacheHdr* freshHeader()
{
    KsTileCacheHdr* header = ksTileCache()->newHeader();
    // The single reference belongs to the entry that stores the header, so dropping an unshared
    // header brings the count to 0.
    __atomic_store_n(&header->shareCount, 1, __ATOMIC_RELEASE);
    return header;
}

// Drops one reference; the last one hands the header back to the cache.
void dropHeader(KsTileCacheHdr* header)
{
    // Null is accepted because releasePlane leaves empty slots in the array.
    if (header && ksAtomicDecrement(&header->shareCount) == 0)
        ksTileCache()->releaseHeader(header);
}

class ReadHold
{
public:
    explicit ReadHold(KsReadWriteLock* lock) : m_lock(lock) { m_lock->lockForRead(); }
    ~ReadHold() { m_lock->unlockRead(); }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

private:
    KsReadWriteLock* m_lock;
};

class WriteHold
{
public:
    // A null lock makes the hold do nothing; copyFrom passes null when both entries have the same
    // lock.
    explicit WriteHold(KsReadWriteLock* lock) : m_lock(lock) { if (m_lock) m_lock->lockForWrite(); }
    ~WriteHold() { if (m_lock) m_lock->unlockWrite(); }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

private:
    KsReadWriteLock* m_lock;
};

} // namespace

KsTileEntry::KsTileEntry() : m_lock(ksTileEntryLock()) {}

// The new entry uses the other's lock and starts without tiles; sharing tiles goes through
// copyFrom, which also updates the reference counts.
KsTileEntry::KsTileEntry(const KsTileEntry& other) : m_lock(other.m_lock)
{
    if (other.m_headers)
        throw KsEx("KsTileEntry: Only an entry without tiles can be duplicated");
}

// The references move over with the array, so no shareCount changes, and the emptied source drops
// nothing when it is destroyed. No lock is taken, so neither entry may be in use elsewhere
// meanwhile.
KsTileEntry::KsTileEntry(KsTileEntry&& other) noexcept
    : m_headers(other.m_headers), m_lock(other.m_lock), m_planeCount(other.m_planeCount),
      m_sharedCount(other.m_sharedCount)
{
    other.m_headers = nullptr;
    other.m_planeCount = 0;
    other.m_sharedCount = 0;
}

KsTileEntry::~KsTileEntry()
{
    try {
        release();
    } catch (...) {
        // A destructor must not throw; the cache reports its own faults.
    }
}

// Packs the headers in plane order without the empty slots: with plane 1 of 3 released, out gets
// planes 0 and 2 and the result is 2. The caller holds m_lock.
int KsTileEntry::presentHeaders(KsTileCacheHdr** out) const
{
    int n = 0;
    for (int p = 0; p < m_planeCount; ++p) {
        if (m_headers[p])
            out[n++] = m_headers[p];
    }
    return n;
}

void KsTileEntry::pinForRead()
{
    ReadHold hold(m_lock);
    KsTileCacheHdr* present[kMaxPlanes];
    const int n = presentHeaders(present);
    if (n > 0)
        ksTileCache()->pinTiles(present, n, false);
}

// The headers are collected anew, not remembered from pinForRead, so the planes must not be
// replaced or released between the two calls.
void KsTileEntry::unpinRead()
{
    ReadHold hold(m_lock);
    KsTileCacheHdr* present[kMaxPlanes];
    const int n = presentHeaders(present);
    if (n > 0)
        ksTileCache()->unpinTiles(present, n);
}

// Takes the lock for writing because shared headers are replaced in the array. wholeTile says that
// the caller will overwrite every byte, so old contents are neither filled in nor copied.
void KsTileEntry::pinForWrite(bool wholeTile)
{
    WriteHold hold(m_lock);
    KsTileCache* cache = ksTileCache();
    if (m_sharedCount == 0) {
        KsTileCacheHdr* present[kMaxPlanes];
        const int n = presentHeaders(present);
        if (n > 0)
            cache->pinTiles(present, n, wholeTile);
        return;
    }
    for (int p = 0; p < m_planeCount; ++p) {
        KsTileCacheHdr* h = m_headers[p];
        if (!h)
            continue;
        // The other owners have let go of this header, so it is written in place. m_sharedCount is
        // not lowered for it, which costs later writes only another look at the counts.
        if (shareCountOf(h) <= 1) {
            cache->pinTile(h, wholeTile);
            continue;
        }
        KsTileCacheHdr* s = freshHeader();
        m_headers[p] = s;
        if (wholeTile) {
            dropHeader(h);
            cache->pinTile(s, true);
        } else {
            // Both tiles have to be pinned during the copy, as only a pin keeps a block's address.
            // The new one needs no filling, since the copy overwrites it. The old header is
            // unpinned before its reference is dropped, because a header may be released only
            // without pins.
            cache->pinTile(h, false);
            cache->pinTile(s, true);
            std::memcpy(s->block->data(), h->block->data(), size_t(cache->tileBytes()));
            cache->unpinTile(h);
            dropHeader(h);
        }
        // After copyFrom on 3 planes the count is 3; copying all of them brings it to 0 and later
        // writes take the short path.
        if (m_sharedCount > 0)
            --m_sharedCount;
    }
}

void KsTileEntry::unpinWrite()
{
    // Holding the lock for reading is enough, as the array stays as it is. It already contains the
    // private headers that pinForWrite put in, and those are the ones pinned.
    ReadHold hold(m_lock);
    if (m_planeCount == 0)
        return;
    KsTileCacheHdr* present[kMaxPlanes];
    const int n = presentHeaders(present);
    if (n > 0)
        ksTileCache()->unpinDirtyTiles(present, n);
}

void KsTileEntry::copyFrom(KsTileEntry& other)
{
    if (&other == this)
        return;
    // Both locks for writing, always in address order, so that two copies
    // in opposite directions cannot wait for each other; one lock when the
    // pool gave both entries the same.
    KsReadWriteLock* first = m_lock < other.m_lock ? m_lock : other.m_lock;
    KsReadWriteLock* second = m_lock < other.m_lock ? other.m_lock : m_lock;
    WriteHold firstHold(first);
    WriteHold secondHold(second == first ? nullptr : second);
    for (int p = 0; p < other.m_planeCount; ++p) {
        if (other.m_headers[p])
            ksAtomicIncrement(&other.m_headers[p]->shareCount);
    }
    releaseLocked();
    if (other.m_planeCount == 0)
        return;
    // Each entry deletes its own array, so only the headers are shared, not the array that lists
    // them.
    m_headers = new KsTileCacheHdr*[other.m_planeCount];
    std::memcpy(m_headers, other.m_headers, sizeof(KsTileCacheHdr*) * other.m_planeCount);
    m_planeCount = other.m_planeCount;
    // Empty slots are counted too, so this is an upper bound: with 4 planes of which 1 is empty, a
    // write copies 3 and leaves 1.
    m_sharedCount = int16_t(m_planeCount);
    // The source shares its headers now too: its next write must copy
    // them instead of changing what this entry reads.
    other.m_sharedCount = int16_t(other.m_planeCount);
}

void KsTileEntry::release()
{
    WriteHold hold(m_lock);
    releaseLocked();
}

// The caller holds the lock for writing, which lets copyFrom and allocate drop the old tile and
// set up the new one under one hold. The fields are cleared first, so an exception from the cache
// cannot leave the entry pointing at headers it has already dropped.
void KsTileEntry::releaseLocked()
{
    KsTileCacheHdr** headers = m_headers;
    const int count = m_planeCount;
    m_headers = nullptr;
    m_planeCount = 0;
    m_sharedCount = 0;
    for (int p = 0; p < count; ++p)
        dropHeader(headers[p]);
    delete[] headers;
}

void KsTileEntry::allocate(int planes)
{
    if (planes < 0 || planes > kMaxPlanes)
        throw KsEx(QStringLiteral("KsTileEntry::allocate: %1 planes are more than a tile can hold").arg(planes));
    WriteHold hold(m_lock);
    releaseLocked();
    if (planes == 0)
        return;
    // The parentheses set all slots to null, so if freshHeader throws part-way, a later release
    // skips the planes not reached.
    m_headers = new KsTileCacheHdr*[planes]();
    m_planeCount = uint16_t(planes);
    for (int p = 0; p < planes; ++p)
        m_headers[p] = freshHeader();
}

// The slot stays in the array as null, so the other planes keep their numbers and renewPlane can
// fill it again.
void KsTileEntry::releasePlane(int plane)
{
    WriteHold hold(m_lock);
    if (plane < 0 || plane >= m_planeCount)
        return;
    KsTileCacheHdr* h = m_headers[plane];
    m_headers[plane] = nullptr;
    dropHeader(h);
}

void KsTileEntry::renewPlane(int plane)
{
    WriteHold hold(m_lock);
    if (plane < 0 || plane >= m_planeCount)
        return;
    KsTileCacheHdr* h = m_headers[plane];
    // The new header is obtained before the old one is dropped; if that throws, the plane keeps
    // its old header. The old bytes are not carried over.
    m_headers[plane] = freshHeader();
    dropHeader(h);
}

void KsTileEntry::discard(bool freeScratch)
{
    ReadHold hold(m_lock);
    KsTileCache* cache = ksTileCache();
    if (m_sharedCount == 0) {
        KsTileCacheHdr* present[kMaxPlanes];
        const int n = presentHeaders(present);
        if (n > 0)
            cache->discardTiles(present, n, freeScratch);
        return;
    }
    for (int p = 0; p < m_planeCount; ++p) {
        // A header that another entry also refers to is passed over, as discarding it would take
        // the contents from that entry too.
        if (m_headers[p] && shareCountOf(m_headers[p]) <= 1)
            cache->discardTile(m_headers[p], freeScratch);
    }
}

// The pointer may be used only while the plane is pinned. Null comes back for a plane out of
// range, an empty slot or a header without a memory block.
uint16_t* KsTileEntry::planeData(int plane) const
{
    KsTileCacheHdr* h = header(plane);
    return h && h->block ? static_cast<uint16_t*>(h->block->data()) : nullptr;
}

KsTileCacheHdr* KsTileEntry::header(int plane) const
{
    return plane >= 0 && plane < m_planeCount ? m_headers[plane] : nullptr;
}
