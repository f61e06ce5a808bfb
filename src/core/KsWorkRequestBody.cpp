#include "core/KsWorkRequestBody.h"

#include "core/KsWorkQueue.h"
#include "core/KsWorkRequestBase.h"

#include <algorithm>

namespace {

// Registered before main so that queued signals can carry handles. It
// lives here because this file is linked into every program with requests.
[[maybe_unused]] const int g_workRequestType = qRegisterMetaType<KsWorkRequestBase>("KsWorkRequestBase");

void removeAll(KsWorkRequestList& list, const KsWorkRequestBody* body)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [body](const KsWorkRequestBase& rq) { return rq.body() == body; }),
               list.end());
}

} // namespace

KsWorkRequestBody::KsWorkRequestBody() = default;

KsWorkRequestBody::~KsWorkRequestBody() = default;

void KsWorkRequestBody::partCompleted()
{
}

void KsWorkRequestBody::onCancelled()
{
}

void KsWorkRequestBody::expand(KsWorkRequestList& prerequisites)
{
    (void)prerequisites;
}

bool KsWorkRequestBody::runsBefore(const KsWorkRequestBody& other) const
{
    if (m_priority != other.m_priority)
        return m_priority < other.m_priority;
    if (m_depth != other.m_depth)
        return m_depth < other.m_depth;
    if (m_subPriority != other.m_subPriority)
        return m_subPriority < other.m_subPriority;
    return std::less<const KsWorkRequestBody*>()(this, &other);
}

void KsWorkRequestBody::setCancelled(bool value, KsCriticalSectionLocker& locker)
{
    if (cancelled() == value)
        return;
    m_cancelled.store(value, std::memory_order_release);
    if (!value)
        return;
    onCancelled();
    const KsWorkRequestBase self(this);
    if (KsWorkQueue* owner = queue()) {
        owner->noteCancelled(self, locker);
        setQueue(nullptr);
    }
    cancelDependants(locker);
    releasePrerequisites(locker);
    m_dependants.clear();
    m_prerequisites.clear();
}

// A dependant cannot run without this request, so the cancel spreads up.
void KsWorkRequestBody::cancelDependants(KsCriticalSectionLocker& locker)
{
    for (size_t i = 0; i < m_dependants.size(); ++i) {
        const KsWorkRequestBase dependant = m_dependants[i];
        removeAll(dependant->m_prerequisites, this);
        dependant->setCancelled(true, locker);
    }
}

// A prerequisite that nothing else needs any more is cancelled too, unless
// it stands for a client's own submission: only that client cancels it.
void KsWorkRequestBody::releasePrerequisites(KsCriticalSectionLocker& locker)
{
    for (size_t i = 0; i < m_prerequisites.size(); ++i) {
        const KsWorkRequestBase prerequisite = m_prerequisites[i];
        removeAll(prerequisite->m_dependants, this);
        if (prerequisite->m_dependants.empty() && !prerequisite->m_submittedByClient)
            prerequisite->setCancelled(true, locker);
    }
}
