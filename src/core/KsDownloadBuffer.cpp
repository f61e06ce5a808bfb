/*
 * Collects bytes in one malloc block that append enlarges through resize. Capacity doubles as
 * needed, so many small appends cause few copies.
 */
#include "core/KsDownloadBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

KsDownloadBuffer::KsDownloadBuffer(uint64_t maxSize)
    : m_maxSize(maxSize)
{
}

KsDownloadBuffer::~KsDownloadBuffer()
{
    std::free(m_data);
}

uint64_t KsDownloadBuffer::capacityFor(uint64_t n)
{
    uint64_t capacity = 16;
    while (capacity < n && capacity <= (UINT64_MAX >> 1))
        capacity <<= 1;
    return capacity;
}

bool KsDownloadBuffer::resize(uint64_t n)
{
    // A shrink to at least half keeps the block, as does any size within
    // a small block; everything else moves to a block that fits.
    if (n <= m_capacity && (n >= m_capacity / 2 || m_capacity < 32)) {
        m_size = n;
        return true;
    }
    const uint64_t capacity = capacityFor(n);
    // Both failure exits come before any member changes, so the old contents stay valid.
    if (capacity > SIZE_MAX)
        return false;
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!block)
        return false;
    if (m_data)
        std::memcpy(block, m_data, static_cast<size_t>(std::min(m_size, n)));
    std::free(m_data);
    m_data = block;
    m_capacity = capacity;
    m_size = n;
    return true;
}

bool KsDownloadBuffer::append(const void* bytes, uint64_t count)
{
    // Subtracting avoids a sum that could wrap; testing count first keeps the subtraction from
    // going below zero.
    if (count > m_maxSize || m_size > m_maxSize - count) {
        m_overflowed = true;
        return false;
    }
    // resize overwrites m_size, so the write position is saved first.
    const uint64_t old = m_size;
    if (!resize(old + count))
        return false;
    if (count > 0)
        std::memcpy(m_data + old, bytes, static_cast<size_t>(count));
    return true;
}
