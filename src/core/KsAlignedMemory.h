#pragma once

#include <cstddef>
#include <cstdint>

// Heap blocks aligned to the process-wide SIMD alignment (16 bytes, 32
// with AVX), with one alignment of slack beyond the requested size so
// that vector loops may read a little past the end. Null when the system
// has no memory (or the size cannot be represented).
void* ksAlignedMalloc(size_t size);

// Frees a ksAlignedMalloc block; null is ignored.
void ksAlignedFree(void* p);

// Freed blocks of half a megabyte and more wait in a cache for the next
// request of their size. Work threads report when they start computing
// (+1) and when they wait for work (-1): each busy one widens the cache's
// bound, and an idle one narrows it at once.
void ksAlignedCacheWorkers(int delta);
// The bytes of the freed blocks waiting in that cache, and its bound now.
size_t ksAlignedCachedBytes();
size_t ksAlignedCacheBound();

// Gives the memory of the whole pages inside [p, p + bytes) back to the
// system while the block stays allocated: those bytes read as zero or as
// anything afterwards, until they are written again. Nothing when the range
// holds no whole page.
void ksDiscardPages(void* p, size_t bytes);
// ksDiscardPages in pieces of a few megabytes on all band helpers at once,
// for a whole-image buffer about to be freed: one thread giving tens of
// megabytes back takes milliseconds. Never throws.
void ksDiscardPagesInBands(void* p, size_t bytes);
// Asks the system to back [p, p + bytes) (p on a page boundary) with its
// huge pages where it gives them to memory that asks: one page fault then
// fills 2 MiB instead of 4 KiB. For mappings that are written densely;
// nothing happens where the system has no huge pages.
void ksAdviseHugePages(void* p, size_t bytes);
// The whole pages inside [p, p + bytes) that ksDiscardPages gives back, as
// an offset from p and a length (0 when there are none).
void ksWholePages(const void* p, size_t bytes, size_t& offset, size_t& length);
// Gives the system's advice (madvise) for the whole pages inside
// [p, p + bytes); nothing when there are none. A kernel that does not know
// the advice refuses it, and nothing happens.
void ksAdviseWholePages(void* p, size_t bytes, int advice);

// n rounded up to a multiple of the SIMD alignment; a multiple stays.
uint64_t ksAlignUp(uint64_t n);
uint32_t ksAlignUp(uint32_t n);
