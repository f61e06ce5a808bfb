/*
 * Measures how long events wait in the Qt event queue of the thread the probe lives on. A second
 * thread posts time-stamped events, and event() records each one's wait in milliseconds. stop()
 * joins that thread before it delivers what is left; read the results after it, on the probe's own
 * thread, since m_latencies has no lock.
 */
#include "GuiLatencyProbe.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

const QEvent::Type kProbeEvent = QEvent::Type(QEvent::registerEventType());

class ProbeEvent : public QEvent
{
public:
    ProbeEvent() : QEvent(kProbeEvent), posted(Clock::now()) {}

    const Clock::time_point posted;
};

} // namespace

GuiLatencyProbe::GuiLatencyProbe(std::chrono::milliseconds period) : m_period(period) {}

GuiLatencyProbe::~GuiLatencyProbe()
{
    m_stop = true;
    if (m_poster.joinable())
        m_poster.join();
    QCoreApplication::removePostedEvents(this, kProbeEvent);
}

void GuiLatencyProbe::start()
{
    m_stop = false;
    m_poster = std::thread([this] { post(); });
}

void GuiLatencyProbe::post()
{
    while (!m_stop.load()) {
        std::this_thread::sleep_for(m_period);
        // No second event joins one still waiting, so a long block gives one long latency instead
        // of a pile of them.
        if (m_pending.exchange(true))
            continue;
        QCoreApplication::postEvent(this, new ProbeEvent);
    }
}

void GuiLatencyProbe::stop()
{
    m_stop = true;
    if (m_poster.joinable())
        m_poster.join();
    QCoreApplication::sendPostedEvents(this, kProbeEvent);
}

bool GuiLatencyProbe::event(QEvent* event)
{
    if (event->type() != kProbeEvent)
        return QObject::event(event);
    const auto waited = Clock::now() - static_cast<ProbeEvent*>(event)->posted;
    m_latencies.push_back(std::chrono::duration<double, std::milli>(waited).count());
    m_pending = false;
    return true;
}

double GuiLatencyProbe::maxMs() const
{
    return m_latencies.empty() ? 0.0 : *std::max_element(m_latencies.begin(), m_latencies.end());
}

double GuiLatencyProbe::quantileMs(double fraction) const
{
    if (m_latencies.empty())
        return 0.0;
    std::vector<double> sorted = m_latencies;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: of 10 values, fraction 0.95 gives ceil(9.5) = 10, index 9; fraction 0 gives
    // the smallest.
    const auto at = size_t(std::max(std::ceil(fraction * double(sorted.size())), 1.0)) - 1;
    return sorted[std::min(at, sorted.size() - 1)];
}
