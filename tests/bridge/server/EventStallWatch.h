#pragma once

// How long the GUI thread goes without handling a timer that asks every
// 5 ms, at most, while a watch runs: the tests beside silent plug-ins
// measure the window's responsiveness by it.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

// The longest the GUI thread may go without handling an event; the thread
// checker slows everything down several times.
#if defined(__SANITIZE_THREAD__)
constexpr int kStallLimitMs = 500;
#else
constexpr int kStallLimitMs = 100;
#endif

class EventStallWatch
{
public:
    // onTick, if given, runs at every tick after the stall is counted.
    explicit EventStallWatch(std::function<void()> onTick = {}) : m_onTick(std::move(onTick))
    {
        m_clock.start();
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            count(m_clock.elapsed());
            if (m_onTick)
                m_onTick();
        });
        m_tick.start(5);
    }

    // Ends the watch: the time since the last tick counts as a stall too.
    void stop()
    {
        m_tick.stop();
        m_stopped = m_clock.elapsed();
        count(m_stopped);
    }

    qint64 elapsed() const { return m_stopped; }
    qint64 longest() const { return m_longest; }

private:
    void count(qint64 now)
    {
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    std::function<void()> m_onTick;
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_stopped = 0;
};
