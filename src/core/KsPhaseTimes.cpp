/*
 * Times named phases through scope objects that nest per thread by way of t_current. When a scope
 * ends, it passes its full time to the scope around it and adds only its own share to a table that
 * all threads use under g_lock. Scopes must therefore end on the thread that started them, in
 * reverse order.
 */
#include "core/KsPhaseTimes.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <time.h>

namespace
{
std::atomic<bool> g_enabled{false};
std::mutex g_lock;
std::vector<KsPhaseTimes::Entry>& table()
{
    static std::vector<KsPhaseTimes::Entry> entries;
    return entries;
}
thread_local KsPhaseTimes::Scope* t_current = nullptr;

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

void add(const QString& name, KsPhaseTimes::Kind kind, long long ns)
{
    std::lock_guard<std::mutex> locker(g_lock);
    // The same name under another kind gets an entry of its own.
    for (KsPhaseTimes::Entry& e : table())
        if (e.kind == kind && e.name == name)
        {
            e.seconds += double(ns) / 1e9;
            ++e.count;
            return;
        }
    table().push_back(KsPhaseTimes::Entry{name, kind, double(ns) / 1e9, 1});
}
} // namespace

KsPhaseTimes::Scope::Scope(const QString& name, Kind kind) : m_kind(kind)
{
    // The switch is read only here: a scope started while timing is on is recorded even if timing
    // is turned off before it ends.
    if (isEnabled())
        start(name);
}

void KsPhaseTimes::Scope::start(const QString& name)
{
    m_name = name;
    m_timed = true;
    m_outer = t_current;
    t_current = this;
    m_start = nowNs();
    m_startCpu = threadCpuNs();
}

KsPhaseTimes::Scope::~Scope()
{
    if (!m_timed)
        return;
    const long long elapsed = nowNs() - m_start;
    const long long cpu = threadCpuNs() - m_startCpu;
    t_current = m_outer;
    if (m_outer)
    {
        // Both clocks are passed on, because the outer scope may be of a different kind and
        // subtract the other one.
        m_outer->m_inner += elapsed;
        m_outer->m_innerCpu += cpu;
    }
    // A stage counts the thread's processor time, other kinds elapsed time. An outer phase of 10 s
    // around an inner one of 4 s adds 6 s, so the entries do not count time twice.
    add(m_name, m_kind, m_kind == Stage ? cpu - m_innerCpu : elapsed - m_inner);
}

void KsPhaseTimes::setEnabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

bool KsPhaseTimes::isEnabled() { return g_enabled.load(std::memory_order_relaxed); }

std::vector<KsPhaseTimes::Entry> KsPhaseTimes::entries()
{
    std::lock_guard<std::mutex> locker(g_lock);
    return table();
}

void KsPhaseTimes::clear()
{
    std::lock_guard<std::mutex> locker(g_lock);
    table().clear();
}
