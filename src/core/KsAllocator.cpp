/*
 * Hands out SIMD-aligned memory blocks and keeps freed ones in free lists by power-of-two size for
 * reuse. A request above the block limit goes straight to malloc and back to free; a smaller one
 * is rounded up to its class and served from that class's list under the allocator's lock. A
 * header before the data records size, offset and allocator id, so a block can be freed from its
 * pointer alone. Releases push blocks back and then trim the pool when it has grown too large. The
 * free functions at the end add slack to each size and route blocks through the global allocator.
 */
#include "core/KsAllocator.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"

#include <cstdlib>

namespace {

// Shares header word 1 with the offset to the malloc start. That offset is just the header plus
// padding, so it never reaches the top bit.
constexpr uint32_t kClassFlag = 0x80000000u;
constexpr uint32_t kMinClassSize = 16;
constexpr uint32_t kLargestLimit = 0x80000000u;  // highest class 31

constexpr int kTableSize = 1;
KsAllocator* g_allocatorTable[kTableSize] = {};

// Shared by all allocators: the class where the next trim starts.
uint32_t g_trimCursor = 0;

// The three words before the data are the size, the offset with the class flag, and the allocator
// id.
const uint32_t* headerOf(const void* block)
{
    return static_cast<const uint32_t*>(block) - 3;
}

uint32_t* headerOf(void* block)
{
    return static_cast<uint32_t*>(block) - 3;
}

// Takes a power of two and returns its exponent: 16 becomes 15, whose highest bit is 3, plus 1
// gives 4.
uint32_t classIndexOfSize(uint32_t classSize)
{
    return ksSizeClassIndex(classSize - 1) + 1;
}

// The cast loses nothing because callers first check n against the block limit, at most 2^31. 100
// gives 128; 0 to 16 give 16.
uint32_t classSizeFor(uint64_t n)
{
    return n < kMinClassSize ? kMinClassSize : ksNextPowerOfTwo(uint32_t(n));
}

// The global allocator is never destroyed: blocks freed by other static
// destructors at exit still find it.
struct GlobalAllocatorInit
{
    GlobalAllocatorInit() { ksGlobalAllocator(); }
} g_globalInit;

} // namespace

uint32_t ksNextPowerOfTwo(uint32_t n)
{
    // The decrement keeps an exact power unchanged: 64 becomes 63, fills to 63 and returns 64. An
    // input of 0 or above 2^31 wraps to 0.
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

// Position of the highest set bit: 100 fills to 127 and gives 6. Both 0 and 1 give 0.
uint32_t ksSizeClassIndex(uint32_t n)
{
    static const uint32_t kPosition[32] = {
        0, 9, 1, 10, 13, 21, 2, 29, 11, 14, 16, 18, 22, 25, 3, 30,
        8, 12, 20, 28, 15, 17, 24, 7, 19, 27, 23, 6, 26, 5, 4, 31};
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return kPosition[uint32_t(n * 0x07C4ACDDu) >> 27];
}

KsAllocator::KsAllocator()
{
    setLimits(0x100000u, 0x1000000u);
}

KsAllocator::~KsAllocator()
{
    purge();
}

void KsAllocator::setLimits(uint32_t maxBlockSize, uint64_t poolLimit)
{
    KsCriticalSectionLocker locker(m_lock);
    // Emptying the lists first leaves no pooled block in a class above the new highest one, where
    // trim() would not look. Blocks in use stay valid and are sorted out on release.
    purgeLocked();
    m_maxBlockSize = maxBlockSize > kLargestLimit ? kLargestLimit : maxBlockSize;
    m_poolLimit = poolLimit;
    m_highestClass = classIndexOfSize(classSizeFor(m_maxBlockSize));
}

bool KsAllocator::isPooledClass(uint32_t size) const
{
    return size <= (1u << m_highestClass);
}

void* KsAllocator::allocateRaw(uint64_t size, int32_t id)
{
    const uint64_t alignment = ksSimdAlignment();
    if (size > UINT32_MAX)
        throw KsEx("KsAllocator:  Out of memory");
    const uint64_t total = size + alignment + kHeaderSize;
    char* start = static_cast<char*>(std::malloc(size_t(total)));
    if (!start)
        throw KsEx("KsAllocator:  Out of memory");
    const uintptr_t afterHeader = reinterpret_cast<uintptr_t>(start) + kHeaderSize;
    // Works only for a power-of-two alignment. With 16 and an address ending in 12 the pad is 4;
    // the outer mask turns a full 16 into 0 when the address is already aligned.
    const uintptr_t pad = (alignment - (afterHeader & (alignment - 1))) & (alignment - 1);
    char* data = start + kHeaderSize + pad;
    uint32_t* header = headerOf(data);
    header[0] = uint32_t(size);
    header[1] = uint32_t(data - start);
    header[2] = uint32_t(id);
    return data;
}

void* KsAllocator::allocateClassBlock(uint32_t classSize, int32_t id)
{
    void* block = allocateRaw(classSize, id);
    headerOf(block)[1] |= kClassFlag;
    return block;
}

bool KsAllocator::isClassBlock(const void* block)
{
    return (headerOf(block)[1] & kClassFlag) != 0;
}

void KsAllocator::freeRaw(void* block)
{
    const uint32_t offset = headerOf(block)[1] & ~kClassFlag;
    std::free(static_cast<char*>(block) - offset);
}

uint32_t KsAllocator::blockSize(const void* block)
{
    return headerOf(block)[0];
}

int32_t KsAllocator::blockAllocatorId(const void* block)
{
    return int32_t(headerOf(block)[2]);
}

// Needs m_lock held. m_totalBytes counts class blocks both in use and pooled, so reuse lowers only
// m_pooledBytes, while a new block raises the total once its allocation has succeeded.
void* KsAllocator::takeBlockLocked(uint32_t classSize, uint32_t classIndex)
{
    FreeBlock* head = m_lists[classIndex];
    if (head) {
        m_lists[classIndex] = head->next;
        m_pooledBytes -= classSize;
        return head;
    }
    void* block = allocateClassBlock(classSize, m_id);
    m_totalBytes += classSize;
    return block;
}

void* KsAllocator::allocate(uint64_t size)
{
    if (size > m_maxBlockSize)
        return allocateRaw(size, m_id);
    const uint32_t classSize = classSizeFor(size);
    KsCriticalSectionLocker locker(m_lock);
    return takeBlockLocked(classSize, classIndexOfSize(classSize));
}

void KsAllocator::allocateMany(uint64_t size, void** blocks, int count)
{
    if (size > m_maxBlockSize) {
        for (int i = 0; i < count; ++i)
            blocks[i] = allocateRaw(size, m_id);
        return;
    }
    const uint32_t classSize = classSizeFor(size);
    const uint32_t classIndex = classIndexOfSize(classSize);
    // One lock covers the whole batch.
    KsCriticalSectionLocker locker(m_lock);
    for (int i = 0; i < count; ++i)
        blocks[i] = takeBlockLocked(classSize, classIndex);
}

// Pools a size-class block, or frees it when its class is above the
// current limit; a raw block is simply freed.
void KsAllocator::putBlockLocked(void* block)
{
    const uint32_t size = blockSize(block);
    if (!isClassBlock(block)) {
        freeRaw(block);
        return;
    }
    // Happens to a block handed out before setLimits lowered the limit.
    if (!isPooledClass(size)) {
        m_totalBytes -= size;
        freeRaw(block);
        return;
    }
    // The link overwrites the start of the caller's data, for which the 16-byte minimum class
    // leaves room. The header stays intact, so the size can still be read while the block is
    // pooled.
    FreeBlock* node = static_cast<FreeBlock*>(block);
    const uint32_t classIndex = classIndexOfSize(size);
    node->next = m_lists[classIndex];
    m_lists[classIndex] = node;
    m_pooledBytes += size;
}

void KsAllocator::release(void* block)
{
    if (!block)
        return;
    // Raw blocks appear in no list or counter, so they need no lock.
    if (!isClassBlock(block)) {
        freeRaw(block);
        return;
    }
    KsCriticalSectionLocker locker(m_lock);
    putBlockLocked(block);
    trim();
}

void KsAllocator::releaseMany(void** blocks, int count)
{
    if (count <= 0)
        return;
    KsCriticalSectionLocker locker(m_lock);
    for (int i = 0; i < count; ++i) {
        if (blocks[i])
            putBlockLocked(blocks[i]);
    }
    trim();
}

// Needs m_lock held. Acts only when the total exceeds the limit and over half of it is pooled,
// then frees about half the pool. With a limit of 16 MiB, 20 MiB in total and 12 MiB pooled, it
// frees at least 6 MiB.
void KsAllocator::trim()
{
    if (m_totalBytes <= m_poolLimit || m_pooledBytes <= m_totalBytes / 2)
        return;
    const uint64_t target = m_pooledBytes / 2;
    uint64_t freed = 0;
    // The highest class may have dropped since the cursor was saved. Resuming there spreads
    // trimming over the classes, and the loop ends after one full round at the latest.
    const uint32_t start = g_trimCursor > m_highestClass ? 0 : g_trimCursor;
    uint32_t index = start;
    do {
        while (m_lists[index] && freed < target) {
            FreeBlock* head = m_lists[index];
            m_lists[index] = head->next;
            const uint32_t size = blockSize(head);
            m_pooledBytes -= size;
            m_totalBytes -= size;
            freed += size;
            freeRaw(head);
        }
        index = index >= m_highestClass ? 0 : index + 1;
    } while (index != start && freed < target);
    g_trimCursor = index;
}

void KsAllocator::purgeLocked()
{
    for (FreeBlock*& head : m_lists) {
        while (head) {
            // Read before the block is freed, since the link lies inside it. The total falls block
            // by block because class blocks still in use remain counted.
            FreeBlock* next = head->next;
            m_totalBytes -= blockSize(head);
            freeRaw(head);
            head = next;
        }
    }
    m_pooledBytes = 0;
}

void KsAllocator::purge()
{
    KsCriticalSectionLocker locker(m_lock);
    purgeLocked();
}

uint64_t KsAllocator::pooledBytes()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_pooledBytes;
}

uint64_t KsAllocator::totalBytes()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_totalBytes;
}

KsAllocator& ksGlobalAllocator()
{
    static KsAllocator* global = [] {
        KsAllocator* allocator = new KsAllocator;
        g_allocatorTable[0] = allocator;
        return allocator;
    }();
    return *global;
}

void KsAllocator::purgeGlobal()
{
    ksGlobalAllocator().purge();
}

namespace {

// With 16-byte alignment, ksAllocate(100) asks for 132 bytes and so takes a 256-byte class block.
uint64_t withRoom(uint64_t size)
{
    const uint64_t room = 2ull * ksSimdAlignment();
    if (size > UINT64_MAX - room)
        throw KsEx("KsAllocator:  Out of memory");
    return size + room;
}

KsAllocator& owner(const void* block)
{
    const int32_t id = KsAllocator::blockAllocatorId(block);
    if (id < 0 || id >= kTableSize || !g_allocatorTable[id])
        throw KsEx("KsAllocator: Block of an unknown allocator");
    return *g_allocatorTable[id];
}

} // namespace

void* ksAllocate(uint64_t size)
{
    return ksGlobalAllocator().allocate(withRoom(size));
}

void ksAllocateMany(uint64_t size, void** blocks, int count)
{
    ksGlobalAllocator().allocateMany(withRoom(size), blocks, count);
}

void ksFree(void* block)
{
    if (block)
        owner(block).release(block);
}

void ksFreeMany(void** blocks, int count)
{
    if (count <= 0 || !blocks[0])
        return;
    // The first block's owner takes the whole batch, so all blocks must come from one allocator.
    owner(blocks[0]).releaseMany(blocks, count);
}

// Also empties the global pool, even when the limits stay the same.
void ksSetAllocatorLimits(uint32_t maxBlockSize, uint64_t poolLimit)
{
    ksGlobalAllocator().setLimits(maxBlockSize, poolLimit);
}
