#include "core/KsTimer.h"

#include <time.h>

namespace {

const qint64 kNanosecondsPerSecond = 1000000000;

bool readCounter(qint64& value)
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    value = qint64(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
    return true;
}

} // namespace

qint64 ksPerformanceCounter()
{
    qint64 value = 0;
    readCounter(value);
    return value;
}

KsTimer::KsTimer()
    : m_frequency(kNanosecondsPerSecond)
{
    start();
}

bool KsTimer::start()
{
    return readCounter(m_start);
}

qint64 KsTimer::elapsedTicks() const
{
    // A start taken after now (a timer shared between threads) reads as
    // no time rather than as a huge one.
    return qMax<qint64>(0, ksPerformanceCounter() - m_start);
}

double KsTimer::elapsedMs() const
{
    return double(elapsedTicks()) * 1000.0 / double(m_frequency);
}

double KsTimer::elapsedSeconds() const
{
    return double(elapsedTicks()) / double(m_frequency);
}
