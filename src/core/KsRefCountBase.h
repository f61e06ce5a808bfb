#pragma once

#include "core/KsAtomic.h"

#include <cstdint>

// Intrusive reference count, the base of every object shared between
// threads. A new object starts at 0; its first holder makes it 1, and the
// holder that brings it back to 0 deletes it.
class KsRefCountBase
{
public:
    KsRefCountBase() = default;
    KsRefCountBase(const KsRefCountBase&) = delete;
    KsRefCountBase& operator=(const KsRefCountBase&) = delete;
    virtual ~KsRefCountBase() = default;

    // The reference protocol used by every holder.
    void addRef() const { ksAtomicIncrement(&refCount); }
    void release() const
    {
        if (ksAtomicDecrement(&refCount) == 0)
            delete this;
    }
    int32_t currentRefCount() const { return __atomic_load_n(&refCount, __ATOMIC_SEQ_CST); }

    mutable int32_t refCount = 0;
};
