#include "core/KsThreadPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Seen
{
    int nice = 0;
    int policy = -1;
};

int currentPolicy()
{
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

// The level a new thread has after it lowered its nice value to
// `startNice` (none when below the inherited one) and applied `level`.
Seen seenOnNewThread(KsThreadPriority::Level level, int startNice)
{
    Seen seen;
    std::thread([&] {
        if (startNice > KsThreadPriority::currentNice())
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), startNice);
        KsThreadPriority::applyToCurrentThread(level);
        seen.nice = KsThreadPriority::currentNice();
        seen.policy = currentPolicy();
    }).join();
    return seen;
}

} // namespace

// Work a person waits for keeps the normal nice value and scheduling
// (never the weakest share of the processor); background work goes a few
// steps lower as batch work, and a thread that is lower already stays
// where it is.
TEST(KsThreadPriority, LevelsSetNiceValueAndScheduling)
{
    const int own = KsThreadPriority::currentNice();
    const int ownPolicy = currentPolicy();
    const int background = std::max(own, KsThreadPriority::kBackgroundNice);
    struct Case
    {
        KsThreadPriority::Level level;
        int startNice;
        int nice;
        int policy;
    } const cases[] = {
        {KsThreadPriority::Inherited, own, own, ownPolicy},
        {KsThreadPriority::WaitedWork, own, own, SCHED_OTHER},
        {KsThreadPriority::Background, own, background, SCHED_BATCH},
        {KsThreadPriority::Background, 15, std::max(own, 15), SCHED_BATCH},
    };
    for (const Case& c : cases) {
        const Seen seen = seenOnNewThread(c.level, c.startNice);
        EXPECT_EQ(seen.nice, c.nice) << "level " << c.level << " from nice " << c.startNice;
        EXPECT_EQ(seen.policy, c.policy) << "level " << c.level << " from nice " << c.startNice;
    }
    EXPECT_EQ(KsThreadPriority::currentNice(), own) << "only the new threads change";
    EXPECT_EQ(currentPolicy(), ownPolicy);
}
