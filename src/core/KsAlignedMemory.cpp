#include "core/KsAlignedMemory.h"

#include "core/KsProcessorInfo.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Blocks of half a megabyte and more (the pixel buffers of a tile computation)
// are mapped from the system by size class and kept after release in a
// bounded process-wide cache, the most recent first. Image work frees
// and wants such buffers all the time and on every thread; through the
// heap, each thread's arena would keep its own freed buffers, so memory
// one thread gave back never served another and the process grew far
// beyond what it used. A block reused from the cache is also already
// backed by memory, so it costs no page faults. Smaller blocks go to the
// heap. Every block carries a header just before its data that says
// which way it went.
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
// Eight size classes per power of two.
constexpr int kClassSteps = 8;
// A cached block serves requests down to half its size: it is backed by
// memory whether it waits in the cache or serves a smaller buffer, and
// the stages' many buffer sizes (tiles with their margins, edge tiles)
// then find a block in a small cache instead of each class filling its
// own share of a large one.
constexpr int kReuseClasses = kClassSteps;
constexpr size_t kCacheLimit = size_t(48) << 20;
constexpr uint64_t kHeapMark = 0x4b73416c69676e48ull;
constexpr uint64_t kMappedMark = 0x4b73416c69676e4dull;

struct Header
{
    uint64_t mark;
    // The mapping's length (mapped blocks only).
    size_t length;
};

struct LargeCache
{
    std::mutex mutex;
    // Per class index, the cached mappings (their bases), newest last.
    std::vector<std::vector<void*>> classes;
    size_t cachedBytes = 0;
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

// A cached mapping of the class or of one of the next ones (up to twice
// as large), the smallest first.
void* takeCached(int index)
{
    LargeCache& cache = largeCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    for (int k = index; k <= index + kReuseClasses && size_t(k) < cache.classes.size(); ++k) {
        std::vector<void*>& list = cache.classes[size_t(k)];
        if (list.empty())
            continue;
        void* base = list.back();
        list.pop_back();
        cache.cachedBytes -= static_cast<Header*>(base)->length;
        return base;
    }
    return nullptr;
}

// True when the cache kept the mapping.
bool keepCached(void* base, size_t length)
{
    size_t classLength = 0;
    const int index = classOf(length, classLength);
    LargeCache& cache = largeCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    if (length > kLargestCached || cache.cachedBytes + length > kCacheLimit)
        return false;
    if (cache.classes.size() <= size_t(index))
        cache.classes.resize(size_t(index) + 1);
    cache.classes[size_t(index)].push_back(base);
    cache.cachedBytes += length;
    return true;
}

void* mapLarge(size_t total)
{
    size_t length = 0;
    const int index = classOf(total, length);
    void* base = takeCached(index);
    if (!base) {
        base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        static_cast<Header*>(base)->length = length;
    }
    static_cast<Header*>(base)->mark = kMappedMark;
    return static_cast<char*>(base) + kHeaderBytes;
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
    if (!keepCached(base, header->length))
        munmap(base, header->length);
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

void ksDiscardPages(void* p, size_t bytes)
{
    size_t offset = 0;
    size_t length = 0;
    ksWholePages(p, bytes, offset, length);
    // Private anonymous pages given back read as zero on the next access.
    if (length > 0)
        madvise(static_cast<char*>(p) + offset, length, MADV_DONTNEED);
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
