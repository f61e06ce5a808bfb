#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The process's helper threads for whole-image passes (ksParallelBands,
// KsBandTask): started on first need, at most one per logical processor
// but the caller's, and kept until the process ends, so that a pass costs
// no thread starts. A poster offers a job's parts; idle helpers claim them
// one by one, and the poster runs every part that no helper has claimed
// itself before it waits for the parts that are running. A thread that
// waits has thus never started work of its own that someone waits for,
// and posts from inside a part (nested passes, the work pool's threads at
// once) cannot deadlock. The work pool is no help here: its threads are
// the ones that wait on these passes.
//
// Helpers take the scheduling priority of the threads they serve: there is
// one set per priority (nice value), started from a thread of that
// priority, since a thread can lower its priority but not raise it again.
// Within a set, a helper claims parts of the oldest job that posted under
// a Precedence before those of any other job, and passes over a job that
// has as many parts running on helpers as its limit allows.
//
// At exit a static destructor stops the helpers and joins them; each ends
// the part it runs first. A set itself is never destroyed, so a pass that
// comes later (from a later static destructor) finds it and runs all its
// parts on the calling thread.
class KsBandHelpers
{
public:
    // Parts 0 .. parts - 1 of one pass: parts from `shared` on are offered
    // to helpers, the ones before are the poster's own. The poster owns
    // the job and keeps it until finish has returned.
    class Job
    {
    public:
        // run must outlive the job: a temporary is refused.
        Job(int parts, int shared, const std::function<void(int part)>& run);
        Job(int parts, int shared, std::function<void(int part)>&& run) = delete;
        ~Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

        // Runs one part here; a failure is kept for finish to throw.
        void runPart(int part);
        // At most `count` parts on helpers at once (at least one); set
        // before the job is posted. For parts that each hold much memory.
        void limitHelpers(int count);

    private:
        friend class KsBandHelpers;

        void recordFailure(std::exception_ptr failure);

        const std::function<void(int)>& m_run;
        const int m_parts;
        // The next part nobody has claimed.
        std::atomic<int> m_next;
        // The set the job was offered to, or null; fixed by post.
        KsBandHelpers* m_helpers = nullptr;
        // Under the set's lock (or the poster's alone while unposted):
        // parts running on helpers, whether helpers may still claim
        // parts, the first failure, and the poster's wait.
        int m_running = 0;
        int m_limit = 0;
        bool m_queued = false;
        bool m_precedence = false;
        std::exception_ptr m_failure;
        std::condition_variable m_ended;
    };

    // Offers the job's shared parts to the helpers of the calling thread's
    // priority, starting helpers up to the number of parts offered; a
    // helper that cannot be started leaves its parts to the poster.
    static void post(Job& job);
    // Runs every part nobody has claimed on the calling thread, withdraws
    // the job, waits for the parts running on helpers and throws the first
    // failure of any part.
    static void finish(Job& job);

    // While one lives, the jobs the thread posts go before the other jobs
    // waiting for helpers, and so do the jobs posted from their parts: for
    // the passes that every other piece of work waits for.
    class Precedence
    {
    public:
        Precedence();
        ~Precedence();
        Precedence(const Precedence&) = delete;
        Precedence& operator=(const Precedence&) = delete;

    private:
        bool m_outer;
    };

    // The most helpers in one set: the logical processors but one.
    static int maxHelpers();
    // For tests: helpers started in the calling thread's set so far.
    static int startedHelpers();

private:
    KsBandHelpers() = default;
    ~KsBandHelpers() = default;

    static KsBandHelpers* forCallingThread();
    static void stopAll();
    static void wakeIdleHelpers();

    void offer(Job& job);
    Job* claimable() const;
    void withdrawAndWait(Job& job);
    void startHelpers(int count);
    void serve();
    void stop();

    std::mutex m_lock;
    std::condition_variable m_wake;
    // Jobs whose parts helpers may claim, oldest first.
    std::deque<Job*> m_jobs;
    std::vector<std::thread> m_threads;
    // Helpers waiting for work, and wakes sent to them not yet taken.
    int m_idle = 0;
    int m_wakes = 0;
    bool m_stopping = false;
};
