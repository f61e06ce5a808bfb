/*
 * Keeps an object alive by holding one count on it for as long as the pointer refers to it.
 * Construction from a raw pointer or another KsRefPtr lvalue adds a count, a move hands the
 * existing one over, and the remaining assignments and reset go through assign. The count lives in
 * the object, so a raw pointer can be wrapped again while another holder keeps it alive.
 */
#pragma once

#include <cstddef>
#include <utility>

// Counting pointer over a KsRefCountBase object. Copying adds a
// reference; the last release deletes the object.
template <class T>
class KsRefPtr
{
public:
    KsRefPtr() = default;
    KsRefPtr(std::nullptr_t) {}
    KsRefPtr(T* object) : m_ptr(object) { if (m_ptr) m_ptr->addRef(); }
    KsRefPtr(const KsRefPtr& other) : m_ptr(other.m_ptr) { if (m_ptr) m_ptr->addRef(); }
    KsRefPtr(KsRefPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <class U>
    KsRefPtr(const KsRefPtr<U>& other) : m_ptr(other.get()) { if (m_ptr) m_ptr->addRef(); }
    ~KsRefPtr() { if (m_ptr) m_ptr->release(); }

    // Adds the new reference first, so assigning a pointer to itself is safe.
    KsRefPtr& operator=(const KsRefPtr& other) { assign(other.m_ptr); return *this; }
    KsRefPtr& operator=(T* object) { assign(object); return *this; }
    KsRefPtr& operator=(KsRefPtr&& other) noexcept
    {
        // Without this test a self-move would leave the pointer null and drop its count.
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old)
                old->release();
        }
        return *this;
    }

    void reset() { assign(nullptr); }
    void swap(KsRefPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool isNull() const { return m_ptr == nullptr; }

    friend bool operator==(const KsRefPtr& a, const KsRefPtr& b) { return a.m_ptr == b.m_ptr; }
    friend bool operator!=(const KsRefPtr& a, const KsRefPtr& b) { return a.m_ptr != b.m_ptr; }

private:
    void assign(T* object)
    {
        if (object)
            object->addRef();
        T* old = m_ptr;
        // The member changes before the release, because the release may run a destructor that
        // reaches this pointer again.
        m_ptr = object;
        if (old)
            old->release();
    }

    T* m_ptr = nullptr;
};
