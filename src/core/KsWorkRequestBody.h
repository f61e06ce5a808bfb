#pragma once

#include "core/KsRefCountBase.h"

#include <atomic>
#include <cstdint>
#include <vector>

class KsCriticalSectionLocker;
class KsWorkQueue;
class KsWorkRequestBase;

// A growable array of request handles: expansion results, and the two
// link lists of a request.
using KsWorkRequestList = std::vector<KsWorkRequestBase>;

// One piece of background work. Concrete requests derive from it and are
// passed around through KsWorkRequestBase handles. The queue that owns a
// request links it with its prerequisites in both directions; the keys,
// the lists and the flags change only under that queue's lock.
class KsWorkRequestBody : public KsRefCountBase
{
public:
    KsWorkRequestBody();
    ~KsWorkRequestBody() override;

    // Whether both describe the same work; hash must agree with it.
    virtual bool equals(const KsWorkRequestBody& other) const = 0;
    virtual uint32_t hash() const = 0;
    // Called by the request's own sub-requests when one part is done.
    virtual void partCompleted();
    // Called once when the request becomes cancelled, with the queue's
    // lock held and possibly while the request executes elsewhere.
    virtual void onCancelled();
    // Appends the requests that must complete before this one can run.
    virtual void expand(KsWorkRequestList& prerequisites);
    // Does the work on a pool thread; false when it was not done. Long
    // work polls cancelled() and gives up once it is set.
    virtual bool execute() = 0;

    // The queue's order: priority, then depth, then sub-priority, then
    // address, each ascending.
    bool runsBefore(const KsWorkRequestBody& other) const;

    KsWorkQueue* queue() const { return m_queue.load(std::memory_order_acquire); }
    void setQueue(KsWorkQueue* queue) { m_queue.store(queue, std::memory_order_release); }
    uint64_t generation() const { return m_generation; }
    void setGeneration(uint64_t generation) { m_generation = generation; }
    int32_t kind() const { return m_kind; }
    int32_t tag() const { return m_tag; }
    void setTag(int32_t tag) { m_tag = tag; }
    bool needsExpansion() const { return m_needsExpansion; }
    void setNeedsExpansion(bool value) { m_needsExpansion = value; }
    // Safe to poll from execute without the queue's lock.
    bool cancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    int32_t priority() const { return m_priority; }
    void setPriority(int32_t priority) { m_priority = priority; }
    int32_t subPriority() const { return m_subPriority; }
    uint32_t depth() const { return m_depth; }
    void setDepth(uint32_t depth) { m_depth = depth; }
    // True while the request stands for work that a client submitted
    // itself; such a request is never cancelled on behalf of a dependant.
    bool submittedByClient() const { return m_submittedByClient; }

    const KsWorkRequestList& dependants() const { return m_dependants; }
    const KsWorkRequestList& prerequisites() const { return m_prerequisites; }

    // Only the owning queue calls this, with its lock held through locker.
    // Setting it spreads the cancel through the web of linked requests.
    void setCancelled(bool value, KsCriticalSectionLocker& locker);

protected:
    int32_t m_kind = -1;
    int32_t m_subPriority = 0;

private:
    friend class KsWorkQueue;

    void cancelDependants(KsCriticalSectionLocker& locker);
    void releasePrerequisites(KsCriticalSectionLocker& locker);

    std::atomic<KsWorkQueue*> m_queue{nullptr};
    uint64_t m_generation = 0;
    int32_t m_tag = -1;
    bool m_needsExpansion = true;
    bool m_submittedByClient = false;
    KsWorkRequestList m_dependants;
    KsWorkRequestList m_prerequisites;
    std::atomic<bool> m_cancelled{false};
    int32_t m_priority = 0;
    uint32_t m_depth = 0;
};
