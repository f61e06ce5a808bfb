#include "core/KsAlignedMemory.h"

#include "core/KsParallelBands.h"
#include "core/KsProcessorInfo.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

// Blocks of half a megabyte and more (the pixel buffers of a tile computation)
// are mapped from the system by size class and kept after release in a
// bounded process-wide cache. Image work frees and wants such buffers all
// the time and on every thread; through the heap, each thread's arena would
// keep its own freed buffers, so memory one thread gave back never served
// another and the process grew far beyond what it used. A block reused from
// the cache is also already backed by memory, so it costs no page faults,
// and one not given back costs no unmap (each unmap interrupts every
// processor that runs one of the process's threads).
//
// The cache's bound follows the work: a share for each work thread that
// computes (what it frees waits for its next tile) above a small floor,
// and never more than a fixed limit. When the work runs out, each thread
// that goes idle takes its share away and the cache gives blocks back at
// once, instead of keeping memory nobody asks for while the last tiles
// are held. A block that does not fit in the bound pushes out the oldest
// cached ones, which no request has wanted longest.
// Smaller blocks go to the heap. Every block carries a header just before
// its data that says which way it went.
//
// The address sanitizer keeps every block on the heap, where it checks
// their bounds.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLargeBlocksMapped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLargeBlocksMapped = false;
#else
constexpr bool kLargeBlocksMapped = true;
#endif
#else
constexpr bool kLargeBlocksMapped = true;
#endif

// The header is one cache line, which keeps the data at the SIMD
// alignment of a page-aligned mapping or a 64-byte-aligned heap block.
constexpr size_t kHeaderBytes = 64;
constexpr size_t kLargeBytes = size_t(1) << 19;
// Larger blocks (whole-image buffers, made a few times a run) go back to
// the system at once.
constexpr size_t kLargestCached = size_t(8) << 20;
// Mappings of at least one huge page ask for huge pages.
constexpr size_t kHugePageBytes = size_t(2) << 20;
// Sixteen size classes per power of two: a block is at most 1/16 larger
// than its request.
constexpr int kClassSteps = 16;
// A cached block serves requests down to half its size: it is backed by
// memory whether it waits in the cache or serves a smaller buffer, and
// the stages' many buffer sizes (tiles with their margins, edge tiles)
// then find a block in a small cache instead of each class filling its
// own share of a large one.
constexpr int kReuseClasses = kClassSteps;
constexpr size_t kCacheLimit = size_t(64) << 20;
// The floor serves threads outside the work pool (one that takes and frees
// a buffer again and again keeps it); each busy work thread adds its share.
constexpr size_t kCacheFloor = size_t(8) << 20;
constexpr size_t kCacheShareOfWorker = size_t(4) << 20;
// Classes up to the largest cached length.
constexpr int kClassCount = 24 * kClassSteps;
constexpr uint64_t kHeapMark = 0x4b73416c69676e48ull;
constexpr uint64_t kMappedMark = 0x4b73416c69676e4dull;

struct Header
{
    uint64_t mark;
    // The mapping's length (mapped blocks only).
    size_t length;
    // While cached: the neighbours in its class list and in the list of
    // all cached blocks by age.
    Header* classPrev;
    Header* classNext;
    Header* agePrev;
    Header* ageNext;
    int classIndex;
};
static_assert(sizeof(Header) <= kHeaderBytes, "the header fits before the data");

struct LargeCache
{
    std::mutex mutex;
    // Per class, the newest cached block; the rest follow through classNext.
    Header* classes[kClassCount] = {};
    // All cached blocks, oldest first.
    Header* oldest = nullptr;
    Header* newest = nullptr;
    size_t cachedBytes = 0;
    // The work threads that compute now.
    int busyWorkers = 0;
};

LargeCache& largeCache()
{
    // Never destroyed: blocks are released by static destructors at exit.
    static LargeCache* cache = new LargeCache;
    return *cache;
}

// The class of a mapping length: the smallest class length at or above it.
int classOf(size_t bytes, size_t& classLength)
{
    int power = 0;
    while ((size_t(1) << (power + 1)) < bytes)
        ++power;
    const size_t base = size_t(1) << power;
    const size_t step = base / kClassSteps;
    const size_t steps = (bytes - base + step - 1) / step;
    classLength = base + steps * step;
    return power * kClassSteps + int(steps);
}

void unlinkCached(LargeCache& cache, Header* h)
{
    if (h->classPrev)
        h->classPrev->classNext = h->classNext;
    else
        cache.classes[h->classIndex] = h->classNext;
    if (h->classNext)
        h->classNext->classPrev = h->classPrev;
    (h->agePrev ? h->agePrev->ageNext : cache.oldest) = h->ageNext;
    (h->ageNext ? h->ageNext->agePrev : cache.newest) = h->agePrev;
    cache.cachedBytes -= h->length;
}

void linkCached(LargeCache& cache, Header* h, int index)
{
    h->classIndex = index;
    h->classPrev = nullptr;
    h->classNext = cache.classes[index];
    if (h->classNext)
        h->classNext->classPrev = h;
    cache.classes[index] = h;
    h->ageNext = nullptr;
    h->agePrev = cache.newest;
    (cache.newest ? cache.newest->ageNext : cache.oldest) = h;
    cache.newest = h;
    cache.cachedBytes += h->length;
}

// Takes cached blocks, oldest first, until the cache holds at most bound
// bytes; they go onto the chain through ageNext for unmapping.
Header* evictDownTo(LargeCache& cache, size_t bound)
{
    Header* chain = nullptr;
    while (cache.oldest && cache.cachedBytes > bound) {
        Header* h = cache.oldest;
        unlinkCached(cache, h);
        h->ageNext = chain;
        chain = h;
    }
    return chain;
}

// From this length on, a freed block's pages are given back on all band
// helpers at once before it is unmapped: one thread that unmaps a
// whole-image buffer takes milliseconds, while the threads that wait for
// the pass that freed it do nothing.
constexpr size_t kDiscardInBandsBytes = size_t(32) << 20;
constexpr size_t kDiscardPieceBytes = size_t(4) << 20;

void unmapLarge(Header* h, size_t length)
{
    if (length >= kDiscardInBandsBytes)
        ksDiscardPagesInBands(h, length);
    munmap(h, length);
}

void unmapChain(Header* chain)
{
    while (chain) {
        Header* next = chain->ageNext;
        munmap(chain, chain->length);
        chain = next;
    }
}

// A cached mapping of the class or of one of the next ones (up to twice
// as large), the smallest first and the newest of its class.
Header* takeCached(int index)
{
    LargeCache& cache = largeCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    const int last = std::min(index + kReuseClasses, kClassCount - 1);
    for (int k = index; k <= last; ++k) {
        Header* h = cache.classes[k];
        if (!h)
            continue;
        unlinkCached(cache, h);
        return h;
    }
    return nullptr;
}

size_t cacheBound(const LargeCache& cache)
{
    return std::min(kCacheLimit, kCacheFloor + kCacheShareOfWorker * size_t(std::max(0, cache.busyWorkers)));
}

// Keeps a freed mapping when the bound allows; what the bound no longer
// allows is unmapped outside the lock.
void releaseMapped(Header* h)
{
    const size_t length = h->length;
    if (length > kLargestCached) {
        unmapLarge(h, length);
        return;
    }
    size_t classLength = 0;
    const int index = classOf(length, classLength);
    LargeCache& cache = largeCache();
    Header* evicted = nullptr;
    {
        std::lock_guard<std::mutex> guard(cache.mutex);
        const size_t bound = cacheBound(cache);
        if (length <= bound) {
            evicted = evictDownTo(cache, bound - length);
            linkCached(cache, h, index);
            h = nullptr;
        } else {
            evicted = evictDownTo(cache, bound);
        }
    }
    unmapChain(evicted);
    if (h)
        munmap(h, length);
}

void* mapLarge(size_t total)
{
    size_t length = 0;
    const int index = classOf(total, length);
    Header* header = length <= kLargestCached ? takeCached(index) : nullptr;
    if (!header) {
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        // Pixel buffers of this size are written whole.
        if (length >= kHugePageBytes)
            ksAdviseHugePages(base, length);
        header = static_cast<Header*>(base);
        header->length = length;
    }
    header->mark = kMappedMark;
    return reinterpret_cast<char*>(header) + kHeaderBytes;
}

} // namespace

void* ksAlignedMalloc(size_t size)
{
    const size_t alignment = ksSimdAlignment();
    if (size > SIZE_MAX - alignment - kHeaderBytes)
        return nullptr;
    const size_t total = size + alignment + kHeaderBytes;
    if (kLargeBlocksMapped && total >= kLargeBytes)
        return mapLarge(total);
    void* p = nullptr;
    if (posix_memalign(&p, kHeaderBytes, total) != 0)
        return nullptr;
    static_cast<Header*>(p)->mark = kHeapMark;
    return static_cast<char*>(p) + kHeaderBytes;
}

void ksAlignedFree(void* p)
{
    if (!p)
        return;
    void* base = static_cast<char*>(p) - kHeaderBytes;
    Header* header = static_cast<Header*>(base);
    if (header->mark != kMappedMark) {
        std::free(base);
        return;
    }
    releaseMapped(header);
}

void ksAlignedCacheWorkers(int delta)
{
    LargeCache& cache = largeCache();
    Header* evicted = nullptr;
    {
        std::lock_guard<std::mutex> guard(cache.mutex);
        cache.busyWorkers += delta;
        evicted = evictDownTo(cache, cacheBound(cache));
    }
    unmapChain(evicted);
}

size_t ksAlignedCachedBytes()
{
    LargeCache& cache = largeCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    return cache.cachedBytes;
}

size_t ksAlignedCacheBound()
{
    LargeCache& cache = largeCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    return cacheBound(cache);
}

void ksWholePages(const void* p, size_t bytes, size_t& offset, size_t& length)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t end = (start + bytes) / page * page;
    offset = 0;
    length = 0;
    if (!p || end <= first)
        return;
    offset = size_t(first - start);
    length = size_t(end - first);
}

void ksAdviseWholePages(void* p, size_t bytes, int advice)
{
    size_t offset = 0;
    size_t length = 0;
    ksWholePages(p, bytes, offset, length);
    if (length > 0)
        madvise(static_cast<char*>(p) + offset, length, advice);
}

// Private anonymous pages given back read as zero on the next access.
void ksDiscardPages(void* p, size_t bytes) { ksAdviseWholePages(p, bytes, MADV_DONTNEED); }

void ksDiscardPagesInBands(void* p, size_t bytes)
{
    const int pieces = int(bytes / kDiscardPieceBytes);
    if (pieces < 2) {
        ksDiscardPages(p, bytes);
        return;
    }
    char* const base = static_cast<char*>(p);
    try {
        ksParallelBands(pieces, 1, [base, bytes, pieces](int first, int end) {
            for (int i = first; i < end; ++i) {
                const size_t from = size_t(i) * kDiscardPieceBytes;
                ksDiscardPages(base + from, i + 1 == pieces ? bytes - from : kDiscardPieceBytes);
            }
        });
    } catch (...) {
        // Only an early return of the pages: the block's free gives them
        // back in any case.
    }
}

void ksAdviseHugePages(void* p, size_t bytes)
{
    if (p && bytes > 0)
        madvise(p, bytes, MADV_HUGEPAGE);
}

uint64_t ksAlignUp(uint64_t n)
{
    const uint64_t a = ksSimdAlignment();
    return n + ((a - (n & (a - 1))) & (a - 1));
}

uint32_t ksAlignUp(uint32_t n)
{
    const uint32_t a = ksSimdAlignment();
    return n + ((a - (n & (a - 1))) & (a - 1));
}
