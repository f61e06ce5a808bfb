#pragma once

#include "core/KsRandom.h"

#include <cstdint>

// A ring of entry pointers in the order of appending: append at the tail,
// take from the head, remove any entry in constant time (leaving a hole
// that is squeezed out later) and take a random entry among the oldest.
// T's first two fields are the queue that holds it (null when in none)
// and its slot in that queue's ring; the queue writes both. No locking:
// the owner serialises every call, and keeps count + holes below the
// capacity it reserved.
template <class T>
class KsQueue
{
public:
    KsQueue() = default;
    virtual ~KsQueue() { delete[] m_ring; }
    KsQueue(const KsQueue&) = delete;
    KsQueue& operator=(const KsQueue&) = delete;

    // Sizes the ring for n entries: twice the next power of two.
    void reserve(uint32_t n)
    {
        uint32_t c = 1;
        while (c < n)
            c *= 2;
        const uint32_t capacity = 2 * c;
        if (capacity == m_capacity)
            return;
        T** ring = new T*[capacity]();
        delete[] m_ring;
        m_ring = ring;
        m_capacity = capacity;
        m_head = m_tail = 0;
        m_count = m_holes = 0;
    }

    void append(T* e)
    {
        m_ring[m_tail] = e;
        e->queue = this;
        e->slot = m_tail;
        ++m_count;
        m_tail = wrap(m_tail + 1);
    }

    T* popFront()
    {
        while (!m_ring[m_head]) {
            --m_holes;
            m_head = wrap(m_head + 1);
        }
        T* e = m_ring[m_head];
        m_ring[m_head] = nullptr;
        e->slot = ~0u;
        e->queue = nullptr;
        --m_count;
        m_head = wrap(m_head + 1);
        return e;
    }

    void remove(T* e)
    {
        m_ring[e->slot] = nullptr;
        e->queue = nullptr;
        e->slot = ~0u;
        --m_count;
        ++m_holes;
        if (m_holes > m_count / 2)
            compact();
    }

    // A random entry among the oldest percentage of the slots.
    T* takeRandomOld(uint32_t percentage)
    {
        const int32_t n = static_cast<int32_t>((percentage * static_cast<uint32_t>(m_count)) / 100);
        const float u = m_random.nextFloat();
        const int32_t range = n > 1 ? n : 1;
        uint32_t i = wrap(m_head + static_cast<uint32_t>(static_cast<float>(range) * u));
        while (!m_ring[i]) {
            i = wrap(i + 1);
            if (i == m_tail)
                i = m_head;
        }
        T* e = m_ring[i];
        m_ring[i] = nullptr;
        e->queue = nullptr;
        e->slot = ~0u;
        --m_count;
        ++m_holes;
        if (m_holes > m_count / 2)
            compact();
        return e;
    }

    int32_t count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    int32_t holes() const { return m_holes; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t head() const { return m_head; }
    uint32_t tail() const { return m_tail; }
    T* at(uint32_t slot) const { return m_ring[slot]; }

private:
    uint32_t wrap(uint32_t i) const { return i & (m_capacity - 1); }

    // Moves the live entries after the first hole down over the holes,
    // keeping their order; the head stays.
    void compact()
    {
        uint32_t i = m_head;
        while (i != m_tail && m_ring[i])
            i = wrap(i + 1);
        if (i == m_tail) {
            m_holes = 0;
            return;
        }
        uint32_t free = i;
        for (uint32_t j = wrap(i + 1); j != m_tail; j = wrap(j + 1)) {
            T* e = m_ring[j];
            if (!e)
                continue;
            m_ring[free] = e;
            e->slot = free;
            m_ring[j] = nullptr;
            free = wrap(free + 1);
        }
        m_tail = free;
        m_holes = 0;
    }

    T** m_ring = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_head = 0;
    uint32_t m_tail = 0;
    int32_t m_count = 0;
    int32_t m_holes = 0;
    KsRandom m_random;
};
