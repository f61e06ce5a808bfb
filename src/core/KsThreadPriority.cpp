#include "core/KsThreadPriority.h"

#include <algorithm>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

id_t currentThreadId()
{
    return static_cast<id_t>(syscall(SYS_gettid));
}

} // namespace

void KsThreadPriority::applyToCurrentThread(Level level)
{
    if (level == Inherited)
        return;
    // Both calls act on the calling thread alone; on a system that refuses
    // either, the thread keeps the level it has.
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), level == Background ? SCHED_BATCH : SCHED_OTHER, &param);
    if (level == Background) {
        const int nice = currentNice();
        setpriority(PRIO_PROCESS, currentThreadId(), std::max(nice, kBackgroundNice));
    }
}

int KsThreadPriority::currentNice()
{
    return getpriority(PRIO_PROCESS, currentThreadId());
}
