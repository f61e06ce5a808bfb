#pragma once

#include <QtGlobal>

// The current value of the monotonic high-resolution counter, in counts
// of KsTimer::frequency per second.
qint64 ksPerformanceCounter();

// Measures elapsed time on the monotonic counter. Construction starts it;
// start restarts it. Elapsed times never come out negative.
class KsTimer
{
public:
    KsTimer();

    // False when the counter is unavailable.
    bool start();
    qint64 elapsedTicks() const;
    double elapsedMs() const;
    double elapsedSeconds() const;
    qint64 frequency() const { return m_frequency; }

private:
    qint64 m_start = 0;
    qint64 m_frequency;
};
