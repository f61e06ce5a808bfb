#include "plugins/common/KsbCancelWatch.h"

#include "plugins/common/KsbWaitDialog.h"

namespace {

// The host's cancel of the wait.
void cancelWait(void*)
{
    ksbCancelWaitDialog();
}

} // namespace

KsbCancelWatch::KsbCancelWatch(KshPlatformData* platform)
    : m_platform(platform && platform->watchCancel ? platform : nullptr)
{
    if (m_platform)
        m_platform->watchCancel(m_platform->owner, cancelWait, nullptr);
}

KsbCancelWatch::~KsbCancelWatch()
{
    if (m_platform)
        m_platform->watchCancel(m_platform->owner, nullptr, nullptr);
}
