#pragma once

#include "core/KsCleanupBase.h"
#include "core/KsCleanupRegistry.h"
#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"

#include <vector>

// A locked free list of reusable heap objects. Objects handed out by take
// are not tracked; only those given back belong to the pool.
template <class T>
class KsPool : public KsCleanupBase
{
public:
    explicit KsPool(bool registerForCleanup = false)
    {
        if (registerForCleanup)
            KsCleanupRegistry::add(this);
    }

    ~KsPool() override
    {
        KsCriticalSectionLocker locker(m_lock);
        while (!m_freeList.empty()) {
            delete m_freeList.back();
            m_freeList.pop_back();
        }
    }

    // The last object given back, or a new one when none is free.
    virtual T* take()
    {
        KsCriticalSectionLocker locker(m_lock);
        if (m_freeList.empty()) {
            ++m_createdCount;
            return create();
        }
        T* object = m_freeList.back();
        m_freeList.pop_back();
        return object;
    }

    void give(T* object)
    {
        KsCriticalSectionLocker locker(m_lock);
        m_freeList.push_back(object);
    }

    int createdCount()
    {
        KsCriticalSectionLocker locker(m_lock);
        return m_createdCount;
    }

    int freeCount()
    {
        KsCriticalSectionLocker locker(m_lock);
        return static_cast<int>(m_freeList.size());
    }

protected:
    virtual T* create() { return new T(); }

private:
    KsCriticalSection m_lock;
    std::vector<T*> m_freeList;
    int m_createdCount = 0;
};
