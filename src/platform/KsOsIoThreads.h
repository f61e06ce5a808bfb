#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class KsOsIoJob;

// The small pool of threads on which overlapped transfers run: Linux has
// no overlapped file calls, so each started transfer is a blocking
// pread or pwrite on one of these threads. Jobs run in the order they
// were submitted, as many at once as there are threads.
class KsOsIoThreads
{
public:
    explicit KsOsIoThreads(int threadCount);
    // Runs the jobs still queued, then joins the threads.
    ~KsOsIoThreads();
    KsOsIoThreads(const KsOsIoThreads&) = delete;
    KsOsIoThreads& operator=(const KsOsIoThreads&) = delete;

    // The process-wide pool, started on first use with kDefaultThreads.
    static KsOsIoThreads& instance();
    static constexpr int kDefaultThreads = 4;

    // False when no thread could be started to run the job.
    bool submit(KsOsIoJob* job);
    int threadCount();

private:
    void serve();
    bool startThreads();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<KsOsIoJob*> m_jobs;
    std::vector<std::thread> m_threads;
    int m_wanted;
    bool m_stopping = false;
};
