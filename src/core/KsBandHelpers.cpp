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

void KsBandHelpers::offer(Job& job)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopping)
        return;
    const int offered = job.m_parts - job.m_next.load(std::memory_order_relaxed);
    m_jobs.push_back(&job);
    job.m_helpers = this;
    job.m_queued = true;
    const int wake = std::min(offered, std::max(m_idle - m_wakes, 0));
    m_wakes += wake;
    for (int i = 0; i < wake; ++i)
        m_wake.notify_one();
    startHelpers(std::min(offered - wake, maxHelpers() - int(m_threads.size())));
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

// A helper claims parts of the oldest job under the lock, so a part is
// counted as running before its job can be withdrawn; the job that gives
// out its last part leaves the queue. The count falls, and the poster is
// woken, under the lock too: the poster cannot return (and the job go)
// before the helper has let go of it.
void KsBandHelpers::serve()
{
    ksSetThreadName("KsBandHelper", -1);
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        while (!m_stopping && m_jobs.empty()) {
            ++m_idle;
            m_wake.wait(lock);
            --m_idle;
            if (m_wakes > 0)
                --m_wakes;
        }
        if (m_stopping)
            return;
        Job& job = *m_jobs.front();
        const int part = job.m_next.fetch_add(1);
        if (part + 1 >= job.m_parts) {
            m_jobs.pop_front();
            job.m_queued = false;
        }
        if (part >= job.m_parts)
            continue;
        ++job.m_running;
        lock.unlock();
        job.runPart(part);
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
