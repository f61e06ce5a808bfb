#include "core/KsAlignedArray.h"
#include "core/KsAlignedFreeHolder.h"
#include "core/KsAlignedMemory.h"
#include "core/KsAllocator.h"
#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"
#include "core/KsVirtualMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <cstring>

namespace {

bool aligned(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % ksSimdAlignment() == 0;
}

} // namespace

TEST(KsAllocator, SizeClassArithmetic)
{
    const struct { uint32_t n, next, index; } cases[] = {
        {1, 1, 0}, {2, 2, 1}, {3, 4, 1}, {16, 16, 4}, {17, 32, 4},
        {1000, 1024, 9}, {0x80000, 0x80000, 19}, {0x80000001u, 0, 31},
    };
    for (const auto& c : cases) {
        if (c.next) {
            EXPECT_EQ(ksNextPowerOfTwo(c.n), c.next) << c.n;
        }
        EXPECT_EQ(ksSizeClassIndex(c.n), c.index) << c.n;
    }
    for (uint32_t bit = 0; bit < 32; ++bit)
        EXPECT_EQ(ksSizeClassIndex(1u << bit), bit);
}

TEST(KsAllocator, BlocksGetTheirSizeClassAndHeader)
{
    KsAllocator allocator;
    const uint32_t maxBlock = allocator.maxBlockSize();
    const struct { uint64_t request; uint32_t size; } cases[] = {
        {0, 16}, {1, 16}, {16, 16}, {17, 32}, {maxBlock, maxBlock}, {maxBlock + 1ull, maxBlock + 1},
    };
    for (const auto& c : cases) {
        void* block = allocator.allocate(c.request);
        EXPECT_TRUE(aligned(block)) << c.request;
        EXPECT_EQ(KsAllocator::blockSize(block), c.size) << c.request;
        EXPECT_EQ(KsAllocator::blockAllocatorId(block), 0);
        std::memset(block, 0xAB, c.size);  // the whole capacity is usable
        allocator.release(block);
    }
    // Only the oversized block went straight back to the system.
    EXPECT_EQ(allocator.pooledBytes(), 16u + 32u + maxBlock);
    EXPECT_EQ(allocator.totalBytes(), allocator.pooledBytes());
}

TEST(KsAllocator, ReleasedBlocksAreReused)
{
    KsAllocator allocator;
    void* a = allocator.allocate(100);
    EXPECT_EQ(allocator.totalBytes(), 128u);
    allocator.release(a);
    EXPECT_EQ(allocator.pooledBytes(), 128u);
    void* b = allocator.allocate(128);
    EXPECT_EQ(b, a);
    EXPECT_EQ(allocator.pooledBytes(), 0u);
    EXPECT_EQ(allocator.totalBytes(), 128u);

    void* many[3];
    allocator.allocateMany(65, many, 3);
    EXPECT_EQ(allocator.totalBytes(), 128u * 4);
    allocator.releaseMany(many, 0);
    EXPECT_EQ(allocator.pooledBytes(), 0u);
    allocator.releaseMany(many, 3);
    allocator.release(b);
    EXPECT_EQ(allocator.pooledBytes(), 128u * 4);
    allocator.purge();
    EXPECT_EQ(allocator.pooledBytes(), 0u);
    EXPECT_EQ(allocator.totalBytes(), 0u);
}

TEST(KsAllocator, TrimFreesHalfOnlyWhenThePoolIsLarge)
{
    KsAllocator allocator;
    allocator.setLimits(1024, 64);
    void* a = allocator.allocate(64);
    void* b = allocator.allocate(64);
    allocator.release(a);
    EXPECT_EQ(allocator.pooledBytes(), 64u) << "pooled not above half of total";
    allocator.release(b);
    EXPECT_EQ(allocator.pooledBytes(), 64u) << "second release trims one block";
    EXPECT_EQ(allocator.totalBytes(), 64u);

    // Far above the pool limit, but most memory handed out: no trim.
    void* held[8];
    allocator.allocateMany(1024, held, 8);
    void* c = allocator.allocate(64);
    allocator.release(c);
    EXPECT_EQ(allocator.pooledBytes(), 64u);
    allocator.releaseMany(held, 8);
    EXPECT_LE(allocator.pooledBytes(), allocator.totalBytes());
    EXPECT_LT(allocator.pooledBytes(), 8u * 1024 + 64);
}

TEST(KsAllocator, LimitThatIsNoPowerOfTwoKeepsCountsRight)
{
    KsAllocator allocator;
    allocator.setLimits(1000, 1u << 20);
    EXPECT_EQ(allocator.highestClass(), 10u);
    void* top = allocator.allocate(1000);
    EXPECT_EQ(KsAllocator::blockSize(top), 1024u);
    void* raw = allocator.allocate(1024);  // above the limit: unpooled
    EXPECT_EQ(KsAllocator::blockSize(raw), 1024u);
    EXPECT_EQ(allocator.totalBytes(), 1024u);
    allocator.release(raw);
    allocator.release(top);
    EXPECT_EQ(allocator.pooledBytes(), 1024u);
    EXPECT_EQ(allocator.totalBytes(), 1024u);
    EXPECT_EQ(allocator.allocate(900), top);
    allocator.release(top);
}

TEST(KsAllocator, NewLimitsWithBlocksHandedOut)
{
    KsAllocator allocator;
    void* big = allocator.allocate(4096);
    void* small = allocator.allocate(32);
    allocator.release(small);
    allocator.setLimits(256, 1u << 20);
    EXPECT_EQ(allocator.pooledBytes(), 0u);
    EXPECT_EQ(allocator.totalBytes(), 4096u) << "the handed-out block is still counted";
    allocator.release(big);  // its class is now above the limit
    EXPECT_EQ(allocator.pooledBytes(), 0u);
    EXPECT_EQ(allocator.totalBytes(), 0u);
}

TEST(KsAllocator, HugeSizesFailCleanly)
{
    KsAllocator allocator;
    for (uint64_t size : {0xFFFFFFF0ull, 0x100000000ull, ~0ull}) {
        try {
            void* block = allocator.allocate(size);
            KsAllocator::freeRaw(block);  // only when the system had the memory
            EXPECT_LE(size, 0xFFFFFFFFull);
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message(), QStringLiteral("KsAllocator:  Out of memory"));
        }
    }
    EXPECT_THROW(ksAllocate(0xFFFFFFFFull - 8), KsEx) << "room for alignment must not wrap";
}

TEST(KsAllocator, GlobalAllocatorAddsTwoAlignments)
{
    void* block = ksAllocate(100);
    const uint32_t expected = ksNextPowerOfTwo(100 + 2 * ksSimdAlignment());
    EXPECT_EQ(KsAllocator::blockSize(block), expected);
    EXPECT_TRUE(aligned(block));
    ksFree(block);
    ksFree(nullptr);
    void* none[1] = {nullptr};
    ksFreeMany(none, 1);
    void* many[2];
    ksAllocateMany(10, many, 2);
    ksFreeMany(many, 2);
    KsAllocator::purgeGlobal();
    EXPECT_EQ(ksGlobalAllocator().pooledBytes(), 0u);
}

TEST(KsAlignedMemory, AlignedBlocksAndRounding)
{
    const uint32_t a = ksSimdAlignment();
    void* p = ksAlignedMalloc(1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned(p));
    std::memset(p, 0, 1 + a);  // one alignment of slack
    ksAlignedFree(p);
    ksAlignedFree(nullptr);
    EXPECT_EQ(ksAlignedMalloc(SIZE_MAX), nullptr);
    EXPECT_EQ(ksAlignUp(uint32_t(0)), 0u);
    EXPECT_EQ(ksAlignUp(uint32_t(1)), a);
    EXPECT_EQ(ksAlignUp(uint32_t(a)), a);
    EXPECT_EQ(ksAlignUp(uint64_t(a) * 1000 + 1), uint64_t(a) * 1001);

    ksAlignedFreeHolder holder(ksAlignedMalloc(64));
    EXPECT_NE(holder.get(), nullptr);
}

// Large blocks come from the cache of mappings: aligned with their slack,
// and a freed one serves the next request of its size class on any thread.
TEST(KsAlignedMemory, LargeBlocksAreAlignedAndReused)
{
    const uint32_t a = ksSimdAlignment();
    for (const size_t size : {size_t(1) << 19, size_t(1048576), size_t(1806368), size_t(40) << 20}) {
        SCOPED_TRACE(size);
        void* p = ksAlignedMalloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p));
        std::memset(p, 0x5a, size + a);
        ksAlignedFree(p);
    }
    void* first = ksAlignedMalloc(1806368);
    ksAlignedFree(first);
    void* again = nullptr;
    std::thread other([&again] { again = ksAlignedMalloc(1806000); });
    other.join();
    // The address sanitizer keeps every block on its own checked heap.
#if defined(__SANITIZE_ADDRESS__)
    const bool mapped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const bool mapped = false;
#else
    const bool mapped = true;
#endif
#else
    const bool mapped = true;
#endif
    if (mapped) {
        EXPECT_EQ(first, again);
    }
    ksAlignedFree(again);
    // A cached block serves a request down to half its size.
    void* smaller = ksAlignedMalloc(1300000);
    if (mapped) {
        EXPECT_EQ(smaller, again);
    }
    std::memset(smaller, 0x5a, 1300000 + a);
    ksAlignedFree(smaller);
}

namespace {

// The address sanitizer keeps every block on its own checked heap, so
// nothing is cached there.
constexpr bool kBlocksMapped =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

// Busy work threads for the cache's bound while the object lives.
class BusyWorkers
{
public:
    explicit BusyWorkers(int n) : m_n(n) { ksAlignedCacheWorkers(n); }
    ~BusyWorkers() { ksAlignedCacheWorkers(-m_n); }

private:
    int m_n;
};

std::vector<void*> takeBlocks(int count, size_t size)
{
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) {
        blocks.push_back(ksAlignedMalloc(size));
        EXPECT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 0x11, size);
    }
    return blocks;
}

} // namespace

// The cache never holds more than its bound; busy work threads widen it,
// and when they go idle the cache gives the excess back at once. The
// newest freed block stays and serves the next request of its size, even
// after its pages were discarded.
TEST(KsAlignedMemory, CachedBlocksStayInsideTheBoundThatFollowsTheWork)
{
    const size_t size = size_t(1) << 20;
    const size_t idleBound = ksAlignedCacheBound();
    {
        BusyWorkers busy(6);
        const size_t busyBound = ksAlignedCacheBound();
        EXPECT_GT(busyBound, idleBound);
        std::vector<void*> blocks = takeBlocks(int(busyBound / size) + 8, size);
        for (void* p : blocks)
            ksAlignedFree(p);
        EXPECT_LE(ksAlignedCachedBytes(), busyBound);
        if (kBlocksMapped) {
            EXPECT_GT(ksAlignedCachedBytes(), idleBound) << "the busy threads' share is used";
        }
    }
    EXPECT_LE(ksAlignedCachedBytes(), idleBound) << "idle threads take their share away";
    EXPECT_EQ(ksAlignedCacheBound(), idleBound);

    std::vector<void*> blocks = takeBlocks(int(idleBound / size) + 4, size);
    void* newest = blocks.back();
    ksDiscardPages(newest, size);
    for (void* p : blocks)
        ksAlignedFree(p);
    EXPECT_LE(ksAlignedCachedBytes(), idleBound);
    auto* again = static_cast<unsigned char*>(ksAlignedMalloc(size));
    if (kBlocksMapped) {
        EXPECT_EQ(again, newest) << "the oldest blocks were given back, not the newest";
    }
    EXPECT_TRUE(aligned(again));
    std::memset(again, 0x22, size + ksSimdAlignment());
    EXPECT_EQ(0x22, again[size / 2]);
    ksAlignedFree(again);
}

// Threads that take and free blocks of many sizes at once, while the bound
// moves, each get blocks of their own: the patterns they write survive.
TEST(KsAlignedMemory, BlocksPassBetweenThreadsIntact)
{
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failed] {
            BusyWorkers busy(1);
            for (int round = 0; round < 40; ++round) {
                const size_t size = (size_t(1) << 19) + size_t((t * 7 + round * 13) % 24) * 65536;
                auto* p = static_cast<unsigned char*>(ksAlignedMalloc(size));
                if (!p || !aligned(p)) {
                    failed = true;
                    return;
                }
                const unsigned char mark = static_cast<unsigned char>(t * 40 + round);
                std::memset(p, mark, size);
                if (round % 8 == 0)
                    ksAlignedCacheWorkers(0);
                std::this_thread::yield();
                if (p[0] != mark || p[size / 2] != mark || p[size - 1] != mark)
                    failed = true;
                ksAlignedFree(p);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(failed.load());
    EXPECT_LE(ksAlignedCachedBytes(), ksAlignedCacheBound());
}

TEST(KsAlignedArray, ResizeKeepsOrRenewsTheBuffer)
{
    KsAlignedArray<float> array(64);
    EXPECT_EQ(array.capacity(), 64);
    EXPECT_TRUE(aligned(array.data()));
    for (int i = 0; i < 64; ++i)
        *array.at(i) = float(i);
    float* first = array.data();
    array.resize(33, true);
    EXPECT_EQ(array.data(), first);
    array.resize(31, true);
    EXPECT_EQ(array.capacity(), 32);
    EXPECT_EQ(*array.at(30), 30.0f);
    array.resize(32, false);
    EXPECT_EQ(array.capacity(), 32) << "a count equal to the capacity gets a fresh buffer";
    array.resize(65, false);
    EXPECT_EQ(array.capacity(), 128);
    array.fill(2.0f);
    KsAlignedArray<float> copy;
    copy = array;
    EXPECT_EQ(copy.size(), 65);
    EXPECT_EQ(*copy.at(64), 2.0f);
    EXPECT_NE(copy.data(), array.data());
    EXPECT_THROW(array.resize(-1, false), KsEx);
    EXPECT_EQ(KsAlignedArray<char>(-5).capacity(), 0);
}

TEST(KsVirtualMemory, CommitsAndReleases)
{
    const size_t size = (32u << 20) + 4096;
    char* area = static_cast<char*>(ksVirtualAlloc(size, true));
    ASSERT_NE(area, nullptr);
    area[0] = 1;
    area[size - 1] = 2;
    ksVirtualFree(area);
    ksVirtualFree(nullptr);
    int notAnArea = 0;
    EXPECT_THROW(ksVirtualFree(&notAnArea), KsEx);
    EXPECT_EQ(ksVirtualAlloc(0, false), nullptr);
    try {
        ksVirtualAlloc(0, true);
        ADD_FAILURE() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String(" 0 bytes"))) << e.message().toStdString();
    }
}

// Only the whole pages inside a range go back: the bytes around them keep
// their values, and the block stays usable.
TEST(KsAlignedMemory, DiscardedPagesAreTheWholeOnesInside)
{
    const size_t bytes = size_t(3) << 20;
    auto* block = static_cast<unsigned char*>(ksAlignedMalloc(bytes));
    ASSERT_TRUE(block);
    std::memset(block, 0x5a, bytes);
    const size_t start = 1000;
    const size_t length = size_t(1) << 20;
    size_t offset = 0;
    size_t pages = 0;
    ksWholePages(block + start, length, offset, pages);
    const uintptr_t first = reinterpret_cast<uintptr_t>(block + start + offset);
    EXPECT_EQ(0u, first % 4096);
    EXPECT_LT(offset, 4096u);
    EXPECT_GT(pages, length - 2 * 4096);
    EXPECT_LE(offset + pages, length);
    ksDiscardPages(block + start, length);
    // Outside the pages: unchanged; inside: whatever the system gives (zero
    // on Linux), and writable again.
    for (size_t i = 0; i < start + offset; ++i)
        ASSERT_EQ(0x5a, block[i]) << i;
    for (size_t i = start + offset + pages; i < bytes; ++i)
        ASSERT_EQ(0x5a, block[i]) << i;
    std::memset(block + start, 0x33, length);
    EXPECT_EQ(0x33, block[start + offset]);
    ksAlignedFree(block);

    // A range without a whole page gives nothing back.
    unsigned char small[100];
    ksWholePages(small, sizeof small, offset, pages);
    EXPECT_EQ(0u, pages);
    ksDiscardPages(nullptr, 0);
}

// Blocks of whole-image size, whose pages go back on the band helpers
// before they are unmapped, hold their bytes until freed, and a block of
// the same size made after one was freed is whole and writable.
TEST(KsAlignedMemory, WholeImageBlocksComeAndGoIntact)
{
    for (const size_t bytes : {size_t(40) << 20, (size_t(72) << 20) + 12345}) {
        for (int round = 0; round < 2; ++round) {
            auto* block = static_cast<unsigned char*>(ksAlignedMalloc(bytes));
            ASSERT_TRUE(block);
            EXPECT_TRUE(aligned(block));
            for (size_t i = 0; i < bytes; i += 4096)
                block[i] = static_cast<unsigned char>(i >> 12);
            block[bytes - 1] = 0x77;
            for (size_t i = 0; i < bytes; i += 4096)
                ASSERT_EQ(static_cast<unsigned char>(i >> 12), block[i]) << i;
            EXPECT_EQ(0x77, block[bytes - 1]);
            ksAlignedFree(block);
        }
    }
    EXPECT_LE(ksAlignedCachedBytes(), ksAlignedCacheBound());
}
