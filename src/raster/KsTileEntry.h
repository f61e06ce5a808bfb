#pragma once

#include <cstdint>

class KsReadWriteLock;
struct KsTileCacheHdr;

// One tile position of a tile raster: one cache header per sample plane,
// counted so that copies of a raster can share headers until one side
// writes (copy-on-write). Each header's shareCount is the number of entries
// holding it. The entry's pooled lock guards the header array and both
// counts; the samples themselves are kept apart by the callers.
class KsTileEntry
{
public:
    // A default entry: no headers, a lock drawn from the pool.
    KsTileEntry();
    // Copies only the lock of an entry without headers (the table grows by
    // copies of one default entry, which so share their lock).
    KsTileEntry(const KsTileEntry& other);
    KsTileEntry(KsTileEntry&& other) noexcept;
    KsTileEntry& operator=(const KsTileEntry&) = delete;
    KsTileEntry& operator=(KsTileEntry&&) = delete;
    ~KsTileEntry();

    void pinForRead();
    void unpinRead();
    // With the whole tile about to be written, nothing is read back, and a
    // shared plane is replaced by a fresh header instead of being copied.
    void pinForWrite(bool wholeTile);
    void unpinWrite();
    // Shares the other entry's headers; both entries are marked shared.
    void copyFrom(KsTileEntry& other);
    void release();
    void allocate(int planes);
    void releasePlane(int plane);
    void renewPlane(int plane);
    void discard(bool freeScratch);

    // The samples of a plane's tile (while pinned); null without a header.
    uint16_t* planeData(int plane) const;
    KsTileCacheHdr* header(int plane) const;
    int planeCount() const { return m_planeCount; }
    int sharedCount() const { return m_sharedCount; }
    KsReadWriteLock* lock() const { return m_lock; }

private:
    void releaseLocked();
    // The non-null headers, in plane order; returns their number.
    int presentHeaders(KsTileCacheHdr** out) const;

    KsTileCacheHdr** m_headers = nullptr;
    KsReadWriteLock* m_lock = nullptr;
    uint16_t m_planeCount = 0;
    int16_t m_sharedCount = 0;
};
