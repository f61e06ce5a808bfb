#pragma once

#include "core/KsReadLocker.h"

// A write hold of a read/write lock for a scope. It passes as a read
// locker wherever a read hold is asked for.
class KsWriteLocker : public KsReadLocker
{
public:
    explicit KsWriteLocker(KsReadWriteLock* lock);
    explicit KsWriteLocker(const KsRefPtr<KsReadWriteLock>& lock) : KsWriteLocker(lock.get()) {}
    ~KsWriteLocker() override;

    void unlock() override;
    void relock() override;
};
