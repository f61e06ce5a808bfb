#pragma once

#include "core/KsCriticalSection.h"

#include <cstdint>

// Pooled block allocator. Blocks carry a 12-byte header of three 32-bit
// words just before their data: capacity, distance from the system
// allocation to the data, and the owning allocator's id. Blocks up to
// the largest pooled size are kept after release in power-of-two size
// classes and trimmed when the pool grows too large; larger ones go
// straight to and from the system.
//
// The top bit of the offset word marks a size-class block: only those
// are pooled and counted in totalBytes, so the counts stay right whatever
// the limits (a limit that is not a power of two, or limits changed while
// blocks are handed out).
class KsAllocator
{
public:
    static constexpr int kClassCount = 32;
    static constexpr uint32_t kHeaderSize = 12;

    KsAllocator();
    ~KsAllocator();
    KsAllocator(const KsAllocator&) = delete;
    KsAllocator& operator=(const KsAllocator&) = delete;

    // Frees what is pooled, then stores the limits. Blocks still handed
    // out stay counted and find their way home at release.
    void setLimits(uint32_t maxBlockSize, uint64_t poolLimit);

    void* allocate(uint64_t size);
    void allocateMany(uint64_t size, void** blocks, int count);
    void release(void* block);
    void releaseMany(void** blocks, int count);
    void purge();

    // System allocation with header, no pooling. Throws
    // "KsAllocator:  Out of memory" when the system refuses or the size
    // cannot be described by the header.
    static void* allocateRaw(uint64_t size, int32_t id);
    static void freeRaw(void* block);
    static uint32_t blockSize(const void* block);
    static int32_t blockAllocatorId(const void* block);

    uint64_t pooledBytes();
    uint64_t totalBytes();
    uint32_t maxBlockSize() const { return m_maxBlockSize; }
    uint32_t highestClass() const { return m_highestClass; }

    static void purgeGlobal();

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };

    static void* allocateClassBlock(uint32_t classSize, int32_t id);
    static bool isClassBlock(const void* block);
    bool isPooledClass(uint32_t size) const;
    void* takeBlockLocked(uint32_t classSize, uint32_t classIndex);
    void putBlockLocked(void* block);
    void trim();
    void purgeLocked();

    KsCriticalSection m_lock;
    int32_t m_id = 0;
    FreeBlock* m_lists[kClassCount] = {};
    uint32_t m_maxBlockSize = 0;
    uint64_t m_poolLimit = 0;
    uint64_t m_pooledBytes = 0;
    uint64_t m_totalBytes = 0;
    uint32_t m_highestClass = 0;
};

// Smallest power of two at or above n (n >= 1, n <= 2^31).
uint32_t ksNextPowerOfTwo(uint32_t n);

// floor(log2(n)) for n >= 1, by a de Bruijn multiply.
uint32_t ksSizeClassIndex(uint32_t n);

// The global allocator (id 0, slot 0 of the allocator table).
KsAllocator& ksGlobalAllocator();

// Global allocator with two alignments of extra room.
void* ksAllocate(uint64_t size);
void ksAllocateMany(uint64_t size, void** blocks, int count);
// Release through the allocator named by the block's header.
void ksFree(void* block);
void ksFreeMany(void** blocks, int count);
void ksSetAllocatorLimits(uint32_t maxBlockSize, uint64_t poolLimit);
