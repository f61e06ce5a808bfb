#pragma once

#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Growable array of plain elements in a buffer at the SIMD alignment.
// The capacity is 0 or a power of two of at least 16; shrinking to less
// than half of a large capacity returns memory.
template <typename T>
class KsAlignedArray
{
    static_assert(std::is_trivially_copyable<T>::value, "plain elements only");

public:
    KsAlignedArray() = default;
    // The resize rule applied to an empty array; contents undefined. A
    // negative count allocates nothing.
    explicit KsAlignedArray(int32_t count)
    {
        if (count > 0)
            resize(count, false);
    }
    KsAlignedArray(const KsAlignedArray& other) { *this = other; }
    ~KsAlignedArray() { ksAlignedFree(m_data); }

    KsAlignedArray& operator=(const KsAlignedArray& other)
    {
        if (this != &other) {
            resize(other.m_size, false);
            if (other.m_size > 0)
                std::memcpy(m_data, other.m_data, size_t(other.m_size) * sizeof(T));
        }
        return *this;
    }

    // Keeps the buffer when count is below the capacity and at least half
    // of it (or the capacity is below 32); otherwise allocates a fresh
    // buffer and, with keep, copies the first min(count, size) elements.
    void resize(int32_t count, bool keep)
    {
        if (count < 0)
            throw KsEx("KsAlignedArray: Invalid size");
        if (count < m_capacity && (count >= m_capacity / 2 || m_capacity < 32)) {
            m_size = count;
            return;
        }
        int64_t capacity = 16;
        while (capacity < count)
            capacity *= 2;
        if (capacity > INT32_MAX)
            throw KsEx("KsAlignedArray: Out of memory");
        T* data = static_cast<T*>(ksAlignedMalloc(size_t(capacity) * sizeof(T)));
        if (!data)
            throw KsEx("KsAlignedArray: Out of memory");
        const int32_t kept = std::min(count, m_size);
        if (keep && kept > 0)
            std::memcpy(data, m_data, size_t(kept) * sizeof(T));
        ksAlignedFree(m_data);
        m_data = data;
        m_size = count;
        m_capacity = int32_t(capacity);
    }

    void fill(const T& value) { std::fill(m_data, m_data + m_size, value); }

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T* at(int32_t i) { return m_data + i; }
    const T* at(int32_t i) const { return m_data + i; }
    int32_t size() const { return m_size; }
    int32_t capacity() const { return m_capacity; }

private:
    T* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_capacity = 0;
};
