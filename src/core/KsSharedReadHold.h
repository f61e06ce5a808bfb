#pragma once

#include "core/KsReadLocker.h"

// Stands for another locker's read hold on a helper thread, for work that
// a thread holding the lock spreads over helpers and waits for. The
// helpers take no hold of their own: with a writer-preferring lock a
// helper's new hold could wait behind a writer that waits for the owner.
// The hold is never given up here: operations that would release it and
// take it again (to let a writer in meanwhile) fail with a KsEx instead.
// The owner must keep its hold until every helper has finished.
class KsSharedReadHold : public KsReadLocker
{
public:
    explicit KsSharedReadHold(const KsReadLocker& owner);
    ~KsSharedReadHold() override;

    void unlock() override;
    // Nothing was given up, so there is nothing to take again.
    void relock() override {}
};
