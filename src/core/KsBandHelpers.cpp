#include "core/KsBandHelpers.h"

#include "core/KsProcessorInfo.h"
#include "core/KsThreadIdentity.h"

#include <algorithm>
#include <exception>

#include <pthread.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Nice values run from -20 to 19.
constexpr int kLowestNice = -20;
constexpr int kPriorities = 40;

// All constant-initialised, so that they serve during static
// initialisation and destruction alike. The lock guards the creation of
// sets and the stopped flag; a set, once stored, is never replaced.
std::mutex g_setsLock;
std::atomic<KsBandHelpers*> g_sets[kPriorities];
bool g_stopped = false;
// In a child process made by fork the helpers are the parent's and do not
// run: every pass runs on the calling thread, and nobody is joined.
std::atomic<bool> g_forkedChild{false};
// Whether the jobs the thread posts go first.
thread_local bool t_precedence = false;
// Threads inside a precedence scope: while there are any, a job with a
// limit leaves half the helpers to them.
std::atomic<int> g_precedenceScopes{0};

int callingThreadPriority()
{
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return std::clamp(nice, kLowestNice, kLowestNice + kPriorities - 1) - kLowestNice;
}

} // namespace

KsBandHelpers::Job::Job(int parts, int shared, const std::function<void(int)>& run)
    : m_run(run)
    , m_parts(parts)
    , m_next(std::clamp(shared, 0, parts))
{
}

void KsBandHelpers::Job::runPart(int part)
{
    try {
        m_run(part);
    } catch (...) {
        recordFailure(std::current_exception());
    }
}

void KsBandHelpers::Job::limitHelpers(int count) { m_limit = std::max(count, 1); }

KsBandHelpers::Precedence::Precedence() : m_outer(t_precedence)
{
    if (!m_outer)
        g_precedenceScopes.fetch_add(1);
    t_precedence = true;
}

// The last scope to end wakes the helpers that were left idle for it.
KsBandHelpers::Precedence::~Precedence()
{
    t_precedence = m_outer;
    if (!m_outer && g_precedenceScopes.fetch_sub(1) == 1)
        wakeIdleHelpers();
}

void KsBandHelpers::Job::recordFailure(std::exception_ptr failure)
{
    // Unposted, only the poster's thread ever touches the job.
    std::unique_lock<std::mutex> lock;
    if (m_helpers)
        lock = std::unique_lock<std::mutex>(m_helpers->m_lock);
    if (!m_failure)
        m_failure = std::move(failure);
}

int KsBandHelpers::maxHelpers()
{
    return int(std::max<uint32_t>(ksProcessorInfo().logicalProcessors, 1)) - 1;
}

int KsBandHelpers::startedHelpers()
{
    KsBandHelpers* set = forCallingThread();
    std::lock_guard<std::mutex> lock(set->m_lock);
    return int(set->m_threads.size());
}

void KsBandHelpers::post(Job& job)
{
    if (job.m_next.load(std::memory_order_relaxed) < job.m_parts && !g_forkedChild.load(std::memory_order_relaxed))
        forCallingThread()->offer(job);
}

void KsBandHelpers::finish(Job& job)
{
    for (int part = job.m_next.fetch_add(1); part < job.m_parts; part = job.m_next.fetch_add(1))
        job.runPart(part);
    if (job.m_helpers)
        job.m_helpers->withdrawAndWait(job);
    if (job.m_failure)
        std::rethrow_exception(job.m_failure);
}

KsBandHelpers* KsBandHelpers::forCallingThread()
{
    std::atomic<KsBandHelpers*>& slot = g_sets[callingThreadPriority()];
    KsBandHelpers* set = slot.load(std::memory_order_acquire);
    if (set)
        return set;
    std::lock_guard<std::mutex> lock(g_setsLock);
    set = slot.load(std::memory_order_relaxed);
    if (!set) {
        // Constructed before the first helper starts, so destroyed (and
        // the helpers joined) after every static object constructed later.
        struct Stopper
        {
            ~Stopper() { stopAll(); }
        };
        static Stopper stopper;
        [[maybe_unused]] static const int forkHook =
            pthread_atfork(nullptr, nullptr, [] { g_forkedChild.store(true); });
        set = new KsBandHelpers;
        set->m_stopping = g_stopped;
        slot.store(set, std::memory_order_release);
    }
    return set;
}

void KsBandHelpers::stopAll()
{
    if (g_forkedChild.load())
        return;
    std::vector<KsBandHelpers*> sets;
    {
        std::lock_guard<std::mutex> lock(g_setsLock);
        g_stopped = true;
        for (std::atomic<KsBandHelpers*>& slot : g_sets)
            if (KsBandHelpers* set = slot.load(std::memory_order_relaxed))
                sets.push_back(set);
    }
    for (KsBandHelpers* set : sets)
        set->stop();
}

void KsBandHelpers::wakeIdleHelpers()
{
    for (std::atomic<KsBandHelpers*>& slot : g_sets) {
        KsBandHelpers* set = slot.load(std::memory_order_acquire);
        if (!set)
            continue;
        std::lock_guard<std::mutex> lock(set->m_lock);
        set->m_wakes += std::max(set->m_idle - set->m_wakes, 0);
        set->m_wake.notify_all();
    }
}

void KsBandHelpers::offer(Job& job)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopping)
        return;
    // A job with a limit has no use for more helpers than it allows.
    const int offered = job.m_parts - job.m_next.load(std::memory_order_relaxed);
    const int wanted = job.m_limit > 0 ? std::min(offered, job.m_limit) : offered;
    m_jobs.push_back(&job);
    job.m_helpers = this;
    job.m_queued = true;
    job.m_precedence = t_precedence;
    const int wake = std::min(wanted, std::max(m_idle - m_wakes, 0));
    m_wakes += wake;
    for (int i = 0; i < wake; ++i)
        m_wake.notify_one();
    startHelpers(std::min(wanted - wake, maxHelpers() - int(m_threads.size())));
}

// Once the job is out of the queue no helper can claim one of its parts,
// so the count of running parts only falls.
void KsBandHelpers::withdrawAndWait(Job& job)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (job.m_queued) {
        m_jobs.erase(std::find(m_jobs.begin(), m_jobs.end(), &job));
        job.m_queued = false;
    }
    job.m_ended.wait(lock, [&job] { return job.m_running == 0; });
}

// Under the lock; the new threads wait for it before they look for work.
void KsBandHelpers::startHelpers(int count)
{
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this] { serve(); });
        } catch (const std::exception&) {
            // No more threads (or room for them) to be had: the posters
            // run the parts.
            return;
        }
    }
}

// The job whose next part a helper claims: the oldest one posted under a
// precedence, else the oldest, leaving out jobs at their limit; null when
// none. Under the lock. A job at its limit gets a place again when one of
// its parts ends, and the helper that ran that part looks again at once.
KsBandHelpers::Job* KsBandHelpers::claimable() const
{
    Job* first = nullptr;
    const bool reserve = g_precedenceScopes.load(std::memory_order_relaxed) > 0;
    for (Job* job : m_jobs) {
        const int limit = reserve && !job->m_precedence && job->m_limit > 0
                              ? std::min(job->m_limit, std::max(1, maxHelpers() / 2))
                              : job->m_limit;
        if (limit > 0 && job->m_running >= limit)
            continue;
        if (job->m_precedence)
            return job;
        if (!first)
            first = job;
    }
    return first;
}

// A helper claims a part under the lock, so a part is counted as running
// before its job can be withdrawn; the job that gives out its last part
// leaves the queue. The count falls, and the poster is woken, under the
// lock too: the poster cannot return (and the job go) before the helper
// has let go of it. A part runs with its job's precedence, which the jobs
// it posts take on.
void KsBandHelpers::serve()
{
    ksSetThreadName("KsBandHelper", -1);
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        Job* claimed = nullptr;
        while (!m_stopping && !(claimed = claimable())) {
            ++m_idle;
            m_wake.wait(lock);
            --m_idle;
            if (m_wakes > 0)
                --m_wakes;
        }
        if (m_stopping)
            return;
        Job& job = *claimed;
        const int part = job.m_next.fetch_add(1);
        if (part + 1 >= job.m_parts) {
            m_jobs.erase(std::find(m_jobs.begin(), m_jobs.end(), &job));
            job.m_queued = false;
        }
        if (part >= job.m_parts)
            continue;
        ++job.m_running;
        lock.unlock();
        t_precedence = job.m_precedence;
        job.runPart(part);
        t_precedence = false;
        lock.lock();
        if (--job.m_running == 0)
            job.m_ended.notify_all();
    }
}

void KsBandHelpers::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        m_wake.notify_all();
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
}
