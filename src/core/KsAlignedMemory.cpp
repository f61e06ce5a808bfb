#include "core/KsAlignedMemory.h"

#include "core/KsProcessorInfo.h"

#include <cstdlib>

void* ksAlignedMalloc(size_t size)
{
    const size_t alignment = ksSimdAlignment();
    if (size > SIZE_MAX - alignment)
        return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size + alignment) != 0)
        return nullptr;
    return p;
}

void ksAlignedFree(void* p)
{
    std::free(p);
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
