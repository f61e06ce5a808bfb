// Overhead of the work machinery: one empty request from submit to its
// completion signal, and a million tiny requests on all threads, each
// beside a plain std::thread + std::condition_variable queue doing the
// same.
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Each iteration of the million-request cases submits this many and waits for all of them, so it
// is both the submit count and the target of spinUntil.
constexpr int kTinyRequests = 1000000;

// Distinct work per id, so that nothing is merged as a duplicate.
class TinyRequest : public KsWorkRequestBody
{
public:
    // The counter may be null, as in the round-trip case, which counts completion signals instead.
    // It is not owned, so it has to outlive the request.
    TinyRequest(uint32_t id, std::atomic<int>* counter) : m_id(id), m_counter(counter) {}
    bool equals(const KsWorkRequestBody& other) const override
    {
        // The cast is unchecked and holds because the queues here are given nothing but
        // TinyRequest bodies.
        return static_cast<const TinyRequest&>(other).m_id == m_id;
    }
    // Equal ids give equal hashes, so this agrees with equals().
    uint32_t hash() const override { return m_id; }
    bool execute() override
    {
        if (m_counter)
            m_counter->fetch_add(1, std::memory_order_relaxed);
        return true;
    }

private:
    const uint32_t m_id;
    std::atomic<int>* m_counter;
};

// The reference: a mutex-guarded deque of tasks served by plain threads.
class PlainQueue
{
public:
    explicit PlainQueue(int threads)
    {
        // The threads start in the constructor body, when every member, including m_stopping
        // declared after them, is initialised; serve() reads them at once.
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { serve(); });
    }
    ~PlainQueue()
    {
        {
            // The flag changes under the mutex so that a worker between testing the wait condition
            // and going to sleep cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    void submit(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        // Notifying after the lock is released spares the woken thread from blocking on a mutex
        // still held here.
        m_ready.notify_one();
    }

private:
    void serve()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                // The wait ends with an empty deque only when stopping, so tasks queued before
                // destruction still run before the workers leave.
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // The task runs without the lock, so other workers can take tasks and submit() can add
            // them meanwhile.
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

int allThreads()
{
    return KsWorkPool::defaultThreadCount();
}

void spinUntil(const std::atomic<int>& value, int target)
{
    while (value.load(std::memory_order_acquire) < target)
        std::this_thread::yield();
}

void BM_WorkPoolEmptyRequestRoundTrip(benchmark::State& state)
{
    KsWorkPool pool;
    pool.setThreadCount(static_cast<int>(state.range(0)), false);
    KsWorkQueue queue(QStringLiteral("Bench"));
    pool.addQueue(&queue);
    std::atomic<int> completed{0};
    // Connected without a context object, the lambda runs directly in the thread that emits the
    // signal. This thread can therefore spin without running an event loop.
    QObject::connect(&queue, &KsWorkQueue::requestCompleted,
                     [&](KsWorkRequestBase) { completed.fetch_add(1, std::memory_order_release); });
    uint32_t id = 0;
    for (auto _ : state) {
        // Read before submitting: after four rounds completed is 4 and the target 5. Read
        // afterwards, it could already include this request, and the wait would never end.
        const int target = completed.load() + 1;
        queue.submit(KsWorkRequestBase(new TinyRequest(++id, nullptr)));
        spinUntil(completed, target);
    }
    // The lambda refers to completed, which is destroyed before queue, so outstanding work is
    // cancelled and waited for while both exist.
    queue.cancelAll(true);
    queue.waitForIdle();
    pool.removeQueue(&queue);
}
BENCHMARK(BM_WorkPoolEmptyRequestRoundTrip)->Arg(1)->Arg(allThreads())->UseRealTime();

void BM_PlainQueueEmptyTaskRoundTrip(benchmark::State& state)
{
    PlainQueue plain(static_cast<int>(state.range(0)));
    std::atomic<int> completed{0};
    for (auto _ : state) {
        const int target = completed.load() + 1;
        plain.submit([&] { completed.fetch_add(1, std::memory_order_release); });
        spinUntil(completed, target);
    }
}
BENCHMARK(BM_PlainQueueEmptyTaskRoundTrip)->Arg(1)->Arg(allThreads())->UseRealTime();

void BM_WorkPoolMillionTinyRequests(benchmark::State& state)
{
    KsWorkPool pool;
    pool.setThreadCount(allThreads(), false);
    KsWorkQueue queue(QStringLiteral("Bench"));
    pool.addQueue(&queue);
    std::atomic<int> done{0};
    uint32_t id = 0;
    for (auto _ : state) {
        done = 0;
        // The ids run on across iterations, 1 to 1,000,000 and then from 1,000,001, so no request
        // equals an earlier one.
        for (int i = 0; i < kTinyRequests; ++i)
            queue.submit(KsWorkRequestBase(new TinyRequest(++id, &done)));
        spinUntil(done, kTinyRequests);
        // The counter rises inside execute(), before the queue has finished with the request; this
        // wait puts that remainder into the measured time.
        queue.waitForIdle();
    }
    state.SetItemsProcessed(state.iterations() * kTinyRequests);
    queue.cancelAll(true);
    queue.waitForIdle();
    pool.removeQueue(&queue);
}
BENCHMARK(BM_WorkPoolMillionTinyRequests)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PlainQueueMillionTinyTasks(benchmark::State& state)
{
    PlainQueue plain(allThreads());
    std::atomic<int> done{0};
    for (auto _ : state) {
        done = 0;
        for (int i = 0; i < kTinyRequests; ++i)
            plain.submit([&done] { done.fetch_add(1, std::memory_order_relaxed); });
        // Resetting done at the top of the next iteration is sound only because every task has
        // counted by now.
        spinUntil(done, kTinyRequests);
    }
    state.SetItemsProcessed(state.iterations() * kTinyRequests);
}
BENCHMARK(BM_PlainQueueMillionTinyTasks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
