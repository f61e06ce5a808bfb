#pragma once

#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"
#include "core/KsWorkRequestBase.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// Keys in the order their requests executed, shared between threads.
class ExecutionLog
{
public:
    void add(int key)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_keys.push_back(key);
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_keys.clear();
    }
    std::vector<int> keys()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_keys;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_keys;
};

// A request identified by an integer key; it expands into the requests
// given to it and runs an optional piece of work.
class TestRequest : public KsWorkRequestBody
{
public:
    explicit TestRequest(int key, ExecutionLog* log = nullptr) : m_key(key), m_log(log) {}

    int key() const { return m_key; }
    void setKind(int kind) { m_kind = kind; }
    void setSubPriorityValue(int value) { m_subPriority = value; }
    void addPrerequisite(TestRequest* rq) { m_subs.push_back(KsWorkRequestBase(rq)); }
    void setWork(std::function<bool()> work) { m_work = std::move(work); }
    void setExpandFailure(std::function<void()> failure) { m_expandFailure = std::move(failure); }

    int executions() const { return m_executions.load(); }
    int cancels() const { return m_cancels.load(); }

    bool equals(const KsWorkRequestBody& other) const override
    {
        auto* rq = dynamic_cast<const TestRequest*>(&other);
        return rq && rq->m_key == m_key;
    }
    uint32_t hash() const override { return static_cast<uint32_t>(m_key); }
    void onCancelled() override { ++m_cancels; }
    void expand(KsWorkRequestList& prerequisites) override
    {
        if (m_expandFailure)
            m_expandFailure();
        prerequisites.insert(prerequisites.end(), m_subs.begin(), m_subs.end());
    }
    bool execute() override
    {
        ++m_executions;
        if (m_log)
            m_log->add(m_key);
        return m_work ? m_work() : true;
    }

private:
    const int m_key;
    ExecutionLog* m_log;
    KsWorkRequestList m_subs;
    std::function<bool()> m_work;
    std::function<void()> m_expandFailure;
    std::atomic<int> m_executions{0};
    std::atomic<int> m_cancels{0};
};

inline int keyOf(const KsWorkRequestBase& rq)
{
    return static_cast<const TestRequest*>(rq.body())->key();
}

// Serves a pool without threads from the calling thread until nothing is
// ready, so that a test sees every step in order.
inline int drainPool(KsWorkPool& pool)
{
    KsWorkRequestList scratch;
    int executed = 0;
    for (;;) {
        KsWorkQueue* queue = nullptr;
        const KsWorkRequestBase rq = pool.takeNext(scratch, &queue);
        if (!rq)
            return executed;
        queue->execute(rq);
        ++executed;
    }
}
