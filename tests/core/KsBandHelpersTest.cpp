#include "core/KsBandHelpers.h"

#include "TestWait.h"
#include "core/KsBandTask.h"
#include "core/KsParallelBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

std::vector<int> unitLimits(int bands)
{
    std::vector<int> limits(size_t(bands) + 1);
    for (int i = 0; i <= bands; ++i)
        limits[size_t(i)] = i;
    return limits;
}

int threadNice()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// Whether every band of a pass over `bands` bands runs on the calling
// thread.
bool allBandsHere(int bands)
{
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    ksParallelBands(unitLimits(bands), [&](int, int, int) {
        if (std::this_thread::get_id() != self)
            elsewhere.fetch_add(1);
    });
    return elsewhere.load() == 0;
}

// Holds every helper of the calling thread's priority in a band until
// released.
class BusyHelpers
{
public:
    BusyHelpers()
        : m_helpers(KsBandHelpers::maxHelpers())
        , m_caller([this] { run(); })
    {
    }
    ~BusyHelpers()
    {
        release();
        m_caller.join();
    }
    bool allBusy() { return waitUntil([this] { return m_running.load() == m_helpers; }); }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_gate.notify_all();
    }

private:
    // Band 0 holds the caller until the helpers hold the other bands, so
    // the caller claims none of them itself.
    void run()
    {
        ksParallelBands(unitLimits(m_helpers + 1), [this](int band, int, int) {
            if (band == 0) {
                waitUntil([this] { return m_running.load() == m_helpers; });
                return;
            }
            m_running.fetch_add(1);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_gate.wait(lock, [this] { return m_open; });
        });
    }

    const int m_helpers;
    std::atomic<int> m_running{0};
    std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_open = false;
    std::thread m_caller;
};

} // namespace

// With every helper held in another pass, a pass and a task still run
// through, wholly on the calling thread: nobody waits for a free helper.
TEST(KsBandHelpersTest, CallerRunsWhatNoHelperStarted)
{
    BusyHelpers busy;
    ASSERT_TRUE(busy.allBusy());
    EXPECT_TRUE(allBandsHere(6));
    std::thread::id ranOn;
    KsBandTask task([&ranOn] { ranOn = std::this_thread::get_id(); });
    task.wait();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_LE(KsBandHelpers::startedHelpers(), KsBandHelpers::maxHelpers());
}

// A helper that comes free takes the part of a job posted under a
// precedence before the parts of an older job that are still waiting: here
// the older job's later parts wait for the precedence job's part, so only
// that order ends the test before the limit.
TEST(KsBandHelpersTest, PrecedenceJobGoesFirst)
{
    const int helpers = KsBandHelpers::maxHelpers();
    if (helpers < 1)
        GTEST_SKIP() << "no band helpers on one processor";
    std::mutex mutex;
    std::condition_variable gate;
    bool open = false;
    std::atomic<int> holding{0};
    std::atomic<bool> firstRan{false}, waitedInVain{false};
    const std::function<void(int)> older = [&](int part) {
        if (part >= helpers) {
            if (!waitUntil([&] { return firstRan.load(); }))
                waitedInVain.store(true);
            return;
        }
        holding.fetch_add(1);
        std::unique_lock<std::mutex> lock(mutex);
        gate.wait(lock, [&] { return open; });
    };
    const std::function<void(int)> first = [&](int) { firstRan.store(true); };
    KsBandHelpers::Job olderJob(2 * helpers, 0, older);
    KsBandHelpers::post(olderJob);
    ASSERT_TRUE(waitUntil([&] { return holding.load() == helpers; }));
    KsBandHelpers::Job firstJob(1, 0, first);
    {
        const KsBandHelpers::Precedence precedence;
        KsBandHelpers::post(firstJob);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        gate.notify_all();
    }
    // Left to the helpers: finish would run the part here.
    EXPECT_TRUE(waitUntil([&] { return firstRan.load(); }, 20000));
    KsBandHelpers::finish(firstJob);
    KsBandHelpers::finish(olderJob);
    EXPECT_FALSE(waitedInVain.load());
}

// Helpers run at the priority of the thread whose pass they serve, also
// when a thread of another priority started helpers first.
TEST(KsBandHelpersTest, HelpersTakeTheCallersPriority)
{
    const int bands = KsBandHelpers::maxHelpers() + 1;
    const auto nicesSeen = [bands] {
        std::vector<int> nices(static_cast<size_t>(bands));
        ksParallelBands(unitLimits(bands), [&](int band, int, int) {
            // Long enough that helpers take some of the bands.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            nices[size_t(band)] = threadNice();
        });
        return nices;
    };
    const int own = threadNice();
    for (const int nice : nicesSeen())
        EXPECT_EQ(nice, own);
    std::vector<int> lowered;
    std::thread low([&] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
        lowered = nicesSeen();
    });
    low.join();
    for (const int nice : lowered)
        EXPECT_EQ(nice, 19);
}

// A job that allows one helper at a time starts or wakes one helper, not
// one for each part it offers. In a set of its own (a priority no other
// test uses), so that the helpers counted are the job's. The helpers are
// started when the job is posted, however long its parts take.
TEST(KsBandHelpersTest, ALimitedJobStartsNoMoreHelpersThanItsLimit)
{
    if (KsBandHelpers::maxHelpers() < 2)
        GTEST_SKIP() << "needs two band helpers";
    int started = -1;
    std::thread low([&] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 17);
        ksParallelParts(8, 2, [](int) {});
        started = KsBandHelpers::startedHelpers();
    });
    low.join();
    EXPECT_EQ(started, 1);
}

// At exit the helpers are stopped and joined after the static objects
// made after them are gone; a pass from an older static object's
// destructor then runs on its own thread. A child made by fork, whose
// helpers are its parent's, runs its passes alone and exits.
TEST(KsBandHelpersTest, ExitAndForkEndWithoutHelpers)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            struct LatePass
            {
                ~LatePass()
                {
                    if (!allBandsHere(8))
                        _exit(3);
                }
            };
            static LatePass late;
            if (!allBandsHere(1))
                _exit(2);
            KsBandTask task([] {});
            task.wait();
            ksParallelBands(unitLimits(8), [](int, int, int) {});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    // The address sanitizer's allocator takes no part in fork: a child made
    // while another thread holds one of its locks hangs in the exit's leak
    // check, whatever the code under test does.
    if (kAddressSanitizer)
        return;
    ksParallelBands(unitLimits(8), [](int, int, int) {});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::exit(allBandsHere(8) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
