#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of one download as they arrive. Sizes are 64-bit and the
// buffer refuses to grow beyond its maximum, so a server cannot make the
// program allocate without bound. Capacities are powers of two from 16.
class KsDownloadBuffer
{
public:
    explicit KsDownloadBuffer(uint64_t maxSize);
    ~KsDownloadBuffer();
    KsDownloadBuffer(const KsDownloadBuffer&) = delete;
    KsDownloadBuffer& operator=(const KsDownloadBuffer&) = delete;

    // Appends bytes; false (and nothing appended) when the result would
    // exceed the maximum size or memory runs out.
    bool append(const void* bytes, uint64_t count);
    // Sets the size to n, keeping the first min(old, n) bytes.
    bool resize(uint64_t n);

    const char* data() const { return m_data; }
    uint64_t size() const { return m_size; }
    uint64_t capacity() const { return m_capacity; }
    uint64_t maxSize() const { return m_maxSize; }
    // Set once an append was refused for the maximum size.
    bool overflowed() const { return m_overflowed; }

    // The smallest power of two from 16 upwards that holds n bytes.
    static uint64_t capacityFor(uint64_t n);

private:
    char* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
    uint64_t m_maxSize;
    bool m_overflowed = false;
};
