/*
 * Feeds a queue of jobs to worker threads that start with the first submit, not in the
 * constructor. m_mutex guards the queue, the thread list and the stop flag, and is released while
 * a job runs.
 */
#include "platform/KsOsIoThreads.h"

#include "platform/KsOsIoJob.h"

#include <system_error>

KsOsIoThreads::KsOsIoThreads(int threadCount)
    : m_wanted(threadCount > 0 ? threadCount : 1)
{
}

KsOsIoThreads::~KsOsIoThreads()
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Read without the lock: once m_stopping is set, submit refuses before it could add a thread.
    for (std::thread& thread : m_threads)
        thread.join();
}

KsOsIoThreads& KsOsIoThreads::instance()
{
    static KsOsIoThreads threads(kDefaultThreads);
    return threads;
}

bool KsOsIoThreads::startThreads()
{
    // Needs m_mutex held. A failed start is accepted while at least one thread exists, and the
    // next submit tries for the rest.
    while (static_cast<int>(m_threads.size()) < m_wanted) {
        try {
            m_threads.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    return !m_threads.empty();
}

bool KsOsIoThreads::submit(KsOsIoJob* job)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        if (m_stopping || !startThreads())
            return false;
        m_jobs.push_back(job);
    }
    m_wake.notify_one();
    return true;
}

int KsOsIoThreads::threadCount()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return static_cast<int>(m_threads.size());
}

void KsOsIoThreads::serve()
{
    std::unique_lock<std::mutex> locker(m_mutex);
    for (;;) {
        m_wake.wait(locker, [this] { return m_stopping || !m_jobs.empty(); });
        // An empty queue here means stopping, so queued jobs are finished first.
        if (m_jobs.empty())
            return;
        KsOsIoJob* job = m_jobs.front();
        m_jobs.pop_front();
        locker.unlock();
        job->run();
        locker.lock();
    }
}
