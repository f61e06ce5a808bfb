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

// n rounded up to a multiple of the SIMD alignment; a multiple stays.
uint64_t ksAlignUp(uint64_t n);
uint32_t ksAlignUp(uint32_t n);
